// The video export's per-frame work on this side of the pipe: the window's picture scaled
// into the RGB frame, at the default 1920 × 1080 (factor 4) and at 640 × 480 (factor 2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/video.h"

namespace {
void BM_VideoScaleFrame(benchmark::State& state) {
  VideoLayout layout;
  if (!videoLayout((int32_t)state.range(0), (int32_t)state.range(1), 0, &layout)) {
    state.SkipWithError("no layout");
    return;
  }
  std::vector<uint32_t> image(320 * 240);
  for (size_t i = 0; i < image.size(); i++) image[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
  std::vector<uint8_t> frame((size_t)layout.width * layout.height * 3);
  for (auto _ : state) {
    videoScaleFrame(image.data(), layout, frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)320 * 240 * layout.scale * layout.scale * 3);
}
BENCHMARK(BM_VideoScaleFrame)->Args({1920, 1080})->Args({640, 480});
}  // namespace
