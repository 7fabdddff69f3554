#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "effects/tunnel.h"
#include "foundation/data.h"
#include "foundation/memory.h"
#include "runtime/screen.h"
#include "support/support.h"

using namespace testsupport;

namespace {
using Bytes = std::vector<uint8_t>;


Cvar* const kVars[] = {&simpletunnel_texture_idx, &simpletunnel_angle,       &simpletunnel_shift,
                       &simpletunnel_split_period, &simpletunnel_perspective, &simpletunnel_colorshift};

struct TunnelFixture : ::testing::Test {
  TempDir dir;
  Screen screen{};
  uint8_t* strip = nullptr;
  void SetUp() override {
    endianInit();
    dataCloseAll();
    setArgs({});
    CvarResetRegistry();
    captureOutput([&] {
      dataSetBasePath(dir.path.c_str());
      tunnel_setup();
    });
    ASSERT_TRUE(screenCreate(&screen));
    strip = screen.pixels + kStripOffset;
    for (Cvar* v : kVars) v->value = 0;
  }
  void TearDown() override { CvarResetRegistry(); }
  void render() { tunnelRender(screen.pixels); }
  int angleByte(int r, int c) const { return g_tunnelCoords[r * 320 + c] >> 8; }
};
}  // namespace

TEST_F(TunnelFixture, SetupRegistersInOrderAndReadsItsFile) {
  CvarResetRegistry();
  writeFile(dir.file("simpletunnel.vars"), "simpletunnel_angle 12.5\nsimpletunnel_colorshift 2\n");
  captureOutput([] { tunnel_setup(); });
  // The registry walks the newest first.
  Cvar* v = CvarFirst();
  for (int i = 5; i >= 0; i--, v = v->next) {
    ASSERT_EQ(v, kVars[i]) << i;
  }
  EXPECT_FLOAT_EQ(simpletunnel_angle.value, 12.5f);
  EXPECT_FLOAT_EQ(simpletunnel_colorshift.value, 2.0f);
  EXPECT_EQ(CvarFileCount(), 1);
  EXPECT_STREQ(CvarFileName(0), "simpletunnel.vars");
}

TEST_F(TunnelFixture, CoordinateTableHoldsDepthAndAngleBytes) {
  // Checked by hand: (70, 161) is one pixel right of the centre, so d = 1 and the depth byte
  // is 3000 & 255 = 184; atan2(1, 0) / 2pi + pi = 3.3916, times 256 = 868, low byte 100.
  // (0, 0): d = sqrt(30500) = 174.64, depth 17; atan2(-160, -70) gives angle byte 211.
  struct Case {
    int r, c;
    int depth, angle;
  } cases[] = {{70, 160, 0, 36}, {70, 161, 184, 100}, {0, 0, 17, 211}, {139, 319, 17, 83}};
  for (const Case& c : cases) {
    EXPECT_EQ(g_tunnelCoords[c.r * 320 + c.c] & 255, c.depth) << c.r << "," << c.c;
    EXPECT_EQ(g_tunnelCoords[c.r * 320 + c.c] >> 8, c.angle) << c.r << "," << c.c;
  }
}

TEST_F(TunnelFixture, AllZeroVariablesShowEightDarkAndEightBrightSpokes) {
  render();
  for (int i = 0; i < 44800; i++)
    ASSERT_EQ(strip[i], (g_tunnelCoords[i] >> 8) & 16 ? 255 : 0) << i;
  // Around a circle the picture changes 16 times.
  int changes = 0;
  uint8_t last = 0;
  for (int k = 0; k <= 720; k++) {
    double a = k * M_PI / 360.0;
    int r = 70 + (int)lround(60 * sin(a)), c = 160 + (int)lround(60 * cos(a));
    uint8_t p = strip[r * 320 + c];
    if (k > 0 && p != last) changes++;
    last = p;
  }
  EXPECT_EQ(changes, 16);
}

TEST_F(TunnelFixture, TheCentreHasDepthZero) {
  // Texture 1 lights a texel only with bit 6 of the depth column set: the centre reads
  // column 0 until the shift moves it to 64. The angle offset 16 sets bit 4 of row 36.
  simpletunnel_texture_idx.value = 1;
  simpletunnel_angle.value = 16;
  render();
  EXPECT_EQ(strip[70 * 320 + 160], 0);
  simpletunnel_shift.value = 64;
  render();
  EXPECT_EQ(strip[70 * 320 + 160], 255);
}

TEST_F(TunnelFixture, ColourShiftDarkensEveryTexel) {
  struct Case {
    float shift;
    std::set<int> values;
  } cases[] = {{0, {0, 255}}, {3, {0, 31}}, {3.9f, {0, 31}}, {8, {0}}, {33, {0, 127}}, {40, {0}}};
  for (const Case& c : cases) {
    simpletunnel_colorshift.value = c.shift;
    render();
    std::set<int> seen(strip, strip + 44800);
    EXPECT_EQ(seen, c.values) << c.shift;
  }
}

TEST_F(TunnelFixture, SplitRingsAlternateTheAngleOffset) {
  struct Case {
    float period, angle;
    int depth, expected;
  } cases[] = {
      {2, 10, 0, 245},    // q = 0: even, the 255 - angle branch
      {2, 10, 1, 245},    // 256 / 2 = 128: even
      {2, 10, 5, 10},     // 51.2 / 2 = 25.6: odd
      {2, 10, 3, 245},    // 85.33 / 2 = 42.67: even
      {3.5f, 40, 9, 215}, // 28.44 / 3.5 = 8.13
      {3.5f, 40, 8, 40},  // 32 / 3.5 = 9.14
      {0, 10, 0, 10},     {-1, 10, 7, 10},
      {2, 300, 5, 44},    // low byte of 300
      {2, 300, 0, 211},   // 255 - 300 = -45: low byte 211
  };
  for (const Case& c : cases) {
    simpletunnel_split_period.value = c.period;
    simpletunnel_angle.value = c.angle;
    uint8_t off[256];
    tunnelBuildOffsets(off);
    EXPECT_EQ(off[c.depth], c.expected) << c.period << " " << c.angle << " " << c.depth;
  }
}

TEST_F(TunnelFixture, TextureChoiceIsTheFlooredIndexModuloTwo) {
  simpletunnel_texture_idx.value = 1;
  render();
  const Bytes one(strip, strip + 44800);
  simpletunnel_texture_idx.value = 0;
  render();
  const Bytes zero(strip, strip + 44800);
  ASSERT_NE(one, zero);
  struct Case {
    float idx;
    bool one;
  } cases[] = {{2, false}, {3, true}, {1.5f, true}, {2.3f, false}, {-1, true}, {-2, false},
               {-0.5f, true}, {-3, true}, {NAN, false}, {1e30f, false}};
  for (const Case& c : cases) {
    simpletunnel_texture_idx.value = c.idx;
    render();
    EXPECT_EQ(Bytes(strip, strip + 44800), c.one ? one : zero) << c.idx;
  }
}

TEST_F(TunnelFixture, RenderCoversTheStripOnlyAndResetsPerspective) {
  uint8_t* base = screen.pixels - kScreenGuard;
  memset(base, 0xEE, kScreenAlloc);
  simpletunnel_perspective.value = 0.25f;
  simpletunnel_colorshift.value = 8;  // every strip pixel becomes 0
  render();
  EXPECT_EQ(simpletunnel_perspective.value, 1.0f);
  for (int i = 0; i < kScreenAlloc; i++) {
    int s = i - kScreenGuard - kStripOffset;
    ASSERT_EQ(base[i], s >= 0 && s < 44800 ? 0 : 0xEE) << s;
  }
}

// Hashes from an independent reference of the format's rules (written in Python from the
// float and double steps above); the spot pixels were checked against it by hand.
TEST_F(TunnelFixture, PicturesMatchTheReference) {
  struct Case {
    float idx, angle, shift, period, colorshift;
    uint64_t hash;
    int r, c, pixel;
  } cases[] = {{0, 0, 0, 0, 0, 0x9e150af42145351cull, 139, 319, 255},
               {1, 37.6f, 200.9f, 3.5f, 1, 0x9c51c83f2fdb664bull, 100, 10, 127},
               {-1, 250, 17, 0.7f, 3, 0x73fb42648808e54dull, 60, 150, 31}};
  for (const Case& c : cases) {
    simpletunnel_texture_idx.value = c.idx;
    simpletunnel_angle.value = c.angle;
    simpletunnel_shift.value = c.shift;
    simpletunnel_split_period.value = c.period;
    simpletunnel_colorshift.value = c.colorshift;
    render();
    EXPECT_EQ(fnv1a(strip, 44800), c.hash) << c.idx;
    EXPECT_EQ(strip[c.r * 320 + c.c], c.pixel) << c.idx;
  }
}

// The whole frame through demotool render: Background layer in tunnel mode, no effect
// (fx_idx 8), an empty image list; the letterbox clears strip lines 50, 51, 188 and 189.
TEST(TunnelRender, AFrameThroughTheRenderCommandMatchesTheReference) {
  std::string tool = std::string(DEMO_BINARY_DIR) + "/demotool";
  if (!fileExists(tool)) GTEST_SKIP() << "demotool is not built";
  TempDir dir;
  writeFile(dir.file("res/backgrounds/qmr/list.txt"), "");
  writeFile(dir.file("res/simpletunnel.vars"),
            "simpletunnel_texture_idx 1\nsimpletunnel_angle 37.6\nsimpletunnel_shift 200.9\n"
            "simpletunnel_split_period 3.5\nsimpletunnel_colorshift 1\n");
  std::string out;
  int rc = runCommand("cd " + dir.path + " && " + tool +
                          " render --resource res --set background_mode=2 --set fx_idx=8"
                          " --time 1.5 --raw frame.raw",
                      &out);
  ASSERT_EQ(rc, 0) << out;
  std::string raw = readFile(dir.file("frame.raw"));
  ASSERT_EQ(raw.size(), 77568u);
  const uint8_t* p = (const uint8_t*)raw.data();
  EXPECT_EQ(fnv1a(p, raw.size()), 0xd92584506e33c91eull);
  EXPECT_EQ(p[(50 + 100) * 320 + 10], 127);
  EXPECT_EQ(p[(50 + 70) * 320 + 160], 127);
}
