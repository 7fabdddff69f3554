// The city segment through the real start-up and frame step: the frames are decompressed at
// start-up, the Effect layer draws them, and a frame step allocates nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "effects/city.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/demo.h"
#include "support/alloc_count.h"
#include "support/city_chunks.h"
#include "support/support.h"

using namespace testsupport;

namespace {
using Bytes = std::vector<uint8_t>;

// A horizontal frame whose rows step through the levels, as one chunk.
Bytes chunk(int shift) {
  Bytes payload;
  for (int r = 0; r < 140; r++)
    for (int i = 0; i < 40; i++) payload.push_back((uint8_t)((r + i + shift) & 31));
  return cityChunk(0, payload);
}
}  // namespace

TEST(CityFrame, TheCitySegmentDrawsItsFramesWithoutAllocating) {
  TempDir dir;
  setArgs({"-debug"});
  Bytes file;
  for (int k = 0; k < 40; k++) {
    Bytes c = chunk(k);
    file.insert(file.end(), c.begin(), c.end());
  }
  writeFile(dir.file("city2.dat"), file);
  writeFile(dir.file("backgrounds/qmr/list.txt"), "");
  writeFile(dir.file("demo.segments"), "1:1:Effect\n1:1:CompressPal\n1:1:Glow\n");
  writeFile(dir.file("post.vars"), "fx_idx 1.5\nfx_time 2\npost_glow 1\n");
  writeFile(dir.file("test_engine_city.vars"), "city2_time 0.5\ncity2_warp 0.3\ncity2_warp_scale 0.8\n");
  static std::string base;
  base = dir.path;
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
  bool ok = false;
  std::string log = captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  ASSERT_TRUE(ok);
  EXPECT_NE(log.find("decompressed frames:40"), std::string::npos) << log;
  EXPECT_EQ(g_cityFrames.count, 40);
  double t = 0;
  demoFrameStep(&t);
  const uint8_t* strip = g_display->screen.pixels + 16000;
  int lit = 0;
  for (int i = 2 * 320; i < 138 * 320; i++) lit += strip[i] != 0;
  EXPECT_GT(lit, 320 * 40);  // the even rows of the picture at least
#if defined(DEMO_ALLOC_COUNT)
  allocCountStart();
  for (int k = 1; k < 60; k++) {
    t = k / 30.0;
    city2_time.value = (float)(k % 40) / 20.0f;
    demoFrameStep(&t);
  }
  EXPECT_EQ(allocCountStop(), 0);
#endif
}
