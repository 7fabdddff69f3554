/*
 * Picks a segment by fx_idx and runs its enabled slots in order; each slot clears the picture,
 * draws through a hook or processes the strip. The slots share one Screen, so a later layer works
 * on what the earlier ones left. The hooks start out null and must be wired before their layers
 * can show.
 */
#include "runtime/compose.h"

#include <cstring>

#include "runtime/glow.h"
#include "foundation/numeric.h"
#include "runtime/post_vars.h"
#include "runtime/segments.h"

ComposeHooks g_composeHooks = {};

namespace {
void clearImage(Screen* s) { memset(s->pixels, 0, (size_t)s->width * (size_t)s->height); }

void imageLayer(Screen* s, int32_t layer) {
  if (g_composeHooks.imageLayer) g_composeHooks.imageLayer(s, layer);
}

void background(Screen* s) {
  switch (truncToInt(background_mode.value)) {
    case 1: clearImage(s); break;
    case 2:
      if (g_composeHooks.tunnel) g_composeHooks.tunnel(s);
      break;
    case 3: imageLayer(s, 0); break;
    default: break;
  }
}

void effect(Screen* s, float fxTime) {
  int32_t e = truncToInt(fx_idx.value);
  // The same fx_idx picks the segment, and segments outnumber effects: at 12 the segment still
  // composes, but its Effect layer draws nothing.
  if (e < 0 || e >= kEffectCount || !g_composeHooks.effects[e]) return;
  g_composeHooks.effects[e](s, fxTime);
}
}  // namespace

void composeLayers(Screen* screen, float fxTime) {
  const int32_t index = truncToInt(fx_idx.value);
  if (index < 0 || index >= kSegmentCount) return;
  const Segment& segment = g_segments.segments[index];
  int32_t modes[kSegmentSlots], flags[kSegmentSlots];
  for (int k = 0; k < kSegmentSlots; k++) {
    modes[k] = segModeIndex(segment.modes[k]);
    // A slot without a mode counts as off, and only the flag's low byte is looked at, so 0x100 is
    // off too.
    flags[k] = segment.modes[k] ? segment.flags[k] & 0xFF : 0;
  }
  int32_t previous = -1;
  const int32_t slots = g_layerModeMax + 1 < kSegmentSlots ? g_layerModeMax + 1 : kSegmentSlots;
  uint8_t* strip = screenStrip(screen);
  for (int k = 0; k < slots; k++) {
    if (flags[k] == 0) continue;
    switch (modes[k]) {
      case kModeClear: clearImage(screen); break;
      case kModeBackground: background(screen); break;
      case kModeFront1:
      case kModeFront2:
      case kModeFront3:
      case kModeFront4: imageLayer(screen, modes[k] - kModeFront1 + 1); break;
      case kModeEffect: effect(screen, fxTime); break;
      case kModeGlow: glowApply(strip, previous); break;
      case kModeGlitch:
        if (g_composeHooks.glitch) g_composeHooks.glitch(screen, fxTime);
        break;
      case kModeCompressPal: glowCompressPal(strip); break;
      default: break;  // None, EdgeDetect, Blur, Pixelize, Aberration and the empty mode
    }
    // Skipped slots do not get here, so glow sees the last enabled slot's mode, or -1 when it runs
    // first.
    previous = modes[k];
  }
}
