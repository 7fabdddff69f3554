// The landscape effect: its variables, what each does to the picture, determinism, extreme
// values and the frame path's allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "effects/landscape.h"
#include "engine3d/noise.h"
#include "foundation/memory.h"
#include "fx_landscape_support.h"
#include "support/alloc_count.h"
#include "support/effect_checks.h"
#include "support/support.h"

using namespace testsupport;
using namespace fxland;

namespace {
// Each row ties a variable to its registered name and its default as text. The same rows serve the
// set-up test, the reset before each fixture test and the sweep of extreme values, so a new
// variable needs a row here to be covered by them.
const Default kDefaults[] = {
    {&landscape_halfres, "landscape_halfres", "0"},
    {&landscape_stripes, "landscape_stripes", "0"},
    {&landscape_spheresheight, "landscape_spheresheight", "1"},
    {&landscape_spheresheightspread, "landscape_spheresheightspread", "1"},
    {&landscape_spherespread, "landscape_spherespread", "1"},
    {&landscape_camerapos_x, "landscape_camerapos_x", "0"},
    {&landscape_camerapos_y, "landscape_camerapos_y", "0"},
    {&landscape_camerapos_z, "landscape_camerapos_z", "-1000"},
    {&landscape_cameraangle_y, "landscape_cameraangle_y", "0"},
    {&landscape_camera_zoom, "landscape_camera_zoom", "128"},
    {&landscape_amplitude, "landscape_amplitude", "1"},
    {&landscape_frequency, "landscape_frequency", "1"},
    {&landscape_cutoff, "landscape_cutoff", "0"},
    {&landscape_depthcue, "landscape_depthcue", "0"},
    {&landscape_texturescale, "landscape_texturescale", "1"},
    {&landscape_texturescaley, "landscape_texturescaley", "1"},
    {&landscape_spheretexturescale, "landscape_spheretexturescale", "1"},
    {&landscape_perlinscale, "landscape_perlinscale", "1"},
    {&landscape_perlinbase, "landscape_perlinbase", "0"},
};
constexpr int kCount = sizeof kDefaults / sizeof kDefaults[0];

// The screen and the asset folder are made once for the suite, while the variables go back to a
// fixed start before each test. Tests set variables, call render() and compare the copies it
// returns. depth() belongs to the latest render, so take it before drawing again.
struct LandscapeTest : ::testing::Test {
  static TempDir* dir;
  static Screen screen;
  // The order matters: the asset tree and the noise are ready before landscape_setup runs, and the
  // registry is emptied first because the set-up test may already have registered the same names
  // in this process.
  static void SetUpTestSuite() {
    dir = new TempDir();
    useAssetTree(dir->path);
    noiseInit();
    CvarResetRegistry();
    captureOutput([] { landscape_setup(); });
    ASSERT_TRUE(screenCreate(&screen));
  }
  void SetUp() override {
    resetToDefaults(kDefaults, kCount);
    // A camera above the hills, spheres off unless a test wants them.
    landscape_camerapos_y.value = 320;
    // Must follow the reset, which puts the spread back to its default of 1.
    landscape_spherespread.value = 0;
  }
  // Runs after a failed assertion too, so a ground texture built by one test can't colour the
  // flat, single-intensity ground another one expects.
  void TearDown() override { clearTexture(&g_landscapeGround); }

  // The loop takes each level by reference, so the null is stored in the texture itself and no
  // freed pointer stays behind.
  static void clearTexture(TerrainTexture* t) {
    for (uint8_t*& level : t->level) {
      memFree(level);
      level = nullptr;
    }
  }
  // Returns a copy, so a picture can be held and compared with later renders into the same screen.
  std::vector<uint8_t> render(float t = 2.0f) {
    landscape_render(&screen, t);
    return stripOf(screen);
  }
  // 44800 is 320 · 140, one depth per strip pixel, row by row: pixel (x, y) is at y · 320 + x.
  // Copied because the next render overwrites the buffer.
  std::vector<uint16_t> depth() const { return std::vector<uint16_t>(g_terrainDepth, g_terrainDepth + 44800); }
};
TempDir* LandscapeTest::dir;
Screen LandscapeTest::screen;

}  // namespace

TEST(LandscapeSetup, RegistersItsVariablesInOrderAndReadsItsFile) {
  noiseInit();
  expectSetUpReads(kDefaults, kCount, "test_landscape.vars", "landscape_amplitude 2.5\nlandscape_cutoff 777\n",
                   {&landscape_amplitude, &landscape_cutoff}, [] { landscape_setup(); });
  EXPECT_FLOAT_EQ(landscape_amplitude.value, 2.5f);
  EXPECT_FLOAT_EQ(landscape_cutoff.value, 777.0f);
  // Start-up binds these, in this order.
  const std::vector<std::string> bound = {
      "landscape_halfres", "landscape_stripes", "landscape_spheresheight", "landscape_spheresheightspread",
      "landscape_spherespread", "landscape_camerapos_x", "landscape_camerapos_y", "landscape_camerapos_z",
      "landscape_cameraangle_y", "landscape_camera_zoom", "landscape_depthcue", "landscape_texturescale",
      "landscape_texturescaley"};
  // Comparing whole vectors checks the names, their order and the count at once. Only 13 of the 19
  // variables are bound; amplitude and cutoff, for example, are not.
  EXPECT_EQ(std::vector<std::string>(kLandscapeBindNames, kLandscapeBindNames + kLandscapeBindCount), bound);
}

// Flat ground at height 0 seen from height h: strip row y (centre y + 0.5, horizon at 70) looks
// down at depth zoom · h / (y + 0.5 − 70); the depth it shows (in 1/16 unit) is the first march
// depth at or beyond that. Above the horizon is sky.
TEST_F(LandscapeTest, FlatGroundShowsTheDepthOfEachRowsSightLine) {
  landscape_amplitude.value = 0;
  float depths[kTerrainSteps];
  terrainStepDepths(depths);
  const struct {
    float height, zoom, yaw;
  } cases[] = {{320, 128, 0}, {100, 128, 40}, {320, 256, -90}, {40, 64, 200}};
  for (const auto& c : cases) {
    landscape_camerapos_y.value = c.height;
    landscape_camera_zoom.value = c.zoom;
    landscape_cameraangle_y.value = c.yaw;
    render();
    const std::vector<uint16_t> d = depth();
    for (int y = 0; y < 140; y++) {
      const float w = (float)y + 0.5f - 70.0f;
      // With height 320 and zoom 128, row 80 has w = 10.5 and looks 40960 / 10.5 ≈ 3901 units
      // ahead, while the bottom row, w = 69.5, looks only 589. Rows 0 to 69 have a negative w and
      // never meet the ground, hence infinity.
      const float sight = w > 0 ? c.zoom * c.height / w : INFINITY;
      // The index of the first march depth not below the sight line. It equals kTerrainSteps when
      // the ground lies beyond the last step, which the sky check below relies on.
      const int k = (int)(std::lower_bound(depths, depths + kTerrainSteps, sight) - depths);
      for (int x = 0; x < 320; x += 17) {
        const uint16_t got = d[(size_t)(y * 320 + x)];
        if (k >= kTerrainSteps) {
          EXPECT_EQ(got, kTerrainSkyDepth) << c.height << " " << c.zoom << " row " << y;
          continue;
        }
        // The sight line may fall on either side of a depth by the fixed-point rounding.
        std::set<uint16_t> allowed;
        // Accepts the step found and its two neighbours, held inside the table. In 1/16 units a
        // depth of 4096 or more no longer fits 16 bits, so it is capped at 65534.
        for (int j = std::max(k - 1, 0); j <= std::min(k + 1, kTerrainSteps - 1); j++)
          allowed.insert((uint16_t)std::min(depths[j] * 16.0f, 65534.0f));  // saturates short of sky
        EXPECT_TRUE(allowed.count(got)) << c.height << " " << c.zoom << " row " << y << " got " << got;
      }
    }
  }
}

TEST_F(LandscapeTest, ZeroAmplitudeLeavesTheTerrainFlat) {
  // Flat ground: every column shows the same depths; flooding the whole relief is the same.
  landscape_amplitude.value = 0;
  const std::vector<uint8_t> flat = render();
  const std::vector<uint16_t> d = depth();
  for (int y = 0; y < 140; y++)
    for (int x = 1; x < 320; x++) ASSERT_EQ(d[(size_t)(y * 320 + x)], d[(size_t)(y * 320)]) << x << "," << y;
  landscape_amplitude.value = 1;
  // The level enters the relief as level · 512, so −1e6 adds −5.12e8 to every texel and the floor
  // at 0 levels them all, even with the amplitude at 1.
  landscape_perlinbase.value = -1e6f;
  EXPECT_EQ(render(), flat);
  landscape_perlinbase.value = 0;
  const std::vector<uint8_t> hills = render();
  EXPECT_NE(hills, flat);
  const std::vector<uint16_t> h = depth();
  int differing = 0;
  // On hills two columns should disagree in many rows; this counts the rows where columns 100 and
  // 200 show different depths.
  for (int y = 0; y < 140; y++) differing += h[(size_t)(y * 320 + 100)] != h[(size_t)(y * 320 + 200)];
  EXPECT_GT(differing, 10);
}

// The map's level 0 is the shape's definition applied to the two noise layers.
TEST_F(LandscapeTest, TheReliefFollowsAmplitudeRoughnessAndLevel) {
  // A map of its own, so building odd shapes leaves g_landscapeMap, which the other tests measure
  // against, untouched. Its levels are freed at the end.
  TerrainMap map = {};
  ASSERT_TRUE(terrainAllocMap(&map));
  const TerrainShape shapes[] = {{1, 1, 0}, {2.5f, 0, 0}, {1, 2, -0.5f}, {0.5f, 1, 1.5f}, {-1, 1, 0}};
  for (const TerrainShape& s : shapes) {
    terrainBuildMap(&map, g_landscapeLayers, s, kLandscapeSky);
    for (int i = 0; i < kTerrainSize * kTerrainSize; i += 997) {
      // The floor at 0 comes before the amplitude: base 100, detail 50, roughness 2 and level −0.5
      // give 100 + 100 − 256 = −56, so 0. A negative amplitude therefore turns hills into pits and
      // leaves the flooded parts at 0. The result is then limited to 16 bits and loses its
      // fraction.
      const double n = std::max(g_landscapeLayers.base[i] + (double)s.roughness * g_landscapeLayers.detail[i] +
                                    s.level * 64.0 * 8.0, 0.0) * s.amplitude;
      EXPECT_EQ(map.level[0][i].height, (int16_t)std::clamp(n, -32768.0, 32767.0)) << i;
    }
  }
  for (TerrainTexel*& l : map.level) memFree(l);
}

TEST_F(LandscapeTest, WithoutFogFlatUntexturedGroundIsOneIntensityAndFogFadesItIntoTheHorizon) {
  landscape_amplitude.value = 0;
  render();
  const std::vector<uint8_t> clear = render();
  const std::vector<uint16_t> d = depth();
  std::set<uint8_t> ground;
  for (size_t i = 0; i < clear.size(); i++)
    if (d[i] != kTerrainSkyDepth) ground.insert(clear[i]);
  EXPECT_EQ(ground.size(), 1u);
  // Dense fog: the ground takes the colour of its column's horizon (the sky just above it).
  landscape_depthcue.value = 1e4f;
  const std::vector<uint8_t> fogged = render();
  for (int x = 0; x < 320; x += 7)
    for (int y = 71; y < 140; y++) {
      if (d[(size_t)(y * 320 + x)] != kTerrainSkyDepth) {
        // Row 69 is the last one above the horizon, so on flat ground it is sky in every column.
        // The depths taken without fog still tell which pixels are ground, as fog changes colour
        // and not shape.
        EXPECT_NEAR(fogged[(size_t)(y * 320 + x)], fogged[(size_t)(69 * 320 + x)], 2) << x << "," << y;
      }
    }
  // Light fog: nearer is clearer.
  landscape_depthcue.value = 1;
  const std::vector<uint8_t> light = render();
  // On the flat ground row 139 is about 589 units away and row 80 about 3901, so the far sample
  // must have moved closer to the horizon's colour than the near one.
  const int fog = light[69 * 320 + 160], near = light[139 * 320 + 160], far = light[80 * 320 + 160];
  EXPECT_LT(std::abs(fog - far), std::abs(fog - near));
}

TEST_F(LandscapeTest, CutoffEndsTheTerrainAtItsDistance) {
  for (float cutoff : {600.0f, 1500.0f}) {
    landscape_cutoff.value = cutoff;
    render();
    for (uint16_t d : depth()) {
      if (d != kTerrainSkyDepth) {
        // Stored depths count sixteenths of a unit: a cutoff of 600 allows at most 9600.
        ASSERT_LE(d, cutoff * 16.0f);
      }
    }
  }
  // Zero means no limit, not a limit at zero: ground beyond 1500 units must show again.
  landscape_cutoff.value = 0;
  render();
  const std::vector<uint16_t> d = depth();
  EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](uint16_t v) { return v != kTerrainSkyDepth && v > 1500 * 16; }));
}

TEST_F(LandscapeTest, TheTerrainTilesAndTheHeadingTurnsTheView) {
  const std::vector<uint8_t> here = render();
  // The map repeats, so moving by its full width, texels times texel size, must give the same
  // picture byte for byte.
  landscape_camerapos_x.value = kTerrainSize * kTerrainTexel;  // one tile along
  EXPECT_EQ(render(), here);
  landscape_camerapos_x.value = 0;
  landscape_cameraangle_y.value = 360;
  EXPECT_EQ(render(), here);
  landscape_cameraangle_y.value = 90;
  EXPECT_NE(render(), here);
  // Frequency 2 shows at x what frequency 1 shows at 2x.
  for (float x : {13.0f, 301.5f, -777.25f})
    EXPECT_FLOAT_EQ(terrainHeightAt(g_landscapeMap, x, 0.5f * x, 2.0f),
                    terrainHeightAt(g_landscapeMap, 2 * x, x, 1.0f));
}

TEST_F(LandscapeTest, TheGroundTextureFollowsItsScales) {
  terrainBuildTexture(&g_landscapeGround, chequer().data());
  landscape_amplitude.value = 0;
  const std::vector<uint8_t> textured = render();
  const std::vector<uint16_t> d = depth();
  std::set<uint8_t> values;
  for (size_t i = 0; i < textured.size(); i++)
    if (d[i] != kTerrainSkyDepth && d[i] < 800 * 16) values.insert(textured[i]);
  EXPECT_GE(values.size(), 2u);
  // Scale 0 reads one texel everywhere: flat ground is one intensity again.
  landscape_texturescale.value = 0;
  const std::vector<uint8_t> single = render();
  values.clear();
  for (size_t i = 0; i < single.size(); i++)
    if (d[i] != kTerrainSkyDepth) values.insert(single[i]);
  EXPECT_EQ(values.size(), 1u);
  // The height-following share changes nothing on flat ground, and moves the texture on hills.
  landscape_texturescale.value = 1;
  landscape_texturescaley.value = 3;
  // The share follows the ground's height, which is 0 everywhere here, so even a factor of 3 adds
  // nothing.
  EXPECT_EQ(render(), textured);
  landscape_amplitude.value = 1;
  const std::vector<uint8_t> strata = render();
  landscape_texturescaley.value = 0;
  EXPECT_NE(render(), strata);
}

TEST_F(LandscapeTest, SpheresStandOnTheGroundAndSpreadZeroRemovesThem) {
  LandscapeSphere spheres[kLandscapeMaxSpheres];
  EXPECT_EQ(landscapeSpheres(1.0f, spheres), 0);
  landscape_spherespread.value = 1;
  // Stops the bobbing, so that each height below depends on the ground, the radius and the rest
  // alone.
  landscape_spheresheightspread.value = 0;
  const int count = landscapeSpheres(1.0f, spheres);
  ASSERT_GT(count, 3);
  for (float rest : {1.0f, 0.0f, 3.5f}) {
    landscape_spheresheight.value = rest;
    LandscapeSphere s[kLandscapeMaxSpheres];
    ASSERT_EQ(landscapeSpheres(1.0f, s), count);
    for (int i = 0; i < count; i++) {
      // The rest is measured in radii: for a radius of 30, rest 1 puts the centre 30 above the
      // ground so the sphere touches it, 0 sinks it to its middle and 3.5 lifts the centre by 105.
      EXPECT_FLOAT_EQ(s[i].y, terrainHeightAt(g_landscapeMap, s[i].x, s[i].z, 1.0f) + s[i].radius * rest);
      EXPECT_GE(s[i].radius, 22.0f);
      EXPECT_LE(s[i].radius, 38.0f);
      if (i > 0) {
        EXPECT_GE(s[i - 1].depth, s[i].depth);  // farthest first
      }
    }
  }
  // Without a spread they rest still; with one they bob above their rest, each in its own time.
  landscape_spheresheight.value = 1;
  LandscapeSphere later[kLandscapeMaxSpheres];
  landscapeSpheres(5.0f, later);
  // The first set was computed at time 1 with the default rest of 1, which is why the rest is put
  // back before comparing.
  for (int i = 0; i < count; i++) EXPECT_FLOAT_EQ(later[i].y, spheres[i].y);
  landscape_spheresheightspread.value = 1;
  LandscapeSphere a[kLandscapeMaxSpheres], b[kLandscapeMaxSpheres];
  landscapeSpheres(1.0f, a);
  landscapeSpheres(2.0f, b);
  int moved = 0;
  for (int i = 0; i < count; i++) {
    const float rest = terrainHeightAt(g_landscapeMap, a[i].x, a[i].z, 1.0f) + a[i].radius;
    EXPECT_GE(a[i].y, rest - 1e-3f);
    // The bob only lifts: a sphere stays between its rest and one radius above it, with a small
    // margin for rounding.
    EXPECT_LE(a[i].y, rest + a[i].radius + 1e-3f);
    moved += a[i].y != b[i].y;
  }
  EXPECT_GT(moved, count / 2);
  // Wider spacing, fewer spheres.
  landscape_spherespread.value = 2;
  EXPECT_LT(landscapeSpheres(1.0f, a), count);
}

TEST_F(LandscapeTest, SpheresChangeOnlyPixelsNearerThanTheGround) {
  const std::vector<uint8_t> bare = render();
  const std::vector<uint16_t> bareDepth = depth();
  landscape_spherespread.value = 1;
  const std::vector<uint8_t> with = render();
  const std::vector<uint16_t> withDepth = depth();
  int changed = 0;
  for (size_t i = 0; i < bare.size(); i++) {
    if (bare[i] == with[i] && bareDepth[i] == withDepth[i]) continue;
    changed++;
    // Strictly nearer, so a pixel that changes colour without a new depth fails as well.
    ASSERT_LT(withDepth[i], bareDepth[i]) << i;
  }
  EXPECT_GT(changed, 200);
  // Their texture scale shows on them alone.
  terrainBuildTexture(&g_landscapeSphereTexture, chequer().data());
  const std::vector<uint8_t> a = render();
  landscape_spheretexturescale.value = 3;
  const std::vector<uint8_t> b = render();
  EXPECT_NE(a, b);
  for (size_t i = 0; i < a.size(); i++) {
    // Equal depths mean no sphere covers the pixel, so the sphere texture's scale must not alter
    // it.
    if (withDepth[i] == bareDepth[i]) {
      ASSERT_EQ(a[i], b[i]) << i;
    }
  }
  // TearDown clears the ground texture only, so this one is released here.
  clearTexture(&g_landscapeSphereTexture);
}

TEST_F(LandscapeTest, HalfResolutionDoublesRowsAndStripesDarkenTheOddOnes) {
  const std::vector<uint8_t> full = render();
  landscape_halfres.value = 1;
  const std::vector<uint8_t> half = render();
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 320; x++)
      ASSERT_EQ(half[(size_t)(y * 320 + x)], full[(size_t)((y & ~1) * 320 + x)]) << x << "," << y;
  landscape_halfres.value = 0;
  const struct {
    float stripes;
    int keep;  // of 256
  } cases[] = {{0, 256}, {0.5f, 128}, {1, 0}, {7, 0}, {-3, 256}};
  for (const auto& c : cases) {
    landscape_stripes.value = c.stripes;
    const std::vector<uint8_t> striped = render();
    for (int y = 0; y < 140; y++)
      for (int x = 0; x < 320; x += 3) {
        const int v = full[(size_t)(y * 320 + x)];
        // Odd rows keep keep / 256 of their intensity: at stripes 0.5 a value of 200 becomes (200
        // · 128) >> 8 = 100. The cases 7 and −3 show that stripes is limited to 0 to 1.
        ASSERT_EQ(striped[(size_t)(y * 320 + x)], y & 1 ? (v * c.keep) >> 8 : v) << c.stripes << " " << x << "," << y;
      }
  }
}

TEST_F(LandscapeTest, ThePictureIsAFunctionOfTimeAndVariables) {
  landscape_spherespread.value = 1;
  const std::vector<uint8_t> first = render(3.0f);
  EXPECT_EQ(render(3.0f), first);
  // Another time and then a map rebuilt twice lie between the equal renders, so anything carried
  // over from one frame to the next would show as a difference.
  render(11.0f);
  landscape_perlinbase.value = 1.5f;  // a rebuilt map
  render(0.5f);
  landscape_perlinbase.value = 0;
  EXPECT_EQ(render(3.0f), first);
  EXPECT_NE(render(4.0f), first);  // the spheres bob
}

TEST_F(LandscapeTest, ExtremeValuesDrawNothingOutsideTheStrip) {
  Cvar* vars[kCount];
  for (int i = 0; i < kCount; i++) vars[i] = kDefaults[i].var;
  // The baseline for the sweep differs from SetUp: the spheres are on, so their drawing meets the
  // extremes too.
  sweepExtremes(&screen, vars, kCount, [] {
      resetToDefaults(kDefaults, kCount);
      landscape_camerapos_y.value = 320;
      landscape_spherespread.value = 1;
    }, landscape_render);
}

#if defined(DEMO_ALLOC_COUNT)
TEST_F(LandscapeTest, TheRenderAllocatesNothing) {
  landscape_spherespread.value = 1;
  // Drawn before counting starts, so whatever a first render may set up is not counted.
  render(0.0f);
  allocCountStart();
  for (int k = 0; k < 20; k++) {
    landscape_camerapos_z.value = -1000.0f + 40.0f * (float)k;
    // The value changes at k = 10 and back at k = 11, so two rebuilds fall inside the counted
    // stretch.
    landscape_perlinbase.value = k == 10 ? 0.5f : 0.0f;  // rebuilding the map allocates nothing either
    // Calls the effect directly because render() returns a vector, whose own allocation would be
    // counted.
    landscape_render(&screen, (float)k * 0.3f);
  }
  EXPECT_EQ(allocCountStop(), 0);
}
#endif
