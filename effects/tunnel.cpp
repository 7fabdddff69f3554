/*
 * Draws a tunnel by table lookup: each pixel of the strip has a precomputed texture coordinate, so
 * a frame only adds offsets and reads a black-and-white pattern. The coordinate table and the two
 * textures are built once and shared by both draw paths, which only read them. Each frame turns
 * the console variables into a TunnelFrame, then either the AVX2 pass or the scalar reference
 * writes the strip, and both must give the same pixels. Rendering before the tables are built
 * finds no texture and leaves the pixels untouched.
 */
#include "effects/tunnel.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "foundation/numeric.h"


Cvar simpletunnel_texture_idx = cvarDefine("simpletunnel_texture_idx", "0", 0, 1);
Cvar simpletunnel_angle = cvarDefine("simpletunnel_angle", "0", 0, 255);
Cvar simpletunnel_shift = cvarDefine("simpletunnel_shift", "0", 0, 255);
Cvar simpletunnel_split_period = cvarDefine("simpletunnel_split_period", "0", 0, 16);
Cvar simpletunnel_perspective = cvarDefine("simpletunnel_perspective", "0", 0, 1);
Cvar simpletunnel_colorshift = cvarDefine("simpletunnel_colorshift", "0", 0, 8);

const char* const kTunnelBindNames[] = {"simpletunnel_texture_idx", "simpletunnel_angle",
                                        "simpletunnel_shift", "simpletunnel_split_period"};
const int kTunnelBindCount = sizeof kTunnelBindNames / sizeof kTunnelBindNames[0];

// Each entry holds depth in the low byte and angle in the high byte, so it is directly an index
// into a 256 × 256 texture.
uint16_t g_tunnelCoords[kTunnelWidth * kTunnelHeight];

namespace {
// Two 256 × 256 textures (rows by angle, columns by depth) with grey-ramp palettes.
ChunkyImage* g_tunnelTextures[2];
// The table width must be a multiple of this: the reference pass writes whole tiles across and
// clips only the last row of tiles.
constexpr int kTile = 16;

// Row bit 4 makes bands of 16 rows: row 20 is lit, row 40 dark. The checker also needs column bit
// 6. A change to either pattern must be repeated in tunnelDrawAvx2, which computes texels and
// never reads these pixels.
void buildTexture(ChunkyImage* image, bool checker) {
  uint8_t* p = image->bitmap->pixels;
  for (int r = 0; r < 256; r++)
    for (int c = 0; c < 256; c++)
      p[r * 256 + c] = (r & 16) && (!checker || (c & 64)) ? 255 : 0;
}
}  // namespace

// Depth is 3000 over the distance from the centre, angle a turn in 256 steps, and both wrap to a
// byte. For dx = 30, dy = 40 the distance is 50, so depth is 60; the turn is about 3.244, times
// 256 gives 830, which wraps to 62.
void tunnelBuildCoords(uint16_t* table) {
  for (int i = 0; i < kTunnelHeight; i++) {
    for (int j = 0; j < kTunnelWidth; j++) {
      const int dx = j - 160, dy = i - 70;
      const float sum = (float)(dx * dx) + (float)(dy * dy);
      const double d = std::sqrt((double)sum);
      // The centre pixel has distance 0 and would divide by zero, so it takes depth 0.
      const uint32_t depth = d == 0.0 ? 0u : (uint32_t)(int32_t)(float)(3000.0 / d) & 0xFF;
      const float turn = (float)(std::atan2((double)dx, (double)dy) / 6.283185307179586 +
                                 3.141592653589793);
      const uint32_t angle = (uint32_t)(int32_t)(turn * 256.0) & 0xFF;
      table[i * kTunnelWidth + j] = (uint16_t)(depth + 256 * angle);
    }
  }
}

void tunnel_setup() {
  for (Cvar* v : {&simpletunnel_texture_idx, &simpletunnel_angle, &simpletunnel_shift,
                  &simpletunnel_split_period, &simpletunnel_perspective, &simpletunnel_colorshift})
    CvarRegister(v);
  CvarAddFile("simpletunnel.vars");
  CvarLoad();
  tunnelBuildTables();
}

// Can be called again: existing images are kept and refilled, and an empty slot is tried again.
// Nothing here depends on the variables, so changing them needs no rebuild.
void tunnelBuildTables() {
  for (int t = 0; t < 2; t++) {
    if (!g_tunnelTextures[t]) g_tunnelTextures[t] = chkCreate(256, 256);
    if (g_tunnelTextures[t]) buildTexture(g_tunnelTextures[t], t == 1);
  }
  tunnelBuildCoords(g_tunnelCoords);
}

// Fills the row offset for each depth byte. Without a positive period all rings turn together;
// otherwise 256 / i / period, truncated, picks the direction by its parity. With period 4, depth
// 64 gives 1 (forward) and depth 32 gives 2 (backward).
void tunnelBuildOffsets(uint8_t offsets[256]) {
  const uint8_t forward = (uint8_t)truncToInt(simpletunnel_angle.value);
  const float period = simpletunnel_split_period.value;
  // Written as a negation so that a NaN period also takes this branch.
  if (!(period > 0)) {
    std::fill(offsets, offsets + 256, forward);
    return;
  }
  const uint8_t backward = (uint8_t)truncToInt(255.0 - (double)simpletunnel_angle.value);
  for (int i = 0; i < 256; i++) {
    const float q = (float)(i > 0 ? 256.0 / i : 0.0) / period;
    offsets[i] = (truncToInt(q) & 1) ? forward : backward;
  }
}

namespace {
// One frame's choices, as the variables give them; false when there is no texture.
struct TunnelFrame {
  // Borrowed from the global texture, not owned by the frame.
  const uint8_t* texels;
  bool checker;     // texture 1
  uint32_t shift;   // depth offset
  uint32_t s;       // texel shift
  uint8_t offsets[256];
};

bool tunnelFrame(TunnelFrame* f) {
  simpletunnel_perspective.value = 1.0f;
  const double choice = std::fmod(std::floor((double)simpletunnel_texture_idx.value), 2.0);
  // fmod keeps the sign of its first argument, so an odd negative index gives -1: -0.5 floors to
  // -1 and selects the checker.
  f->checker = choice == 1.0 || choice == -1.0;
  const ChunkyImage* texture = g_tunnelTextures[f->checker ? 1 : 0];
  if (!texture) return false;
  f->texels = texture->bitmap->pixels;
  f->shift = (uint32_t)truncToInt(simpletunnel_shift.value) & 0xFF;
  // The mask keeps the shift count valid for a 32-bit value; from 8 up every texel becomes black.
  f->s = (uint32_t)truncToInt(simpletunnel_colorshift.value) & 31;
  tunnelBuildOffsets(f->offsets);
  return true;
}

// Texture reads in tiles, as the tunnel is defined: the reference of the vector pass.
void tunnelDrawReference(uint8_t* pixels, const TunnelFrame& f) {
  const uint8_t* tex = f.texels;
  const uint32_t shift = f.shift, s = f.s;
  const uint8_t* offsets = f.offsets;
  uint8_t* strip = pixels + kStripOffset;
  for (int y0 = 0; y0 < kTunnelHeight; y0 += kTile) {
    const int y1 = std::min(y0 + kTile, kTunnelHeight);
    for (int x0 = 0; x0 < kTunnelWidth; x0 += kTile) {
      for (int y = y0; y < y1; y++) {
        const uint16_t* e = g_tunnelCoords + y * kTunnelWidth + x0;
        uint8_t* out = strip + y * kTunnelWidth + x0;
        for (int x = 0; x < kTile; x += 2) {
          const uint32_t e0 = e[x], e1 = e[x + 1];
          // The shift may carry out of the depth byte into the row: depth 60 with shift 200 makes
          // column 4 of the next row. The vector pass has to reproduce this carry.
          out[x] = (uint8_t)(tex[(e0 + 256u * offsets[e0 & 255] + shift) & 0xFFFF] >> s);
          out[x + 1] = (uint8_t)(tex[(e1 + 256u * offsets[e1 & 255] + shift) & 0xFFFF] >> s);
        }
      }
    }
  }
}

#if defined(__SSE2__)
// The textures are the two bit patterns buildTexture makes, so a texel is a test of the
// coordinate's bits: row bit 4, and for the checker also column bit 6. The angle offset
// takes at most two values (one per ring parity), chosen by a 256-bit table of the depth
// byte that byte shuffles read. 32 pixels per step in bytes; AVX2 only.
__attribute__((target("avx2"))) void tunnelDrawAvx2(uint8_t* pixels, const TunnelFrame& f,
                                                    uint8_t first, uint8_t second) {
  alignas(32) uint8_t bits[32] = {};
  // A set bit means the second offset. Depth 77 is bit 5 of byte 9.
  for (int i = 0; i < 256; i++)
    if (f.offsets[i] != first) bits[i >> 3] |= (uint8_t)(1u << (i & 7));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lowByte = _mm256_set1_epi16(0xFF);
  // Byte shuffles look up within each 128-bit lane, so both lanes need their own copy of each half
  // of the table.
  const __m256i bitsLow = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)bits));
  const __m256i bitsHigh = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)(bits + 16)));
  const __m256i powers = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                          1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  // Row = angle + offset + the carry out of depth + shift. A carry happens when
  // depth > 255 - shift; the offsets carry a +1 that a missing carry takes back.
  const __m256i firstUp = _mm256_set1_epi8((char)(first + 1)), secondUp = _mm256_set1_epi8((char)(second + 1));
  const __m256i shift = _mm256_set1_epi8((char)f.shift), noCarryBelow = _mm256_set1_epi8((char)(255 - f.shift));
  const __m256i rowBit = _mm256_set1_epi8(16);
  const __m256i bright = _mm256_set1_epi8((char)(uint8_t)(255u >> f.s));
  const uint16_t* e = g_tunnelCoords;
  uint8_t* out = pixels + kStripOffset;
  // The pixel count must be a multiple of 32, or the last step would read and write past the end.
  for (int i = 0; i < kTunnelWidth * kTunnelHeight; i += 32) {
    const __m256i e0 = _mm256_loadu_si256((const __m256i*)(e + i));
    const __m256i e1 = _mm256_loadu_si256((const __m256i*)(e + i + 16));
    // Bytes in the packs' order (quarters 0, 2, 1, 3); put back before the store.
    const __m256i depth = _mm256_packus_epi16(_mm256_and_si256(e0, lowByte), _mm256_and_si256(e1, lowByte));
    const __m256i angle = _mm256_packus_epi16(_mm256_srli_epi16(e0, 8), _mm256_srli_epi16(e1, 8));
    // There is no byte-wise shift; the mask drops the bits that the 16-bit shift brings in from
    // the neighbouring byte.
    const __m256i octet = _mm256_and_si256(_mm256_srli_epi16(depth, 3), _mm256_set1_epi8(31));
    // Shifting the octet left by 3 moves its bit 4 to the byte's top bit, which the blend tests:
    // octets 16 to 31 read the high half.
    const __m256i bitByte = _mm256_blendv_epi8(_mm256_shuffle_epi8(bitsLow, octet), _mm256_shuffle_epi8(bitsHigh, octet),
                                               _mm256_slli_epi16(octet, 3));
    const __m256i bit = _mm256_shuffle_epi8(powers, _mm256_and_si256(depth, _mm256_set1_epi8(7)));
    const __m256i isFirst = _mm256_cmpeq_epi8(_mm256_and_si256(bitByte, bit), zero);
    const __m256i offsetUp = _mm256_blendv_epi8(secondUp, firstUp, isFirst);
    // The saturating subtraction stands in for an unsigned compare. With shift 200 the limit is
    // 55: depth 55 leaves 0, so no carry, and depth 60 leaves 5, a carry.
    const __m256i noCarry = _mm256_cmpeq_epi8(_mm256_subs_epu8(depth, noCarryBelow), zero);
    // A true compare is 0xFF, so adding it subtracts 1 and cancels the +1 held in the offset.
    const __m256i row = _mm256_add_epi8(_mm256_add_epi8(angle, offsetUp), noCarry);
    __m256i lit = _mm256_and_si256(row, rowBit);
    if (f.checker) {
      const __m256i column = _mm256_add_epi8(depth, shift);
      lit = _mm256_and_si256(lit, _mm256_srli_epi16(column, 2));  // column bit 6 to bit 4
    }
    const __m256i texel = _mm256_and_si256(_mm256_cmpeq_epi8(lit, rowBit), bright);
    _mm256_storeu_si256((__m256i*)(out + i), _mm256_permute4x64_epi64(texel, 0xD8));
  }
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif
}  // namespace

void tunnelRender(uint8_t* pixels) {
  TunnelFrame f;
  if (!tunnelFrame(&f)) return;
#if defined(__SSE2__)
  // At most two offset values: the rings' two directions.
  const uint8_t first = f.offsets[0];
  uint8_t second = first;
  bool two = true;
  for (int i = 0; i < 256; i++) {
    if (f.offsets[i] == first) continue;
    if (second != first && f.offsets[i] != second) two = false;
    second = f.offsets[i];
  }
  // The vector pass is compiled for AVX2 whatever the build targets, so the processor is asked at
  // run time before it is called.
  if (two && haveAvx2()) {
    tunnelDrawAvx2(pixels, f, first, second);
    return;
  }
#endif
  tunnelDrawReference(pixels, f);
}

// Prepares the frame as tunnelRender does but always takes the scalar path, so the two outputs can
// be compared.
void tunnelRenderReference(uint8_t* pixels) {
  TunnelFrame f;
  if (tunnelFrame(&f)) tunnelDrawReference(pixels, f);
}
