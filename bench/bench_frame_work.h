// The work of one frame step over a segment without the present, shared by the timeline and
// effect benchmarks: baked values, palette, layers, letterbox, colour table and the 32-bit
// expansion.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>

#include "display/display.h"
#include "runtime/baked.h"
#include "runtime/compose.h"
#include "runtime/demo.h"
#include "runtime/palette.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "runtime/segments.h"

// The default segments with fx_idx, compression, the glow (blur coefficient blurH; 0 for the
// block glow) and the tinted 32-colour palette switched on.
inline void benchFramePrepare(float fxIdx, float blurH) {
  if (!g_currentPalette) g_currentPalette = palCreate();
  segReset();
  segRegisterModes();
  segDefaultFill();
  fx_idx.value = fxIdx;
  post_compress.value = 1;
  post_glow.value = 1;
  post_glow_strength.value = 1.5f;
  post_glow_threshold.value = 50;
  post_glow_blur_h.value = blurH;
  post_pal_mode.value = 1;
  post_pal_mono32.value = 1;
}

// Gives a segment this stack of enabled slots; the slots after it are empty.
inline void benchSegmentStack(int segment, std::initializer_list<LayerMode> stack) {
  Segment& s = g_segments.segments[segment];
  int k = 0;
  for (LayerMode mode : stack) {
    s.modes[k] = &g_layerModes[mode];
    s.flags[k++] = 1;
  }
  for (; k < kSegmentSlots; k++) {
    s.modes[k] = nullptr;
    s.flags[k] = 0;
  }
}

inline void benchFrameStep(Screen* s, int32_t frame, float fxTime) {
  static uint32_t image[76800];
  static uint8_t table[256][4];
  bakedApply(frame % kBakedFrames);
  palBuildCurrent();
  composeLayers(s, fxTime);
  demoLetterbox(s);
  displayBuildColourTable(g_currentPalette, table);
  displayExpand(s->pixels, 76800, table, image);
  benchmark::DoNotOptimize(image);
}
