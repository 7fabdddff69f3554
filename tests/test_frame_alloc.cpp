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
  testsupport::TempDir dir;
  testsupport::setArgs({});
  std::string sample = std::string(DEMO_BINARY_DIR) + "/e2e-sample/resource/";
  // The sample tree when the end-to-end fixture has written it, else an empty tree.
  static std::string base;
  base = testsupport::fileExists(sample) ? sample : dir.path;
  testsupport::writeFile(dir.file("backgrounds/qmr/list.txt"), "");  // start-up needs a list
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
