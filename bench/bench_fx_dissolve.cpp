// The dissolve effect over the sample bush at the sample's settings: the render alone at
// four positions of the front (bush whole, front in the crown, in the middle, mostly dust),
// and the work of one frame step over the dissolve segment (tunnel, effect, compression,
// glow, glitch; baked values, palette, letterbox, colour table and 32-bit expansion) without
// the present.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "app/demotool/sample_dissolve_bush.h"
#include "bench/bench_frame_work.h"
#include "bench/bench_support.h"
#include "effects/dissolve.h"
#include "effects/tunnel.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/memory.h"
#include "foundation/timer.h"
#include "runtime/compose.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "runtime/segments.h"

namespace {
// The bush and the effect set up once, as start-up would leave them.
Screen* dissolveReady() {
  static Screen screen;
  static bool ready = [] {
    endianInit();
    static const std::string tree = benchTempTree("dissolve");
    if (tree.empty() || !benchWriteFile(tree + "lwobj/krzak_1.lobj", lobjEncode(sample_bush::bushMesh())))
      return false;
    if (!screenCreate(&screen)) return false;
    timerDisabled = 1;
    if (!g_renderContext) engine3d_CreateStripContext();
    dataSetBasePath(tree.c_str());
    dissolve_setup();
    tunnel_setup();
    g_composeHooks.effects[kFxDissolve] = dissolve_render;
    return g_dissolveObject != nullptr;
  }();
  return ready ? &screen : nullptr;
}

// The sample's first showing halfway through its sweep out.
void sampleSettings(float split) {
  box_camerapos_x.value = 0;
  box_camerapos_y.value = 12;
  box_camerapos_z.value = -175;
  box_dissolvesplit.value = split;
  box_dissolverange.value = 60;
  box_dissolvestrength.value = 70;
  box_dissolveglowrange.value = 45;
  box_facescalepointthreshold.value = 90;
}

void BM_DissolveRender(benchmark::State& state) {
  Screen* s = dissolveReady();
  if (!s) {
    state.SkipWithError("no bush");
    return;
  }
  sampleSettings((float)state.range(0));
  float t = 7.0f;
  for (auto _ : state) {
    dissolve_render(s, t);
    benchmark::DoNotOptimize(s->pixels);
    t += 1.0f / 30.0f;
    if (t > 8.0f) t = 7.0f;
  }
}
BENCHMARK(BM_DissolveRender)->Arg(165)->Arg(60)->Arg(0)->Arg(-120);

void BM_DissolveFrame(benchmark::State& state) {
  Screen* s = dissolveReady();
  if (!s) {
    state.SkipWithError("no bush");
    return;
  }
  benchFramePrepare(4.5f, 170);
  Segment& segment = g_segments.segments[kFxDissolve];
  const LayerMode stack[kSegmentSlots] = {kModeBackground, kModeEffect, kModeCompressPal,
                                          kModeGlow, kModeGlitch};
  for (int k = 0; k < kSegmentSlots; k++) {
    segment.modes[k] = stack[k] ? &g_layerModes[stack[k]] : nullptr;
    segment.flags[k] = stack[k] ? 1 : 0;
  }
  background_mode.value = 2;
  sampleSettings((float)state.range(0));
  int32_t frame = 0;
  for (auto _ : state) {
    benchFrameStep(s, frame, 7.0f + (float)(frame % 30) / 30.0f);
    frame++;
  }
}
BENCHMARK(BM_DissolveFrame)->Arg(165)->Arg(0);
}  // namespace
