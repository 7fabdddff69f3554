#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/glow.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "vars/cvar.h"

namespace {
constexpr int W = 320;

uint64_t fnv(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Reference forms written out of place: every value is read from an untouched copy of
// the whole surface, so they also check that the in-place order reads nothing it wrote.
struct Surface {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kScreenAlloc, 0);
  uint8_t* pixels() { return bytes.data() + kScreenGuard; }
  uint8_t* strip() { return pixels() + kStripOffset; }
  uint8_t at(int row, int col) const { return bytes[kScreenGuard + kStripOffset + row * W + col]; }
  void set(int row, int col, uint8_t v) { bytes[kScreenGuard + kStripOffset + row * W + col] = v; }
};

uint32_t dither(uint32_t x) {
  unsigned r = x % 32;
  uint32_t rotated = r == 0 ? x : (x >> r) | (x << (32 - r));
  return rotated - 1;
}

int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(hi, v)); }

Surface refBlur(const Surface& in, GlowBlurVariant variant, int k, int s16, int T, uint32_t seed,
                int32_t* lastRandom) {
  Surface out = in;
  uint32_t d = seed;
  int sh = variant == kBlurAfterCompress ? 1 : 4;
  for (int p = 0; p < 70; p++) {
    int64_t S[W];
    for (int c = 0; c < W; c++) S[c] = in.at(2 * p - 2, c) + 2 * in.at(2 * p, c) + in.at(2 * p + 2, c);
    int64_t t[160], e = S[0] * 512, acc = 0;
    for (int i = 0; i < W; i += 2) {
      int64_t g = S[i + 1] * 512;
      int64_t m = (g + e) >> sh;
      acc = acc + (((m - acc) * k) >> 8);
      e = g;
      t[i / 2] = (int16_t)(((acc >> 8) * s16) >> 8);
    }
    int64_t acc2 = 0;
    for (int j = 319; j >= 1; j -= 2) {
      int64_t l = t[(j - 1) / 2];
      acc2 = acc2 + (((l * 1024 - acc2) * k) >> 8);
      int64_t v = clampTo((acc2 >> 8) + l - T, 0, 255);
      const int rows[4] = {2 * p - 2, 2 * p - 1, 2 * p - 2, 2 * p - 1};
      const int cols[4] = {j, j, j - 1, j - 1};
      for (int q = 0; q < 4; q++) {
        bool upper = q % 2 == 0;
        int64_t src = in.at(rows[q] + 2, cols[q]);
        int64_t pixel;
        if (variant == kBlurAfterCompress) {
          d = dither(d);
          int64_t level = upper ? std::min<int64_t>((d % 32 + v) / 32, 7) : (d % 32 + v) / 64;
          pixel = level * 32 + src;
        } else if (variant == kBlurStandard) {
          d = dither(d);
          int64_t level = upper ? std::min<int64_t>((d % 32 + v) / 32, 7) : (d % 32 + v) / 64;
          d = dither(d);
          pixel = level * 32 + std::min<int64_t>((src + d % 8) / 8, 31);
        } else {
          d = dither(d);
          int64_t u = v / 2;
          pixel = upper ? std::min<int64_t>((src + u + d % 16) / 8, 31)
                        : std::min<int64_t>((src + (d % 16 + u) / 2) / 8, 31);
        }
        out.set(rows[q], cols[q], (uint8_t)pixel);
      }
      *lastRandom = (int32_t)d;
    }
  }
  return out;
}

Surface refBlock(const Surface& in, int T, int s256, uint32_t seed, uint32_t* finalState) {
  int curve[256];
  for (int i = 0; i < 256; i++) curve[i] = (int)clampTo(((int64_t)(i - T) * s256) >> 8, 0, 255);
  // Block rows of every band from the untouched picture, 2 zeros before and after.
  auto row = [&](int n) {
    std::vector<int64_t> b(25, 0);
    for (int i = 0; i < 20; i++) {
      int64_t sum = 0;
      for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) sum += in.at(n + y, 16 * i + x);
      b[2 + i] = curve[sum / 256];
    }
    b[22] = in.at(n, 319);
    return b;
  };
  auto F = [](const std::vector<int64_t>& X, const std::vector<int64_t>& Y, int c) {
    return X[c] + X[c + 1] + 2 * X[c + 2] + X[c + 3] + Y[c + 2];
  };
  auto V = [](int64_t f) { return (f * 64) / 256 * 256; };
  Surface out = in;
  uint32_t d = seed;
  for (int n = 160; n >= 0; n -= 16) {
    std::vector<int64_t> C = row(n), Q = row(n + 16);
    std::vector<int64_t> O = n + 32 <= 176 ? row(n + 32) : std::vector<int64_t>(25, 0);
    for (int i = 0; i < 20; i++) {
      int64_t TL = V(F(C, Q, i)), TR = V(F(C, Q, i + 1)), BL = V(F(Q, O, i)), BR = V(F(Q, O, i + 1));
      int64_t dL = (BL - TL) >> 4, dR = (BR - TR) >> 4;
      for (int y = 0; y < 16; y++) {
        int64_t L = TL + y * dL, R = TR + y * dR, step = (R - L) >> 4;
        for (int x = 0; x < 16; x++) {
          int64_t value = (L + x * step) >> 8;
          d = dither(d);
          int64_t level = std::min<int64_t>((d % 32 + value) >> 5, 7);
          out.set(n + y, 16 * i + x, (uint8_t)(in.at(n + y, 16 * i + x) | (level << 5)));
        }
      }
    }
  }
  *finalState = d;
  return out;
}

// A picture with gradients, edges and texture over every line the glows read.
Surface testPicture(bool baseColours) {
  Surface s;
  for (int y = -32; y < 240 + 32; y++)
    for (int x = 0; x < W; x++) {
      int v = (x * 3 + y * 5 + ((x * y) >> 4)) & 255;
      if ((x / 40 + y / 30) % 3 == 0) v = 255 - v / 2;
      if (x > 100 && x < 140 && y > 80 && y < 150) v = 250;
      s.bytes[kScreenGuard + y * W + x] = (uint8_t)(baseColours ? v >> 3 : v);
    }
  return s;
}

Surface uniform(uint8_t value) {
  Surface s;
  std::fill(s.bytes.begin(), s.bytes.end(), value);
  return s;
}

struct GlowFixture : ::testing::Test {
  void SetUp() override {
    glowResetState();
    for (Cvar* v : {&post_compress, &post_glow, &post_glow_32, &post_glow_blur_h,
                    &post_glow_strength, &post_glow_threshold})
      v->value = 0;
  }
};
}  // namespace

TEST(GlowDither, RotateRightThenDecrement) {
  EXPECT_EQ(ditherStep(1235564u), 0xA6C0012Cu);  // rotate by 12
  EXPECT_EQ(ditherStep(12345u), 0x00181C7Fu);    // rotate by 25
  EXPECT_EQ(ditherStep(32u), 31u);               // rotate by 0
  EXPECT_EQ(ditherStep(0u), 0xFFFFFFFFu);
}

TEST_F(GlowFixture, CompressPalReducesToBaseColoursWhenSwitchedOn) {
  Surface s;
  const uint8_t in[6] = {255, 8, 7, 0, 0x9F, 0x20};
  const uint8_t out[6] = {31, 1, 0, 0, 19, 4};
  for (int i = 0; i < 6; i++) s.strip()[i] = s.strip()[W * 140 - 6 + i] = in[i];
  s.strip()[-1] = s.strip()[W * 140] = 255;  // outside the strip: untouched
  glowCompressPal(s.strip());
  EXPECT_EQ(s.strip()[0], 255);  // post_compress 0: nothing
  post_compress.value = 0.5f;
  glowCompressPal(s.strip());
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(s.strip()[i], out[i]);
    EXPECT_EQ(s.strip()[W * 140 - 6 + i], out[i]);
  }
  EXPECT_EQ(s.strip()[-1], 255);
  EXPECT_EQ(s.strip()[W * 140], 255);
}

TEST_F(GlowFixture, GlowNeedsTheSwitchAndAPositiveStrength) {
  Surface s = testPicture(false);
  Surface before = s;
  struct Case {
    float glow, strength;
  } cases[] = {{0, 2}, {1, 0}, {1, -1}};
  for (const Case& c : cases) {
    post_glow.value = c.glow;
    post_glow_strength.value = c.strength;
    post_glow_blur_h.value = 100;
    glowApply(s.strip(), -1);
    EXPECT_EQ(s.bytes, before.bytes);
  }
  EXPECT_EQ(g_glowState.blurSeed[kBlurStandard], kGlowBlurSeed);
}

TEST_F(GlowFixture, BlackStripsStayBlack) {
  // Block glow with T = 0: every block value is 0 and the dither alone never reaches a level.
  Surface s;
  glowBlock(s.strip(), 0, 256 * 20);
  EXPECT_EQ(s.bytes, Surface().bytes);
  // Standard blur with T = 255: only the colour dither remains, and 0 stays 0.
  glowBlur(s.strip(), kBlurStandard, 200, 320, 255);
  EXPECT_EQ(s.bytes, Surface().bytes);
}

TEST_F(GlowFixture, BlockGlowOnAUniformPicture) {
  // Value 128 with T = 0 and strength 1: blocks are 128; an inner tile has all four corners
  // (5 * 128 + 128) * 64 = 49152, value 192, level (d + 192) >> 5 = 6 whatever d is.
  Surface s = uniform(128);
  glowBlock(s.strip(), 0, 256);
  for (int y = 0; y < 160; y++)
    for (int x = 32; x < 304; x++) ASSERT_EQ(s.at(y, x), 0xC0) << y << "," << x;
  // The left edge tile runs from 128 to 160 across: level 4 at column 0 for any dither.
  for (int y = 0; y < 160; y++) ASSERT_EQ(s.at(y, 0), 0x80 | (4 << 5)) << y;
  EXPECT_EQ(s.at(176, 5), 128);  // below the reach of the glow
  EXPECT_EQ(s.at(-1, 5), 128);
}

TEST_F(GlowFixture, BlurVariantsOnAUniformPicture) {
  // Uniform 64, k = 256 (the filters follow at once), strength 1 (s16 = 16), T = 0:
  // 32-level: S = 256, m = 2 * 131072 >> 4 = 16384, t = (64 * 16) >> 8 = 4, v = 16 + 4 = 20.
  {
    glowResetState();
    Surface s = uniform(64);
    glowBlur(s.strip(), kBlur32, 256, 16, 0);
    uint32_t d = kGlowBlurSeed;
    for (int j = 319; j >= 317; j -= 2)
      for (int c = j; c >= j - 1; c--) {
        d = dither(d);
        EXPECT_EQ(s.at(-2, c), std::min<int>((64 + 10 + (int)(d & 15)) >> 3, 31)) << c;
        d = dither(d);
        EXPECT_EQ(s.at(-1, c), std::min<int>((64 + (((int)(d & 15) + 10) >> 1)) >> 3, 31)) << c;
      }
  }
  // After compression on base colour 20: m = 2 * 40960 >> 1, t = (160 * 16) >> 8 = 10,
  // v = 40 + 10 = 50; upper level (d + 50) >> 5, lower (d + 50) >> 6, over colour 20.
  {
    glowResetState();
    Surface s = uniform(20);
    glowBlur(s.strip(), kBlurAfterCompress, 256, 16, 0);
    uint32_t d = kGlowBlurSeed;
    for (int c = 319; c >= 318; c--) {
      d = dither(d);
      EXPECT_EQ(s.at(-2, c), (((d & 31) + 50) >> 5) * 32 + 20);
      d = dither(d);
      EXPECT_EQ(s.at(-1, c), (((d & 31) + 50) >> 6) * 32 + 20);
    }
  }
  // Standard on 64 with T = 12: v = 20 - 12 = 8; level (d1 + 8) >> 5, colour (64 + d2) >> 3 = 8.
  {
    glowResetState();
    Surface s = uniform(64);
    glowBlur(s.strip(), kBlurStandard, 256, 16, 12);
    uint32_t d = kGlowBlurSeed;
    for (int c = 319; c >= 318; c--) {
      d = dither(d);
      int level = (int)((d & 31) + 8) >> 5;
      d = dither(d);
      EXPECT_EQ(s.at(-2, c), level * 32 + 8);
      d = dither(d);
      d = dither(d);
      EXPECT_EQ(s.at(-1, c), 8);
    }
  }
  // At full strength (s16 = 320) v clamps at 255: standard on 255 (t = 318) and after
  // compression on base colour 31 (t = 310) give every upper pixel level 7, the clamp, over
  // colour 31, and every lower one level (d + 255) >> 6, 3 or 4.
  struct Saturated {
    GlowBlurVariant variant;
    uint8_t value;
    int stepsBeforeLower;  // dither steps of a pixel before the lower row's level
  } saturated[] = {{kBlurStandard, 255, 3}, {kBlurAfterCompress, 31, 2}};
  for (const Saturated& c : saturated) {
    SCOPED_TRACE(c.variant);
    glowResetState();
    Surface s = uniform(c.value);
    glowBlur(s.strip(), c.variant, 256, 320, 0);
    uint32_t d = kGlowBlurSeed;
    const int stepsPerPixel = c.variant == kBlurStandard ? 4 : 2;
    for (int col = 319; col >= 0; col--) {
      for (int i = 0; i < c.stepsBeforeLower; i++) d = dither(d);
      EXPECT_EQ(s.at(-1, col), ((((int)(d & 31) + 255) >> 6) << 5) | 31) << col;
      for (int i = c.stepsBeforeLower; i < stepsPerPixel; i++) d = dither(d);
    }
    for (int row = -2; row < 138; row += 2)
      for (int col = 0; col < W; col++) {
        ASSERT_EQ(s.at(row, col), 0xFF) << row << "," << col;
        ASSERT_EQ(s.at(row + 1, col) & 31, 31);
        ASSERT_GE(s.at(row + 1, col) >> 5, 3);
        ASSERT_LE(s.at(row + 1, col) >> 5, 4);
      }
  }
}

TEST_F(GlowFixture, AfterCompressionShiftsThePictureUpTwoLines) {
  Surface s = testPicture(true);
  Surface before = s;
  glowBlur(s.strip(), kBlurAfterCompress, 180, 40, 30);
  for (int row = -2; row < 138; row++)
    for (int x = 0; x < W; x++) ASSERT_EQ(s.at(row, x) & 31, before.at(row + 2, x)) << row << "," << x;
  for (int row = 138; row < 140; row++)
    for (int x = 0; x < W; x++) ASSERT_EQ(s.at(row, x), before.at(row, x));
}

TEST_F(GlowFixture, SeedCountersAdvancePerCallAndVariant) {
  Surface a = testPicture(false), b = a;
  glowBlur(a.strip(), kBlurStandard, 150, 32, 20);
  glowBlur(b.strip(), kBlurStandard, 150, 32, 20);
  EXPECT_NE(a.bytes, b.bytes);  // same input, next seed
  EXPECT_EQ(g_glowState.blurSeed[kBlurStandard], kGlowBlurSeed + 2);
  EXPECT_EQ(g_glowState.blurSeed[kBlur32], kGlowBlurSeed);
  EXPECT_EQ(g_glowState.blurSeed[kBlurAfterCompress], kGlowBlurSeed);
  int32_t last = 0;
  Surface ref = refBlur(testPicture(false), kBlurStandard, 150, 32, 20, kGlowBlurSeed + 1, &last);
  EXPECT_EQ(b.bytes, ref.bytes);
  EXPECT_EQ(g_frameRandom, last);
  // The block glow carries one state from call to call.
  Surface c = testPicture(false);
  uint32_t state;
  Surface refC = refBlock(c, 40, 300, kGlowBlockSeed, &state);
  glowBlock(c.strip(), 40, 300);
  EXPECT_EQ(c.bytes, refC.bytes);
  EXPECT_EQ((uint32_t)g_glowState.block, state);
  Surface again = testPicture(false);
  Surface refAgain = refBlock(again, 40, 300, state, &state);
  glowBlock(again.strip(), 40, 300);
  EXPECT_EQ(again.bytes, refAgain.bytes);
}

// Whole frames of each variant against the out-of-place forms, and pinned so that any
// change of a shift, a truncation or the dither order shows.
TEST_F(GlowFixture, WholeFramesMatchTheReferenceAndTheirPins) {
  constexpr int kBlock = -1;
  struct Case {
    const char* name;
    float blurH, glow32, strength, threshold;
    int32_t prevMode;  // 14 CompressPal, 10 Glow, -1 none
    bool baseColours;
    int variant;  // the one expected: kBlock or a GlowBlurVariant
    uint64_t pin;
  } cases[] = {
      {"block", 0, 0, 1.7f, 60, -1, false, kBlock, 0x1ca81a6d7c36fc37ull},
      {"after compression", 190, 0, 2.3f, 25, 14, true, kBlurAfterCompress, 0x3f5016b81717fd83ull},
      // post_glow_32 wins over the previous mode.
      {"32-level", 120, 1, 3.1f, 80, 14, false, kBlur32, 0x5cb1a2c1502b9c1dull},
      {"standard", 230, 0, 4.0f, 40, 10, false, kBlurStandard, 0x4700d3e60f11798full},
      // The variable, not its truncation, selects the block glow, and it does so before
      // post_glow_32 and the previous mode are looked at.
      {"block over 32-level", 0, 1, 1.7f, 60, 14, false, kBlock, 0x1ca81a6d7c36fc37ull},
      {"blur with k truncated to 0", 0.5f, 0, 2.0f, 30, -1, false, kBlurStandard,
       0x96eb9a0d0441e4cfull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glowResetState();
    post_glow.value = 1;
    post_glow_blur_h.value = c.blurH;
    post_glow_32.value = c.glow32;
    post_glow_strength.value = c.strength;
    post_glow_threshold.value = c.threshold;
    Surface s = testPicture(c.baseColours);
    Surface ref;
    int32_t last = 0;
    uint32_t state = 0;
    int T = (int)c.threshold;
    if (c.variant == kBlock) {
      ref = refBlock(s, T, (int)(c.strength * 256), kGlowBlockSeed, &state);
    } else {
      ref = refBlur(s, (GlowBlurVariant)c.variant, (int)c.blurH, (int)(c.strength * 16), T,
                    kGlowBlurSeed, &last);
    }
    glowApply(s.strip(), c.prevMode);
    ASSERT_EQ(s.bytes, ref.bytes);
    if (c.variant != kBlock) {
      EXPECT_EQ(g_frameRandom, last);
    }
    EXPECT_EQ(fnv(s.bytes.data(), s.bytes.size()), c.pin);
  }
}

// Integers from absurd variables: the blur coefficient saturates to the filters' stable
// range 0..512, and no strength or threshold overflows the arithmetic (under the
// sanitizers this is the check that matters).
TEST_F(GlowFixture, ExtremeArgumentsSaturateOrStayDefined) {
  const GlowBlurVariant variants[] = {kBlurAfterCompress, kBlur32, kBlurStandard};
  const int32_t extremes[] = {INT32_MIN, -1, 0, INT32_MAX};
  for (bool baseColours : {false, true}) {
    const Surface picture = testPicture(baseColours);
    for (GlowBlurVariant v : variants) {
      for (int32_t s16 : extremes) {
        for (int32_t T : extremes) {
          SCOPED_TRACE(::testing::Message() << "variant " << v << " s16 " << s16 << " T " << T);
          auto blur = [&](int32_t k) {
            Surface s = picture;
            glowResetState();
            glowBlur(s.strip(), v, k, s16, T);
            return s.bytes;
          };
          EXPECT_EQ(blur(INT32_MAX), blur(512));
          EXPECT_EQ(blur(1000), blur(512));
          EXPECT_EQ(blur(INT32_MIN), blur(0));
        }
      }
    }
    // A threshold of INT32_MIN with the largest gain lifts every level of the curve to 255,
    // as a threshold of -1 does.
    auto block = [&](int32_t T, int32_t s256) {
      Surface s = picture;
      glowResetState();
      glowBlock(s.strip(), T, s256);
      return s.bytes;
    };
    EXPECT_EQ(block(INT32_MIN, INT32_MAX), block(-1, INT32_MAX));
    EXPECT_EQ(block(INT32_MAX, INT32_MAX), block(255, 1));
    block(INT32_MIN, INT32_MIN);
  }
}
