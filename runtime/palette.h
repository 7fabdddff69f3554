// The palette record shared by the current palette and every image.
#pragma once

#include <cstdint>

struct Palette {
  uint16_t count;
  uint32_t rgb[256][3];  // red, green, blue; the 8-bit value in the top byte
};

Palette* palCreate();
void palReset(Palette* palette);
void palDestroy(Palette* palette);

// The one current palette, created at start-up.
extern Palette* g_currentPalette;
