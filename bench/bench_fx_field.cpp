// The hair field at the sample's settings: the render alone in each showing (the low flight,
// and the rise over the field), and the work of one frame step over the field segment
// (clear, effect, glow, glitch; baked values, palette, letterbox, colour table and 32-bit
// expansion) without the present.
#include <benchmark/benchmark.h>

#include "bench/bench_frame_work.h"
#include "effects/field.h"
#include "engine3d/noise.h"
#include "foundation/memory.h"
#include "foundation/timer.h"
#include "runtime/compose.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "runtime/segments.h"

namespace {
Screen* fieldReady() {
  static Screen screen;
  static bool ready = [] {
    endianInit();
    if (!screenCreate(&screen)) return false;
    timerDisabled = 1;
    noiseInit();
    field_setup();
    fieldBuildTables();
    g_composeHooks.effects[kFxField] = field_render;
    return true;
  }();
  return ready ? &screen : nullptr;
}

// Seven seconds into each of the sample's showings, a flash half way out.
void sampleSettings(int showing) {
  field_perlinbase.value = 3.3f;
  field_depthcue.value = 0.9f;
  field_cutoff.value = 0;
  field_flash_index.value = 100;
  field_flash_spread.value = showing == 0 ? 12 : 8;
  field_flash_brightness.value = showing == 0 ? 1.6f : 1.2f;
  field_perlinbase2.value = 1.4f;
  field_noiseoffset.value = 2.1f;
  hair_thickness.value = hair_curve_strength.value = hair_brightness.value = 1;
  hair_fill_factor.value = hair_fill_brightness.value = 1;
  if (showing == 0) {
    field_camerapos_x.value = 35, field_camerapos_y.value = -44, field_camerapos_z.value = 630;
    field_camera_zoom.value = 128, field_amplitude.value = 1, field_perlin_wave_scale.value = 1;
    hair_length.value = 19, hair_noise_strength.value = 1.2f;
  } else {
    field_camerapos_x.value = 98, field_camerapos_y.value = 0, field_camerapos_z.value = 2585;
    field_camera_zoom.value = 120, field_amplitude.value = 1.4f, field_perlin_wave_scale.value = 1.3f;
    hair_length.value = 24, hair_noise_strength.value = 1.6f;
  }
}

void BM_FieldRender(benchmark::State& state) {
  Screen* s = fieldReady();
  if (!s) {
    state.SkipWithError("no screen");
    return;
  }
  sampleSettings((int)state.range(0));
  float t = 7.0f;
  for (auto _ : state) {
    field_render(s, t);
    benchmark::DoNotOptimize(s->pixels);
    t += 1.0f / 30.0f;
    if (t > 8.0f) t = 7.0f;
  }
}
BENCHMARK(BM_FieldRender)->Arg(0)->Arg(1);

void BM_FieldFrame(benchmark::State& state) {
  Screen* s = fieldReady();
  if (!s) {
    state.SkipWithError("no screen");
    return;
  }
  benchFramePrepare(7.5f, 170);
  post_compress.value = 0;
  post_glow_32.value = 1;
  benchSegmentStack(kFxField, {kModeClear, kModeEffect, kModeGlow, kModeGlitch});
  sampleSettings(0);
  int32_t frame = 0;
  for (auto _ : state) {
    benchFrameStep(s, frame, 7.0f + (float)(frame % 30) / 30.0f);
    frame++;
  }
  post_glow_32.value = 0;
}
BENCHMARK(BM_FieldFrame);
}  // namespace
