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

TEST_F(NoiseFixture, TablesFollowTheirGenerators) {
  // The first swap pairs entry 0 with the low byte of the generator's first z.
  RandomState s = {0xFFFFFFFFu, 0xF8A432EBu, 0x159A55E4u};
  uint8_t perm[256];
  for (int i = 0; i < 256; i++) perm[i] = (uint8_t)i;
  for (int i = 0; i < 256; i++) std::swap(perm[i], perm[randomStep(&s) & 255]);
  EXPECT_TRUE(std::equal(perm, perm + 256, noisePerm));
  for (int i = 0; i < 256; i++) {
    uint32_t v[3] = {randomStep(&s), randomStep(&s), randomStep(&s)};
    int32_t* tables[3] = {noiseGradX, noiseGradY, noiseGradZ};
    for (int k = 0; k < 3; k++) {
      int32_t g = (int32_t)((((float)(v[k] & 0x7FFF)) / 16383.0f - 1.0f) * 65536.0f);
      ASSERT_EQ(tables[k][i], g);
      ASSERT_GE(g, -65536);
      ASSERT_LE(g, 65540);
    }
  }
  // The shared generator starts from the builder's final state.
  EXPECT_EQ(g_random.x, s.x);
  EXPECT_EQ(g_random.y, s.y);
  EXPECT_EQ(g_random.z, s.z);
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
