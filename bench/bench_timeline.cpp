// The per-frame work of the timeline: palette build, CompressPal, the four glows, the
// baked playback and a whole frame step over a default segment.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_support.h"
#include "bench/bench_frame_work.h"
#include "display/display.h"
#include "runtime/baked.h"
#include "runtime/compose.h"
#include "runtime/demo.h"
#include "runtime/glow.h"
#include "runtime/palette.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "runtime/segments.h"
#include "vars/cvar.h"

namespace {

void BM_PaletteBuild(benchmark::State& state) {
  if (!g_currentPalette) g_currentPalette = palCreate();
  post_pal_mode.value = 1;
  post_pal_mono32.value = 1;
  for (int c = 0; c < 3; c++) {
    post_pal_base1.comp[c] = 0.2f;
    post_pal_base2.comp[c] = 0.7f;
    post_pal_base3.comp[c] = 1.0f;
    post_pal_tint1.comp[c] = 0.6f;
  }
  for (auto _ : state) {
    palBuildCurrent();
    benchmark::DoNotOptimize(g_currentPalette->rgb);
  }
}
BENCHMARK(BM_PaletteBuild);

void BM_CompressPal(benchmark::State& state) {
  Screen* s = benchPatternScreen();
  for (auto _ : state) {
    glowCompress(screenStrip(s));
    benchmark::DoNotOptimize(s->pixels);
  }
  state.SetBytesProcessed(state.iterations() * 44800);
}
BENCHMARK(BM_CompressPal);

void BM_BakedApply(benchmark::State& state) {
  // 40 bound variables with data for every component.
  static Cvar vars[40];
  static int32_t data[3][kBakedFrames];
  static bool made = [] {
    static char names[40][16];
    for (int i = 0; i < 40; i++) {
      snprintf(names[i], sizeof names[i], "bench_%d", i);
      vars[i] = cvarDefine(names[i], "0", 0, 1, i % 2 ? kCvarColour : kCvarScalar);
      CvarRegister(&vars[i]);
      vars[i].channel[0] = 1;
      for (int j = 0; j < 3; j++) vars[i].baked[j] = data[j];
    }
    return true;
  }();
  (void)made;
  int32_t frame = 0;
  for (auto _ : state) {
    bakedApply(frame);
    frame = (frame + 1) % kBakedFrames;
  }
}
BENCHMARK(BM_BakedApply);
}  // namespace

namespace {
// The work of one frame step over the default segment (Background, Effect, Blur,
// EdgeDetect, CompressPal, Glow, Pixelize, Glitch, Front image1-4) without the present:
// baked values, palette, layers with compression and glow on, letterbox, colour table and
// the 32-bit expansion.
void BM_FrameOverDefaultSegment(benchmark::State& state) {
  static Screen* s = benchPatternScreen();
  benchFramePrepare(5, (float)state.range(0));
  int32_t frame = 0;
  for (auto _ : state) benchFrameStep(s, frame++, 1.0f);
}
BENCHMARK(BM_FrameOverDefaultSegment)->Arg(0)->Arg(180);
}  // namespace
