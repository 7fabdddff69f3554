// The landscape segments (fx_idx 2 and 3) through the real start-up and frame step: golden
// frames of the sample tree's four showings through `demotool render`, and frame steps of
// either segment, on a small tree of their own, that allocate nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fx_landscape_support.h"
#include "runtime/post_vars.h"
#include "support/alloc_count.h"
#include "support/effect_checks.h"
#include "support/support.h"

// The engine and the start-up keep what they load until the process ends.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

using namespace testsupport;

namespace {
// The effect alone, on the grey ramp: no compression, glow or glitch.
const char kEffectAlone[] =
    " --set post_pal_mode=0 --set post_pal_mono32=0 --set post_compress=0 --set post_glow=0"
    " --set post_glitch_xstrength=0 --set post_glitch_ystrength=0";

struct LandscapeSample : ::testing::Test {
  static inline TempDir* dir = nullptr;
  static void SetUpTestSuite() {
    dir = new TempDir;
    if (!fileExists(demotoolPath())) return;
    std::string out;
    ASSERT_EQ(runCommand(demotoolPath() + " sample " + dir->path, &out), 0) << out;
  }
  static void TearDownTestSuite() { delete dir; }
};
}  // namespace

// The sample's showings: the flight into the sunset, the turn over new ground with its scan
// stripes, the approach to the bush and the pass beside it. The hashes were taken once these
// pictures had been looked at and the checks below held: a sky lighter at the horizon than
// at the top (the sunset) or dark (the night), and a full range of tones.
TEST_F(LandscapeSample, TheSampleShowingsMatch) {
  if (!fileExists(demotoolPath())) GTEST_SKIP() << "demotool is not built";
  const struct {
    double t;
    bool night;
    uint64_t hash;
  } cases[] = {{36.0, false, 0xe3462a02df89fe38ull}, {157.0, false, 0xd0cbafd35b1dfafaull},
               {56.0, true, 0x1ea0729b444ffb0cull}, {171.0, true, 0x058c8366df5e2f53ull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    const std::string pixels = renderFrame(dir->path, "--time " + std::to_string(c.t) + kEffectAlone);
    ASSERT_EQ(pixels.size(), 76800u);
    // The mean of 60 columns of a line, from the left.
    auto rowMean = [&](int line) {
      double sum = 0;
      for (int x = 0; x < 60; x++) sum += (uint8_t)pixels[(size_t)(line * 320 + x)];
      return sum / 60;
    };
    std::set<int> values(pixels.begin() + 52 * 320, pixels.begin() + 188 * 320);
    EXPECT_GT(values.size(), 60u);
    if (c.night) {
      EXPECT_LT(rowMean(53), 40);
    } else {
      EXPECT_LT(rowMean(53), rowMean(95));
      EXPECT_GT(rowMean(95), 120);
    }
    EXPECT_EQ(fnv1a(pixels), c.hash) << std::hex << " got 0x" << fnv1a(pixels);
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
  TempDir dir;
  setArgs({});
  writeFile(dir.file("backgrounds/qmr/list.txt"), "");
  writeFile(dir.file("lwobj/krzak_1.lobj"), fxland::postMesh());
  for (const char* t : {"textures/landscape_ground.chk", "textures/landscape_sphere.chk", "textures/landscape2_ground.chk"})
    writeFile(dir.file(t), fxland::chequer());
  writeFile(dir.file("test_landscape.vars"), "landscape_camerapos_y 300\n");
  writeFile(dir.file("test_landscape2.vars"), "landscape2_camerapos_y 300\nlandscape2_wave_width 50\nlandscape2_warp 3\n");
  ASSERT_TRUE(startHeadless(dir.path, pinSegment));
  for (float segment : {2.5f, 3.5f}) {
    g_segment = segment;
    int frame = 0, drawn = 0;
    EXPECT_EQ(frameStepAllocations(40, &frame, 20000, &drawn), 0) << segment;
    EXPECT_EQ(drawn, 39) << segment;  // every strip holds a picture
  }
}
#endif
