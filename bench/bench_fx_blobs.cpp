// The blobs effect on the sample tree: its render at the sample's settings for each mesh,
// and whole frame steps of its segment.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "display/display.h"
#include "effects/blobs.h"
#include "foundation/log.h"
#include "runtime/baked.h"
#include "runtime/demo.h"
#include "runtime/post_vars.h"

namespace {
// The demo started, headless, on the sample tree, once per process. Start-up opens the one display: if another benchmark started
// the demo before, its display is released and start-up runs again on the sample.
const char* sampleDemo() {
  static std::string error = "not started";
  static bool tried = false;
  if (tried) return error.empty() ? nullptr : error.c_str();
  tried = true;
  static const std::string dir = benchSampleTree();
  if (dir.empty()) return (error = "no demotool beside the benchmark to write the sample tree").c_str();
  static char prog[] = "bench";
  static char* argv[] = {prog, nullptr};
  DemoOptions options = {&kHeadlessBackend, false, dir.c_str(), nullptr, false};
  bool ok = false;
  quietly([&] {
    if (g_display) displayRelease();
    logSetArgs(1, argv);
    ok = demoStartup(1, argv, options);
  });
  if (!ok || !g_blobs.meshes[2]) return (error = "the sample demo did not start").c_str();
  error.clear();
  return nullptr;
}

// One second of the sample showing each mesh: the tori, the box (first showing) and the knot
// (second showing).
constexpr double kMeshMoments[3] = {79.0, 86.0, 201.0};

void BM_BlobsRender(benchmark::State& state) {
  if (const char* error = sampleDemo()) {
    state.SkipWithError(error);
    return;
  }
  Screen* screen = &g_display->screen;
  const double start = kMeshMoments[state.range(0)];
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The sample's variables for this frame, and the cleared picture the segment's
    // Background layer leaves.
    const double t = start + (k++ % 30) / 30.0;
    bakedApply(demoFrameIndex(t));
    memset(screen->pixels, 0, 76800);
    state.ResumeTiming();
    blobs_render(screen, fx_time.value);
    benchmark::DoNotOptimize(screen->pixels);
  }
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlobsRender)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The whole frame step (baked values, palette, layers, letterbox, colour table, present on
// the headless display) through both showings of the segment.
void BM_BlobsFrameStep(benchmark::State& state) {
  if (const char* error = sampleDemo()) {
    state.SkipWithError(error);
    return;
  }
  int k = 0;
  for (auto _ : state) {
    const int frame = k++ % 900;
    double t = (frame < 450 ? 75.0 : 195.0) + (frame % 450) / 30.0;
    demoFrameStep(&t);
  }
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlobsFrameStep)->Unit(benchmark::kMicrosecond);
}  // namespace
