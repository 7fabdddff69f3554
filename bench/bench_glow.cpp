// The glows beside what bounds them: each variant's dither chain alone (the same number of
// steps, each writing its byte to a buffer), the plain one-step-at-a-time forms, and the
// copy of the 307,200-byte 32-bit picture, so that the figures read as multiples of it.
// BM_GlowBlock and BM_GlowBlur (bench_timeline.cpp) are the fast forms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_support.h"
#include "runtime/glow.h"
#include "runtime/screen.h"

namespace {

void BM_GlowMemoryBound(benchmark::State& state) { benchCopy(state, kBenchPictureBytes); }
BENCHMARK(BM_GlowMemoryBound);

// Steps per call: the block glow's 11 bands of 16 × 320 pixels, one step per pixel of the
// 140 strip lines for the after-compression and 32-level blurs, two for the standard one.
constexpr int kChainBlock = 176 * 320;
constexpr int kChainBlur[3] = {140 * 320, 140 * 320, 2 * 140 * 320};

__attribute__((noinline)) uint32_t chainAlone(uint32_t seed, uint8_t* out, int steps) {
  for (int i = 0; i < steps; i++) {
    seed = ditherStep(seed);
    out[i] = (uint8_t)seed;
  }
  return seed;
}

void benchChain(benchmark::State& state, int steps) {
  static uint8_t out[2 * 140 * 320];
  uint32_t seed = kGlowBlurSeed;
  for (auto _ : state) {
    seed = chainAlone(seed, out, steps);
    benchmark::DoNotOptimize(out);
  }
}

void BM_GlowChainBlock(benchmark::State& state) { benchChain(state, kChainBlock); }
BENCHMARK(BM_GlowChainBlock);

void BM_GlowChainBlur(benchmark::State& state) { benchChain(state, kChainBlur[state.range(0)]); }
BENCHMARK(BM_GlowChainBlur)->Arg(kBlurAfterCompress)->Arg(kBlur32)->Arg(kBlurStandard);

// The glows as the frame runs them (form 1) and their kept one-by-one forms (form 0).
void BM_GlowBlock(benchmark::State& state) {
  Screen* s = benchPatternScreen();
  for (auto _ : state) {
    if (state.range(0)) glowBlock(screenStrip(s), 60, 400);
    else glowBlockScalar(screenStrip(s), 60, 400);
    benchmark::DoNotOptimize(s->pixels);
  }
}
BENCHMARK(BM_GlowBlock)->ArgName("form")->Arg(1)->Arg(0);

void BM_GlowBlur(benchmark::State& state) {
  Screen* s = benchPatternScreen();
  GlowBlurVariant variant = (GlowBlurVariant)state.range(0);
  for (auto _ : state) {
    if (state.range(1)) glowBlur(screenStrip(s), variant, 180, 32, 60);
    else glowBlurScalar(screenStrip(s), variant, 180, 32, 60);
    benchmark::DoNotOptimize(s->pixels);
  }
}
BENCHMARK(BM_GlowBlur)->ArgNames({"variant", "form"})
    ->ArgsProduct({{kBlurAfterCompress, kBlur32, kBlurStandard}, {1, 0}});

// The one-step blurs where their strength leaves the 32-bit filter lanes (k = 512): the
// 64-bit row filters run beside the chain instead.
void BM_GlowBlurBeyondLanes(benchmark::State& state) {
  Screen* s = benchPatternScreen();
  GlowBlurVariant variant = (GlowBlurVariant)state.range(0);
  for (auto _ : state) {
    glowBlur(screenStrip(s), variant, 512, 320, 60);
    benchmark::DoNotOptimize(s->pixels);
  }
}
BENCHMARK(BM_GlowBlurBeyondLanes)->Arg(kBlurAfterCompress)->Arg(kBlur32);
}  // namespace
