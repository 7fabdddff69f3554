// The dissolve segment's frame step over the sample bush: it draws the effect and allocates
// nothing, while the front sweeps through the bush and the camera moves through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/demotool/sample_dissolve_bush.h"
#include "display/display.h"
#include "effects/dissolve.h"
#include "engine3d/scene.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/demo.h"
#include "support/alloc_count.h"
#include "support/support.h"
#include "vars/cvar.h"

extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

using namespace testsupport;

#if defined(DEMO_ALLOC_COUNT)
namespace {
int g_frame = 0;

// The sweep: the front from far right to far left and back, the camera from afar to inside
// the bush (faces through the near plane and across every edge of the strip).
void sweep() {
  const double phase = g_frame * 0.05;
  box_dissolvesplit.value = (float)(200 * std::cos(phase));
  box_camerapos_x.value = (float)(40 * std::sin(phase * 0.7));
  box_camerapos_z.value = (float)(-400 + 300 * (0.5 + 0.5 * std::sin(phase * 0.3)));
}

void afterBaked() { sweep(); }
}  // namespace

TEST(DissolveFrame, TheSegmentDrawsTheBushAndAllocatesNothing) {
  TempDir dir;
  setArgs({});
  endianInit();
  std::vector<uint8_t> bush = lobjEncode(sample_bush::bushMesh());
  writeFile(dir.file("lwobj/krzak_1.lobj"), bush);
  writeFile(dir.file("backgrounds/qmr/list.txt"), "");
  // Segment 4 as the sample stacks it: the tunnel behind, compression, glow, glitch.
  const char* const stack[] = {"Background", "Effect", "CompressPal", "Glow", "Glitch"};
  std::string segments;
  for (int k = 0; k < 12; k++)
    segments += std::string("4:") + (k < 5 ? "1:" : "0:") + (k < 5 ? stack[k] : "None") + "\n";
  writeFile(dir.file("demo.segments"), segments);
  writeFile(dir.file("post.vars"),
            "fx_idx 4.5\nbackground_mode 2\npost_compress 1\npost_glow 1\npost_glow_strength 1.5\n"
            "post_glow_threshold 80\npost_glow_blur_h 170\npost_glitch_xstrength 6\n");
  writeFile(dir.file("test_console.vars"),
            "box_dissolverange 60\nbox_dissolvestrength 70\nbox_dissolveglowrange 45\n"
            "box_facescalepointthreshold 90\n");
  static std::string base;
  base = dir.path;
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), afterBaked, false};
  bool ok = false;
  captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  ASSERT_TRUE(ok);
  ASSERT_NE(g_dissolveObject, nullptr);
  ASSERT_GT(g_dissolveObject->faceCount, 1000);

  double t = 0;
  demoFrameStep(&t);  // first frame: lazily created state may appear here
  long allocations = 0;
  int framesWithFaces = 0;
  for (g_frame = 1; g_frame < 240; g_frame++) {
    t = g_frame / 30.0;
    allocCountStart();
    demoFrameStep(&t);
    allocations += allocCountStop();
    framesWithFaces += g_dissolveScene->stats.lastQueueCount > 0;
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(framesWithFaces, 200);

  // The render alone, also with the settings at their extremes: no band (a hard front),
  // every fragment a pixel, the largest drift.
  const float settings[][4] = {{0, 45, 70, 90}, {0, 0, 0, 0}, {300, 300, 4096, 256}, {1000, 0, 4096, 0}};
  allocCountStart();
  for (const auto& s : settings)
    for (g_frame = 0; g_frame < 60; g_frame++) {
      sweep();
      box_dissolverange.value = s[0];
      box_dissolveglowrange.value = s[1];
      box_dissolvestrength.value = s[2];
      box_facescalepointthreshold.value = s[3];
      dissolve_render(&g_display->screen, g_frame * 0.25f);
    }
  EXPECT_EQ(allocCountStop(), 0);
}
#endif
