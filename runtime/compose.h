// The compositor: once per frame, the slots of the segment chosen by fx_idx draw into or
// process the Screen in slot order.
#pragma once

#include <cstdint>

#include "runtime/screen.h"

constexpr int kEffectCount = 8;

// The layers other modules draw. Start-up's wiring table (runtime/demo.cpp) installs every
// entry; an entry left null draws nothing.
struct ComposeHooks {
  // Background layer with background_mode 2.
  void (*tunnel)(Screen* screen);
  // Image layers: 0 the background (background_mode 3), 1-4 the front images.
  void (*imageLayer)(Screen* screen, int32_t layer);
  // Glitch layer.
  void (*glitch)(Screen* screen, float fxTime);
  // The effect run by the Effect layer for each truncated fx_idx 0..7: shadow, city,
  // landscape, landscape2, dissolve, blobs, bubble, field.
  void (*effects[kEffectCount])(Screen* screen, float fxTime);
};
extern ComposeHooks g_composeHooks;

enum ComposeEffect : int32_t {
  kFxShadow = 0, kFxCity, kFxLandscape, kFxLandscape2, kFxDissolve, kFxBlobs, kFxBubble, kFxField
};

// Composes the current segment; a truncated fx_idx outside 0..31 composes nothing.
void composeLayers(Screen* screen, float fxTime);
