// The bubble segment's frame step over the sample's mesh and sphere map: it draws the bubble
// and allocates nothing, while the camera orbits and flies through it and the surface heaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/demotool/sample_bubble_assets.h"
#include "display/display.h"
#include "effects/bubble.h"
#include "engine3d/scene.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/demo.h"
#include "support/alloc_count.h"
#include "support/effect_checks.h"
#include "support/support.h"
#include "vars/cvar.h"

extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

using namespace testsupport;

#if defined(DEMO_ALLOC_COUNT)
namespace {
int g_frame = 0;

// The camera round the bubble and, for a while, through it (faces across the near plane and
// every edge of the strip); the noise from none to wild.
void sweep() {
  const double phase = g_frame * 0.05;
  const double distance = 60 + 900 * (0.5 + 0.5 * std::cos(phase * 0.4));
  bubble_camerapos_x.value = (float)(distance * std::sin(phase));
  bubble_camerapos_y.value = (float)(200 * std::sin(phase * 0.7));
  bubble_camerapos_z.value = (float)(-distance * std::cos(phase));
  bubble_noise_strength.value = (float)(0.5 + 0.5 * std::sin(phase * 0.9));
  bubble_mapping_rotation.value = (float)(g_frame * 3);
  bubble_shiny.value = 1;
}

void afterBaked() { sweep(); }
}  // namespace

TEST(BubbleFrame, TheSegmentDrawsTheBubbleAndAllocatesNothing) {
  TempDir dir;
  setArgs({});
  endianInit();
  writeFile(dir.file(kBubbleMeshName), lobjEncode(sample_bubble::icosphere(sample_bubble::kSubdivisions)));
  writeFile(dir.file(std::string(kBubbleTextureName) + ".chk"), sample_bubble::sphereMap());
  writeFile(dir.file("backgrounds/qmr/list.txt"), "");
  // Segment 6 as the sample stacks it: background, the bubble, compression, glow, glitch.
  writeFile(dir.file("demo.segments"), segmentStack(6, {"Background", "Effect", "CompressPal", "Glow", "Glitch"}));
  writeFile(dir.file("post.vars"),
            "fx_idx 6.5\nbackground_mode 1\npost_compress 1\npost_glow 1\npost_glow_strength 1.5\n"
            "post_glow_threshold 80\npost_glow_blur_h 170\npost_glitch_xstrength 6\n");
  writeFile(dir.file("test_bubble.vars"),
            "bubble_mappingscale_x 1\nbubble_mappingscale_y 1\nbubble_noise_scale 1.6\n"
            "bubble_noise_timescale 0.5\nbubble_shadingfactor 0.6\nbubble_shiny_r 0.3\nbubble_shiny_z 1\n");
  ASSERT_TRUE(startHeadless(dir.path, afterBaked));
  ASSERT_NE(g_bubbleObject, nullptr);

  int framesDrawn = 0;
  EXPECT_EQ(frameStepAllocations(240, &g_frame, 500, &framesDrawn), 0);
  EXPECT_GT(framesDrawn, 200);

  // The render alone, also with the variables at their extremes.
  EXPECT_EQ(renderAllocations(&g_display->screen, bubble_render, 40, &g_frame, [](float x) {
              sweep();
              bubble_noise_scale.value = bubble_mappingscale_x.value = bubble_shiny_r.value = x;
            }),
            0);
}
#endif
