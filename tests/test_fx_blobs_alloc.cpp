// The frame step over the blobs segment of the sample tree allocates nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "display/display.h"
#include "effects/blobs.h"
#include "foundation/log.h"
#include "runtime/compose.h"
#include "runtime/demo.h"
#include "runtime/post_vars.h"
#include "support/alloc_count.h"
#include "support/support.h"

#if defined(DEMO_ALLOC_COUNT)
TEST(BlobsAllocation, FrameStepsOfTheBlobsSegmentAllocateNothing) {
  std::string sample = std::string(DEMO_BINARY_DIR) + "/e2e-sample/resource/";
  if (!testsupport::fileExists(sample + "lwobj/knot.lobj")) GTEST_SKIP() << "no sample tree at " << sample;
  testsupport::setArgs({});
  static std::string base;
  base = sample;
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
  bool ok = false;
  testsupport::captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  ASSERT_TRUE(ok);
  ASSERT_NE(g_blobs.meshes[2], nullptr);
  // Both showings of the effect: 75-90 s and 195-210 s of the run, every mesh.
  double t = 75.0;
  demoFrameStep(&t);
  allocCountStart();
  for (int k = 0; k < 120; k++) {
    t = (k < 60 ? 75.0 : 195.0) + (k % 60) * 0.25;
    demoFrameStep(&t);
    ASSERT_EQ((int)fx_idx.value, kFxBlobs) << t;
  }
  EXPECT_EQ(allocCountStop(), 0);
}
#endif
