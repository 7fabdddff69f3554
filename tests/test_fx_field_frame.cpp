// The field segment's frame step: it draws the field and allocates nothing, while the camera
// flies low and high over it, the wind blows and a flash runs through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "display/display.h"
#include "effects/field.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/demo.h"
#include "support/alloc_count.h"
#include "support/effect_checks.h"
#include "support/support.h"
#include "vars/cvar.h"

using namespace testsupport;

#if defined(DEMO_ALLOC_COUNT)
namespace {
int g_frame = 0;

void sweep() {
  const double phase = g_frame * 0.05;
  field_camerapos_y.value = (float)(-90 + 300 * (0.5 + 0.5 * std::sin(phase * 0.6)));
  field_camerapos_z.value = (float)(g_frame * 5);
  field_camerapos_x.value = (float)(200 * std::sin(phase * 0.3));
  field_camera_zoom.value = (float)(128 + 100 * std::sin(phase * 0.2));
  field_flash_index.value = (float)(g_frame % 200);
  field_flash_spread.value = 10;
  hair_thickness.value = (float)(1 + 2 * (0.5 + 0.5 * std::sin(phase)));
}

void afterBaked() { sweep(); }
}  // namespace

TEST(FieldFrame, TheSegmentDrawsTheFieldAndAllocatesNothing) {
  TempDir dir;
  setArgs({});
  endianInit();
  writeFile(dir.file("backgrounds/qmr/list.txt"), "");
  // Segment 7 as the sample stacks it: clear, the field, glow, glitch.
  writeFile(dir.file("demo.segments"), segmentStack(7, {"Clear", "Effect", "Glow", "Glitch"}));
  writeFile(dir.file("post.vars"),
            "fx_idx 7.5\npost_glow 1\npost_glow_32 1\npost_glow_strength 1.5\npost_glow_threshold 80\n"
            "post_glow_blur_h 170\npost_glitch_xstrength 6\n");
  writeFile(dir.file("test_field.vars"), "field_depthcue 0.9\nfield_perlinbase 3.3\n");
  ASSERT_TRUE(startHeadless(dir.path, afterBaked));

  int framesDrawn = 0;
  EXPECT_EQ(frameStepAllocations(240, &g_frame, 10000, &framesDrawn), 0);
  EXPECT_GT(framesDrawn, 200);

  // The render alone, also with the variables at their extremes.
  EXPECT_EQ(renderAllocations(&g_display->screen, field_render, 40, &g_frame, [](float x) {
              sweep();
              hair_length.value = field_cutoff.value = field_amplitude.value = x;
            }),
            0);
}
#endif
