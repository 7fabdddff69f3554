// The terrain the two landscape effects fly over: its noise, map, textures, march depths,
// ripples, and the roll of the column renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/terrain.h"
#include "engine3d/noise.h"
#include "foundation/memory.h"
#include "support/support.h"

using namespace testsupport;

namespace {
const TerrainSky kSky = {30, 200, 150, 20.0f, 6.0f, 2.0f, 20.0f, 255, 60, 0};

struct TerrainTest : ::testing::Test {
  static TerrainLayers layers;
  static TerrainMap map;
  static void SetUpTestSuite() {
    noiseInit();
    ASSERT_TRUE(terrainBuildLayers(&layers, 5));
    ASSERT_TRUE(terrainAllocMap(&map));
    terrainBuildMap(&map, layers, {1, 1, 0.5f}, kSky);
  }
  static std::vector<uint8_t> render(const TerrainView& view) {
    std::vector<uint8_t> strip(44800, 0);
    terrainRender(map, nullptr, kSky, view, strip.data());
    return strip;
  }
  static TerrainView view(float roll, float amplitudeHeight = 400) {
    return {0, amplitudeHeight, 0, 10, roll, 128, 1, 1, 0, 0.5f, 0, nullptr, nullptr};
  }
};
TerrainLayers TerrainTest::layers;
TerrainMap TerrainTest::map;
}  // namespace

TEST_F(TerrainTest, TheNoiseIsTheEnginesWithItsLatticeWrapped) {
  for (int32_t period : {4, 16, 128})
    for (int32_t x = 0; x < (period - 1) * 1024; x += 379)
      for (int32_t y = 0; y < (period - 1) * 1024; y += 613) {
        ASSERT_EQ(terrainNoise(x, y, period, 0), noise3(x, y, 0)) << period << " " << x << "," << y;
        ASSERT_EQ(terrainNoise(x + period * 1024, y - period * 1024, period, 0), terrainNoise(x, y, period, 0));
      }
  int differing = 0;
  for (int32_t x = 100; x < 8000; x += 517) differing += terrainNoise(x, 2222, 8, 3) != terrainNoise(x, 2222, 8, 0);
  EXPECT_GT(differing, 10);  // the offset moves the lattice's hashes
}

TEST_F(TerrainTest, TheMapTilesWithoutASeam) {
  const TerrainTexel* t = map.level[0];
  int inside = 0, seam = 0;
  for (int y = 0; y < kTerrainSize; y++) {
    for (int x = 0; x + 1 < kTerrainSize; x++)
      inside = std::max(inside, std::abs(t[y * kTerrainSize + x + 1].height - t[y * kTerrainSize + x].height));
    seam = std::max(seam, std::abs(t[y * kTerrainSize].height - t[y * kTerrainSize + kTerrainSize - 1].height));
  }
  EXPECT_GT(inside, 0);
  EXPECT_LE(seam, inside);
}

// Every texel's rise bounds the heights of its quad: the highest of it and its right, lower and
// diagonal neighbours lies at most 16 × rise above it (rise 255: no bound).
TEST_F(TerrainTest, EveryTexelsRiseBoundsItsQuad) {
  TerrainMap m = {};
  ASSERT_TRUE(terrainAllocMap(&m));
  for (const TerrainShape& shape : {TerrainShape{1, 1, 0}, TerrainShape{64, 16, 0}, TerrainShape{-3, 1, 2}}) {
    terrainBuildMap(&m, layers, shape, kSky);
    for (int l = 0; l < kTerrainLevels; l++) {
      const int n = kTerrainSize >> l;
      const TerrainTexel* t = m.level[l];
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
          const TerrainTexel a = t[y * n + x];
          const int top = std::max({a.height, t[y * n + (x + 1) % n].height, t[((y + 1) % n) * n + x].height,
                                    t[((y + 1) % n) * n + (x + 1) % n].height});
          if (a.rise != 255) {
            ASSERT_GE(a.height + 16 * a.rise, top) << l << ":" << x << "," << y;
          }
        }
    }
  }
  for (TerrainTexel*& level : m.level) memFree(level);
}

TEST_F(TerrainTest, TheMarchDepthsGrowGeometricallyFromNearToFar) {
  float d[kTerrainSteps];
  terrainStepDepths(d);
  EXPECT_FLOAT_EQ(d[0], kTerrainNear);
  EXPECT_NEAR(d[kTerrainSteps - 1], kTerrainFar, kTerrainFar * 1e-5);
  const double ratio = std::pow(kTerrainFar / kTerrainNear, 1.0 / (kTerrainSteps - 1));
  for (int k = 1; k < kTerrainSteps; k++) EXPECT_NEAR(d[k] / d[k - 1], ratio, 1e-5) << k;
}

TEST_F(TerrainTest, ATextureIsResampledToItsSizeAndHalvedForEachLevel) {
  TempDir dir;
  useAssetTree(dir.path);
  std::vector<uint8_t> small(128 * 128);
  for (size_t i = 0; i < small.size(); i++) small[i] = (uint8_t)(i * 37 + i / 128);
  writeFile(dir.file("t.chk"), small);
  TerrainTexture tex = {};
  bool loaded = false;
  captureOutput([&] { loaded = terrainLoadTexture(&tex, "t"); });
  ASSERT_TRUE(loaded);
  for (int y = 0; y < 256; y += 5)
    for (int x = 0; x < 256; x += 3) ASSERT_EQ(tex.level[0][y * 256 + x], small[(size_t)((y / 2) * 128 + x / 2)]);
  for (int y = 0; y < 128; y += 7)
    for (int x = 0; x < 128; x += 11) {
      const uint8_t* a = tex.level[0] + (2 * y) * 256 + 2 * x;
      EXPECT_EQ(tex.level[1][y * 128 + x], (a[0] + a[1] + a[256] + a[257] + 2) / 4);
    }
  uint8_t* kept = tex.level[0];
  captureOutput([&] { EXPECT_FALSE(terrainLoadTexture(&tex, "missing")); });
  EXPECT_EQ(tex.level[0], kept);
  EXPECT_EQ(tex.glowFrom, 256);  // nothing glows unless asked
  for (uint8_t*& level : tex.level) memFree(level);
}

// Swells: strength / 2 × (sin a + sin b) with a = f (0.6 x + 0.8 z) − phase and b = 1.37 f (0.8 x
// − 0.6 z) − 0.73 phase, in turns, f = frequency / 2048; the ring adds 24 (1 − q²)² where q is
// the distance from its radius in widths.
TEST_F(TerrainTest, RipplesAreSwellsAndARing) {
  EXPECT_EQ(terrainRippleHeight({0, 5, 0.3f, 0, 0, 100, 0}, 40, 70), 0.0f);
  const float f = 3.0f / 2048.0f;
  for (float x : {0.0f, 137.0f, -900.0f})
    for (float z : {0.0f, 55.5f, 1234.0f}) {
      const double a = f * (0.6 * x + 0.8 * z) - 0.25, b = 1.37 * f * (0.8 * x - 0.6 * z) - 0.73 * 0.25;
      const double swell = 4.0 * (std::sin(2 * M_PI * a) + std::sin(2 * M_PI * b));
      // Within the sine table's step and the 1/8 unit the lift is kept in.
      EXPECT_NEAR(terrainRippleHeight({8, 3, 0.25f, 0, 0, 0, 0}, x, z), swell, 0.15) << x << "," << z;
    }
  const struct {
    float distance, lift;
  } ring[] = {{500, 24}, {520, 24 * (1 - 0.16f) * (1 - 0.16f)}, {450, 0}, {551, 0}, {0, 0}};
  for (const auto& c : ring)
    EXPECT_NEAR(terrainRippleHeight({0, 0, 0, 100, -50, 500, 50}, 100 + c.distance * 0.6f, -50 + c.distance * 0.8f),
                c.lift, 0.2) << c.distance;
}

// A half turn of the roll turns the picture about the strip's centre; a quarter turn puts the
// sky on the right, where the engine's bank of 90 degrees puts the world's up.
TEST_F(TerrainTest, TheRollTurnsThePictureAboutTheCentre) {
  const std::vector<uint8_t> upright = render(view(0));
  const std::vector<uint8_t> over = render(view(180));
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 320; x++)
      ASSERT_EQ(over[(size_t)(y * 320 + x)], upright[(size_t)((139 - y) * 320 + 319 - x)]) << x << "," << y;
  EXPECT_EQ(render(view(360)), upright);
  TerrainMap flat = {};
  ASSERT_TRUE(terrainAllocMap(&flat));
  terrainBuildMap(&flat, layers, {0, 0, 0}, kSky);
  std::vector<uint8_t> strip(44800);
  terrainRender(flat, nullptr, kSky, view(90, 100), strip.data());
  for (int y = 0; y < 140; y++) {
    for (int x = 0; x < 158; x++) ASSERT_NE(g_terrainDepth[y * 320 + x], kTerrainSkyDepth) << x << "," << y;
    for (int x = 162; x < 320; x++) ASSERT_EQ(g_terrainDepth[y * 320 + x], kTerrainSkyDepth) << x << "," << y;
  }
  for (TerrainTexel*& level : flat.level) memFree(level);
}
