#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine3d/noise.h"
#include "runtime/screen.h"

namespace {
struct NoiseFixture : ::testing::Test {
  void SetUp() override { noiseInit(); }
};
}  // namespace

TEST_F(NoiseFixture, PermutationIsOneAndWraps) {
  uint8_t seen[256] = {};
  for (int i = 0; i < 256; i++) seen[noisePerm[i]]++;
  EXPECT_TRUE(std::all_of(seen, seen + 256, [](uint8_t c) { return c == 1; }));
  EXPECT_EQ(noisePerm[256], noisePerm[0]);
}

// Pinned entries and values, worked out apart from this code: the builder's steps and
// noise3's formula evaluated in another language from their definitions.
TEST_F(NoiseFixture, TablesHoldTheBuildersValues) {
  EXPECT_EQ(noisePerm[0], 15);
  EXPECT_EQ(noisePerm[1], 207);
  EXPECT_EQ(noisePerm[2], 189);
  EXPECT_EQ(noisePerm[3], 75);
  EXPECT_EQ(noisePerm[255], 47);
  EXPECT_EQ(noiseGradX[0], 45430);
  EXPECT_EQ(noiseGradY[0], 49463);
  EXPECT_EQ(noiseGradZ[255], -54327);
  for (const int32_t* table : {noiseGradX, noiseGradY, noiseGradZ})
    for (int i = 0; i < 256; i++) {
      ASSERT_GE(table[i], -65536);
      ASSERT_LE(table[i], 65540);
    }
  // The shared generator starts from the builder's final state.
  EXPECT_EQ(g_random.x, 0x324db8f0u);
  EXPECT_EQ(g_random.y, 0xe626bb0du);
  EXPECT_EQ(g_random.z, 0x4c8c0af2u);
}

TEST_F(NoiseFixture, Noise3AtPinnedPoints) {
  struct Case {
    int32_t x, y, z, value;
  } cases[] = {{1536, -2304, 128, 23}, {512, 512, 512, -204}, {100, 2000, 3000, 41},
               {-700, 40, 9000, -39}};
  for (const Case& c : cases) EXPECT_EQ(noise3(c.x, c.y, c.z), c.value) << c.x << "," << c.y;
}

TEST_F(NoiseFixture, FadeCurveEnds) {
  EXPECT_EQ(noiseFade[0], 0);
  EXPECT_EQ(noiseFade[512], 512);
  EXPECT_EQ(noiseFade[1023], (2 * 1023 * 1023 * 513) >> 20);
  for (int d = 1; d < 1024; d++) ASSERT_GE(noiseFade[d], noiseFade[d - 1]);
}

// The far offset is fraction - 1023, so at fraction 1023 the far corners weigh nothing:
// along x only the near corner's gradient, faded by F[1023] = 1023, is left.
TEST_F(NoiseFixture, AtTheLastFractionTheFarCornerAddsNothing) {
  for (int cell = 0; cell < 4; cell++) {
    int32_t h = noisePerm[(noisePerm[(noisePerm[cell] + 0) & 255] + 0) & 255];
    int32_t g = (noiseGradX[h] * 1023) >> 10;
    EXPECT_EQ(noiseFade[1023], 1023);
    EXPECT_EQ(noise3(cell * 1024 + 1023, 0, 0), (g >> 6) - ((g * 1023) >> 16)) << cell;
  }
}

TEST_F(NoiseFixture, LatticePointsGiveZeroAndTheFieldIsContinuous) {
  for (int x = -3; x <= 3; x++)
    for (int y = -2; y <= 2; y++)
      for (int z = 0; z <= 2; z++) ASSERT_EQ(noise3(x * 1024, y * 1024, z * 1024), 0);
  int32_t prev = noise3(0, 300, 700);
  int32_t maxStep = 0, maxAbs = 0;
  for (int x = 1; x < 8192; x++) {
    int32_t n = noise3(x, 300, 700);
    maxStep = std::max(maxStep, std::abs(n - prev));
    maxAbs = std::max(maxAbs, std::abs(n));
    prev = n;
  }
  EXPECT_GT(maxAbs, 100);     // it is not flat
  EXPECT_LT(maxStep, 64);     // and has no jumps between neighbouring samples
  EXPECT_EQ(noise3f(1.5f, -2.25f, 0.125f), noise3(1536, -2304, 128));
  EXPECT_EQ(noise3f(-0.0004f, 0, 0), noise3(0, 0, 0));  // truncation toward zero
  // Coordinates beyond the 22.10 range saturate (NaN gives 0).
  EXPECT_EQ(noise3f(1e30f, -1e30f, NAN), noise3(INT32_MAX, INT32_MIN, 0));
}
