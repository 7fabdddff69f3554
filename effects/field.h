// The hair field (effect 7): a field of glowing strands rooted on a rolling, noise-waved
// ground, seen from a camera that looks along +z. The ground is a torus of 320 × 240 cells
// (6 units apart) repeating in x and z; the field mask says which cells grow a strand. Rows
// of cells are drawn from the far end towards the camera: each row's ground in front of the
// row behind, then the row's strands, so nearer ground hides farther roots. A strand is a
// curved, tapering line: anti-aliased across two pixels where it is thin, a half-circle
// profile across its width where it is thick, its light rising from the root (in the
// field's shade) to the tip through the reciprocal table. Wind from a second noise bends the
// strands, the depth cue darkens the far field, and a flash runs through it along the rows.
//
// The field tables, built once at start-up and kept as big-endian 32-bit words (written with
// write32, read with read32):
//   profile  256 words: round(255 × sqrt(1 − x²)) with x = (2i − 255) / 255 — a half circle
//            from 0 at both ends to 255 in the middle;
//   recip    1023 words: entry k − 1 = 0xff0000 / (128·k) for k = 1..1023 (integer
//            division) — the 16.16 step per line that takes the light from 0 to b/128 of 255
//            over k lines is b × entry;
//   mask     320 × 240 bits, 10 words per row, the most significant bit of a word the
//            leftmost cell: set where the cell grows a strand.
#pragma once

#include <cstdint>

#include "vars/cvar.h"

struct Screen;

extern Cvar field_camerapos_x, field_camerapos_y, field_camerapos_z, field_camera_zoom,
    field_amplitude, field_cutoff, field_depthcue, field_flash_brightness, field_flash_index,
    field_flash_spread, field_perlin_wave_scale, field_perlinbase, field_perlinbase2,
    field_noiseoffset, hair_thickness, hair_length, hair_noise_strength, hair_curve_strength,
    hair_brightness, hair_fill_factor, hair_fill_brightness;

// The variables that start-up binds to sync tracks, in binding order.
extern const char* const kFieldBindNames[];
extern const int kFieldBindCount;

constexpr int kFieldProfileEntries = 256;
constexpr int kFieldRecipEntries = 1023;
constexpr int kFieldMaskWidth = 320;
constexpr int kFieldMaskHeight = 240;
constexpr int kFieldMaskWords = kFieldMaskWidth / 32 * kFieldMaskHeight;

extern uint8_t g_fieldProfile[kFieldProfileEntries * 4];
extern uint8_t g_fieldRecip[kFieldRecipEntries * 4];
extern uint8_t g_fieldMask[kFieldMaskWords * 4];

// Fills the three tables (start-up step 11).
void fieldBuildTables();
// Table reads: profile entry i (0..255), the reciprocal for k = 1..1023, and the mask bit of
// a cell (both coordinates taken modulo the mask's size).
int32_t fieldProfile(int i);
int32_t fieldRecip(int k);
bool fieldMaskAt(int32_t column, int32_t row);
// The mask word holding cells 32·word to 32·word + 31 of a row (0 ≤ word < 10, 0 ≤ row < 240).
uint32_t fieldMaskWord(int32_t word, int32_t row);
// A cell's own random number (strand position, length and lean): the same for the same
// cell whatever else runs, so the field needs no generator.
uint32_t fieldCellHash(uint32_t column, uint32_t row);

// Pieces of the render, exposed for tests. Coordinates are Screen pixels (line 0 at the
// top); nothing is drawn outside lines kFieldStripTop to kFieldStripTop + kFieldStripLines − 1.
constexpr int kFieldStripTop = 50;
constexpr int kFieldStripLines = 140;

// A strand as seen: root position, the tip's offset across (bend) and up (height), the
// width at the root and the root's brightness as b/128 of 255. The strand curves as
// root + (bend × t², −height × t) for t from 0 at the root to 1 at the tip.
struct FieldStrand {
  float rootX, rootY;
  float bend, height;
  float width;
  int32_t brightness;
};
// Adds the strand's light to the picture (saturating at 255).
void fieldDrawStrand(uint8_t* pixels, const FieldStrand& strand);
// Ground between two rows of roots, with top and bottom in 16.16 lines and fill a 16.16
// share: in every column c the lines from bottom[c] − fill × (bottom[c] − top[c]) down to
// bottom[c] (exclusive) take the value shade[c]. Ground lines stay within ±8192 lines.
void fieldFillBand(uint8_t* pixels, const int32_t* top, const int32_t* bottom, const uint8_t* shade,
                   int32_t fill);

// Registers the variables and reads "test_field.vars".
void field_setup();
// Draws the field into the strip of the Screen at effect time fxTime.
void field_render(Screen* screen, float fxTime);
