// The performance report (scripts/bench-report.sh): the memory bound, the frame step of an
// empty segment, of every segment of the sample timeline and of the whole timeline, and each
// layer kind on its own, all in one process so that every figure reads as a multiple of the
// bound. The demo runs headless on a sample tree written into a temporary folder.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_frame_work.h"
#include "bench/bench_support.h"
#include "display/display.h"
#include "foundation/data.h"
#include "foundation/log.h"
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
// The bound: copying the 307,200-byte 32-bit picture.
void BM_ReportBound(benchmark::State& state) { benchCopy(state, kBenchPictureBytes); }
BENCHMARK(BM_ReportBound)->Name("report/bound/memcpy_307200")->Unit(benchmark::kMicrosecond);

constexpr double kSection = 15.0;  // the sample timeline's sections
constexpr int kEmptySegment = 31;  // none of the sample's segments
constexpr int kLayerSegment = 30;  // the stack of a layer case


// Variables held over their tracks after every frame's baked values.
struct Hold {
  Cvar* var;
  float value;
};
std::vector<Hold> g_holds;
void applyHolds() {
  for (const Hold& h : g_holds) h.var->value = h.value;
}

// The demo started headless on a sample tree of its own (written by the demotool beside
// this program); started again when another benchmark started its own demo meanwhile.
const char* reportDemo() {
  static std::string error;
  static std::string resource;
  if (!resource.empty() && g_display && strcmp(dataBasePath(), resource.c_str()) == 0) return nullptr;
  if (!error.empty()) return error.c_str();
  if (resource.empty()) {
    resource = benchSampleTree();
    if (resource.empty()) return (error = "no demotool beside the benchmark to write the sample tree").c_str();
  }
  static char prog[] = "bench";
  static char* argv[] = {prog, nullptr};
  DemoOptions options = {&kHeadlessBackend, false, resource.c_str(), applyHolds, false};
  bool ok = false;
  quietly([&] {
    if (g_display) displayRelease();
    logSetArgs(1, argv);
    ok = demoStartup(1, argv, options);
  });
  if (!ok) return (error = "the sample demo did not start").c_str();
  benchSegmentStack(kEmptySegment, {});
  return nullptr;
}

// Frames of the stretch [from, from + length) of the timeline, one after the other, wrapping.
struct Stretch {
  double from, length, step;
  double at(int64_t k) const { return from + std::fmod(step * (double)k, length); }
};

// A whole frame step (baked values, palette, layers, letterbox, colour table, expansion).
// With effects off, the Effect layer draws nothing: the frame of the 2D layers alone.
void frameSteps(benchmark::State& state, Stretch stretch, std::vector<Hold> holds, bool patterned,
                bool effects) {
  if (const char* error = reportDemo()) return state.SkipWithError(error);
  const ComposeHooks saved = g_composeHooks;
  if (!effects) memset(g_composeHooks.effects, 0, sizeof g_composeHooks.effects);
  g_holds = holds;
  // A segment that draws nothing shows what the buffer holds: a picture, not zeros.
  uint8_t* pixels = g_display->screen.pixels;
  if (patterned)
    for (int i = 0; i < 76800; i++) pixels[i] = (uint8_t)((i * 7) ^ (i >> 7));
  int64_t k = 0;
  for (auto _ : state) {
    double t = stretch.at(k++);
    demoFrameStep(&t);
  }
  benchmark::DoNotOptimize(g_display->capture->image[40000]);
  g_holds.clear();
  g_composeHooks = saved;
}

// One layer of a segment of its own, timed alone: the frame's random step, baked values and
// palette run before it untimed, the letterbox, colour table and expansion after it.
struct LayerCase {
  const char* name;
  std::vector<LayerMode> stack;
  std::vector<Hold> holds;
  Stretch stretch;
  int segment = kLayerSegment;  // an effect's own segment for the Effect layer
  int glowAfter = -2;           // >= -1: the Glow layer alone, after a slot of this mode
};

void layerAlone(benchmark::State& state, LayerCase c) {
  if (const char* error = reportDemo()) return state.SkipWithError(error);
  Segment saved = g_segments.segments[c.segment];
  Segment& segment = g_segments.segments[c.segment];
  for (int slot = 0; slot < kSegmentSlots; slot++) {
    const bool used = slot < (int)c.stack.size();
    segment.modes[slot] = used ? &g_layerModes[c.stack[(size_t)slot]] : nullptr;
    segment.flags[slot] = used ? 1 : 0;
  }
  g_holds = c.holds;
  g_holds.push_back({&fx_idx, (float)c.segment + 0.5f});
  Screen* s = &g_display->screen;
  int64_t k = 0;
  for (auto _ : state) {
    const double t = c.stretch.at(k++);
    randomStep(&g_random);
    g_frameRandom = (int32_t)(g_random.z & 0x7fff);
    bakedApply(demoFrameIndex(t));
    applyHolds();
    palBuildCurrent();
    const auto start = std::chrono::steady_clock::now();
    if (c.glowAfter >= -1) glowApply(screenStrip(s), c.glowAfter);
    else composeLayers(s, fx_time.value);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    demoLetterbox(s);
    displayConvertPalette(g_display, g_currentPalette);
  }
  benchmark::DoNotOptimize(s->pixels[20000]);
  g_holds.clear();
  g_segments.segments[c.segment] = saved;
}

Stretch section(int k) { return {kSection * k, kSection, 1.0 / 30.0}; }

// fx_idx k, shown by sample segment k.
const char* const kFxNames[8] = {"shadow", "city", "landscape", "landscape2",
                                 "dissolve", "blobs", "bubble", "field"};

int registerReport() {
  auto unit = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };
  // The empty segment over the whole timeline: its baked values and palettes change as the
  // timeline's do; the strip holds a patterned picture.
  unit(benchmark::RegisterBenchmark("report/frame/empty_segment", frameSteps,
                                    Stretch{0, 240, 7.0 / 30.0},
                                    std::vector<Hold>{{&fx_idx, kEmptySegment + 0.5f}}, true, true));
  // The whole timeline, every seventh frame (so that a run covers every section), and each
  // segment over its first section.
  // The same again with the Effect layer drawing nothing: the 2D layers' share.
  for (bool effects : {true, false}) {
    const std::string kind = effects ? "report/frame/" : "report/frame2d/";
    unit(benchmark::RegisterBenchmark((kind + "timeline_average").c_str(), frameSteps,
                                      Stretch{0, 240, 7.0 / 30.0}, std::vector<Hold>{}, false, effects));
    for (int s = 0; s < 8; s++) {
      std::string name = kind + "segment_" + std::to_string(s) + "_" + kFxNames[s];
      unit(benchmark::RegisterBenchmark(name.c_str(), frameSteps, section(s), std::vector<Hold>{}, false,
                                        effects));
    }
  }

  // Layers on their own, at the sample's values of a section that shows them.
  const Stretch any = section(0);
  std::vector<LayerCase> cases = {
      {"clear", {kModeClear}, {}, any},
      {"background_image", {kModeBackground}, {{&background_mode, 3.5f}}, section(3)},
      {"tunnel", {kModeBackground}, {{&background_mode, 2.5f}}, section(11)},
      {"front_image1", {kModeFront1}, {}, section(0)},
      {"front_image2_masked", {kModeFront2}, {}, section(1)},
      {"front_image3", {kModeFront3}, {}, section(3)},
      {"front_image4", {kModeFront4}, {}, section(4)},
      {"compress_pal", {kModeCompressPal}, {{&post_compress, 1}}, any},
      {"glow_standard", {}, {{&post_glow_32, 0}, {&post_glow_blur_h, 180}}, any, kLayerSegment, -1},
      {"glow_blur32", {}, {{&post_glow_32, 1}, {&post_glow_blur_h, 180}}, any, kLayerSegment, -1},
      {"glow_after_compress", {}, {{&post_glow_32, 0}, {&post_glow_blur_h, 180}}, any, kLayerSegment,
       kModeCompressPal},
      {"glow_block", {}, {{&post_glow_blur_h, 0}}, any, kLayerSegment, -1},
      {"glitch_plain", {kModeGlitch},
       {{&post_glitch_tinted, 0}, {&post_glitch_xstrength, 24}, {&post_glitch_ystrength, 10},
        {&post_glitch_brightness, 352}},
       any},
      {"glitch_tinted", {kModeGlitch},
       {{&post_glitch_tinted, 1}, {&post_glitch_xstrength, 24}, {&post_glitch_ystrength, 10},
        {&post_glitch_brightness, 352}},
       any},
  };
  for (int s = 0; s < 8; s++) {
    static std::string names[8];
    names[s] = "fx" + std::to_string(s) + "_" + kFxNames[s];
    cases.push_back({names[s].c_str(), {kModeEffect}, {}, section(s), s});
  }
  for (const LayerCase& c : cases) {
    std::string name = std::string("report/layer/") + c.name;
    benchmark::RegisterBenchmark(name.c_str(), layerAlone, c)->UseManualTime()->Unit(benchmark::kMicrosecond);
  }
  return 0;
}
const int g_registered = registerReport();
}  // namespace
