// The plain forms of the block and blur glows: one dither step after another, each pixel
// finished before the next step. The fast forms in glow.cpp produce the same bytes and
// states; the tests hold them to these.
#include <cstring>

#include "runtime/glow.h"
#include "runtime/screen.h"

namespace {
constexpr int kW = 320;

int32_t clamp(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : (int32_t)v; }

// Block rows: 21 values (20 box averages through the curve and the raw edge pixel),
// with two zeros before and one after so that the 5-tap filter reads 0 off the ends.
constexpr int kLead = 2;
struct BlockRow {
  int32_t v[kLead + 22];
};

void blockRow(const uint8_t* strip, int32_t n, const uint8_t curve[256], BlockRow* out) {
  const uint8_t* band = strip + n * kW;
  for (int b = 0; b < 20; b++) {
    int32_t sum = 0;
    for (int y = 0; y < 16; y++) {
      const uint8_t* p = band + y * kW + 16 * b;
      for (int x = 0; x < 16; x++) sum += p[x];
    }
    out->v[kLead + b] = curve[sum >> 8];
  }
  out->v[kLead + 20] = band[319];
}

int32_t filterF(const BlockRow& X, const BlockRow& Y, int c) {
  const int32_t* x = X.v + kLead;
  return x[c - 2] + x[c - 1] + 2 * x[c] + x[c + 1] + Y.v[kLead + c];
}

int32_t cornerV(int32_t f) { return (f * 64) & ~0xFF; }
}  // namespace

void glowBlockScalar(uint8_t* strip, int32_t T, int32_t s256) {
  uint8_t curve[256];
  for (int i = 0; i < 256; i++) curve[i] = (uint8_t)clamp((((int64_t)i - T) * s256) >> 8, 0, 255);
  BlockRow slots[3];
  memset(slots, 0, sizeof slots);
  BlockRow* O = &slots[0];
  BlockRow* Q = &slots[1];
  BlockRow* C = &slots[2];
  blockRow(strip, 176, curve, Q);
  uint32_t state = (uint32_t)g_glowState.block;
  for (int32_t n = 160; n >= 0; n -= 16) {
    blockRow(strip, n, curve, C);
    for (int i = 0; i < 20; i++) {
      const int32_t TL = cornerV(filterF(*C, *Q, i)), TR = cornerV(filterF(*C, *Q, i + 1));
      const int32_t BL = cornerV(filterF(*Q, *O, i)), BR = cornerV(filterF(*Q, *O, i + 1));
      const int32_t dL = (BL - TL) >> 4, dR = (BR - TR) >> 4;
      for (int y = 0; y < 16; y++) {
        const int32_t L = TL + y * dL, R = TR + y * dR, step = (R - L) >> 4;
        uint8_t* row = strip + (n + y) * kW + 16 * i;
        for (int x = 0; x < 16; x++) {
          const int32_t value = (L + x * step) >> 8;
          state = ditherStep(state);
          int32_t level = ((int32_t)(state & 31) + value) >> 5;
          if (level > 7) level = 7;
          row[x] = (uint8_t)(row[x] | (level << 5));
        }
        g_glowState.block = (int32_t)state;
      }
    }
    BlockRow* freed = O;
    O = Q;
    Q = C;
    C = freed;
  }
}

namespace {
// One body per variant so that the per-pixel choice is made at compile time.
template <GlowBlurVariant variant>
void blurPass(uint8_t* strip, int32_t k, int32_t s16, int32_t T) {
  uint32_t state = (uint32_t)g_glowState.blurSeed[variant];
  g_glowState.blurSeed[variant]++;
  const int sh = variant == kBlurAfterCompress ? 1 : 4;
  int16_t t[160];
  for (int p = 0; p < 70; p++) {
    const uint8_t* r0 = strip + (2 * p - 2) * kW;
    const uint8_t* r1 = strip + (2 * p) * kW;
    const uint8_t* r2 = strip + (2 * p + 2) * kW;
    // Forward pass over the vertical sums, two columns per step.
    int64_t e = (int64_t)(r0[0] + 2 * r1[0] + r2[0]) * 512;
    int64_t acc = 0;
    for (int i = 0; i < kW; i += 2) {
      const int64_t g = (int64_t)(r0[i + 1] + 2 * r1[i + 1] + r2[i + 1]) * 512;
      const int64_t m = (int64_t)((uint64_t)(g + e) >> sh);
      acc += ((m - acc) * k) >> 8;
      e = g;
      t[i / 2] = (int16_t)(((acc >> 8) * s16) >> 8);
    }
    // Backward pass, writing two rows up from the rows two below.
    uint8_t* up = strip + (2 * p - 2) * kW;
    uint8_t* low = up + kW;
    const uint8_t* srcUp = up + 2 * kW;
    const uint8_t* srcLow = low + 2 * kW;
    int64_t acc2 = 0;
    for (int j = kW - 1; j >= 1; j -= 2) {
      const int32_t l = t[(j - 1) / 2];
      acc2 += (((int64_t)l * 1024 - acc2) * k) >> 8;
      const int32_t v = clamp((acc2 >> 8) + l - T, 0, 255);
      for (int c = j; c >= j - 1; c--) {
        if constexpr (variant == kBlurAfterCompress) {
          state = ditherStep(state);
          int32_t level = ((int32_t)(state & 31) + v) >> 5;
          up[c] = (uint8_t)(((level > 7 ? 7 : level) << 5) | srcUp[c]);
          state = ditherStep(state);
          low[c] = (uint8_t)(((((int32_t)(state & 31) + v) >> 6) << 5) | srcLow[c]);
        } else if constexpr (variant == kBlurStandard) {
          state = ditherStep(state);
          int32_t level = ((int32_t)(state & 31) + v) >> 5;
          state = ditherStep(state);
          int32_t colour = (srcUp[c] + (int32_t)(state & 7)) >> 3;
          up[c] = (uint8_t)(((level > 7 ? 7 : level) << 5) | (colour > 31 ? 31 : colour));
          state = ditherStep(state);
          level = ((int32_t)(state & 31) + v) >> 6;
          state = ditherStep(state);
          colour = (srcLow[c] + (int32_t)(state & 7)) >> 3;
          low[c] = (uint8_t)((level << 5) | (colour > 31 ? 31 : colour));
        } else {
          const int32_t u = v >> 1;
          state = ditherStep(state);
          int32_t d = (int32_t)(state & 15);
          int32_t pix = (srcUp[c] + u + d) >> 3;
          up[c] = (uint8_t)(pix > 31 ? 31 : pix);
          state = ditherStep(state);
          d = (int32_t)(state & 15);
          pix = (srcLow[c] + ((d + u) >> 1)) >> 3;
          low[c] = (uint8_t)(pix > 31 ? 31 : pix);
        }
      }
      g_frameRandom = (int32_t)state;
    }
  }
}
}  // namespace

void glowBlurScalar(uint8_t* strip, GlowBlurVariant variant, int32_t k, int32_t s16, int32_t T) {
  // The two recursive filters are stable for 0 <= k <= 512 (|1 - k/256| <= 1), and their
  // sums then stay far inside 64 bits for any strength and threshold; outside that range
  // they grow without bound along a row, so the coefficient saturates at its ends.
  k = clamp(k, 0, kGlowMaxBlur);
  switch (variant) {
    case kBlurAfterCompress: blurPass<kBlurAfterCompress>(strip, k, s16, T); break;
    case kBlur32: blurPass<kBlur32>(strip, k, s16, T); break;
    case kBlurStandard: blurPass<kBlurStandard>(strip, k, s16, T); break;
  }
}

