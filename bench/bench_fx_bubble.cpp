// The bubble over the sample's mesh and sphere map at the sample's settings: the render alone
// in each showing (a mirror ball closing in, and the stormier orbit), and the work of one
// frame step over the bubble segment (clear, effect, compression, glow, glitch; baked values,
// palette, letterbox, colour table and 32-bit expansion) without the present.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "app/demotool/sample_bubble_assets.h"
#include "bench/bench_frame_work.h"
#include "bench/bench_support.h"
#include "effects/bubble.h"
#include "engine3d/noise.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/memory.h"
#include "foundation/timer.h"
#include "runtime/compose.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "runtime/segments.h"
#include "runtime/sqrt_tables.h"

namespace {
// The mesh, the sphere map and the effect set up once, as start-up would leave them.
Screen* bubbleReady() {
  static Screen screen;
  static bool ready = [] {
    endianInit();
    static const std::string tree = benchTempTree("bubble");
    if (tree.empty() ||
        !benchWriteFile(tree + "lwobj/bubble.lobj",
                        lobjEncode(sample_bubble::icosphere(sample_bubble::kSubdivisions))) ||
        !benchWriteFile(tree + "textures/bubble_env.chk", sample_bubble::sphereMap()))
      return false;
    if (!screenCreate(&screen)) return false;
    timerDisabled = 1;
    demoBuildSqrtTable(g_sqrtTable1024, 1024, 14);
    noiseInit();
    if (!g_renderContext) engine3d_CreateStripContext();
    dataSetBasePath(tree.c_str());
    bubble_setup();
    g_composeHooks.effects[kFxBubble] = bubble_render;
    return g_bubbleObject != nullptr;
  }();
  return ready ? &screen : nullptr;
}

// Ten seconds into each of the sample's showings.
void sampleSettings(int showing) {
  bubble_mappingscale_x.value = bubble_mappingscale_y.value = 1;
  bubble_mapping_rot_x.value = 8;
  bubble_mapping_rot_y.value = -12;
  bubble_noise_timescale.value = 0.45f;
  bubble_noise_base.value = 17;
  bubble_shiny.value = 0.9f;
  bubble_shiny_z.value = 1.2f;
  if (showing == 0) {
    bubble_camerapos_x.value = 90, bubble_camerapos_y.value = 40, bubble_camerapos_z.value = -760;
    bubble_shadingfactor.value = 0.6f, bubble_shadingbias.value = -0.1f;
    bubble_noise_scale.value = 1.2f, bubble_noise_strength.value = 0.2f;
    bubble_mapping_rotation.value = 90, bubble_shiny_r.value = 0.3f;
  } else {
    bubble_camerapos_x.value = 710, bubble_camerapos_y.value = 150, bubble_camerapos_z.value = -410;
    bubble_shadingfactor.value = -0.9f, bubble_shadingbias.value = 0.1f;
    bubble_noise_scale.value = 1.7f, bubble_noise_strength.value = 0.3f;
    bubble_mapping_rotation.value = -140, bubble_shiny_r.value = 0.22f;
  }
}

void BM_BubbleRender(benchmark::State& state) {
  Screen* s = bubbleReady();
  if (!s) {
    state.SkipWithError("no bubble");
    return;
  }
  sampleSettings((int)state.range(0));
  float t = 10.0f;
  for (auto _ : state) {
    bubble_render(s, t);
    benchmark::DoNotOptimize(s->pixels);
    t += 1.0f / 30.0f;
    if (t > 11.0f) t = 10.0f;
  }
}
BENCHMARK(BM_BubbleRender)->Arg(0)->Arg(1);

void BM_BubbleFrame(benchmark::State& state) {
  Screen* s = bubbleReady();
  if (!s) {
    state.SkipWithError("no bubble");
    return;
  }
  benchFramePrepare(6.5f, 170);
  benchSegmentStack(kFxBubble, {kModeClear, kModeEffect, kModeCompressPal, kModeGlow, kModeGlitch});
  sampleSettings(0);
  int32_t frame = 0;
  for (auto _ : state) {
    benchFrameStep(s, frame, 10.0f + (float)(frame % 30) / 30.0f);
    frame++;
  }
}
BENCHMARK(BM_BubbleFrame);
}  // namespace
