// The shadow effect over the sample tree, through the real start-up: the render alone and
// the whole frame step of its segment, in the lit showing (Arg 0) and the dark one (Arg 1),
// stepping through the baked tracks. Items per second are frames per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "display/display.h"
#include "effects/shadow.h"
#include "runtime/baked.h"
#include "runtime/demo.h"
#include "runtime/post_vars.h"

namespace {
constexpr int kShowingStart[2] = {0, 3600};  // baked frames of sections 0 and 8
constexpr int kShowingFrames = 450;          // 15 s

// Starts the demo on the sample tree, once.
bool sampleStarted(benchmark::State& state) {
  static int started = -1;
  if (started < 0) {
    started = !benchSampleTree().empty();
    if (started) {
      static std::string base;
      base = benchSampleTree();
      static char prog[] = "bench";
      static char* argv[] = {prog, nullptr};
      DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
      // Start-up opens the one display: another benchmark's demo gives it back first.
      quietly([&] {
        if (g_display) displayRelease();
        started = demoStartup(1, argv, options) && g_shadow.logo && g_shadow.boxes;
      });
    }
  }
  if (!started) state.SkipWithError("the sample tree did not start (demotool beside the benchmark?)");
  return started == 1;
}

void BM_ShadowRender(benchmark::State& state) {
  if (!sampleStarted(state)) return;
  const int first = kShowingStart[state.range(0)];
  int k = 0;
  for (auto _ : state) {
    bakedApply(first + k);
    shadow_render(&g_display->screen, fx_time.value);
    benchmark::DoNotOptimize(g_display->screen.pixels);
    k = (k + 1) % kShowingFrames;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShadowRender)->Arg(0)->Arg(1);

void BM_ShadowFrameStep(benchmark::State& state) {
  if (!sampleStarted(state)) return;
  const int first = kShowingStart[state.range(0)];
  int k = 0;
  for (auto _ : state) {
    double t = (first + k) / 30.0;
    demoFrameStep(&t);
    k = (k + 1) % kShowingFrames;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShadowFrameStep)->Arg(0)->Arg(1);
}  // namespace
