// The frame step without layers and the present conversion.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "display/display.h"
#include "foundation/safe_write.h"
#include "runtime/demo.h"
#include "runtime/palette.h"

namespace {
void BM_ColourTable(benchmark::State& state) {
  Palette* p = palCreate();
  uint8_t table[256][4];
  for (auto _ : state) {
    displayBuildColourTable(p, table);
    benchmark::DoNotOptimize(table);
  }
  palDestroy(p);
}
BENCHMARK(BM_ColourTable);

void BM_Expand(benchmark::State& state) {
  static uint8_t pixels[76800];
  static uint32_t out[76800];
  for (int i = 0; i < 76800; i++) pixels[i] = (uint8_t)(i * 7);
  Palette* p = palCreate();
  uint8_t table[256][4];
  displayBuildColourTable(p, table);
  for (auto _ : state) {
    displayExpand(pixels, 76800, table, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 76800);
  palDestroy(p);
}
BENCHMARK(BM_Expand);

// Each kernel (the reference last) on the same pattern, and on a picture as the frame step
// leaves it: the strip patterned, the letterbox lines zero.
void BM_ExpandKernel(benchmark::State& state) {
  static uint8_t pixels[76800];
  static uint32_t out[76800];
  const bool letterboxed = state.range(1) != 0;
  for (int i = 0; i < 76800; i++)
    pixels[i] = letterboxed && (i < 16640 || i >= 60160) ? 0 : (uint8_t)(i * 7);
  Palette* p = palCreate();
  uint8_t table[256][4];
  displayBuildColourTable(p, table);
  const int kernel = (int)state.range(0);
  if (kernel <= kExpandSse41 && !displayExpandSupported((DisplayExpandKernel)kernel))
    return state.SkipWithError("kernel not supported here");
  for (auto _ : state) {
    if (kernel <= kExpandSse41) displayExpandWith((DisplayExpandKernel)kernel, pixels, 76800, table, out);
    else displayExpandReference(pixels, 76800, table, out);
    benchmark::DoNotOptimize(out);
  }
  palDestroy(p);
}
BENCHMARK(BM_ExpandKernel)->ArgNames({"kernel", "letterbox"})->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

void BM_FrameStep(benchmark::State& state) {
  static bool started = false;
  static char prog[] = "bench";
  static char* argv[] = {prog, nullptr};
  if (!started) {
    // An otherwise empty tree below /tmp, removed at exit: start-up ends the program
    // without an image list.
    static const std::string base = benchTempTree("resource");
    if (base.empty()) return state.SkipWithError("no temporary folder");
    benchWriteFile(base + "backgrounds/qmr/list.txt", {});
    DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
    started = demoStartup(1, argv, options);
  }
  double t = 0;
  for (auto _ : state) {
    demoFrameStep(&t);
    t += 1.0 / 30.0;
  }
}
BENCHMARK(BM_FrameStep);
}  // namespace
