// The frame step over a segment, end to end in one process: baked values, the palette
// build, the layers with an installed effect, compression and glow, the letterbox, and the
// files written at shut-down.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/display.h"
#include "foundation/log.h"
#include "runtime/compose.h"
#include "runtime/demo.h"
#include "runtime/glow.h"
#include "runtime/palette.h"
#include "runtime/post_vars.h"
#include "runtime/segments.h"
#include "support/support.h"

using namespace testsupport;

namespace {
// A picture that depends on fx_time, over the strip and a few lines around it.
void pattern(Screen* s, float fxTime) {
  int shift = (int)(fxTime * 10.0f);
  for (int y = -2; y < 176; y++)
    for (int x = 0; x < 320; x++)
      screenStrip(s)[y * 320 + x] = (uint8_t)(((x + shift) * 5) ^ (y * 3) ^ ((x * y) >> 6));
}

std::string littleEndianTrack(int32_t (*f)(int)) {
  std::string out(28800, '\0');
  for (int k = 0; k < 7200; k++) {
    uint32_t v = (uint32_t)f(k);
    for (int b = 0; b < 4; b++) out[4 * k + b] = (char)(v >> (8 * b));
  }
  return out;
}

uint64_t fnv(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct TimelineFixture : ::testing::Test {
  static TempDir* dir;
  static std::string base;
  static void SetUpTestSuite() {
    dir = new TempDir;
    base = dir->path;
    writeFile(dir->file("demo.segments"),
              segmentLines(0, {"Clear", "Effect", "CompressPal", "Glow", "Glitch"}) +
                  segmentLines(1, {"Effect", "Glow"}));
    writeFile(dir->file("backgrounds/qmr/list.txt"), "");  // start-up needs the image list
    writeFile(dir->file("post.vars"),
              "post_compress 1\npost_glow 1\npost_glow_strength 1.5\npost_glow_threshold 40\n"
              "post_glow_blur_h 150\npost_pal_mode 1\npost_pal_mono32 1\n"
              "post_pal_base1 0.2 0.4 0.6 1\npost_pal_base2 1 1 1 1\npost_pal_base3 0 0 0 1\n"
              "post_pal_tint1 0.6 0.5 0.4 1\n");
    // fx_time = frame / 10; fx_idx 0 for the first second, then 1.
    writeFile(dir->file("qmr_data/fx_time.0"), littleEndianTrack([](int k) { return k * 1000; }));
    writeFile(dir->file("qmr_data/fx_idx.0"),
              littleEndianTrack([](int k) { return k < 30 ? 5000 : 15000; }));
    setArgs({});
    DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, true};
    bool ok = false;
    captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
    ASSERT_TRUE(ok);
    // Start-up wired the effect rows; the test's pattern takes the place of two.
    g_composeHooks.effects[kFxShadow] = pattern;
    g_composeHooks.effects[kFxCity] = pattern;
  }
};
TempDir* TimelineFixture::dir = nullptr;
std::string TimelineFixture::base;
}  // namespace

TEST_F(TimelineFixture, FrameStepComposesTheSegmentChosenByTheBakedIndex) {
  Screen expected;
  ASSERT_TRUE(screenCreate(&expected));
  const Screen& s = g_display->screen;
  struct Case {
    double t;
    float fxTime;
    bool segment0;
  } cases[] = {{0.5, 1.5f, true}, {0.52, 1.5f, true}, {2.0, 6.0f, false}};
  glowResetState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    // Segment 0 by direct calls: clear, effect, compression, glow after compression.
    memcpy(expected.pixels - kScreenGuard, s.pixels - kScreenGuard, kScreenAlloc);
    GlowState before = g_glowState;
    if (c.segment0) {
      memset(expected.pixels, 0, 76800);
      pattern(&expected, c.fxTime);
      glowCompress(screenStrip(&expected));
      glowBlur(screenStrip(&expected), kBlurAfterCompress, 150, 24, 40);
    } else {
      pattern(&expected, c.fxTime);
      glowBlur(screenStrip(&expected), kBlurStandard, 150, 24, 40);
    }
    demoLetterbox(&expected);
    g_glowState = before;
    double t = c.t;
    demoFrameStep(&t);
    EXPECT_EQ(fx_time.value, c.fxTime);
    EXPECT_EQ(memcmp(s.pixels - kScreenGuard, expected.pixels - kScreenGuard, kScreenAlloc), 0);
    if (&c == &cases[0]) {
      // The checked first frame, pinned with its palette so that later changes show.
      uint64_t h = fnv(s.pixels, 76800);
      for (int i = 0; i < 256; i++)
        for (int k = 0; k < 3; k++) {
          uint8_t v = (uint8_t)(g_currentPalette->rgb[i][k] >> 24);
          h = fnv(&v, 1, h);
        }
      EXPECT_EQ(h, 0xe103a320f1fad74aull);
    }
  }
  // The palette: gradient from black to base1 (51, 102, 153) then to white, tinted by
  // (26, -0.5 -> 0, -25) per level.
  const uint32_t* e8 = g_currentPalette->rgb[8];
  EXPECT_EQ(e8[0] >> 24, 51u);
  EXPECT_EQ(e8[1] >> 24, 102u);
  EXPECT_EQ(e8[2] >> 24, 153u);
  const uint32_t* e40 = g_currentPalette->rgb[32 + 8];
  EXPECT_EQ(e40[0] >> 24, 51u + 26u);
  EXPECT_EQ(e40[1] >> 24, 102u);
  EXPECT_EQ(e40[2] >> 24, 153u - 25u);
  // The colour table and the capture palette follow the current palette.
  EXPECT_EQ(g_display->capture->palette, g_currentPalette);
  EXPECT_EQ(g_display->colourTable[8][1], 52);
}

TEST_F(TimelineFixture, ShutDownWritesTheSegmentsAndTheStateFileAtExit) {
  std::string segments = dir->file("demo.segments");
  std::string state = dir->file("ui_state.ini");
  remove(segments.c_str());
  remove(state.c_str());
  EXPECT_EXIT(
      {
        demoShutdown();
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string saved = readFile(segments);
  std::string head = "0:1:Clear\n0:1:Effect\n0:1:CompressPal\n0:1:Glow\n0:1:Glitch\n0:0:None\n";
  EXPECT_EQ(saved.substr(0, head.size()), head);
  EXPECT_NE(saved.find("\n31:1:Front image4\n"), std::string::npos);
  EXPECT_EQ(readFile(state), "UI:filter \n");
}

TEST(TimelineStartup, WrongCaseModeNameEndsStartUpWithCode10) {
  // In a fresh process: this one already has its display open.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  writeFile(dir.file("demo.segments"), "0:1:Glow\n0:1:glow\n");
  static std::string base;
  base = dir.path;
  setArgs({"-debug"});
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
  EXPECT_EXIT(demoStartup(logArgc(), logArgv(), options), ::testing::ExitedWithCode(10), "");
  setArgs({});
}
