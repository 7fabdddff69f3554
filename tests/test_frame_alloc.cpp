// The frame step allocates nothing: malloc and friends are counted around it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/display.h"
#include "foundation/log.h"
#include "runtime/demo.h"
#include "support/support.h"

#if !defined(__SANITIZE_ADDRESS__)
namespace {
int g_counting = 0;
long g_allocations = 0;
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
  if (g_counting) g_allocations++;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t s) {
  if (g_counting) g_allocations++;
  return __libc_calloc(n, s);
}
void* realloc(void* p, size_t n) {
  if (g_counting) g_allocations++;
  return __libc_realloc(p, n);
}
}

TEST(FrameAllocation, TheFrameStepAllocatesNothing) {
  testsupport::TempDir dir;
  testsupport::setArgs({});
  std::string sample = std::string(DEMO_BINARY_DIR) + "/e2e-sample/resource/";
  // The sample tree when the end-to-end fixture has written it, else an empty tree.
  static std::string base;
  base = testsupport::fileExists(sample) ? sample : dir.path;
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr};
  bool ok = false;
  testsupport::captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  ASSERT_TRUE(ok);
  double t = 0;
  demoFrameStep(&t);  // first frame: lazily created state may appear here
  g_counting = 1;
  for (int k = 1; k < 200; k++) {
    t = k * 0.37;
    demoFrameStep(&t);
  }
  g_counting = 0;
  EXPECT_EQ(g_allocations, 0);
  // The counter does see allocations.
  g_counting = 1;
  free(malloc(16));
  g_counting = 0;
  EXPECT_EQ(g_allocations, 1);
}
#endif
