// Per-frame routines of the 2D layers: the tunnel, every blend of a full-strip picture, the
// masked draw and the Glitch layer in both forms. The yardsticks run in the same process:
// one strip pass (copying 320 x 140 bytes), the memory bound (copying the 307,200-byte
// 32-bit picture) and the tints' dither chains alone, so each figure reads as a multiple.
#include <benchmark/benchmark.h>

#include <cstring>

#include "effects/tunnel.h"
#include "foundation/memory.h"
#include "images/bckimg.h"
#include "images/rle.h"
#include "runtime/glitch.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "bench_support.h"

namespace {
constexpr int kStripPixels = 320 * 140;

Screen& benchScreen() {
  static Screen screen;
  static bool made = [] {
    endianInit();
    bool ok = screenCreate(&screen);
    for (int i = 0; i < 76800 && ok; i++) screen.pixels[i] = (uint8_t)(i * 13 + i / 320);
    return ok;
  }();
  (void)made;
  return screen;
}

ChunkyBitmap* stripPicture() {
  static ChunkyBitmap* b = [] {
    ChunkyBitmap* p = chkBitmapCreate(320, 140);
    for (int i = 0; i < kStripPixels; i++) p->pixels[i] = (uint8_t)(i * 7 + i / 320 * 3);
    return p;
  }();
  return b;
}

void BM_ImagesStripPass(benchmark::State& state) { benchCopy(state, kBenchStripBytes); }
BENCHMARK(BM_ImagesStripPass);

void BM_ImagesMemoryBound(benchmark::State& state) { benchCopy(state, kBenchPictureBytes); }
BENCHMARK(BM_ImagesMemoryBound);

// The dither chain of a full-strip tint alone: one step per pixel (Tint Add) or per group of
// four (Tint Or, Tint Sub).
void BM_TintChain(benchmark::State& state) {
  const int64_t steps = state.range(0);
  uint32_t r = 0x1234;
  for (auto _ : state) {
    for (int64_t i = 0; i < steps; i++) r = ditherStep(r);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(steps == kStripPixels ? "per pixel" : "per group of 4");
  state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(BM_TintChain)->Arg(kStripPixels)->Arg(80 * 140);

void BM_TunnelRender(benchmark::State& state) {
  Screen& s = benchScreen();
  tunnelBuildTables();
  simpletunnel_texture_idx.value = 1;
  simpletunnel_angle.value = 40;
  simpletunnel_shift.value = 90;
  simpletunnel_split_period.value = 3;
  for (auto _ : state) {
    tunnelRender(s.pixels);
    benchmark::DoNotOptimize(s.pixels);
  }
  state.SetItemsProcessed(state.iterations() * kStripPixels);
}
BENCHMARK(BM_TunnelRender);

void BM_Blit(benchmark::State& state) {
  Screen& s = benchScreen();
  const int mode = (int)state.range(0);
  for (auto _ : state) {
    chkBlit(stripPicture(), 0, 0, screenStrip(&s), 320, 140, mode);
    benchmark::DoNotOptimize(s.pixels);
  }
  state.SetLabel(kBlendModeNames[mode]);
  state.SetItemsProcessed(state.iterations() * kStripPixels);
}
BENCHMARK(BM_Blit)->DenseRange(0, 5);

void BM_RleDrawMasked(benchmark::State& state) {
  Screen& s = benchScreen();
  ChunkyBitmap* picture = stripPicture();
  static uint8_t mask[kStripPixels];
  // Blocks of every kind: transparent, opaque and mixed rings.
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 320; x++) {
      int d = (x - 160) * (x - 160) + (y - 70) * (y - 70) * 4;
      mask[y * 320 + x] = d % 3000 < 1500 ? 255 : 0;
    }
  uint8_t* runs = rle_encode_mask(picture->pixels, mask, 320, 140);
  for (auto _ : state) {
    rleDrawMasked(screenStrip(&s), 0, runs, 320, 140);
    benchmark::DoNotOptimize(s.pixels);
  }
  memFree(runs);
  state.SetItemsProcessed(state.iterations() * kStripPixels);
}
BENCHMARK(BM_RleDrawMasked);

// The "_RLE_" picture: a ring on a transparent ground, drawn through its transparency runs.
void BM_RleDrawTransparent(benchmark::State& state) {
  Screen& s = benchScreen();
  static ChunkyBitmap* ring = [] {
    ChunkyBitmap* b = chkBitmapCreate(320, 140);
    for (int y = 0; y < 140; y++)
      for (int x = 0; x < 320; x++) {
        int d = (x - 160) * (x - 160) + (y - 70) * (y - 70) * 4;
        b->pixels[y * 320 + x] = d > 2500 && d < 12000 ? (uint8_t)(1 + (x ^ y) % 200) : 0;
      }
    quietly([&] { chkAnalyzeRLE(b); });
    return b;
  }();
  for (auto _ : state) {
    rleDrawTransparent(ring, 0, 0, screenStrip(&s), 320, 140);
    benchmark::DoNotOptimize(s.pixels);
  }
  state.SetItemsProcessed(state.iterations() * kStripPixels);
}
BENCHMARK(BM_RleDrawTransparent);

void BM_Glitch(benchmark::State& state) {
  Screen& s = benchScreen();
  for (int k = 0; k < kGlitchImages; k++) {
    if (!g_glitchImages[k]) g_glitchImages[k] = chkCreate(160, 90);
    for (int i = 0; i < 160 * 90; i++)
      g_glitchImages[k]->bitmap->pixels[i] = (uint8_t)((i / 160 * 37 + k * 11) & 255);
  }
  post_glitch_xstrength.value = 16;
  post_glitch_ystrength.value = 8;
  post_glitch_brightness.value = 300;
  post_glitch_speed.value = 10;
  post_glitch_tinted.value = state.range(0) ? 1.0f : 0.0f;
  float t = 0;
  for (auto _ : state) {
    glitchApply(screenStrip(&s), t);
    t += 0.033f;
    benchmark::DoNotOptimize(s.pixels);
  }
  post_glitch_xstrength.value = post_glitch_ystrength.value = 0;
  state.SetLabel(state.range(0) ? "tinted" : "plain");
  state.SetItemsProcessed(state.iterations() * kStripPixels);
}
BENCHMARK(BM_Glitch)->Arg(0)->Arg(1);
}  // namespace
