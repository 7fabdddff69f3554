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
Screen* glowScreen() {
  static Screen s;
  static bool made = [] {
    if (!screenCreate(&s)) return false;
    for (int i = -3200; i < 76800 + 3200; i++) s.pixels[i] = (uint8_t)((i * 7) ^ (i >> 7));
    return true;
  }();
  return made ? &s : nullptr;
}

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

void BM_GlowBlockScalar(benchmark::State& state) {
  Screen* s = glowScreen();
  for (auto _ : state) {
    glowBlockScalar(screenStrip(s), 60, 400);
    benchmark::DoNotOptimize(s->pixels);
  }
}
BENCHMARK(BM_GlowBlockScalar);

void BM_GlowBlurScalar(benchmark::State& state) {
  Screen* s = glowScreen();
  GlowBlurVariant variant = (GlowBlurVariant)state.range(0);
  for (auto _ : state) {
    glowBlurScalar(screenStrip(s), variant, 180, 32, 60);
    benchmark::DoNotOptimize(s->pixels);
  }
}
BENCHMARK(BM_GlowBlurScalar)->Arg(kBlurAfterCompress)->Arg(kBlur32)->Arg(kBlurStandard);
// The one-step blurs where their strength leaves the 32-bit filter lanes (k = 512): the
// 64-bit row filters run beside the chain instead.
void BM_GlowBlurBeyondLanes(benchmark::State& state) {
  Screen* s = glowScreen();
  GlowBlurVariant variant = (GlowBlurVariant)state.range(0);
  for (auto _ : state) {
    glowBlur(screenStrip(s), variant, 512, 320, 60);
    benchmark::DoNotOptimize(s->pixels);
  }
}
BENCHMARK(BM_GlowBlurBeyondLanes)->Arg(kBlurAfterCompress)->Arg(kBlur32);
}  // namespace
