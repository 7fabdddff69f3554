#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "runtime/demo.h"
#include "runtime/glitch.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "support/support.h"

using namespace testsupport;

namespace {
using Bytes = std::vector<uint8_t>;

ChunkyImage* plane(uint8_t value, int width = 160, int height = 90) {
  ChunkyImage* image = chkCreate(width, height);
  memset(image->bitmap->pixels, value, (size_t)width * (size_t)height);
  return image;
}

struct GlitchFixture : ::testing::Test {
  Screen screen{};
  uint8_t* strip = nullptr;
  Bytes before;  // the whole allocation before the pass
  void SetUp() override {
    endianInit();
    setArgs({});
    ASSERT_TRUE(screenCreate(&screen));
    strip = screen.pixels + kStripOffset;
    reset();
  }
  // A fresh pattern over the whole allocation, default variables, no images.
  void reset() {
    clearImages();
    uint8_t* base = screen.pixels - kScreenGuard;
    for (int i = 0; i < kScreenAlloc; i++) base[i] = (uint8_t)((i * 7) ^ (i >> 9));
    before.assign(base, base + kScreenAlloc);
    for (Cvar* v : {&post_glitch_xstrength, &post_glitch_ystrength, &post_glitch_brightness,
                    &post_glitch_speed, &post_glitch_tinted})
      v->value = 0;
    post_glitch_brightness.value = 256;
  }
  void TearDown() override { clearImages(); }
  static void clearImages() {
    for (ChunkyImage*& image : g_glitchImages) {
      chkDestroy(image);
      image = nullptr;
    }
  }
  // The pixel that was at strip row r, column x before the pass (r may leave the strip).
  uint8_t orig(int r, int x) const {
    return before[(size_t)(kScreenGuard + kStripOffset + r * 320 + x)];
  }
  void expectOutsideUntouched() {
    const uint8_t* base = screen.pixels - kScreenGuard;
    for (int i = 0; i < kScreenAlloc; i++) {
      int s = i - kScreenGuard - kStripOffset;
      if (s >= 0 && s < 44800) continue;
      ASSERT_EQ(base[i], before[(size_t)i]) << "offset " << s;
    }
  }
};
}  // namespace

TEST_F(GlitchFixture, NoStrengthLeavesTheStripWhateverTheBrightness) {
  g_glitchImages[0] = plane(200);
  g_glitchImages[1] = plane(200);
  for (float brightness : {0.0f, 256.0f, 512.0f}) {
    for (float xs : {0.0f, -4.0f}) {
      post_glitch_brightness.value = brightness;
      post_glitch_xstrength.value = xs;
      glitchApply(strip, 0);
      ASSERT_EQ(Bytes(strip, strip + 44800), Bytes(before.begin() + kScreenGuard + kStripOffset,
                                                    before.begin() + kScreenGuard + kStripOffset + 44800))
          << brightness << " " << xs;
    }
  }
}

TEST_F(GlitchFixture, ZeroImagesMoveTheStripUpOneRowAndLeft) {
  struct Case {
    const char* what;
    uint8_t a;     // displacement image A value (B is zero)
    float xs;
    int shift;     // column offset dx - xs / 2
  } cases[] = {{"no images", 0, 8, -4}, {"A = 64", 64, 8, 2 - 4}, {"A = 255, xs 7", 255, 7, 6 - 3},
               {"small images read as zero", 0, 16, -8}};
  for (const Case& c : cases) {
    reset();
    if (c.a) {
      g_glitchImages[0] = plane(c.a);
      g_glitchImages[1] = plane(0);
    } else if (c.xs == 16) {
      g_glitchImages[0] = plane(200, 128, 128);  // narrower than 160: no displacement
      g_glitchImages[1] = plane(200, 32, 32);
    }
    post_glitch_xstrength.value = c.xs;
    glitchApply(strip, 0);
    // In memory order: the byte 320 + shift further on, read before it is overwritten.
    for (int r = 0; r < 140; r++)
      for (int x = 0; x < 320; x++)
        ASSERT_EQ(strip[r * 320 + x], orig(r + 1, x + c.shift)) << c.what << " at " << r << "," << x;
    expectOutsideUntouched();
  }
}

TEST(Glitch, BrightnessOffsetsTakeTheLowByteOfTheShiftedProduct) {
  struct Case {
    int32_t bs;
    bool tinted;
    int index;
    int expected;
  } cases[] = {{0, false, 255, 0},     {0, true, 200, 0},      {-256, false, 255, -128},
               {-256, false, 1, -1},   {-256, true, 255, -32}, {256, false, 255, 127},
               {256, false, 2, 1},     {256, true, 255, 31},   {1000, false, 255, -14},
               {-2147483647 - 1, false, 255, 0}};
  for (const Case& c : cases) {
    int8_t off[256];
    glitchBuildOffsets(c.bs, c.tinted, off);
    EXPECT_EQ(off[c.index], c.expected) << c.bs << " " << c.tinted << " " << c.index;
    if (c.bs == 0) {
      for (int i = 0; i < 256; i++) ASSERT_EQ(off[i], 0);
    }
  }
}

TEST_F(GlitchFixture, TheImagePairFollowsSpeedTimesTime) {
  struct Case {
    float speed, time;
    int a, b;  // entries used
  } cases[] = {{5, 0, 0, 1}, {5, 1.5f, 7, 8}, {2.9f, 49, 98, 0}, {1, 100, 1, 2},
               {1, -1, 98, 0}, {-3, 33, 0, 1}, {1, -100, 98, 0}};
  for (const Case& c : cases) {
    reset();
    // Entry k: A reads as k + 1 (a column offset), B as nothing but the marker of entry k.
    for (int k = 0; k < kGlitchImages; k++) g_glitchImages[k] = plane((uint8_t)(k + 1));
    post_glitch_xstrength.value = 256;  // dx = a
    post_glitch_speed.value = c.speed;
    glitchApply(strip, c.time);
    // dy = 0 (ys = 0); brightness 256: o = 0. Column offset a - 128.
    int shift = (c.a + 1) - 128;
    EXPECT_EQ(strip[5 * 320 + 200], orig(6, 200 + shift)) << c.speed << " " << c.time;
    EXPECT_EQ(strip[77 * 320 + 3], orig(78, 3 + shift)) << c.speed << " " << c.time;
  }
  // B selects the vertical displacement: entry 1 at time 0.
  reset();
  g_glitchImages[0] = plane(0);
  g_glitchImages[1] = plane(128);
  post_glitch_ystrength.value = 10;  // dy = 5
  glitchApply(strip, 0);
  EXPECT_EQ(strip[0 * 320 + 100], orig(6, 100));
  EXPECT_EQ(strip[60 * 320 + 7], orig(66, 7));
}

// Displacement images that vary along both axes, checked pixel by pixel against the rules
// applied to a copy of the screen taken before the pass: an image pixel (r / 2, c) drives
// the strip pixels (r, 2c) and (r, 2c + 1), A the columns and B the rows and the brightness.
TEST_F(GlitchFixture, EveryPixelFollowsItsOwnImageSamples) {
  struct Case {
    float xs, ys, brightness, tinted;
  } cases[] = {{8, 0, 256, 0}, {7, 5, 300, 0}, {32, 32, 100, 0}, {15, 9, 400, 1}, {3, 20, 0, 1}};
  for (const Case& c : cases) {
    reset();
    g_glitchImages[0] = plane(0);
    g_glitchImages[1] = plane(0);
    uint8_t* A = g_glitchImages[0]->bitmap->pixels;
    uint8_t* B = g_glitchImages[1]->bitmap->pixels;
    for (int y = 0; y < 90; y++)
      for (int x = 0; x < 160; x++) {
        A[y * 160 + x] = (uint8_t)(x * 13 + y * 29);
        B[y * 160 + x] = (uint8_t)(x * 7 + y * 3 + 5);
      }
    post_glitch_xstrength.value = c.xs;
    post_glitch_ystrength.value = c.ys;
    post_glitch_brightness.value = c.brightness;
    post_glitch_tinted.value = c.tinted;
    glitchApply(strip, 0);
    const int xs = (int)c.xs, ys = (int)c.ys, bs = (int)c.brightness - 256;
    const bool tinted = c.tinted > 0.5f;
    for (int r = 0; r < 140; r++)
      for (int x = 0; x < 320; x++) {
        const int a = A[(r / 2) * 160 + x / 2], b = B[(r / 2) * 160 + x / 2];
        const int dx = (a * xs) >> 8, dy = std::min(r + ((b * ys) >> 8), 179) - r;
        const int o = (int8_t)(uint8_t)((b * bs) >> (tinted ? 11 : 9));
        const int p = orig(r + 1 + dy, x + dx - xs / 2);
        int want = std::clamp(p - o, 0, 255);
        if (tinted) {
          const int q = orig(r + 1, x - xs / 2);
          want = (p & 0xE0) | std::clamp(((p | ((q >> 3) & 3)) & 31) - o, 0, 31);
        }
        ASSERT_EQ(strip[r * 320 + x], want) << c.xs << " " << c.ys << " at " << r << "," << x;
      }
    expectOutsideUntouched();
  }
}

TEST_F(GlitchFixture, VerticalDisplacementIsClampedAtRow179) {
  g_glitchImages[0] = plane(0);
  g_glitchImages[1] = plane(255);
  post_glitch_ystrength.value = 200;  // dy = 199
  glitchApply(strip, 0);
  for (int r = 0; r < 140; r++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(strip[r * 320 + x], orig(180, x)) << r << "," << x;
  expectOutsideUntouched();
}

TEST_F(GlitchFixture, PlainFormSubtractsTheOffsetWithClamping) {
  g_glitchImages[0] = plane(0);
  g_glitchImages[1] = plane(255);
  post_glitch_xstrength.value = 1;   // acts, but dx = 0 and xs / 2 = 0
  post_glitch_brightness.value = 0;  // off[255] = -128
  glitchApply(strip, 0);
  for (int r = 0; r < 140; r += 7)
    for (int x = 0; x < 320; x += 3)
      ASSERT_EQ(strip[r * 320 + x], std::min(orig(r + 1, x) + 128, 255)) << r << "," << x;
  reset();
  g_glitchImages[1] = plane(255);
  post_glitch_xstrength.value = 1;
  post_glitch_brightness.value = 512;  // off[255] = 127
  glitchApply(strip, 0);
  for (int r = 0; r < 140; r += 7)
    for (int x = 0; x < 320; x += 3)
      ASSERT_EQ(strip[r * 320 + x], std::max(orig(r + 1, x) - 127, 0)) << r << "," << x;
}

TEST_F(GlitchFixture, TintedFormKeepsTheDisplacedLevelAndShiftsTheColour) {
  // p is the displaced pixel, q the undisplaced one below the written row.
  struct Case {
    uint8_t p, q;
    float brightness;  // with B = 255: off = 255 * (brightness - 256) >> 11
    uint8_t expected;
  } cases[] = {{0xA4, 0x18, 256, 0xA7},   // (4 | 3) & 31 = 7, level 5 kept
               {0xA4, 0x00, 256, 0xA4},
               {0xBF, 0xFF, 512, 0xA0},   // 31 - 31 = 0
               {0xA4, 0x18, 0, 0xBF},     // 7 + 32 clamps at 31
               {0x5F, 0x08, 300, 0x5A}};  // o = (255 * 44) >> 11 = 5: 31 - 5 = 26
  for (const Case& c : cases) {
    reset();
    g_glitchImages[0] = plane(0);
    g_glitchImages[1] = plane(255);
    post_glitch_tinted.value = 1;
    post_glitch_xstrength.value = 256;  // dx = 0; xs / 2 = 128
    post_glitch_brightness.value = c.brightness;
    // p at strip row 1 + dy', q at row 1; with ys = 0 both are row 1, so use ys to part them.
    post_glitch_ystrength.value = 2;  // dy = 1: p from row r + 2
    uint8_t* s = strip;
    s[2 * 320 + 200 - 128] = c.p;
    s[1 * 320 + 200 - 128] = c.q;
    glitchApply(strip, 0);
    EXPECT_EQ(strip[200], c.expected) << (int)c.p << " " << (int)c.q << " " << c.brightness;
  }
}

TEST_F(GlitchFixture, ExtremeValuesStayInsideTheScreen) {
  for (int k = 0; k < kGlitchImages; k++) g_glitchImages[k] = plane((uint8_t)(k * 37 + 255));
  struct Case {
    float xs, ys, speed, time, brightness;
  } cases[] = {{1e9f, 0, 1, 0, 256},   {1, -1e9f, 1, 0, 256},  {-1e9f, 1e9f, 1e30f, 1e30f, 1e30f},
               {32, -32, -20, 1e9f, -1e30f}, {1, 1, 1, NAN, NAN}};
  for (const Case& c : cases) {
    post_glitch_xstrength.value = c.xs;
    post_glitch_ystrength.value = c.ys;
    post_glitch_speed.value = c.speed;
    post_glitch_brightness.value = c.brightness;
    glitchApply(strip, c.time);
    expectOutsideUntouched();
  }
}

TEST(GlitchImages, LoadsTheNumberedFilesAndDropsTheirPalettes) {
  TempDir dir;
  useAssetTree(dir.path);
  writeFile(dir.file("qmr_glitch/output00001.chk"), std::string(14400, 'a'));
  writeFile(dir.file("qmr_glitch/output00099.chk"), std::string(14400, 'z'));
  writeFile(dir.file("qmr_glitch/output00099.pal"), std::string(3076, 1));
  writeFile(dir.file("qmr_glitch/output00050.chk"), std::string(5, 'q'));
  std::string log = captureOutput([] { glitchLoadImages(); });
  ASSERT_NE(g_glitchImages[0], nullptr);
  EXPECT_EQ(g_glitchImages[0]->bitmap->pixels[0], 'a');
  EXPECT_EQ(g_glitchImages[0]->palette, nullptr);
  ASSERT_NE(g_glitchImages[98], nullptr);
  EXPECT_EQ(g_glitchImages[98]->palette, nullptr);
  EXPECT_EQ(g_glitchImages[49], nullptr);
  EXPECT_EQ(g_glitchImages[1], nullptr);
  // A wrong size and a missing file are told apart.
  EXPECT_NE(log.find("preset:qmr_glitch/output00050.chk 5\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[Glitch]: Missing glitch image qmr_glitch/output00002.chk\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("preset:qmr_glitch/output00002.chk"), std::string::npos) << log;
  EXPECT_EQ(log.find("output00001"), std::string::npos) << log;
  EXPECT_EQ(glitchPlane(98), g_glitchImages[98]->bitmap->pixels);
  const uint8_t* zero = glitchPlane(49);
  for (int i = 0; i < 160 * 70; i++) ASSERT_EQ(zero[i], 0);
  for (ChunkyImage*& image : g_glitchImages) {
    chkDestroy(image);
    image = nullptr;
  }
}
