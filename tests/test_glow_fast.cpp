// The fast glows against their plain forms (glowBlurScalar, glowBlockScalar): the same
// bytes over the whole surface, the same dither states and frame random number after the
// call, on random pictures and on the pictures that push the filters hardest.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/glow.h"
#include "runtime/screen.h"

namespace {
constexpr int W = 320;

struct Surface {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kScreenAlloc, 0);
  uint8_t* strip() { return bytes.data() + kScreenGuard + kStripOffset; }
};

enum Picture { kRandom, kBaseColours, kAlternate, kWhite, kBlack, kStripes, kWideStripes };
const char* const kPictureNames[] = {"random", "base colours", "alternate columns",
                                     "white", "black", "stripes", "wide stripes"};

// Every line the glows read or write, and the guard bands around them, filled.
Surface makePicture(Picture kind, uint32_t seed) {
  Surface s;
  std::mt19937 rng(seed);
  for (size_t i = 0; i < s.bytes.size(); i++) {
    const int col = (int)(i % W), row = (int)(i / W);
    uint8_t v = 0;
    switch (kind) {
      case kRandom: v = (uint8_t)rng(); break;
      case kBaseColours: v = (uint8_t)(rng() & 31); break;
      case kAlternate: v = (col & 1) ? 255 : 0; break;  // the row filters' fastest swing
      case kWhite: v = 255; break;
      case kBlack: v = 0; break;
      case kStripes: v = ((col / 2 + row) & 1) ? 255 : (uint8_t)(rng() & 7); break;
      // Odd columns full and empty in pairs: the forward filter's inputs swing across
      // their whole range every other step.
      case kWideStripes: v = ((col / 4) & 1) ? 0 : 255; break;
    }
    s.bytes[i] = v;
  }
  return s;
}

struct BlurCase {
  GlowBlurVariant variant;
  int32_t k, s16, T;
};

struct Outcome {
  std::vector<uint8_t> bytes;
  GlowState state;
  int32_t frameRandom;
};

template <typename F>
Outcome run(Surface s, const GlowState& start, F&& glow) {
  g_glowState = start;
  g_frameRandom = 0x5A5A;
  glow(s.strip());
  glow(s.strip());  // a second call starts from the states the first one left
  return {s.bytes, g_glowState, g_frameRandom};
}

void expectSame(const Outcome& fast, const Outcome& plain) {
  ASSERT_EQ(fast.bytes.size(), plain.bytes.size());
  for (size_t i = 0; i < fast.bytes.size(); i++)
    ASSERT_EQ(fast.bytes[i], plain.bytes[i])
        << "line " << (int)(i / W) - 32 << " column " << i % W;
  EXPECT_EQ(fast.state.block, plain.state.block);
  for (int v = 0; v < 3; v++) EXPECT_EQ(fast.state.blurSeed[v], plain.state.blurSeed[v]) << v;
  EXPECT_EQ(fast.frameRandom, plain.frameRandom);
}

GlowState randomState(std::mt19937& rng) {
  return {(int32_t)rng(), {(int32_t)rng(), (int32_t)rng(), (int32_t)rng()}};
}

void checkBlur(const BlurCase& c, Picture picture, uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << "variant " << c.variant << " k " << c.k << " s16 " << c.s16
                                    << " T " << c.T << " picture " << kPictureNames[picture]
                                    << " seed " << seed);
  std::mt19937 rng(seed * 7919u + 1);
  const Surface s = makePicture(picture, seed);
  const GlowState start = randomState(rng);
  expectSame(run(s, start, [&](uint8_t* p) { glowBlur(p, c.variant, c.k, c.s16, c.T); }),
             run(s, start, [&](uint8_t* p) { glowBlurScalar(p, c.variant, c.k, c.s16, c.T); }));
}

void checkBlock(int32_t T, int32_t s256, Picture picture, uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << "T " << T << " s256 " << s256 << " picture "
                                    << kPictureNames[picture] << " seed " << seed);
  std::mt19937 rng(seed * 104729u + 3);
  const Surface s = makePicture(picture, seed);
  const GlowState start = randomState(rng);
  expectSame(run(s, start, [&](uint8_t* p) { glowBlock(p, T, s256); }),
             run(s, start, [&](uint8_t* p) { glowBlockScalar(p, T, s256); }));
}

const GlowBlurVariant kVariants[] = {kBlurAfterCompress, kBlur32, kBlurStandard};
}  // namespace

// The ends of every argument's range, each variant, on the pictures that swing the row
// filters hardest: the coefficient at and beyond the stable range, the threshold beyond
// the bound where it saturates, strengths that wrap the 16-bit filter values.
TEST(GlowFast, BlurMatchesThePlainFormAtTheEdges) {
  const BlurCase edges[] = {
      {kBlurStandard, 0, 24, 60},        {kBlurStandard, 1, 24, 60},
      {kBlurStandard, 255, 24, 60},      {kBlurStandard, 256, 320, 0},
      {kBlurStandard, 257, 320, 0},      {kBlurStandard, 511, 320, -1},
      {kBlurStandard, 512, 320, 255},    {kBlurStandard, 513, 24, 60},
      {kBlurStandard, -7, 24, 60},       {kBlurStandard, INT32_MAX, INT32_MAX, INT32_MIN},
      {kBlurStandard, 511, INT32_MIN, INT32_MAX},
      {kBlurStandard, 512, 12345678, (1 << 30) + 1},
      {kBlurStandard, 300, -77, -(1 << 30) - 1},
      {kBlurStandard, 180, 32, 256},
  };
  const Picture pictures[] = {kAlternate, kWhite, kBlack, kStripes, kRandom};
  for (GlowBlurVariant v : kVariants)
    for (BlurCase c : edges) {
      c.variant = v;
      for (Picture p : pictures) checkBlur(c, p, 11);
      checkBlur(c, kBaseColours, 12);
    }
}

// The one-step variants filter eight pairs per vector in 32-bit lanes whenever the
// coefficient and strength keep the backward filter provably within them: for every
// strength up to k = 493, and beyond it up to a strength that falls with k (after
// compression 256 at k = 494, 124 at 500, 2 at 511 and 512; for 32 levels 2055, 994 and
// 20). Each pair below sits at that edge, on both sides and with both signs, so that
// both the lanes and the 64-bit row filters run.
TEST(GlowFast, OneStepBlursMatchThePlainFormAroundTheLaneBound) {
  const BlurCase cases[] = {
      {kBlurAfterCompress, 493, INT32_MAX, 0},  {kBlurAfterCompress, 493, INT32_MIN, 40},
      {kBlurAfterCompress, 494, 256, 60},       {kBlurAfterCompress, 494, 257, 60},
      {kBlurAfterCompress, 494, -256, -60},     {kBlurAfterCompress, 494, -257, -60},
      {kBlurAfterCompress, 500, 124, 10},       {kBlurAfterCompress, 500, 125, 10},
      {kBlurAfterCompress, 511, 2, 0},          {kBlurAfterCompress, 511, 3, 0},
      {kBlurAfterCompress, 512, 2, -5},         {kBlurAfterCompress, 512, 3, -5},
      {kBlurAfterCompress, 512, -2, 5},         {kBlurAfterCompress, 512, -3, 5},
      {kBlur32, 493, INT32_MAX, 0},             {kBlur32, 493, INT32_MIN, 40},
      {kBlur32, 494, 2055, 60},                 {kBlur32, 494, 2056, 60},
      {kBlur32, 500, 994, 10},                  {kBlur32, 500, 995, 10},
      {kBlur32, 511, 20, 0},                    {kBlur32, 511, 21, 0},
      {kBlur32, 512, 20, -5},                   {kBlur32, 512, 21, -5},
      {kBlur32, 512, -20, 5},                   {kBlur32, 512, -21, 5},
  };
  const Picture pictures[] = {kAlternate, kWideStripes, kStripes, kWhite, kRandom};
  for (const BlurCase& c : cases)
    for (Picture p : pictures) checkBlur(c, p, 31);
}

// The coefficient's edges on both one-step variants, with the strengths the demo uses and
// ones that wrap the 16-bit forward values, on the pictures that swing the filters hardest.
TEST(GlowFast, OneStepBlursMatchThePlainFormAtTheCoefficientEdges) {
  const int32_t ks[] = {0, 1, 255, 256, 257, 511, 512};
  const int32_t strengths[] = {1, 16, 32, 80, 4096, -48};
  const Picture pictures[] = {kWideStripes, kAlternate, kRandom, kBaseColours};
  for (GlowBlurVariant v : {kBlurAfterCompress, kBlur32})
    for (int32_t k : ks)
      for (int32_t s16 : strengths)
        for (Picture p : pictures) checkBlur({v, k, s16, 30}, p, (uint32_t)(k + s16 + 41));
}

// Random arguments on random pictures, several seeds.
TEST(GlowFast, BlurMatchesThePlainFormOnRandomStrips) {
  const int32_t specialK[] = {0, 1, 255, 256, 511, 512};
  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed);
    BlurCase c;
    c.variant = kVariants[seed % 3];
    c.k = seed % 4 == 0 ? specialK[rng() % 6] : (int32_t)(rng() % 513);
    c.s16 = seed % 5 == 0 ? (int32_t)rng() : (int32_t)(rng() % 400) - 40;
    c.T = seed % 7 == 0 ? (int32_t)rng() : (int32_t)(rng() % 600) - 200;
    checkBlur(c, seed % 2 ? kRandom : kBaseColours, seed);
  }
}

// Random coefficients near the top of the stable range and strengths around the lane
// bound, one-step variants only.
TEST(GlowFast, OneStepBlursMatchThePlainFormNearTheTopCoefficients) {
  for (uint32_t seed = 1; seed <= 24; seed++) {
    std::mt19937 rng(seed + 500);
    BlurCase c;
    c.variant = seed % 2 ? kBlurAfterCompress : kBlur32;
    c.k = 480 + (int32_t)(rng() % 33);
    c.s16 = (int32_t)(rng() % 600) - 300;
    c.T = (int32_t)(rng() % 300) - 100;
    checkBlur(c, seed % 3 ? kRandom : kWideStripes, seed);
  }
}

TEST(GlowFast, BlockMatchesThePlainForm) {
  struct Case {
    int32_t T, s256;
  } cases[] = {
      {0, 256},         {60, 400},          {-1, 5120},         {255, 1},
      {255, INT32_MAX}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MAX},
      {INT32_MIN, INT32_MIN}, {0, 0},       {100, -300},        {-40, 65536},
      {128, 257},
  };
  const Picture pictures[] = {kRandom, kWhite, kBlack, kStripes, kAlternate};
  for (const Case& c : cases)
    for (Picture p : pictures) checkBlock(c.T, c.s256, p, 21);
  for (uint32_t seed = 1; seed <= 20; seed++) {
    std::mt19937 rng(seed + 1000);
    const int32_t T = (int32_t)(rng() % 400) - 100;
    const int32_t s256 = seed % 4 == 0 ? (int32_t)rng() : (int32_t)(rng() % 6000);
    checkBlock(T, s256, kRandom, seed);
  }
}

TEST(GlowFast, CompressMatchesTheDefinition) {
  for (uint32_t seed = 1; seed <= 3; seed++) {
    Surface s = makePicture(kRandom, seed);
    const Surface before = s;
    glowCompress(s.strip());
    const size_t first = kScreenGuard + kStripOffset, end = first + (size_t)W * kStripLines;
    for (size_t i = 0; i < s.bytes.size(); i++) {
      const uint8_t want = i >= first && i < end ? (uint8_t)((before.bytes[i] >> 3) & 31) : before.bytes[i];
      ASSERT_EQ(s.bytes[i], want) << i;
    }
  }
}
