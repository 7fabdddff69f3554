// The hair field: its start-up tables against their definitions, set-up, the strand and band
// primitives against hand-worked pixels, what each variable does to the picture,
// determinism, and extreme values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effects/field.h"
#include "engine3d/noise.h"
#include "engine3d_fixtures.h"
#include "foundation/data.h"
#include "runtime/screen.h"
#include "support/effect_checks.h"

using namespace testsupport;

namespace {
Cvar* const kVars[] = {
    &field_camerapos_x,   &field_camerapos_y,     &field_camerapos_z,   &field_camera_zoom,
    &field_amplitude,     &field_cutoff,          &field_depthcue,      &field_flash_brightness,
    &field_flash_index,   &field_flash_spread,    &field_perlin_wave_scale, &field_perlinbase,
    &field_perlinbase2,   &field_noiseoffset,     &hair_thickness,      &hair_length,
    &hair_noise_strength, &hair_curve_strength,   &hair_brightness,     &hair_fill_factor,
    &hair_fill_brightness};
constexpr int kVarCount = 21;
const char* const kDefaults[kVarCount] = {"0", "0", "-1000", "128", "1", "0", "0", "1", "0", "0", "1",
                                          "0", "0", "0",     "1",   "19", "1", "1", "1", "1", "1"};

void tables() {
  endianInit();
  fieldBuildTables();
}
}  // namespace

TEST(FieldTables, ProfileReciprocalsAndMaskByTheirDefinitions) {
  tables();
  // A half circle over 0..255: zero at both ends, full in the middle, symmetric; entry 64 is
  // 255 × sqrt(1 − (127/255)²) = 221.1.
  EXPECT_EQ(fieldProfile(0), 0);
  EXPECT_EQ(fieldProfile(255), 0);
  EXPECT_EQ(fieldProfile(127), 255);
  EXPECT_EQ(fieldProfile(128), 255);
  EXPECT_EQ(fieldProfile(64), 221);
  for (int i = 0; i < 256; i++) EXPECT_EQ(fieldProfile(i), fieldProfile(255 - i)) << i;
  // 0xff0000 / (128·k): 16711680 / 128 = 130560, / 256 = 65280, / 130944 = 127.6.
  EXPECT_EQ(fieldRecip(1), 130560);
  EXPECT_EQ(fieldRecip(2), 65280);
  EXPECT_EQ(fieldRecip(3), 43520);
  EXPECT_EQ(fieldRecip(1023), 127);
  // Stored big-endian: 130560 = 0x0001FE00; 221 in the 65th profile word.
  const uint8_t first[4] = {0x00, 0x01, 0xFE, 0x00};
  EXPECT_EQ(memcmp(g_fieldRecip, first, 4), 0);
  const uint8_t profile64[4] = {0, 0, 0, 221};
  EXPECT_EQ(memcmp(g_fieldProfile + 4 * 64, profile64, 4), 0);

  // The mask: 320 × 240 cells, ten words a row, the top bit the leftmost cell.
  int set = 0;
  for (int r = 0; r < kFieldMaskHeight; r++)
    for (int c = 0; c < kFieldMaskWidth; c++) {
      bool bit = fieldMaskAt(c, r);
      set += bit;
      ASSERT_EQ(bit, ((fieldMaskWord(c / 32, r) << (c % 32)) & 0x80000000u) != 0) << c << "," << r;
      ASSERT_EQ(bit, (g_fieldMask[4 * (r * 10 + c / 32) + (c % 32) / 8] >> (7 - c % 8)) & 1) << c << "," << r;
    }
  // About 215 of 256 cells outside the mown rings grow; the rings take about 9 %.
  EXPECT_GT(set, 76800 * 0.70);
  EXPECT_LT(set, 76800 * 0.84);
  // Inside the disc at (70, 50) of radius 6 and on the ring of radius 20 to 24 round it,
  // nothing grows; coordinates wrap in both directions.
  for (int dx = -5; dx <= 5; dx++) EXPECT_FALSE(fieldMaskAt(70 + dx, 50)) << dx;
  EXPECT_FALSE(fieldMaskAt(70, 50 + 22));
  EXPECT_FALSE(fieldMaskAt(70 + 21, 50));
  for (int c : {-3, 5, 317, 325})
    for (int r : {-7, 11, 233, 247})
      EXPECT_EQ(fieldMaskAt(c, r), fieldMaskAt((c + 320) % 320, (r + 240) % 240)) << c << "," << r;
}

namespace {
struct StrandFixture : ::testing::Test {
  e3d::Frame frame;
  void SetUp() override {
    tables();
    e3d::engineReady();
  }
};
}  // namespace

TEST_F(StrandFixture, AStrandBrightensFromItsRootToItsTip) {
  // Upright, one pixel wide at its root on a pixel boundary: all its light in column 100.
  // Rooted in line 150 and 30 lines tall: lines 150 up to 121. The k-th line from the root
  // (k = 0 .. 29) has the light 128 × (130560 / 30) = 557056 (16.16) times k + 1, and the
  // width 65536 − k × 1456 (tapering by 2/3 of 65536 / 30 per line) by whose share a line
  // thinner than a pixel is dimmed.
  fieldDrawStrand(frame.pixels, {100.0f, 150.5f, 0.0f, 30.0f, 1.0f, 128});
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      int expected = 0;
      if (x == 100 && y <= 150 && y >= 121) {
        int k = 150 - y, light = (557056 * (k + 1)) >> 16, width = 65536 - 1456 * k;
        expected = width >= 65536 ? light : (light * (width >> 8)) >> 8;
      }
      ASSERT_EQ(frame.at(x, y), expected) << x << "," << y;
    }
  EXPECT_EQ(frame.at(100, 121), 90);  // 255 at a width of 91/256
  EXPECT_EQ(frame.at(100, 150), 8);
  // Half way between two columns its light is shared (the blend table's step 8 of 16).
  memset(frame.pixels, 0, 76800);
  fieldDrawStrand(frame.pixels, {100.5f, 150.5f, 0.0f, 30.0f, 1.0f, 128});
  EXPECT_EQ(frame.at(100, 150), 4);  // 8 − (8 × 8 >> 4)
  EXPECT_EQ(frame.at(101, 150), 4);
  EXPECT_EQ(frame.at(100, 122), 46);  // 246 at a width of 96/256 is 92, shared 46 : 46
  EXPECT_EQ(frame.at(101, 122), 46);
  // Half the brightness, half the light; light adds up and saturates.
  memset(frame.pixels, 0, 76800);
  fieldDrawStrand(frame.pixels, {100.0f, 150.5f, 0.0f, 30.0f, 1.0f, 64});
  EXPECT_EQ(frame.at(100, 150), (64 * 4352) >> 16);
  EXPECT_EQ(frame.at(100, 136), (((64 * 4352 * 15) >> 16) * 176) >> 8);  // width 45152
  for (int i = 0; i < 3; i++) fieldDrawStrand(frame.pixels, {100.0f, 150.5f, 0.0f, 30.0f, 1.0f, 128});
  EXPECT_EQ(frame.at(100, 150), 4 + 3 * 8);
  EXPECT_EQ(frame.at(100, 136), 255);  // 43 + 3 × 87 saturates
}

TEST_F(StrandFixture, BendWidthAndWhatDrawsNothing) {
  // The tip leans by the bend along a parabola: x = root + bend × t².
  fieldDrawStrand(frame.pixels, {100.0f, 150.5f, 12.0f, 30.0f, 1.0f, 128});
  auto column = [&](int y) { return frame.rowSpan(y).first; };
  EXPECT_EQ(column(150), 100);
  EXPECT_EQ(column(136), 102);  // t = 14/30 at the line's centre: 100 + 12 × 0.218
  EXPECT_EQ(column(121), 111);                            // t = 29.5/30 → 11.6
  // Wider than a pixel, the half-circle profile across: brightest at the centre, symmetric.
  memset(frame.pixels, 0, 76800);
  fieldDrawStrand(frame.pixels, {160.0f, 150.5f, 0.0f, 30.0f, 9.0f, 128});
  auto [first, last] = frame.rowSpan(140);
  EXPECT_GE(last - first, 5);
  for (int x = first; x < 160; x++) EXPECT_LE(frame.at(x, 140), frame.at(x + 1, 140)) << x;
  for (int d = 0; d <= 2; d++) EXPECT_NEAR(frame.at(160 - 1 - d, 140), frame.at(160 + d, 140), 12) << d;
  // A strand flatter than a line per pixel is drawn as a run, without gaps.
  memset(frame.pixels, 0, 76800);
  fieldDrawStrand(frame.pixels, {100.0f, 150.5f, 60.0f, 10.0f, 1.0f, 128});
  for (int x = 104; x <= 150; x++) {
    bool lit = false;
    for (int y = 140; y <= 150; y++) lit |= frame.at(x, y) != 0;
    EXPECT_TRUE(lit) << x;
  }
  // No height, no light or no width: nothing.
  memset(frame.pixels, 0, 76800);
  fieldDrawStrand(frame.pixels, {100.0f, 150.5f, 0.0f, 0.5f, 1.0f, 128});
  fieldDrawStrand(frame.pixels, {100.0f, 150.5f, 0.0f, 30.0f, 1.0f, 0});
  fieldDrawStrand(frame.pixels, {100.0f, 150.5f, 0.0f, 30.0f, 0.0f, 128});
  EXPECT_TRUE(frame.rowsDrawn().empty());
}

TEST_F(StrandFixture, NothingIsDrawnOutsideTheStrip) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Rooted below the strip and reaching above it, at the side edges, and absurd.
  const FieldStrand strands[] = {
      {150.0f, 230.0f, 20.0f, 220.0f, 3.0f, 128}, {-0.5f, 120.0f, -30.0f, 40.0f, 12.0f, 128},
      {319.7f, 120.0f, 40.0f, 40.0f, 12.0f, 128}, {nan, 100, 0, 10, 1, 100},
      {100, inf, 0, 10, 1, 100},                   {100, 100, nan, 10, 1, 100},
      {100, 100, 1e30f, 10, 1, 100},               {100, 100, 0, 1e30f, 1, 100},
      {100, 100, 0, 10, inf, 100},                 {100, 100, 0, 10, 1e30f, 100},
      {100, 100, 0, 10, 1, 1 << 30},
  };
  for (const FieldStrand& s : strands) fieldDrawStrand(frame.pixels, s);
  std::vector<int> rows = frame.rowsDrawn();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 50);
  EXPECT_EQ(rows.back(), 189);
  EXPECT_TRUE(frame.guardsIntact());
}

TEST_F(StrandFixture, ABandFillsTheLinesBetweenItsEdges) {
  // 16.16 lines. A line is filled when its top edge lies in [from, bottom).
  int32_t top[320], bottom[320];
  uint8_t shade[320];
  for (int c = 0; c < 320; c++) {
    top[c] = (int32_t)(100.5 * 65536);
    bottom[c] = 103 << 16;
    shade[c] = (uint8_t)(c % 200 + 1);
  }
  top[7] = 120 << 16;              // upside down: nothing
  bottom[8] = (int32_t)(40.25 * 65536);  // above the strip: nothing
  top[9] = 30 << 16, bottom[9] = 52 << 16;     // cut at the top: lines 50, 51
  top[10] = 185 << 16, bottom[10] = 240 << 16; // cut at the bottom: 185-189
  struct Case {
    int32_t fill;
    int from;  // first line filled in an ordinary column
  } cases[] = {{65536, 101}, {32768, 102}, {0, 103}};
  for (const Case& k : cases) {
    memset(frame.pixels, 0, 76800);
    fieldFillBand(frame.pixels, top, bottom, shade, k.fill);
    for (int y = 0; y < 240; y++)
      for (int c = 0; c < 320; c++) {
        bool in = false;
        if (c == 9) in = k.fill == 65536 ? y >= 50 && y < 52 : k.fill == 32768 ? y >= 50 && y < 52 : false;
        else if (c == 10) in = y >= (k.fill == 65536 ? 185 : k.fill == 32768 ? 213 : 240) && y < 190;
        else if (c != 7 && c != 8) in = y >= k.from && y < 103;
        ASSERT_EQ(frame.at(c, y), in ? shade[c] : 0) << "fill " << k.fill << " at " << c << "," << y;
      }
  }
  EXPECT_TRUE(frame.guardsIntact());
}

namespace {
struct FieldFixture : ::testing::Test {
  TempDir dir;
  Screen screen{};
  void SetUp() override {
    useAssetTree(dir.path);
    CvarResetRegistry();
    tables();
    e3d::engineReady();
    captureOutput([] { noiseInit(); });
    ASSERT_TRUE(screenCreate(&screen));
    captureOutput([] { field_setup(); });
    baseline();
  }
  void TearDown() override { CvarResetRegistry(); }
  // The defaults, with a camera 60 above the ground and the depth cue on.
  static void baseline() {
    for (int i = 0; i < kVarCount; i++) kVars[i]->value = CvarParseNumber(kDefaults[i]);
    field_camerapos_y.value = -40;
    field_camerapos_z.value = 300;
    field_depthcue.value = 0.8f;
  }
  const uint8_t* render(float t = 2.0f) { return renderFromBlack(&screen, field_render, t); }
  std::vector<uint8_t> frame(float t = 2.0f) { return frameFromBlack(&screen, field_render, t); }
  // The first line that is not black in column c, 240 when none.
  int topLine(int c) const {
    for (int y = 0; y < 240; y++)
      if (screen.pixels[y * 320 + c]) return y;
    return 240;
  }
  long light(int fromLine, int toLine) const {
    long sum = 0;
    for (int i = fromLine * 320; i < toLine * 320; i++) sum += screen.pixels[i];
    return sum;
  }
};
}  // namespace

TEST_F(FieldFixture, SetUpRegistersItsVariablesAndReadsItsFile) {
  CvarResetRegistry();
  for (int i = 0; i < kVarCount; i++) EXPECT_STREQ(kVars[i]->text, kDefaults[i]) << kVars[i]->name;
  writeFile(dir.file("test_field.vars"), "hair_length 23\nfield_flash_spread 4.5\n");
  captureOutput([] { field_setup(); });
  Cvar* v = CvarFirst();
  for (int i = kVarCount - 1; i >= 0; i--, v = v->next) {
    ASSERT_EQ(v, kVars[i]) << i;
    EXPECT_EQ(v->kind, kCvarScalar);
  }
  EXPECT_FLOAT_EQ(hair_length.value, 23.0f);
  EXPECT_FLOAT_EQ(field_flash_spread.value, 4.5f);
  EXPECT_FLOAT_EQ(field_camera_zoom.value, 128.0f);
  EXPECT_FLOAT_EQ(hair_fill_brightness.value, 1.0f);
  ASSERT_EQ(CvarFileCount(), 1);
  EXPECT_STREQ(CvarFileName(0), "test_field.vars");
  // Start-up binds every field variable but field_perlinbase, in registration order.
  ASSERT_EQ(kFieldBindCount, 20);
  for (int i = 0, k = 0; i < kVarCount; i++) {
    if (kVars[i] == &field_perlinbase) continue;
    EXPECT_STREQ(kFieldBindNames[k++], kVars[i]->name);
  }
}

// What the variables do to the picture. With the camera looking along +z the ground runs
// from the bottom of the strip up to the far end, above which the sky stays black.
TEST_F(FieldFixture, ZeroLengthBrightnessOrThicknessDrawsNoStrands) {
  const std::vector<uint8_t> full = frame();
  // No strands: only the ground, which is one shade per column of a band; without it either
  // the strip stays black.
  for (auto set : std::vector<std::function<void()>>{[] { hair_length.value = 0; },
                                                     [] { hair_brightness.value = 0; },
                                                     [] { hair_thickness.value = 0; }}) {
    baseline();
    set();
    hair_fill_brightness.value = 0;
    const uint8_t* p = render();
    for (int i = 0; i < 76800; i++) ASSERT_EQ(p[i], 0) << i;
    hair_fill_brightness.value = 1;
    EXPECT_NE(frame(), full);
  }
  // With strands and no ground, the strands alone.
  baseline();
  hair_fill_factor.value = 0;
  render();
  EXPECT_GT(light(50, 190), 0);
}

TEST_F(FieldFixture, TheGroundFillsBelowTheFarEnd) {
  hair_length.value = 0;
  render();
  // The ground reaches every column's bottom line; the sky above the far end is black.
  for (int c = 0; c < 320; c++) {
    EXPECT_NE(screen.pixels[189 * 320 + c], 0) << c;
    EXPECT_EQ(screen.pixels[50 * 320 + c], 0) << c;
  }
  const int shade = screen.pixels[189 * 320 + 160];
  // Twice the fill brightness, twice the shade (to the rounding of the 8.8 steps).
  hair_fill_brightness.value = 2;
  render();
  EXPECT_NEAR(screen.pixels[189 * 320 + 160], 2 * shade, 2);
  // Half a fill: furrows where the far half of every band stays black.
  hair_fill_brightness.value = 1;
  hair_fill_factor.value = 0.5f;
  render();
  int black = 0;
  for (int y = 100; y < 190; y++) black += screen.pixels[y * 320 + 160] == 0;
  EXPECT_GT(black, 10);
}

TEST_F(FieldFixture, FlatGroundWithoutAmplitudeOrWaveScale) {
  hair_length.value = 0;
  auto farEndIsStraight = [&] {
    render();
    int line = topLine(0);
    for (int c = 1; c < 320; c++)
      if (topLine(c) != line) return false;
    return line < 190;
  };
  EXPECT_FALSE(farEndIsStraight());  // waves: the far end is a ridge line
  field_amplitude.value = 0;
  EXPECT_TRUE(farEndIsStraight());
  // Flat ground does not move with the noise's origins.
  const std::vector<uint8_t> flat = frame();
  field_perlinbase.value = 7.3f;
  field_perlinbase2.value = 2.1f;
  EXPECT_EQ(frame(), flat);
  field_amplitude.value = 1;
  field_perlin_wave_scale.value = 0;  // one noise value for the whole ground
  EXPECT_TRUE(farEndIsStraight());
  // With waves the two origins each change the ground.
  field_perlin_wave_scale.value = 1;
  const std::vector<uint8_t> waves = frame();
  field_perlinbase.value = 0;
  EXPECT_NE(frame(), waves);
  field_perlinbase2.value = 0;
  field_perlinbase.value = 7.3f;
  EXPECT_NE(frame(), waves);
}

TEST_F(FieldFixture, CutOffAndCameraHeightMoveTheFarEnd) {
  hair_length.value = 0;
  field_amplitude.value = 0;
  render();
  const int full = topLine(160);
  field_cutoff.value = 1000;
  render();
  EXPECT_GT(topLine(160), full + 3);
  // The whole depth cut away: nothing at all.
  field_cutoff.value = 1e6f;
  render();
  EXPECT_EQ(light(0, 240), 0);
  // Flat ground 100 below the camera, the farthest row at z = 6 × floor((300 + 1600) / 6),
  // 1596 ahead: its ground line at 62 + 100 × 128 / 1596 = 70.02, so line 71 is the first
  // whose top edge lies below it.
  field_cutoff.value = 0;
  field_camerapos_y.value = 0;
  render();
  EXPECT_EQ(topLine(160), 71);
}

TEST_F(FieldFixture, DepthCueDarkensTheFarField) {
  field_depthcue.value = 0;
  render();
  const long farPlain = light(50, 90);
  field_depthcue.value = 1;
  render();
  const long farCued = light(50, 90);
  EXPECT_LT(farCued * 10, farPlain * 8);
  // Strong enough to end a flat field 200 ahead: the highest tip still lit, 23.75 (19 × 1.25)
  // above ground 60 below the camera, lies at 62 + 36.25 × 128 / 200 = 85.2.
  field_depthcue.value = 8;
  field_amplitude.value = 0;
  render();
  EXPECT_EQ(light(50, 85), 0);
  EXPECT_GT(light(85, 100), 0);
  EXPECT_GT(light(100, 190), 0);
}

TEST_F(FieldFixture, AFlashLightsTheRowsAtItsIndex) {
  field_flash_brightness.value = 2;
  field_flash_index.value = 20;
  field_flash_spread.value = 0;  // no width: no flash
  const std::vector<uint8_t> plain = frame();
  field_flash_brightness.value = 0;
  EXPECT_EQ(frame(), plain);
  // 20 rows (120 units) ahead of a camera 60 above the ground: about 62 + 60 × 128 / 120 =
  // 126 on the screen, where the light grows; far from it nothing changes.
  field_flash_brightness.value = 2;
  field_flash_spread.value = 5;
  const std::vector<uint8_t> flashed = frame();
  long before = 0, after = 0, farBefore = 0, farAfter = 0;
  for (int i = 110 * 320; i < 150 * 320; i++) before += plain[(size_t)i], after += flashed[(size_t)i];
  for (int i = 50 * 320; i < 75 * 320; i++) farBefore += plain[(size_t)i], farAfter += flashed[(size_t)i];
  EXPECT_GT(after, before + before / 5);
  EXPECT_EQ(farAfter, farBefore);
}

TEST_F(FieldFixture, WindBendsWithTimeOnlyWhenItBlows) {
  const std::vector<uint8_t> a = frame(1.0f);
  EXPECT_EQ(frame(1.0f), a);
  EXPECT_NE(frame(4.0f), a);
  field_noiseoffset.value = 3;
  EXPECT_NE(frame(1.0f), a);
  // No wind: the time and the wind's offset change nothing.
  hair_noise_strength.value = 0;
  const std::vector<uint8_t> still = frame(1.0f);
  EXPECT_EQ(frame(4.0f), still);
  field_noiseoffset.value = 0;
  EXPECT_EQ(frame(1.0f), still);
  // The curve strength leans the strands: another picture, and 0 stands them upright.
  hair_curve_strength.value = 0;
  EXPECT_NE(frame(1.0f), still);
}

TEST_F(FieldFixture, APictureDependsOnTheTimeAndTheVariablesAlone) {
  field_flash_spread.value = 6;
  field_flash_index.value = 30;
  const std::vector<uint8_t> a = frame(3.0f);
  frame(9.5f);
  EXPECT_EQ(frame(3.0f), a);
  // A camera moved along the field sees other cells; the zoom changes the view.
  field_camerapos_z.value = 700;
  EXPECT_NE(frame(3.0f), a);
  field_camerapos_z.value = 300;
  field_camera_zoom.value = 200;
  EXPECT_NE(frame(3.0f), a);
}

TEST_F(FieldFixture, ExtremeValuesNeitherFaultNorDrawOutsideTheStrip) {
  sweepExtremes(&screen, kVars, kVarCount, [] {
    baseline();
    field_flash_spread.value = 5;
  }, field_render);
}

namespace {
// Whole frames through `demotool render`: segment 7 is a Clear and the Effect layer, the
// variables pinned to two moments like the sample's. Each frame is pinned by its hash, once
// looked at as a picture, beside what can be said of it without the hash.
struct FieldFrames : ::testing::Test {
  static TempDir* dir;
  static void SetUpTestSuite() {
    dir = new TempDir;
    writeEffectOnlyTree(dir->path, 7);
    writeFile(dir->file("test_field.vars"), "field_perlinbase 3.3\nfield_depthcue 0.9\n");
  }
  static void TearDownTestSuite() { delete dir; }
  static std::string render(float t, const std::string& pins) {
    char time[64];
    snprintf(time, sizeof time, "--set fx_idx=7.5 --set fx_time=%g ", t);
    return renderFrame(dir->path, time + pins);
  }
};
TempDir* FieldFrames::dir = nullptr;
}  // namespace

TEST_F(FieldFrames, GoldenFrames) {
  if (!fileExists(demotoolPath())) GTEST_SKIP() << "demotool is not built";
  struct Golden {
    const char* name;
    float t;
    const char* pins;
    uint64_t hash;
  } frames[] = {
      {"a low flight with a flash", 3,
       "--set field_camerapos_y=-48 --set field_camerapos_z=270 --set field_flash_index=60 "
       "--set field_flash_spread=12 --set field_flash_brightness=1.6 --set hair_noise_strength=1.3 "
       "--set field_perlinbase2=0.6 --set field_noiseoffset=0.9",
       0x794d3f13ad575eb6ull},
      {"higher, over the mown rings", 10,
       "--set field_camerapos_x=140 --set field_camerapos_y=25 --set field_camerapos_z=2750 "
       "--set field_camera_zoom=112 --set field_amplitude=1.4 --set field_perlin_wave_scale=1.3 "
       "--set hair_length=25 --set hair_noise_strength=1.6 --set field_perlinbase2=2 "
       "--set field_noiseoffset=3",
       0xf4e40ee26ce041bfull},
      {"the bare ground", 3, "--set hair_length=0 --set field_camerapos_y=-48 --set field_camerapos_z=270",
       0x7dc51e1d8e5f76f8ull},
  };
  for (const Golden& g : frames) {
    std::string frame = render(g.t, g.pins);
    ASSERT_EQ(frame.size(), 76800u) << g.name;
    EXPECT_EQ(fnv1a(frame), g.hash) << g.name << std::hex << ": 0x" << fnv1a(frame);
    const uint8_t* p = (const uint8_t*)frame.data();
    for (int i = 0; i < 52 * 320; i++) ASSERT_EQ(p[i], 0) << g.name << " " << i;
    for (int i = 188 * 320; i < 76800; i++) ASSERT_EQ(p[i], 0) << g.name << " " << i;
    // The sky above the far end is black; the ground reaches the bottom of the picture.
    for (int i = 52 * 320; i < 58 * 320; i++) ASSERT_EQ(p[i], 0) << g.name << " " << i;
    int lit = 0;
    for (int x = 0; x < 320; x++) lit += p[187 * 320 + x] != 0;
    EXPECT_EQ(lit, 320) << g.name;
  }
}
