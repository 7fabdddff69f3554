// The shadow segment through the real start-up and frame step: frames of `demotool render`
// (a floor seen from straight above, worked out byte for byte, and the sample tree's two
// showings), and a frame step over both showings that allocates nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "display/display.h"
#include "effects/shadow.h"
#include "engine3d/lobj_writer.h"
#include "engine3d/transform.h"
#include "runtime/compose.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/demo.h"
#include "runtime/post_vars.h"
#include "support/alloc_count.h"
#include "shadow_fixtures.h"
#include "support/support.h"

using namespace testsupport;

namespace {
const std::string kTool = std::string(DEMO_BINARY_DIR) + "/demotool";

// The effect alone, on the grey ramp: no compression, glow, glitch or front image.
const char kEffectOnly[] =
    " --set post_pal_mode=0 --set post_pal_mono32=0 --set post_compress=0 --set post_glow=0"
    " --set post_glitch_xstrength=0 --set post_glitch_ystrength=0 --set bckimg_ft_txt=-1";

struct ShadowFrames : ::testing::Test {
  static inline TempDir* dir = nullptr;
  static void SetUpTestSuite() {
    dir = new TempDir;
    if (!fileExists(kTool)) return;
    std::string out;
    ASSERT_EQ(runCommand(kTool + " sample " + dir->path + "sample/", &out), 0) << out;
  }
  static void TearDownTestSuite() { delete dir; }
  static std::string render(const std::string& resource, const std::string& options) {
    std::string raw = dir->path + "frame.raw", out;
    EXPECT_EQ(runCommand(kTool + " render --resource " + resource + options + " --raw " + raw, &out), 0)
        << out;
    std::string bytes = readFile(raw);
    EXPECT_EQ(bytes.size(), 77568u);
    return bytes;
  }
};

// One triangle on the floor, from 55 units straight above: it covers the strip, the shadow
// pass is shade 64256 (251) everywhere, the face colour min(0 - ny, 200) = 200 equals the
// work fill, so the merge gives 200 - (4 × 251 × 64 >> 10) = 138 everywhere but column 0
// (the shadow pass). The letterbox then clears lines 0-51 and 188-237.
TEST_F(ShadowFrames, AFloorFromStraightAboveIsWorkedOutByteForByte) {
  if (!fileExists(kTool)) GTEST_SKIP() << "demotool is not built";
  LobjMesh m = shadowFloorTriangle();
  endianInit();
  std::string res = dir->path + "floor/";
  writeFile(res + "lwobj/ovarn_napis_2.lobj", lobjEncode(m));
  writeFile(res + "backgrounds/qmr/list.txt", "");
  std::string segments = "0:1:Effect\n";
  for (int k = 1; k < 12; k++) segments += "0:0:None\n";
  writeFile(res + "demo.segments", segments);
  writeFile(res + "test_shadow.vars", "shadow_camerapos_y 55\nshadow_camerapos_z 0\nshadow_bgcolor 200\n");
  for (const char* dark : {"0", "1"}) {
    SCOPED_TRACE(dark);
    std::string bytes = render(res, std::string(" --time 2 --set shadow_darkmode=") + dark);
    ASSERT_EQ(bytes.size(), 77568u);
    for (int i = 0; i < 76800; i++) {
      int line = i / 320, x = i % 320;
      int want = 0;
      if (line >= 52 && line < 188) want = dark[0] == '1' ? 4 : x == 0 ? 251 : 138;
      ASSERT_EQ((uint8_t)bytes[(size_t)i], want) << "line " << line << " column " << x;
    }
    for (int i = 0; i < 256; i++) ASSERT_EQ((uint8_t)bytes[(size_t)(76800 + 3 * i)], i);
  }
}

// The sample's segment 0 at three moments, the effect alone: lit from above as the letters
// rise, lit from the front-right, dark. The hashes were taken once these pictures had been
// looked at and the checks below held.
TEST_F(ShadowFrames, TheSampleShowingsMatch) {
  if (!fileExists(kTool)) GTEST_SKIP() << "demotool is not built";
  struct Case {
    double t;
    bool dark;
    uint64_t hash;
  } cases[] = {{4.0, false, 0xd334294fcdd03c3ull}, {12.0, false, 0xab0a78b301275b41ull}, {126.0, true, 0x8267593f924e1f09ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    std::string bytes = render(dir->path + "sample/", " --time " + std::to_string(c.t) + kEffectOnly);
    ASSERT_EQ(bytes.size(), 77568u);
    std::set<int> values;
    for (int i = 52 * 320; i < 188 * 320; i++) {
      int v = (uint8_t)bytes[(size_t)i];
      values.insert(v);
      if (c.dark) {
        // 255 minus a shade level of 16..251 (interpolation may step two past the vertices'
        // range), or the background's 0.
        ASSERT_TRUE(v == 0 || (v >= 2 && v <= 241)) << v;
      } else if (i % 320 != 0) {
        // The floor's 255 less at least 4 × 16 × 64 >> 10 = 4.
        ASSERT_LE(v, 251);
      }
    }
    EXPECT_GT(values.size(), 40u);
    EXPECT_EQ(fnv1a(bytes), c.hash) << std::hex << " got 0x" << fnv1a(bytes);
  }
}

// The real start-up on the sample tree, once for the tests below.
bool startedOnSample() {
  static int started = -1;
  if (started < 0) {
    setArgs({});
    static std::string base;
    base = ShadowFrames::dir->path + "sample/";
    DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
    bool ok = false;
    captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
    started = ok;
  }
  return started == 1;
}

TEST_F(ShadowFrames, StartUpLeavesTheShadowsContextCurrentForTheLaterEffects) {
  if (!fileExists(kTool)) GTEST_SKIP() << "demotool is not built";
  ASSERT_TRUE(startedOnSample());
  ASSERT_NE(g_shadow.logo, nullptr);
  ASSERT_NE(g_shadow.boxes, nullptr);
  EXPECT_EQ(g_renderContext, g_shadow.context);
  EXPECT_EQ(g_composeHooks.effects[kFxShadow], shadow_render);
}

#if defined(DEMO_ALLOC_COUNT)
TEST_F(ShadowFrames, FrameStepsOverBothShowingsAllocateNothing) {
  if (!fileExists(kTool)) GTEST_SKIP() << "demotool is not built";
  ASSERT_TRUE(startedOnSample());
  for (double start : {0.0, 120.0}) {
    SCOPED_TRACE(start);
    double t = start + 0.5;
    demoFrameStep(&t);
    allocCountStart();
    for (int k = 0; k < 60; k++) {
      t = start + 0.7 + k * 0.23;
      demoFrameStep(&t);
    }
    EXPECT_EQ(allocCountStop(), 0);
    EXPECT_EQ((int)fx_idx.value, 0);
  }
}
#endif
}  // namespace
