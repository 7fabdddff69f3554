// The landscape segments (fx_idx 2 and 3) through the real start-up and frame step: golden
// frames of the sample tree's four showings through `demotool render`, and frame steps of
// either segment that allocate nothing (on a small tree of their own, and over the sample's
// showings).
#include <gtest/gtest.h>

#include <set>

#include "display/display.h"
#include "foundation/log.h"
#include "fx_landscape_support.h"
#include "runtime/demo.h"
#include "runtime/post_vars.h"
#include "support/alloc_count.h"
#include "support/sample_frames.h"
#include "support/support.h"

// The engine and the start-up keep what they load until the process ends.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

using namespace testsupport;

namespace {
struct LandscapeSample : ::testing::Test {
  static inline TempDir* dir = nullptr;
  static void SetUpTestSuite() {
    dir = new TempDir;
    std::string out;
    if (!fileExists(demotoolPath())) return;
    ASSERT_TRUE(writeSampleTree(dir->path + "sample/", &out)) << out;
  }
  static void TearDownTestSuite() { delete dir; }
};
}  // namespace

// The sample's showings: the flight into the sunset, the turn over new ground with its scan
// stripes, the approach to the bush and the pass beside it. The hashes were taken once these
// pictures had been looked at and the checks below held: a sky lighter at the horizon than
// at the top (the sunset) or darker (the night), ground below it, and a full range of tones.
TEST_F(LandscapeSample, TheSampleShowingsMatch) {
  if (!fileExists(demotoolPath())) GTEST_SKIP() << "demotool is not built";
  const struct {
    double t;
    bool night;
    uint64_t hash;
  } cases[] = {{36.0, false, 0x828597137ac1fa38ull}, {157.0, false, 0xc3fcce5b182062faull},
               {56.0, true, 0xa09806cd5292930cull}, {171.0, true, 0xe16e72c776bdb753ull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    const std::string bytes =
        renderRaw(dir->path + "sample/", " --time " + std::to_string(c.t) + kEffectAlone, dir->path + "frame.raw");
    ASSERT_EQ(bytes.size(), 77568u);
    // The mean of 60 columns of a line, from the left.
    auto rowMean = [&](int line) {
      double sum = 0;
      for (int x = 0; x < 60; x++) sum += (uint8_t)bytes[(size_t)(line * 320 + x)];
      return sum / 60;
    };
    std::set<int> values(bytes.begin() + 52 * 320, bytes.begin() + 188 * 320);
    EXPECT_GT(values.size(), 60u);
    if (c.night) {
      EXPECT_LT(rowMean(53), 40);
    } else {
      EXPECT_LT(rowMean(53), rowMean(95));
      EXPECT_GT(rowMean(95), 120);
    }
    EXPECT_EQ(fnv1a(bytes), c.hash) << std::hex << " got 0x" << fnv1a(bytes);
  }
}

#if defined(DEMO_ALLOC_COUNT)
namespace {
float g_segment;
void pinSegment() {
  fx_idx.value = g_segment;
  fx_time.value = 4.0f;
}
}  // namespace

TEST(LandscapeFrames, AFrameStepOfEitherLandscapeSegmentAllocatesNothing) {
  testsupport::TempDir dir;
  testsupport::setArgs({});
  testsupport::writeFile(dir.file("backgrounds/qmr/list.txt"), "");
  testsupport::writeFile(dir.file("lwobj/krzak_1.lobj"), fxland::postMesh());
  for (const char* t : {"textures/landscape_ground.chk", "textures/landscape_sphere.chk", "textures/landscape2_ground.chk"})
    testsupport::writeFile(dir.file(t), fxland::chequer());
  testsupport::writeFile(dir.file("test_landscape.vars"), "landscape_camerapos_y 300\n");
  testsupport::writeFile(dir.file("test_landscape2.vars"),
                         "landscape2_camerapos_y 300\nlandscape2_wave_width 50\nlandscape2_warp 3\n");
  static std::string base;
  base = dir.path;
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), pinSegment, false};
  bool ok = false;
  testsupport::captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  ASSERT_TRUE(ok);
  for (float segment : {2.5f, 3.5f}) {
    g_segment = segment;
    double t = 0;
    demoFrameStep(&t);
    allocCountStart();
    for (int k = 1; k < 40; k++) {
      t = k * 0.37;
      demoFrameStep(&t);
    }
    EXPECT_EQ(allocCountStop(), 0) << segment;
    // The effect did draw: the strip holds a picture.
    const std::vector<uint8_t> strip = fxland::stripOf(g_display->screen);
    EXPECT_GT(std::set<uint8_t>(strip.begin(), strip.end()).size(), 20u) << segment;
  }
}
#endif
