// The frame step allocates nothing: malloc and friends are counted around it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/display.h"
#include "foundation/log.h"
#include "runtime/demo.h"
#include "support/support.h"

#include "support/alloc_count.h"

#if defined(DEMO_ALLOC_COUNT)
TEST(FrameAllocation, TheFrameStepAllocatesNothing) {
  testsupport::setArgs({});
  // The sample tree the end-to-end fixture writes: an empty tree would run no layer and
  // prove nothing, so its absence is a failure.
  static std::string base;
  base = std::string(DEMO_BINARY_DIR) + "/e2e-sample/resource/";
  ASSERT_TRUE(testsupport::fileExists(base + "backgrounds/qmr/list.txt"))
      << "no sample tree at " << base << " (written by the e2e_sample_tree test)";
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
  bool ok = false;
  testsupport::captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  ASSERT_TRUE(ok);
  double t = 0;
  demoFrameStep(&t);  // first frame: lazily created state may appear here
  allocCountStart();
  for (int k = 1; k < 200; k++) {
    t = k * 0.37;
    demoFrameStep(&t);
  }
  EXPECT_EQ(allocCountStop(), 0);
  // The counter does see allocations.
  allocCountStart();
  void* volatile probe = malloc(16);
  EXPECT_EQ(allocCountStop(), 1);
  free(probe);
}
#endif
