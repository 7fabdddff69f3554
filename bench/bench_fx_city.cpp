// The city effect on the sample tree's "city2.dat": start-up's decompression of every frame
// (decoded bytes per second), one frame's render in each mode, and the whole sample tree's
// start-up through `demotool render`.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "effects/city.h"
#include "foundation/memory.h"
#include "runtime/screen.h"

namespace {
// Measures the city effect from its data file to the picture: decoding all frames, rendering one
// frame, and starting the whole program in a child process. The first two read the file into
// memory and pass it through loadFrames, which fills the shared g_cityFrames; its count, lengths
// and frames may be read only after that succeeds. A missing tree, file or frame ends in a skipped
// benchmark with a message.
const std::string& sampleTree() { return benchSampleTree(); }

// A missing tree or file gives an empty vector, which loadFrames reports as a skip.
std::vector<uint8_t> sampleFile() {
  std::vector<uint8_t> bytes;
  if (sampleTree().empty()) return bytes;
  FILE* f = fopen((sampleTree() + "city2.dat").c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// The frame store is allocated once and reused by later benchmarks. On false the benchmark is
// already marked as skipped and the caller must return.
bool loadFrames(benchmark::State& state, const std::vector<uint8_t>& file) {
  endianInit();
  if (!g_cityFrames.store) g_cityFrames.store = (uint8_t*)memAlloc(kCityStoreSize, 1);
  if (file.empty() || !g_cityFrames.store || cityDecodeFrames(file.data(), (int32_t)file.size()) == 0) {
    state.SkipWithError("no sample city2.dat (demotool beside the benchmark writes it)");
    return false;
  }
  return true;
}

void BM_CityDecompressSample(benchmark::State& state) {
  std::vector<uint8_t> file = sampleFile();
  if (!loadFrames(state, file)) return;
  int64_t decoded = 0;
  // Throughput is based on decoded size, not file size. The lengths come from the decode in
  // loadFrames, and each iteration decodes the same file again.
  for (int k = 0; k < g_cityFrames.count; k++) decoded += g_cityFrames.lengths[k] + 1 + 4;
  for (auto _ : state) {
    int32_t n = 0;
    quietly([&] { n = cityDecodeFrames(file.data(), (int32_t)file.size()); });
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * decoded);
  state.counters["frames"] = g_cityFrames.count;
}
BENCHMARK(BM_CityDecompressSample)->Unit(benchmark::kMillisecond);

// One frame of the given mode (1 vertical, 0 horizontal) with a curved warp.
void BM_CityRender(benchmark::State& state) {
  std::vector<uint8_t> file = sampleFile();
  if (!loadFrames(state, file)) return;
  int32_t frame = -1;
  // Takes the first frame whose leading byte is nonzero for mode 1, or zero for mode 0; frame
  // stays -1 if none matches.
  for (int k = 0; k < g_cityFrames.count && frame < 0; k++)
    if ((g_cityFrames.frames[k][0] != 0) == (state.range(0) != 0)) frame = k;
  Screen screen{};
  if (frame < 0 || !screenCreate(&screen)) {
    state.SkipWithError("no frame of that mode");
    return;
  }
  // The frame index is converted to seconds once, before the loop, so this variable stays fixed
  // while t advances by 1/30 per call.
  city2_time.value = (float)frame / kCityFramesPerSecond;
  city2_warp.value = 0.3f;
  city2_warp_scale.value = 0.75f;
  float t = 0.0f;
  for (auto _ : state) {
    city_render(&screen, t);
    t += 1.0f / 30.0f;
    benchmark::DoNotOptimize(screen.pixels[16000]);
  }
  state.SetItemsProcessed(state.iterations() * kCityWidth * kCityHeight);
}
BENCHMARK(BM_CityRender)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The whole sample tree's start-up and one headless frame, as a separate process.
void BM_SampleStartupAndOneFrame(benchmark::State& state) {
  if (sampleTree().empty()) {
    state.SkipWithError("no sample tree");
    return;
  }
  for (auto _ : state)
    if (!benchRun({"render", "--resource", sampleTree().c_str(), "--time", "20"}))
      state.SkipWithError("demotool render failed");
}
// The count is fixed at three because each iteration runs a complete process.
BENCHMARK(BM_SampleStartupAndOneFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
