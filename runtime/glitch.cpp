#include "runtime/glitch.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/numeric.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"

ChunkyImage* g_glitchImages[kGlitchImages];

namespace {
constexpr int kRow = kStripWidth;
const uint8_t kZeroPlane[kGlitchWidth * kGlitchRows] = {};
}  // namespace

const uint8_t* glitchPlane(int k) {
  const ChunkyImage* image = k >= 0 && k < kGlitchImages ? g_glitchImages[k] : nullptr;
  if (!image || image->bitmap->width < kGlitchWidth || image->bitmap->height < kGlitchRows)
    return kZeroPlane;
  // Read as 160 pixels per row: the first 11200 bytes, which every such image holds.
  return image->bitmap->pixels;
}

void glitchBuildOffsets(int32_t bs, bool tinted, int8_t offsets[256]) {
  const int shift = tinted ? 11 : 9;
  for (int i = 0; i < 256; i++) offsets[i] = (int8_t)(((int64_t)i * bs) >> shift);
}

namespace {
// One frame's parameters, as the variables give them.
struct GlitchFrame {
  int32_t xs, ys, bs;
  bool tinted;
  const uint8_t* planeA;
  const uint8_t* planeB;
};

// False when the layer leaves the strip alone.
bool glitchFrame(float fxTime, GlitchFrame* g) {
  if (!(post_glitch_xstrength.value > 0 || post_glitch_ystrength.value != 0)) return false;
  // The strengths are kept to what the screen's guard bands can absorb: ys from -51 keeps
  // the highest source row at screen line 0, |xs| up to 1024 moves a read by 5 rows at most.
  g->xs = std::clamp(truncToInt(post_glitch_xstrength.value), -1024, 1024);
  g->ys = std::clamp(truncToInt(post_glitch_ystrength.value), -51, 1024);
  g->bs = truncToInt((double)post_glitch_brightness.value - 256.0);
  g->tinted = post_glitch_tinted.value > 0.5f;

  const float speed = (float)truncToInt(post_glitch_speed.value);
  const int64_t f = truncToInt(speed * fxTime);
  const int64_t fa = ((f % kGlitchImages) + kGlitchImages) % kGlitchImages;
  g->planeA = glitchPlane((int)fa);
  g->planeB = glitchPlane((int)((fa + 1) % kGlitchImages));
  return true;
}

// Pixel by pixel in writing order: the definition the vector rows are held to.
void glitchRowsReference(uint8_t* strip, const GlitchFrame& g) {
  const int32_t xs = g.xs, ys = g.ys;
  const bool tinted = g.tinted;
  int8_t off[256];
  glitchBuildOffsets(g.bs, tinted, off);

  // One row down and xs / 2 columns left: with ys >= 0 every read lies below the row being
  // written, so the pass runs in place.
  const uint8_t* src = strip + kRow - xs / 2;
  for (int r = 0; r < kStripLines; r++) {
    const uint8_t* a = g.planeA + (r / 2) * kGlitchWidth;
    const uint8_t* b = g.planeB + (r / 2) * kGlitchWidth;
    uint8_t* out = strip + r * kRow;
    for (int c = 0; c < kGlitchWidth; c++) {
      const int dx = (a[c] * xs) >> 8;
      const int dy = (b[c] * ys) >> 8;
      const int dyc = std::min(r + dy, 179) - r;
      const int o = off[b[c]];
      const uint8_t* p = src + (ptrdiff_t)(r + dyc) * kRow + dx;
      for (int x = 2 * c; x <= 2 * c + 1; x++) {
        const int pv = p[x];
        if (!tinted) {
          out[x] = (uint8_t)std::clamp(pv - o, 0, 255);
        } else {
          const int q = src[r * kRow + x];
          out[x] = (uint8_t)((pv & 0xE0) | std::clamp(((pv | ((q >> 3) & 3)) & 31) - o, 0, 31));
        }
      }
    }
  }
}

// Reads never reach the part of a row already written when no read lies above its own
// pixel: ys >= 0 keeps every source row below, and |xs| <= 640 keeps the column offset
// (at least min(dx, 0) - xs / 2) within one row. Then the row can be done sixteen pixels
// at a time in any order.
bool glitchReadsAhead(const GlitchFrame& g) { return g.ys >= 0 && g.xs >= -640 && g.xs <= 640; }

#if defined(__SSE2__)
// (v × k) >> 8 in 16-bit lanes, for products whose shifted value fits in 16 bits.
inline __m128i mulShift8(__m128i v, __m128i k) {
  return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(v, k), 8), _mm_srli_epi16(_mm_mullo_epi16(v, k), 8));
}

// The brightness offsets of glitchBuildOffsets for eight table indexes: the low byte of
// (i × bs) >> shift only needs the product's bits below shift + 8, so bs is taken modulo
// 2^19 and split into 16-bit halves.
struct OffsetGain {
  __m128i low, high;  // bs mod 2^19: low 16 bits, bits 16-18
  int shift;
};
OffsetGain offsetGain(int32_t bs, bool tinted) {
  const uint32_t m = (uint32_t)bs & 0x7FFFF;
  return {_mm_set1_epi16((short)(m & 0xFFFF)), _mm_set1_epi16((short)(m >> 16)), tinted ? 11 : 9};
}
inline __m128i offsets(__m128i i, const OffsetGain& k) {
  const __m128i lo = _mm_mullo_epi16(i, k.low);
  const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(i, k.low), _mm_mullo_epi16(i, k.high));
  const __m128i bits = k.shift == 11
                           ? _mm_or_si128(_mm_srli_epi16(lo, 11), _mm_slli_epi16(hi, 5))
                           : _mm_or_si128(_mm_srli_epi16(lo, 9), _mm_slli_epi16(hi, 7));
  return _mm_srai_epi16(_mm_slli_epi16(bits, 8), 8);  // the low byte, signed
}

// Sixteen source pixels of eight pairs that move apart: one load per pair.
inline __m128i sourcePairs(const uint8_t* base, __m128i idxLo, __m128i idxHi) {
  alignas(16) int32_t idx[8];
  _mm_store_si128((__m128i*)idx, idxLo);
  _mm_store_si128((__m128i*)(idx + 4), idxHi);
  __m128i p = _mm_setzero_si128();
  uint16_t pair;
#define GLITCH_PAIR(k)                               \
  memcpy(&pair, base + idx[k] + 2 * (k), 2);         \
  p = _mm_insert_epi16(p, pair, k);
  GLITCH_PAIR(0) GLITCH_PAIR(1) GLITCH_PAIR(2) GLITCH_PAIR(3)
  GLITCH_PAIR(4) GLITCH_PAIR(5) GLITCH_PAIR(6) GLITCH_PAIR(7)
#undef GLITCH_PAIR
  return p;
}

// True when the eight bytes are all the same.
inline bool sameEight(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v == (uint64_t)p[0] * 0x0101010101010101ull;
}

// Eight pairs (sixteen pixels) per step: displacements and offsets in 16-bit lanes, the
// clamps by saturating packs. Both strip rows of an image row share its displacements; eight
// pairs of equal image pixels (whole blocks of the displacement images) read sixteen
// neighbouring source pixels with one load.
template <bool kTinted>
void glitchRowsFast(uint8_t* strip, const GlitchFrame& g) {
  constexpr int kSteps = kGlitchWidth / 8;
  const __m128i xs = _mm_set1_epi16((short)g.xs), ys = _mm_set1_epi16((short)g.ys);
  const __m128i rowAndColumn = _mm_set1_epi32((kRow << 16) | 1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i low5 = _mm_set1_epi8(31), levelBits = _mm_set1_epi8((char)0xE0);
  const OffsetGain gain = offsetGain(g.bs, g.tinted);
  int8_t off[256];  // for blocks, whose pairs share one offset
  glitchBuildOffsets(g.bs, g.tinted, off);
  const uint8_t* src = strip + kRow - g.xs / 2;
  for (int imageRow = 0; imageRow < kGlitchRows; imageRow++) {
    // The offset o of every pixel as two saturating byte steps: + max(-o, 0), then
    // - max(o, 0), which is clamp(v - o, 0, 255).
    __m128i dxs[kSteps], dys[kSteps], up[kSteps], down[kSteps];
    int32_t blockDx[kSteps], blockDy[kSteps];  // INT32_MIN: the pairs move apart
    const uint8_t* a = g.planeA + imageRow * kGlitchWidth;
    const uint8_t* b = g.planeB + imageRow * kGlitchWidth;
    for (int k = 0; k < kSteps; k++) {
      if (sameEight(a + 8 * k) && sameEight(b + 8 * k)) {
        blockDx[k] = (a[8 * k] * g.xs) >> 8;
        blockDy[k] = (b[8 * k] * g.ys) >> 8;
        const int o = off[b[8 * k]];
        up[k] = _mm_set1_epi8((char)std::max(-o, 0));
        down[k] = _mm_set1_epi8((char)std::max(o, 0));
      } else {
        const __m128i av = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(a + 8 * k)), zero);
        const __m128i bv = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(b + 8 * k)), zero);
        blockDx[k] = INT32_MIN;
        dxs[k] = mulShift8(av, xs);
        dys[k] = mulShift8(bv, ys);
        const __m128i o = offsets(bv, gain);
        const __m128i u = _mm_max_epi16(_mm_sub_epi16(zero, o), zero), d = _mm_max_epi16(o, zero);
        up[k] = _mm_or_si128(u, _mm_slli_epi16(u, 8));  // both pixels of the pair
        down[k] = _mm_or_si128(d, _mm_slli_epi16(d, 8));
      }
    }
    for (int r = 2 * imageRow; r < 2 * imageRow + 2; r++) {
      const uint8_t* base = src + r * kRow;
      uint8_t* out = strip + r * kRow;
      const __m128i below = _mm_set1_epi16((short)(179 - r));
      for (int k = 0; k < kSteps; k++) {
        __m128i p;
        if (blockDx[k] != INT32_MIN) {
          const int32_t idx = std::min(blockDy[k], 179 - r) * kRow + blockDx[k];
          p = _mm_loadu_si128((const __m128i*)(base + 16 * k + idx));
        } else {
          const __m128i dy = _mm_min_epi16(dys[k], below);
          const __m128i idxLo = _mm_madd_epi16(_mm_unpacklo_epi16(dxs[k], dy), rowAndColumn);
          const __m128i idxHi = _mm_madd_epi16(_mm_unpackhi_epi16(dxs[k], dy), rowAndColumn);
          p = sourcePairs(base + 16 * k, idxLo, idxHi);
        }
        __m128i result;
        if (!kTinted) {
          result = _mm_subs_epu8(_mm_adds_epu8(p, up[k]), down[k]);
        } else {
          const __m128i q = _mm_loadu_si128((const __m128i*)(base + 16 * k));
          const __m128i qBits = _mm_and_si128(_mm_srli_epi16(q, 3), _mm_set1_epi8(3));
          const __m128i t = _mm_and_si128(_mm_or_si128(p, qBits), low5);
          const __m128i shifted = _mm_subs_epu8(_mm_adds_epu8(t, up[k]), down[k]);
          result = _mm_or_si128(_mm_and_si128(p, levelBits), _mm_min_epu8(shifted, low5));
        }
        _mm_storeu_si128((__m128i*)(out + 16 * k), result);
      }
    }
  }
}
#endif
}  // namespace

void glitchApply(uint8_t* strip, float fxTime) {
  GlitchFrame g;
  if (!glitchFrame(fxTime, &g)) return;
#if defined(__SSE2__)
  if (glitchReadsAhead(g)) {
    if (g.tinted)
      glitchRowsFast<true>(strip, g);
    else
      glitchRowsFast<false>(strip, g);
    return;
  }
#endif
  glitchRowsReference(strip, g);
}

void glitchApplyReference(uint8_t* strip, float fxTime) {
  GlitchFrame g;
  if (glitchFrame(fxTime, &g)) glitchRowsReference(strip, g);
}
