// The landscape2 effect: its variables, its tables, what each variable does to the picture,
// determinism, extreme values and the render's allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "effects/landscape2.h"
#include "engine3d/noise.h"
#include "engine3d/object.h"
#include "engine3d/transform.h"
#include "foundation/memory.h"
#include "fx_landscape_support.h"
#include "support/alloc_count.h"
#include "support/effect_checks.h"
#include "support/support.h"

using namespace testsupport;
using namespace fxland;

namespace {
const Default kDefaults[] = {
    {&landscape2_camerapos_x, "landscape2_camerapos_x", "0"},
    {&landscape2_camerapos_y, "landscape2_camerapos_y", "0"},
    {&landscape2_camerapos_z, "landscape2_camerapos_z", "-1000"},
    {&landscape2_cameraang_z, "landscape2_cameraang_z", "0"},
    {&landscape2_camerapos_base, "landscape2_camerapos_base", "0"},
    {&landscape2_camera_zoom, "landscape2_camera_zoom", "128"},
    {&landscape2_amplitude, "landscape2_amplitude", "1"},
    {&landscape2_frequency, "landscape2_frequency", "1"},
    {&landscape2_cutoff, "landscape2_cutoff", "0"},
    {&landscape2_depthcue, "landscape2_depthcue", "0"},
    {&landscape2_texturescale, "landscape2_texturescale", "1"},
    {&landscape2_texturescaley, "landscape2_texturescaley", "1"},
    {&landscape2_perlinscale, "landscape2_perlinscale", "1"},
    {&landscape2_perlinbase, "landscape2_perlinbase", "0"},
    {&landscape2_distort_strength, "landscape2_distort_strength", "0"},
    {&landscape2_distort_frequency, "landscape2_distort_frequency", "0"},
    {&landscape2_distort_speed, "landscape2_distort_speed", "0"},
    {&landscape2_krzak_y, "landscape2_krzak_y", "0"},
    {&landscape2_wave_width, "landscape2_wave_width", "0"},
    {&landscape2_wave_pos, "landscape2_wave_pos", "0"},
    {&landscape2_warp, "landscape2_warp", "0"},
    {&landscape2_warp_base, "landscape2_warp_base", "0"},
    {&landscape2_compressed, "landscape2_compressed", "0"},
};
constexpr int kCount = sizeof kDefaults / sizeof kDefaults[0];
constexpr float kHidden = -1e5f;  // a krzak_y that buries the bush

struct Landscape2Test : ::testing::Test {
  static TempDir* dir;
  static Screen screen;
  static void SetUpTestSuite() {
    dir = new TempDir();
    useAssetTree(dir->path);
    writeFile(dir->file("lwobj/krzak_1.lobj"), postMesh());
    noiseInit();
    engine3d_CreateStripContext();
    CvarResetRegistry();
    captureOutput([] { landscape2_setup(); });
    ASSERT_TRUE(screenCreate(&screen));
  }
  void SetUp() override {
    resetToDefaults(kDefaults, kCount);
    landscape2_camerapos_y.value = 400;
    landscape2_krzak_y.value = kHidden;
    landscape2UpdateTables();
  }
  std::vector<uint8_t> render(float t = 2.0f) {
    landscape2_render(&screen, t);
    return stripOf(screen);
  }
  // The pixels the bush covers: where the picture differs from one with the bush buried.
  std::vector<int> bushPixels(float t = 2.0f) {
    const float krzak = landscape2_krzak_y.value;
    const std::vector<uint8_t> with = render(t);
    landscape2_krzak_y.value = kHidden;
    const std::vector<uint8_t> without = render(t);
    landscape2_krzak_y.value = krzak;
    std::vector<int> pixels;
    for (int i = 0; i < 44800; i++)
      if (with[(size_t)i] != without[(size_t)i]) pixels.push_back(i);
    return pixels;
  }
  static float site(bool x) {
    float sx, sz;
    landscape2BushSite(g_landscape2Full, 1.0f, &sx, &sz);
    return x ? sx : sz;
  }
};
TempDir* Landscape2Test::dir;
Screen Landscape2Test::screen;
}  // namespace

TEST(Landscape2Setup, RegistersItsVariablesInOrderAndReadsItsFile) {
  noiseInit();
  std::string log;
  expectSetUpReads(kDefaults, kCount, "test_landscape2.vars", "landscape2_warp_base 3.5\nlandscape2_krzak_y -20\n",
                   {&landscape2_warp_base, &landscape2_krzak_y}, [&log] { log = captureOutput([] { landscape2_setup(); }); });
  EXPECT_FLOAT_EQ(landscape2_warp_base.value, 3.5f);
  EXPECT_FLOAT_EQ(landscape2_krzak_y.value, -20.0f);
  EXPECT_NE(log.find("Object file lwobj/krzak_1.lobj not found"), std::string::npos) << log;
  const std::vector<std::string> bound = {
      "landscape2_camerapos_x", "landscape2_camerapos_y", "landscape2_camerapos_z",
      "landscape2_cameraang_z", "landscape2_camera_zoom", "landscape2_wave_width",
      "landscape2_wave_pos",    "landscape2_warp",        "landscape2_compressed"};
  EXPECT_EQ(std::vector<std::string>(kLandscape2BindNames, kLandscape2BindNames + kLandscape2BindCount), bound);
}

// The block as laid out in landscape2.h, read byte by byte.
TEST_F(Landscape2Test, TheTablesAreWrittenBigEndianAndReadBack) {
  const uint8_t* b = g_landscape2Block;
  auto u32 = [b](int at) { return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3]; };
  auto f32 = [&](int at) {
    const uint32_t bits = u32(at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
  };
  EXPECT_EQ(u32(0), (uint32_t)kTerrainSteps);
  EXPECT_EQ(u32(4), (uint32_t)kTerrainSize);
  float depths[kTerrainSteps];
  terrainStepDepths(depths);
  for (int k = 0; k < kTerrainSteps; k++) ASSERT_EQ(f32(16 + 4 * k), depths[k]) << k;
  const int full = 16 + 4 * kTerrainSteps, compact = full + 2 * kTerrainSize * kTerrainSize;
  const TerrainTexel* heights = g_landscape2Full.level[0];
  int lo = INT16_MAX, hi = INT16_MIN;
  for (int i = 0; i < kTerrainSize * kTerrainSize; i++) lo = std::min<int>(lo, heights[i].height), hi = std::max<int>(hi, heights[i].height);
  EXPECT_FLOAT_EQ(f32(8), lo / 8.0f);
  const float step = f32(12);
  EXPECT_FLOAT_EQ(step, (hi - lo) / 8.0f / 15.0f);
  std::set<int16_t> terraces;
  for (int i = 0; i < kTerrainSize * kTerrainSize; i += 131) {
    ASSERT_EQ((int16_t)(b[full + 2 * i] << 8 | b[full + 2 * i + 1]), heights[i].height) << i;
    // Four 4-bit steps a word, the first texel in the top bits.
    const int word = b[compact + i / 4 * 2] << 8 | b[compact + i / 4 * 2 + 1];
    const int level = (word >> (12 - 4 * (i % 4))) & 15;
    EXPECT_NEAR(lo / 8.0f + level * step, heights[i].height / 8.0f, step / 2 + 0.2f) << i;
    EXPECT_NEAR(g_landscape2Compact.level[0][i].height / 8.0f, lo / 8.0f + level * step, 0.07f) << i;
    terraces.insert(g_landscape2Compact.level[0][i].height);
  }
  EXPECT_LE(terraces.size(), 16u);
  EXPECT_GE(terraces.size(), 8u);
  // A block with other counts is refused and changes nothing.
  std::vector<uint8_t> copy(g_landscape2Block, g_landscape2Block + kLandscape2TableBytes);
  copy[3] ^= 1;
  float read[kTerrainSteps];
  const int16_t before = g_landscape2Full.level[0][77].height;
  EXPECT_FALSE(landscape2ReadTables(copy.data(), &g_landscape2Full, &g_landscape2Compact, read));
  EXPECT_EQ(g_landscape2Full.level[0][77].height, before);
}

TEST_F(Landscape2Test, TheCompactTablesTurnTheHillsIntoTerraces) {
  const std::vector<uint8_t> smooth = render();
  landscape2_compressed.value = 1;
  const std::vector<uint8_t> terraced = render();
  EXPECT_NE(terraced, smooth);
  std::set<float> heights;
  for (float x = -3000; x < 3000; x += 4 * 37)
    for (float z = -3000; z < 3000; z += 4 * 41) heights.insert(landscape2GroundAt(x, z, 0));  // texel corners
  EXPECT_LE(heights.size(), 16u);
  landscape2_compressed.value = 0.5f;  // switches on whole numbers
  EXPECT_EQ(render(), smooth);
}

TEST_F(Landscape2Test, SwellsTravelOnlyWithStrengthAndSpeed) {
  const std::vector<uint8_t> still = render(1.0f);
  landscape2_distort_speed.value = 0.7f;
  landscape2_distort_frequency.value = 6;
  EXPECT_EQ(render(4.0f), still);  // no strength, nothing moves
  landscape2_distort_strength.value = 10;
  const std::vector<uint8_t> early = render(1.0f), late = render(4.0f);
  EXPECT_NE(early, still);
  EXPECT_NE(late, early);
  landscape2_distort_speed.value = 0;
  EXPECT_EQ(render(4.0f), render(1.0f));
}

// On flat ground seen from height h the strip pixel (x, y) looks at the ground
// zoom · h / (y + 0.5 − 70) ahead; the ring changes only pixels whose sight line crosses its
// band: the ground in it, lifted by its crest of up to 24, and the ground the crest hides.
TEST_F(Landscape2Test, TheRingRunsRoundTheBush) {
  landscape2_amplitude.value = 0;
  landscape2UpdateTables();
  const float cx = site(true) + 40, cz = site(false) - 900, h = 400;
  landscape2_camerapos_x.value = cx;
  landscape2_camerapos_z.value = cz;
  const std::vector<uint8_t> bare = render();
  landscape2_wave_pos.value = 600;
  EXPECT_EQ(render(), bare);  // no width, no ring
  const float radius = 700, width = 60;
  landscape2_wave_pos.value = radius;
  landscape2_wave_width.value = width;
  const std::vector<uint8_t> ring = render();
  int changed = 0;
  for (int y = 71; y < 140; y++)
    for (int x = 0; x < 320; x++) {
      const int i = y * 320 + x;
      if (ring[(size_t)i] == bare[(size_t)i]) continue;
      changed++;
      // The sight line over the ground, from the camera to a little past where it meets it.
      const float ahead = 128 * h / ((float)y + 0.5f - 70) * h / (h - 24), side = ((float)x + 0.5f - 160) / 128 * ahead;
      const float ex = cx + side - site(true), ez = cz + ahead - site(false);  // its end, from the bush
      const float sx = cx - site(true), sz = cz - site(false);                 // its start
      const float dx = ex - sx, dz = ez - sz;
      const float along = std::clamp(-(sx * dx + sz * dz) / (dx * dx + dz * dz), 0.0f, 1.0f);
      const float nearest = std::hypot(sx + along * dx, sz + along * dz);
      const float farthest = std::max(std::hypot(sx, sz), std::hypot(ex, ez));
      EXPECT_LE(nearest, radius + width + 4) << x << "," << y;
      EXPECT_GE(farthest, radius - width - 4) << x << "," << y;
    }
  EXPECT_GT(changed, 300);
  landscape2_wave_pos.value = 1e5f;  // far beyond the view
  EXPECT_EQ(render(), bare);
}

TEST_F(Landscape2Test, TheBushStandsAtItsHeightBehindNearerGround) {
  landscape2_camerapos_x.value = site(true);
  landscape2_camerapos_z.value = site(false) - 1000;
  landscape2_camerapos_y.value = 300;
  landscape2_krzak_y.value = 0;
  const std::vector<int> standing = bushPixels();
  ASSERT_GT(standing.size(), 100u);
  landscape2_krzak_y.value = 80;
  const std::vector<int> raised = bushPixels();
  ASSERT_FALSE(raised.empty());
  EXPECT_LT(raised.front() / 320, standing.front() / 320);  // its top row is higher
  // Sunk into the hill it stays hidden behind the ground in front of it.
  landscape2_krzak_y.value = -400;
  EXPECT_TRUE(bushPixels().empty());
}

// The terrain's roll and the engine's bank turn the same way: a roll of θ carries the bush's
// centre (x, y) from the strip's centre c to c + R(θ)·(x − c, y − c), R(θ) = [cos −sin; sin cos],
// the turn that carries the view's up, (0, −1), to (sin θ, −cos θ), as it carries the ground's.
TEST_F(Landscape2Test, TheRollTurnsTheBushWithTheGround) {
  landscape2_camerapos_x.value = site(true) + 150;
  landscape2_camerapos_z.value = site(false) - 900;
  landscape2_camerapos_y.value = 300;
  landscape2_krzak_y.value = 0;
  auto centre = [](const std::vector<int>& p) {
    double x = 0, y = 0;
    for (int i : p) x += i % 320 + 0.5 - 160, y += i / 320 + 0.5 - 70;
    return std::pair<double, double>{x / (double)p.size(), y / (double)p.size()};
  };
  const std::vector<int> pixels = bushPixels();
  ASSERT_GT(pixels.size(), 100u);
  const auto upright = centre(pixels);
  for (float roll : {30.0f, -50.0f, 180.0f}) {
    landscape2_cameraang_z.value = roll;
    const std::vector<int> turned = bushPixels();
    ASSERT_GT(turned.size(), 50u) << roll;
    const auto got = centre(turned);
    const double a = roll * M_PI / 180;
    EXPECT_NEAR(got.first, upright.first * std::cos(a) - upright.second * std::sin(a), 2.5) << roll;
    EXPECT_NEAR(got.second, upright.first * std::sin(a) + upright.second * std::cos(a), 2.5) << roll;
  }
}

// Row y slides by round(warp · sin 2π(base · y / 140 + t / 2)) pixels and column x by
// round(warp / 2 · sin 2π(base · x / 320 + 0.37 t)) rows, reading the edge where they leave the
// strip.
TEST_F(Landscape2Test, TheWarpSlidesRowsAndColumnsOfTheFinishedPicture) {
  const float t = 1.3f;
  const std::vector<uint8_t> plain = render(t);
  const struct {
    float warp, base;
  } cases[] = {{4, 2}, {12, 0}, {-6, 3.5f}};
  for (const auto& c : cases) {
    landscape2_warp.value = c.warp;
    landscape2_warp_base.value = c.base;
    const std::vector<uint8_t> warped = render(t);
    for (int y = 0; y < 140; y++)
      for (int x = 0; x < 320; x++) {
        const int dx = (int)std::lround(c.warp * std::sin(2 * M_PI * (c.base * y / 140.0 + 0.5 * t)));
        const int dy = (int)std::lround(c.warp / 2 * std::sin(2 * M_PI * (c.base * x / 320.0 + 0.37 * t)));
        const int sx = std::clamp(x + dx, 0, 319), sy = std::clamp(y + dy, 0, 139);
        ASSERT_EQ(warped[(size_t)(y * 320 + x)], plain[(size_t)(sy * 320 + sx)]) << c.warp << " " << x << "," << y;
      }
  }
  landscape2_warp.value = 0;
  EXPECT_EQ(render(t), plain);
}

TEST_F(Landscape2Test, TheCameraBaseRidesTheGround) {
  landscape2_camerapos_x.value = 321;
  landscape2_camerapos_z.value = -777;
  landscape2_camerapos_y.value = 60;
  landscape2_camerapos_base.value = 1;
  const std::vector<uint8_t> riding = render();
  landscape2_camerapos_base.value = 0;
  landscape2_camerapos_y.value = 60 + terrainHeightAt(g_landscape2Full, 321, -777, 1);
  EXPECT_EQ(render(), riding);
}

TEST_F(Landscape2Test, ThePictureIsAFunctionOfTimeAndVariables) {
  landscape2_krzak_y.value = 0;
  landscape2_distort_strength.value = 6, landscape2_distort_frequency.value = 5, landscape2_distort_speed.value = 0.3f;
  landscape2_wave_pos.value = 400, landscape2_wave_width.value = 50, landscape2_warp.value = 3;
  const std::vector<uint8_t> first = render(3.0f);
  EXPECT_EQ(render(3.0f), first);
  landscape2_compressed.value = 1;
  render(9.0f);
  landscape2_compressed.value = 0;
  landscape2_perlinscale.value = 0.3f;  // rebuilt tables
  render(0.5f);
  landscape2_perlinscale.value = 1;
  EXPECT_EQ(render(3.0f), first);
  EXPECT_NE(render(3.5f), first);
}

TEST_F(Landscape2Test, ExtremeValuesDrawNothingOutsideTheStrip) {
  Cvar* vars[kCount];
  for (int i = 0; i < kCount; i++) vars[i] = kDefaults[i].var;
  sweepExtremes(&screen, vars, kCount, [] {
      resetToDefaults(kDefaults, kCount);
      landscape2_camerapos_y.value = 400;
      landscape2_krzak_y.value = 0, landscape2_distort_strength.value = 6, landscape2_distort_frequency.value = 5;
      landscape2_wave_pos.value = 400, landscape2_wave_width.value = 50, landscape2_warp.value = 3;
    }, landscape2_render);
}

#if defined(DEMO_ALLOC_COUNT)
TEST_F(Landscape2Test, TheRenderAllocatesNothing) {
  landscape2_krzak_y.value = 0;
  landscape2_wave_width.value = 50, landscape2_warp.value = 3, landscape2_distort_strength.value = 6;
  render(0.0f);
  allocCountStart();
  for (int k = 0; k < 20; k++) {
    landscape2_camerapos_z.value = -1000.0f + 40.0f * (float)k;
    landscape2_wave_pos.value = 50.0f * (float)k;
    landscape2_compressed.value = (float)(k & 1);
    landscape2_amplitude.value = k == 10 ? 1.5f : 1.0f;  // rebuilding the tables allocates nothing either
    landscape2_render(&screen, (float)k * 0.3f);
  }
  EXPECT_EQ(allocCountStop(), 0);
}
#endif
