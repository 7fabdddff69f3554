// The palette record shared by the current palette and every image, its operations and
// the per-frame build from the palette variables.
#pragma once

#include <cstdint>

struct Palette {
  uint16_t count;
  uint32_t rgb[256][3];  // red, green, blue; the 8-bit value in the top byte
};

Palette* palCreate();
void palReset(Palette* palette);
void palDestroy(Palette* palette);
// One entry from three values (stored as value << 24); an index outside 0-255 is refused.
void palSetRGB(Palette* palette, int32_t index, int32_t r, int32_t g, int32_t b);
// A gradient over entries first..last of the current palette.
void palGradient(int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1,
                 int32_t first, int32_t last);
// Rebuilds all 256 entries as 8 levels of entries 0-31, level L adding L * (dr, dg, db).
void palTint(Palette* palette, int32_t dr, int32_t dg, int32_t db);
// Image layers: 0 background, 1-4 front images.
enum PalImageLayer : int32_t { kPalLayerBackground = 0, kPalLayerFront1, kPalLayerFront2,
                               kPalLayerFront3, kPalLayerFront4 };
// The palette of the image a background-image layer shows, or null.
const Palette* palFromImageLayer(int32_t layer);
// Index of the nearest of 256 (red, green, blue) byte triples; the first one on a tie.
int32_t palNearest(const uint8_t* table, int32_t r, int32_t g, int32_t b);
// The per-frame build of the current palette from the palette variables.
void palBuildCurrent();

// Access to the background image table: the palette of image index n, or null when n is
// outside the table or its slot is empty. Start-up wires it to the image layers' table;
// until then no image has a palette.
using PalImageLookup = const Palette* (*)(int32_t index);
extern PalImageLookup g_palImageLookup;

// The one current palette, created at start-up.
extern Palette* g_currentPalette;
