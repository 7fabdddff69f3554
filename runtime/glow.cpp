#include "runtime/glow.h"

#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "foundation/numeric.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "runtime/segments.h"

// The dither chains are serial, one rotate-and-decrement after another, and they cost
// most of every glow. Nothing else has to wait for them: a chain depends on its seed
// alone, the recursive row filters on the pixels alone. So each loop below steps the chain
// and writes its bytes where the pixels will read them, runs the row filters beside it
// (the core overlaps the independent latency chains), and finishes 16 pixels at a time
// with byte arithmetic from bytes stepped a little earlier.

GlowState g_glowState = {kGlowBlockSeed, {kGlowBlurSeed, kGlowBlurSeed, kGlowBlurSeed}};

namespace {
constexpr int kW = 320;

int32_t clamp(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : (int32_t)v; }

#if defined(__SSE2__)
inline __m128i load16(const void* p) { return _mm_loadu_si128((const __m128i*)p); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128((__m128i*)p, v); }
inline __m128i bytes(int v) { return _mm_set1_epi8((char)v); }
// floor((a + b) / 2) per byte; pavgb rounds up.
inline __m128i floorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), bytes(1)));
}
// x >> n per byte (n < 8).
template <int n>
inline __m128i shiftBytes(__m128i x) {
  return _mm_and_si128(_mm_srli_epi16(x, n), bytes(0xFF >> n));
}
#endif

// ---------------------------------------------------------------------------------------
// Block glow.

// Block rows: 21 values (20 box averages through the curve and the raw edge pixel), with
// two zeros before and one after so that the 5-tap filter reads 0 off the ends.
constexpr int kLead = 2;
struct BlockRow {
  int32_t v[kLead + 22];
};

int32_t boxSum(const uint8_t* p) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (int y = 0; y < 16; y++) sum = _mm_add_epi64(sum, _mm_sad_epu8(load16(p + y * kW), zero));
  return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
#else
  int32_t sum = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) sum += p[y * kW + x];
  return sum;
#endif
}

void blockRow(const uint8_t* strip, int32_t n, const uint8_t curve[256], BlockRow* out) {
  const uint8_t* band = strip + n * kW;
  for (int b = 0; b < 20; b++) out->v[kLead + b] = curve[boxSum(band + 16 * b) >> 8];
  out->v[kLead + 20] = band[319];
}

int32_t filterF(const BlockRow& X, const BlockRow& Y, int c) {
  const int32_t* x = X.v + kLead;
  return x[c - 2] + x[c - 1] + 2 * x[c] + x[c + 1] + Y.v[kLead + c];
}

int32_t cornerV(int32_t f) { return (f * 64) & ~0xFF; }

// One 16 × 16 tile. The corners are multiples of 256, so dL and dR are multiples of 16, the
// row ends L and R too, and every shift by 4 below divides exactly: the value at (x, y) is
// TL + y·dL + x·a + x·y·b with a = (TR − TL) / 16, b = (dR − dL) / 16, between 0 and 382.
// A value of 224 or more gives level 7 with any dither, so the values saturate to a byte
// and the level is the top three bits of the saturated sum value + (d AND 31).
struct BlockTile {
  int32_t TL, TR, dL, dR;
};

// The chain bytes of one tile, row after row.
uint32_t blockChain(uint8_t d[16][16], uint32_t state) {
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      state = ditherStep(state);
      d[y][x] = (uint8_t)state;
    }
  return state;
}

#if defined(__SSE2__)
struct BlockRows {
  __m128i n[4], inc[4];
};

BlockRows blockRowsStart(const BlockTile& t) {
  const int32_t a = (t.TR - t.TL) >> 4, b = (t.dR - t.dL) >> 4;
  BlockRows r;
  r.n[0] = _mm_setr_epi32(t.TL, t.TL + a, t.TL + 2 * a, t.TL + 3 * a);
  r.inc[0] = _mm_setr_epi32(t.dL, t.dL + b, t.dL + 2 * b, t.dL + 3 * b);
  for (int j = 1; j < 4; j++) {
    r.n[j] = _mm_add_epi32(r.n[j - 1], _mm_set1_epi32(4 * a));
    r.inc[j] = _mm_add_epi32(r.inc[j - 1], _mm_set1_epi32(4 * b));
  }
  return r;
}

inline void blockPixelRow(uint8_t* row, BlockRows& r, const uint8_t* d) {
  const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(r.n[0], 8), _mm_srai_epi32(r.n[1], 8));
  const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(r.n[2], 8), _mm_srai_epi32(r.n[3], 8));
  const __m128i value = _mm_packus_epi16(lo, hi);
  const __m128i dither = _mm_and_si128(_mm_load_si128((const __m128i*)d), bytes(31));
  const __m128i level = _mm_and_si128(_mm_adds_epu8(value, dither), bytes(0xE0));
  store16(row, _mm_or_si128(load16(row), level));
  for (int j = 0; j < 4; j++) r.n[j] = _mm_add_epi32(r.n[j], r.inc[j]);
}
#endif

// The band's tiles left to right; the pixels of each tile are written while the chain of
// the next one runs, so that its bytes have left the store queue when they are read.
uint32_t blockBand(uint8_t* band, const BlockTile tiles[20], uint32_t state) {
  alignas(16) uint8_t d[2][16][16];
  for (int i = 0; i <= 20; i++) {
#if defined(__SSE2__)
    if (i == 0) {
      state = blockChain(d[0], state);
      continue;
    }
    BlockRows r = blockRowsStart(tiles[i - 1]);
    uint8_t* tile = band + 16 * (i - 1);
    uint8_t(*done)[16] = d[(i - 1) & 1];
    uint8_t(*next)[16] = d[i & 1];
    for (int y = 0; y < 16; y++) {
      if (i < 20)
        for (int x = 0; x < 16; x++) {
          state = ditherStep(state);
          next[y][x] = (uint8_t)state;
        }
      blockPixelRow(tile + y * kW, r, done[y]);
    }
#else
    if (i == 20) break;
    state = blockChain(d[0], state);
    const BlockTile& t = tiles[i];
    for (int y = 0; y < 16; y++) {
      const int32_t L = t.TL + y * t.dL, R = t.TR + y * t.dR, step = (R - L) >> 4;
      uint8_t* row = band + 16 * i + y * kW;
      for (int x = 0; x < 16; x++) {
        const int32_t level = ((d[0][y][x] & 31) + ((L + x * step) >> 8)) >> 5;
        row[x] = (uint8_t)(row[x] | ((level > 7 ? 7 : level) << 5));
      }
    }
#endif
  }
  return state;
}
}  // namespace

void glowResetState() {
  g_glowState.block = kGlowBlockSeed;
  for (int32_t& s : g_glowState.blurSeed) s = kGlowBlurSeed;
}

void glowCompress(uint8_t* strip) {
  for (int i = 0; i < kW * kStripLines; i++) strip[i] = (uint8_t)((strip[i] >> 3) & 31);
}

void glowCompressPal(uint8_t* strip) {
  if (post_compress.value > 0) glowCompress(strip);
}

void glowBlock(uint8_t* strip, int32_t T, int32_t s256) {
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
    BlockTile tiles[20];
    for (int i = 0; i < 20; i++) {
      const int32_t TL = cornerV(filterF(*C, *Q, i)), TR = cornerV(filterF(*C, *Q, i + 1));
      const int32_t BL = cornerV(filterF(*Q, *O, i)), BR = cornerV(filterF(*Q, *O, i + 1));
      tiles[i] = {TL, TR, (BL - TL) >> 4, (BR - TR) >> 4};
    }
    state = blockBand(strip + n * kW, tiles, state);
    BlockRow* freed = O;
    O = Q;
    Q = C;
    C = freed;
  }
  // The state is stored after every tile row; nothing reads it in between.
  g_glowState.block = (int32_t)state;
}

// ---------------------------------------------------------------------------------------
// Blur glows.

namespace {
constexpr int kPairs = kStripLines / 2;  // 70
constexpr int kSteps = kW / 2;           // 160 column pairs per pair of rows

// The dither bytes of one pair of rows, one plane per use, indexed by column. The
// standard variant steps twice per pixel: level, then colour.
enum BlurPlane : int { kUpLevel = 0, kLowLevel = 1, kUpColour = 2, kLowColour = 3 };
struct BlurScratch {
  alignas(16) uint8_t plane[4][kW];
  alignas(16) int32_t m[kSteps];     // forward filter inputs of the next pair
  alignas(16) int32_t t[2][kSteps];  // forward filter outputs, this pair and the next
  alignas(16) int32_t w[kSteps];     // backward filter output before the threshold
};

// The forward filter's inputs of the pair reading rows r0, r1, r2: with the vertical sums
// S(c) = r0[c] + 2 r1[c] + r2[c], m[q] = ((S(2q + 1) + S(2q − 1)) × 512) >> sh, S(−1)
// read as S(0).
template <int sh>
void blurInputs(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t* m) {
  alignas(16) int16_t odd[kSteps + 8];  // odd[q + 1] = S(2q + 1), odd[0] = S(0)
  odd[0] = (int16_t)(r0[0] + 2 * r1[0] + r2[0]);
#if defined(__SSE2__)
  for (int c = 0; c < kW; c += 16) {
    const __m128i a = _mm_srli_epi16(load16(r0 + c), 8), b = _mm_srli_epi16(load16(r1 + c), 8);
    const __m128i s = _mm_add_epi16(_mm_add_epi16(a, _mm_add_epi16(b, b)),
                                    _mm_srli_epi16(load16(r2 + c), 8));
    store16(odd + 1 + c / 2, s);
  }
  const __m128i zero = _mm_setzero_si128();
  for (int q = 0; q < kSteps; q += 8) {
    const __m128i s = _mm_add_epi16(load16(odd + q), load16(odd + q + 1));
    store16(m + q, _mm_slli_epi32(_mm_unpacklo_epi16(s, zero), 9 - sh));
    store16(m + q + 4, _mm_slli_epi32(_mm_unpackhi_epi16(s, zero), 9 - sh));
  }
#else
  for (int q = 0; q < kSteps; q++)
    odd[q + 1] = (int16_t)(r0[2 * q + 1] + 2 * r1[2 * q + 1] + r2[2 * q + 1]);
  for (int q = 0; q < kSteps; q++) m[q] = (odd[q] + odd[q + 1]) << (9 - sh);
#endif
}

// The forward filter keeps acc >> 8 (within ±2^20); the strength is applied afterwards,
// 160 at a time: bits 8-23 of the 64-bit product are those of its low 32 bits.
inline int32_t forwardStep(int64_t* acc, int32_t m, int32_t k) {
  *acc += ((m - *acc) * k) >> 8;
  return (int32_t)(*acc >> 8);
}

void forwardStrength(int32_t* t, int32_t s16) {
  for (int q = 0; q < kSteps; q++) t[q] = (int16_t)(((uint32_t)t[q] * (uint32_t)s16) >> 8);
}

// The pixels of 16 columns from column c of the pair's two output rows; v is the
// thresholded blur at each column pair. The level and colour rules are those of the plain
// form, reached with saturating byte sums where a clamp to the top of the range follows
// and with exact halving where none does.
#if defined(__SSE2__)
// v8: the thresholded blur of the 8 column pairs from column c, one byte each; the chain
// bytes of the two rows (and for the standard variant their colour bytes) by column.
template <GlowBlurVariant variant>
inline void blurPixelsOf(uint8_t* up, __m128i v8, const uint8_t* upLevel, const uint8_t* lowLevel,
                         const uint8_t* upColour, const uint8_t* lowColour, int c) {
  uint8_t* low = up + kW;
  const uint8_t* srcUp = up + 2 * kW;
  const uint8_t* srcLow = low + 2 * kW;
  const __m128i v = _mm_unpacklo_epi8(v8, v8);  // 0..255, one per column
  const __m128i dUp = _mm_load_si128((const __m128i*)(upLevel + c));
  const __m128i dLow = _mm_load_si128((const __m128i*)(lowLevel + c));
  __m128i pixUp, pixLow;
  if constexpr (variant == kBlur32) {
    const __m128i u = shiftBytes<1>(v);
    const __m128i xUp = _mm_add_epi8(u, _mm_and_si128(dUp, bytes(15)));
    const __m128i xLow = shiftBytes<1>(_mm_add_epi8(u, _mm_and_si128(dLow, bytes(15))));
    pixUp = shiftBytes<3>(_mm_adds_epu8(load16(srcUp + c), xUp));
    pixLow = shiftBytes<3>(_mm_adds_epu8(load16(srcLow + c), xLow));
  } else {
    const __m128i levelUp = _mm_and_si128(_mm_adds_epu8(v, _mm_and_si128(dUp, bytes(31))), bytes(0xE0));
    const __m128i levelLow = _mm_and_si128(floorAverage(v, _mm_and_si128(dLow, bytes(31))), bytes(0xE0));
    __m128i colourUp = load16(srcUp + c), colourLow = load16(srcLow + c);
    if constexpr (variant == kBlurStandard) {
      const __m128i cUp = _mm_load_si128((const __m128i*)(upColour + c));
      const __m128i cLow = _mm_load_si128((const __m128i*)(lowColour + c));
      colourUp = shiftBytes<3>(_mm_adds_epu8(colourUp, _mm_and_si128(cUp, bytes(7))));
      colourLow = shiftBytes<3>(_mm_adds_epu8(colourLow, _mm_and_si128(cLow, bytes(7))));
    }
    pixUp = _mm_or_si128(levelUp, colourUp);
    pixLow = _mm_or_si128(levelLow, colourLow);
  }
  store16(up + c, pixUp);
  store16(low + c, pixLow);
}
#endif

template <GlowBlurVariant variant>
void blurPixels(uint8_t* up, const BlurScratch& s, int32_t Tc, int c) {
#if defined(__SSE2__)
  const __m128i tc = _mm_set1_epi32(Tc);
  const __m128i w0 = _mm_sub_epi32(_mm_load_si128((const __m128i*)(s.w + c / 2)), tc);
  const __m128i w1 = _mm_sub_epi32(_mm_load_si128((const __m128i*)(s.w + c / 2 + 4)), tc);
  const __m128i v8 = _mm_packus_epi16(_mm_packs_epi32(w0, w1), _mm_setzero_si128());
  blurPixelsOf<variant>(up, v8, s.plane[kUpLevel], s.plane[kLowLevel], s.plane[kUpColour],
                        s.plane[kLowColour], c);
#else
  uint8_t* low = up + kW;
  const uint8_t* srcUp = up + 2 * kW;
  const uint8_t* srcLow = low + 2 * kW;
  for (int x = c; x < c + 16; x++) {
    const int32_t v = clamp((int64_t)s.w[x / 2] - Tc, 0, 255);
    const int32_t dUp = s.plane[kUpLevel][x], dLow = s.plane[kLowLevel][x];
    if constexpr (variant == kBlur32) {
      const int32_t u = v >> 1;
      const int32_t pixUp = (srcUp[x] + u + (dUp & 15)) >> 3;
      const int32_t pixLow = (srcLow[x] + (((dLow & 15) + u) >> 1)) >> 3;
      up[x] = (uint8_t)(pixUp > 31 ? 31 : pixUp);
      low[x] = (uint8_t)(pixLow > 31 ? 31 : pixLow);
    } else {
      const int32_t levelUp = ((dUp & 31) + v) >> 5, levelLow = ((dLow & 31) + v) >> 6;
      int32_t colourUp = srcUp[x], colourLow = srcLow[x];
      if constexpr (variant == kBlurStandard) {
        colourUp = (colourUp + (s.plane[kUpColour][x] & 7)) >> 3;
        colourLow = (colourLow + (s.plane[kLowColour][x] & 7)) >> 3;
        colourUp = colourUp > 31 ? 31 : colourUp;
        colourLow = colourLow > 31 ? 31 : colourLow;
      }
      up[x] = (uint8_t)(((levelUp > 7 ? 7 : levelUp) << 5) | colourUp);
      low[x] = (uint8_t)((levelLow << 5) | colourLow);
    }
  }
#endif
}

// One pair of rows: the backward filter and the dither chain of this pair, right to left,
// beside the forward filter of the next pair (when there is one), left to right; the
// pixels of every 16 columns once their chain bytes and filter values are in.
// With filters false, s.w already holds the thresholded blur of this pair (Tc is then 0).
template <GlowBlurVariant variant, bool next, bool filters = true>
uint32_t blurPair(uint8_t* up, BlurScratch& s, int cur, int32_t k, int32_t s16, int32_t Tc,
                  uint32_t state) {
  const int32_t* t = s.t[cur];
  int32_t* tNext = s.t[cur ^ 1];
  int64_t acc = 0, acc2 = 0;
  for (int c = kW - 16; c >= 0; c -= 16) {
    for (int q = c / 2 + 7; q >= c / 2; q--) {
      if constexpr (filters) {
        const int64_t l = t[q];
        acc2 += ((l * 1024 - acc2) * k) >> 8;
        s.w[q] = (int32_t)((acc2 >> 8) + l);
      }
      if constexpr (next) tNext[kSteps - 1 - q] = forwardStep(&acc, s.m[kSteps - 1 - q], k);
      for (int col = 2 * q + 1; col >= 2 * q; col--) {
        state = ditherStep(state);
        s.plane[kUpLevel][col] = (uint8_t)state;
        if constexpr (variant == kBlurStandard) {
          state = ditherStep(state);
          s.plane[kUpColour][col] = (uint8_t)state;
        }
        state = ditherStep(state);
        s.plane[kLowLevel][col] = (uint8_t)state;
        if constexpr (variant == kBlurStandard) {
          state = ditherStep(state);
          s.plane[kLowColour][col] = (uint8_t)state;
        }
      }
    }
    // The previous group's pixels: its chain bytes have long left the store queue.
    if (c + 16 < kW) blurPixels<variant>(up, s, Tc, c + 16);
  }
  blurPixels<variant>(up, s, Tc, 0);
  if constexpr (next) forwardStrength(tNext, s16);
  return state;
}

#if defined(__SSE2__)
// ---------------------------------------------------------------------------------------
// The one-step variants with the row filters across pairs. Pair p reads rows 2p − 2, 2p
// and 2p + 2 and writes rows 2p − 2 and 2p − 1, and its pixels read rows 2p and 2p + 1:
// no pair reads a row an earlier pair wrote, so every filter reads the picture as it was
// on entry and none depends on the chain. Eight pairs (a group; nine groups, the last one
// padded with zeros) share the 32-bit lanes of one filter, which steps along the columns
// while the chain of the group before runs: the vector work fills the slots the serial
// chain leaves free. The standard variant's longer chain hides its filters already.
constexpr int kGroups = 9;

// The forward filter's inputs of one pair before the scaling, m[q] = S(2q + 1) + S(2q − 1),
// 16 columns from c at a time; carry holds the previous block's sums (S(0) in its last
// lane before the first block).
inline void blurSumBlock(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int c,
                         __m128i* carry, int16_t* m) {
  const __m128i a = _mm_srli_epi16(load16(r0 + c), 8), b = _mm_srli_epi16(load16(r1 + c), 8);
  const __m128i odd = _mm_add_epi16(_mm_add_epi16(a, _mm_add_epi16(b, b)),
                                    _mm_srli_epi16(load16(r2 + c), 8));
  const __m128i before = _mm_or_si128(_mm_slli_si128(odd, 2), _mm_srli_si128(*carry, 14));
  store16(m + c / 2, _mm_add_epi16(odd, before));
  *carry = odd;
}

// The rows of pair p, the first of the three it reads.
inline const uint8_t* pairRows(const uint8_t* strip, int p) { return strip + (2 * p - 2) * kW; }

inline __m128i sumCarry(const uint8_t* r) {
  return _mm_slli_si128(_mm_cvtsi32_si128(r[0] + 2 * r[2 * kW] + r[4 * kW]), 14);
}

void groupSums(const uint8_t* strip, int g, int16_t (*sums)[kSteps]) {
  for (int j = 0; j < 8; j++) {
    const int p = 8 * g + j;
    if (p >= kPairs) {
      memset(sums[j], 0, sizeof sums[j]);
      continue;
    }
    const uint8_t* r = pairRows(strip, p);
    __m128i carry = sumCarry(r);
    for (int c = 0; c < kW; c += 16) blurSumBlock(r, r + 2 * kW, r + 4 * kW, c, &carry, sums[j]);
  }
}

inline void transpose8(__m128i r[8]) {
  __m128i a[8], b[8];
  for (int i = 0; i < 4; i++) {
    a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  for (int i = 0; i < 2; i++) {
    b[4 * i + 0] = _mm_unpacklo_epi32(a[4 * i + 0], a[4 * i + 2]);
    b[4 * i + 1] = _mm_unpackhi_epi32(a[4 * i + 0], a[4 * i + 2]);
    b[4 * i + 2] = _mm_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
    b[4 * i + 3] = _mm_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
  }
  for (int i = 0; i < 4; i++) {
    r[2 * i] = _mm_unpacklo_epi64(b[i], b[i + 4]);
    r[2 * i + 1] = _mm_unpackhi_epi64(b[i], b[i + 4]);
  }
}

// dst[c][r] = src[r][c] for a rows × cols plane of 16-bit values, both multiples of 8.
void transposePlane(const int16_t* src, int rows, int cols, int16_t* dst) {
  for (int i = 0; i < rows; i += 8)
    for (int j = 0; j < cols; j += 8) {
      __m128i r[8];
      for (int a = 0; a < 8; a++) r[a] = load16(src + (i + a) * cols + j);
      transpose8(r);
      for (int a = 0; a < 8; a++) store16(dst + (j + a) * rows + i, r[a]);
    }
}

// Bounds of the 32-bit lanes. A filter step is acc += floor((x − acc) · k / 256) with
// 0 <= k <= 512 and the inputs x within ±X, moving by at most D per step (from 0 before
// the first). For k <= 256 each step lands between acc and x, so |acc| <= X and
// |x − acc| <= 2X. For k > 256, with r = k/256 − 1 < 1 and e = acc − x after a step,
// |e| <= r · (|e before| + D) + 1, so |e| <= N · (D + 1) with N = min(160, 1 / (1 − r))
// and |acc|, |x − acc| <= (N + 1) · (D + 1).
// Forward: x = m in 0..M, M = 2040 · 2^(9 − sh) <= 2^19, D <= M: below 161 · (2^19 + 1)
// < 2^27 for every k. Backward: x = 1024 t, |t| <= L, D <= 2048 L; the product split
// below needs |x − acc| < 2^30, which wideFits checks for the call's k and s16.
int64_t filterSpan(int32_t k) {
  if (k <= 256) return 0;
  const int64_t n = k == 512 ? 160 : 256 / (512 - k) + 1;
  return n < 160 ? n : 160;
}

template <int sh>
bool wideFits(int32_t k, int32_t s16) {
  if (k <= 256) return true;  // |x − acc| <= 2^27 for any t
  const int64_t M = (int64_t)2040 << (9 - sh), n = filterSpan(k);
  const int64_t accMax = (n + 1) * (M + 1);
  const int64_t s = s16 < 0 ? -(int64_t)s16 : s16;
  int64_t L = ((accMax >> 8) + 1) * s / 256 + 1;  // |((acc >> 8) · s16) >> 8|
  if (L > 32768) L = 32768;                        // t is a 16-bit value
  return (n + 1) * (2048 * L + 1) < ((int64_t)1 << 30);
}

bool wideAvailable() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// floor(d · k / 256) for 0 <= k <= 512 and |d| < 2^30, in 32 bits: with d = 256 h + l,
// 0 <= l < 256, it is h · k + floor(l · k / 256), and |h · k| <= 2^31.
__attribute__((target("avx2"))) inline __m256i wideFilterStep(__m256i d, __m256i k) {
  const __m256i h = _mm256_mullo_epi32(_mm256_srai_epi32(d, 8), k);
  const __m256i l = _mm256_mullo_epi32(_mm256_and_si256(d, _mm256_set1_epi32(255)), k);
  return _mm256_add_epi32(h, _mm256_srli_epi32(l, 8));
}

__attribute__((target("avx2"))) inline __m128i wideNarrow(__m256i x) {
  return _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
}

// One group's two filters, one column step at a time: steps 0..159 forward over the sums
// mT[q], 160..319 backward over tT, leaving the thresholded blur
// clamp((acc >> 8) + t − Tc, 0, 255) in vT[q].
struct WideFilter {
  __m256i fwd, back, k, s16, tc;
  int step;
  const int16_t (*mT)[8];
};

__attribute__((target("avx2"))) inline void wideStart(WideFilter& f, const int16_t (*mT)[8]) {
  f.fwd = f.back = _mm256_setzero_si256();
  f.step = 0;
  f.mT = mT;
}

template <int sh>
__attribute__((target("avx2"))) inline void wideAdvance(WideFilter& f, int16_t (*tT)[8],
                                                        int16_t (*vT)[8]) {
  if (f.step < kSteps) {
    const int q = f.step;
    const __m256i m = _mm256_slli_epi32(_mm256_cvtepi16_epi32(load16(f.mT[q])), 9 - sh);
    f.fwd = _mm256_add_epi32(f.fwd, wideFilterStep(_mm256_sub_epi32(m, f.fwd), f.k));
    // Bits 8-23 of (acc >> 8) · s16, read as a signed 16-bit value.
    const __m256i p = _mm256_mullo_epi32(_mm256_srai_epi32(f.fwd, 8), f.s16);
    store16(tT[q], wideNarrow(_mm256_srai_epi32(_mm256_slli_epi32(p, 8), 16)));
  } else {
    const int q = 2 * kSteps - 1 - f.step;
    const __m256i l = _mm256_cvtepi16_epi32(load16(tT[q]));
    f.back = _mm256_add_epi32(
        f.back, wideFilterStep(_mm256_sub_epi32(_mm256_slli_epi32(l, 10), f.back), f.k));
    const __m256i w = _mm256_sub_epi32(_mm256_add_epi32(_mm256_srai_epi32(f.back, 8), l), f.tc);
    const __m256i v = _mm256_min_epi32(_mm256_max_epi32(w, _mm256_setzero_si256()),
                                       _mm256_set1_epi32(255));
    store16(vT[q], wideNarrow(v));
  }
  f.step++;
}

// The chain of the pairs of group g, right to left, with beside it group g's filters, the
// sums of group g + 1, and the pixels of group g − 1: their chain bytes were stored a
// whole group earlier and have left the store queue. Each piece of vector work is spread
// one block per 16 chain columns so that the serial chain never waits behind a burst.
template <GlowBlurVariant variant>
__attribute__((target("avx2"))) uint32_t widePass(uint8_t* strip, int32_t k, int32_t s16,
                                                  int32_t Tc, uint32_t state) {
  constexpr int sh = variant == kBlurAfterCompress ? 1 : 4;
  constexpr int kBlocks = kW / 16;  // 20 blocks of 16 columns per pair
  alignas(16) int16_t sums[8][kSteps];
  alignas(16) int16_t mT[2][kSteps][8];
  alignas(16) int16_t tT[kSteps][8];
  alignas(16) int16_t vT[kSteps][8];
  alignas(16) int16_t vRows[2][8][kSteps];
  alignas(16) uint8_t planes[16][2][kW];  // the chain bytes of the last 16 pairs
  alignas(16) int16_t sumBlock[8][8];
  __m128i carry[8];
  WideFilter f;
  wideStart(f, mT[0]);
  f.k = _mm256_set1_epi32(k);
  f.s16 = _mm256_set1_epi32(s16);
  f.tc = _mm256_set1_epi32(Tc);
  groupSums(strip, 0, sums);
  transposePlane(sums[0], 8, kSteps, mT[0][0]);
  for (int p = 0; p < kPairs + 8; p++) {
    const int g = p / 8, j = p % 8;
    const bool stepping = p < kPairs, drawing = p >= 8, summing = g + 1 < kGroups;
    if (j == 0 && stepping) {
      wideStart(f, mT[g & 1]);
      if (summing)
        for (int i = 0; i < 8; i++) {
          const int sp = 8 * (g + 1) + i;
          carry[i] = sp < kPairs ? sumCarry(pairRows(strip, sp)) : _mm_setzero_si128();
        }
    }
    // The last group has six pairs: its filter takes three steps per block.
    const int advances = g == kGroups - 1 ? 3 : 2;
    uint8_t(*cur)[kW] = planes[p & 15];
    const uint8_t(*old)[kW] = planes[(p - 8) & 15];
    const int16_t* v = vRows[(g - 1) & 1][j];
    uint8_t* up = strip + (2 * (p - 8) - 2) * kW;
    for (int c = kW - 16, b = 0; c >= 0; c -= 16, b++) {
      if (stepping) {
        for (int col = c + 15; col >= c; col--) {
          state = ditherStep(state);
          cur[0][col] = (uint8_t)state;
          state = ditherStep(state);
          cur[1][col] = (uint8_t)state;
        }
        for (int a = 0; a < advances && f.step < 2 * kSteps; a++) {
          wideAdvance<sh>(f, tT, vT);
          // Every eight backward steps complete eight columns of the group's rows.
          if (f.step > kSteps && (f.step - kSteps) % 8 == 0) {
            const int q0 = 2 * kSteps - f.step;
            __m128i r[8];
            for (int i = 0; i < 8; i++) r[i] = load16(vT[q0 + i]);
            transpose8(r);
            for (int i = 0; i < 8; i++) store16(vRows[g & 1][i] + q0, r[i]);
          }
        }
        if (summing) {
          // Block n of the group's 160: pair n % 8, columns 16 · (n / 8).
          const int n = j * kBlocks + b, i = n % 8, sb = n / 8, sp = 8 * (g + 1) + i;
          if (sp < kPairs) {
            const uint8_t* r = pairRows(strip, sp);
            blurSumBlock(r, r + 2 * kW, r + 4 * kW, 16 * sb, &carry[i], sumBlock[i] - 8 * sb);
          } else {
            store16(sumBlock[i], _mm_setzero_si128());
          }
          if (i == 7) {
            __m128i r[8];
            for (int a = 0; a < 8; a++) r[a] = load16(sumBlock[a]);
            transpose8(r);
            for (int a = 0; a < 8; a++) store16(mT[(g + 1) & 1][8 * sb + a], r[a]);
          }
        }
      }
      if (drawing)
        blurPixelsOf<variant>(up, _mm_packus_epi16(load16(v + c / 2), _mm_setzero_si128()),
                              old[0], old[1], nullptr, nullptr, c);
    }
  }
  return state;
}
#endif

template <GlowBlurVariant variant>
void blurPass(uint8_t* strip, int32_t k, int32_t s16, int32_t T) {
  constexpr int sh = variant == kBlurAfterCompress ? 1 : 4;
  // The unthresholded blur stays within ±2^26, so a threshold beyond ±2^30 saturates every
  // pixel as that bound does, and the subtraction stays in 32 bits.
  const int32_t Tc = clamp(T, -(1 << 30), 1 << 30);
  BlurScratch s;
#if defined(__SSE2__)
  if constexpr (variant != kBlurStandard) {
    if (wideAvailable() && wideFits<sh>(k, s16)) {
      const uint32_t state = (uint32_t)g_glowState.blurSeed[variant];
      g_glowState.blurSeed[variant]++;
      g_frameRandom = (int32_t)widePass<variant>(strip, k, s16, Tc, state);
      return;
    }
  }
#endif
  uint32_t state = (uint32_t)g_glowState.blurSeed[variant];
  g_glowState.blurSeed[variant]++;
  // Pair p reads rows 2p − 2, 2p and 2p + 2 and writes rows 2p − 2 and 2p − 1: the next
  // pair's inputs are read before this pair writes, and nothing read later is written.
  blurInputs<sh>(strip - 2 * kW, strip, strip + 2 * kW, s.m);
  int64_t acc = 0;
  for (int q = 0; q < kSteps; q++) s.t[0][q] = forwardStep(&acc, s.m[q], k);
  forwardStrength(s.t[0], s16);
  for (int p = 0; p < kPairs - 1; p++) {
    const uint8_t* r = strip + 2 * p * kW;
    blurInputs<sh>(r, r + 2 * kW, r + 4 * kW, s.m);
    state = blurPair<variant, true>(strip + (2 * p - 2) * kW, s, p & 1, k, s16, Tc, state);
  }
  state = blurPair<variant, false>(strip + (2 * kPairs - 4) * kW, s, (kPairs - 1) & 1, k, s16, Tc,
                                   state);
  // Published after every group of four pixels; nothing reads it in between.
  g_frameRandom = (int32_t)state;
}
}  // namespace

void glowBlur(uint8_t* strip, GlowBlurVariant variant, int32_t k, int32_t s16, int32_t T) {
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

void glowApply(uint8_t* strip, int32_t prevMode) {
  if (post_glow.value == 0 || !(post_glow_strength.value > 0)) return;
  const int32_t T = truncToInt(post_glow_threshold.value);
  if (post_glow_blur_h.value == 0) {
    glowBlock(strip, T, truncToInt(post_glow_strength.value * 256.0f));
    return;
  }
  const int32_t k = truncToInt(post_glow_blur_h.value);
  const int32_t s16 = truncToInt(post_glow_strength.value * 16.0f);
  GlowBlurVariant variant = post_glow_32.value != 0 ? kBlur32
                            : prevMode == kModeCompressPal ? kBlurAfterCompress
                                                    : kBlurStandard;
  glowBlur(strip, variant, k, s16, T);
}
