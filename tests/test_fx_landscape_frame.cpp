// A whole frame step of the landscape segments (fx_idx 2 and 3) allocates nothing: the real
// start-up on a small tree with the effects' textures and a bush, then frames with malloc and
// friends counted.
#include <gtest/gtest.h>

#include <set>

#include "display/display.h"
#include "foundation/log.h"
#include "fx_landscape_support.h"
#include "runtime/demo.h"
#include "runtime/post_vars.h"
#include "support/alloc_count.h"
#include "support/support.h"

// The engine and the start-up keep what they load until the process ends.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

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
