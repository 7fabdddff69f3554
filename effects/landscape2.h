// The landscape2 effect (fx_idx 3): a night flight over a second terrain whose ground heaves
// in travelling swells, towards a lone bush on a hill. Rings of light run out from the bush
// across the ground, lifting it as they pass; the camera rolls, and the whole picture can
// shimmer in a screen warp. The terrain can be drawn from its full tables or from their
// compact form, whose 16 height steps turn the hills into terraces drawn as a contour map (the
// edge of every step lit fully).
//
// The terrain is the landscape's column renderer with its own noise lattice, ground texture
// (whose brightest texels glow unlit) and night sky (a moon and stars). The bush
// ("lwobj/krzak_1.lobj", radius 140) stands on the summit nearest the origin; it is drawn by the 3D
// engine (flat faces shaded by facing, the faces turned away culled) into the Screen's work
// surface and laid over the terrain wherever the terrain is farther than the bush.
//
// The tables (the march depths and the height map in both forms) are built at set-up, or
// when the relief's variables change, into one big-endian block:
//
//   offset 0         int32  depth count D (192)
//   4                int32  map size N (512)
//   8                float  terrace base, world units: the height of step 0
//   12               float  terrace step, world units
//   16               D × float  march depths, world units
//   16 + 4D          N × N × 16 bits: heights in 1/8 world unit, two's complement, row by row
//   then             N × N / 4 × 16 bits: the compact form, four texels per word, 4-bit terrace
//                    steps, the first texel in the top bits
//
// and read back from it: the renderer flies over what the block holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/terrain.h"
#include "vars/cvar.h"

struct Screen;
struct Object;
struct Scene;

extern Cvar landscape2_camerapos_x, landscape2_camerapos_y, landscape2_camerapos_z,
    landscape2_cameraang_z, landscape2_camerapos_base, landscape2_camera_zoom,
    landscape2_amplitude, landscape2_frequency, landscape2_cutoff, landscape2_depthcue,
    landscape2_texturescale, landscape2_texturescaley, landscape2_perlinscale,
    landscape2_perlinbase, landscape2_distort_strength, landscape2_distort_frequency,
    landscape2_distort_speed, landscape2_krzak_y, landscape2_wave_width, landscape2_wave_pos,
    landscape2_warp, landscape2_warp_base, landscape2_compressed;

// The variables start-up binds for this effect, in binding order.
extern const char* const kLandscape2BindNames[];
extern const int kLandscape2BindCount;

// Registers the variables, reads "test_landscape2.vars", builds the noise layers and the
// tables, loads the ground texture ("textures/landscape2_ground"; without it the ground is
// lit but untextured) and the bush (without it the effect draws the terrain alone).
void landscape2_setup();
// The files the set-up loads, null-ended (for the reload's registration).
extern const char* const kLandscape2Files[];
// Loads the ground texture and the bush again when both are whole; false, with them as they
// were and the reason in why, otherwise.
bool landscape2_reload(char* why, size_t whySize);
// The Effect layer's entry: draws the strip at effect time fxTime.
void landscape2_render(Screen* screen, float fxTime);

constexpr int32_t kLandscape2Seed = 2;
constexpr int kLandscape2Terraces = 16;
constexpr int32_t kLandscape2TableBytes =
    16 + 4 * kTerrainSteps + 2 * kTerrainSize * kTerrainSize + kTerrainSize * kTerrainSize / 2;

// The tables: writes the block for the map's level-0 heights and the march depths, and reads
// a block back into the two maps (heights, then their lighting and mip chains) and the depths.
// The reader refuses (false) a block whose counts differ from this build's.
void landscape2WriteTables(uint8_t* block, const TerrainMap& full, const float depths[kTerrainSteps]);
bool landscape2ReadTables(const uint8_t* block, TerrainMap* full, TerrainMap* compact,
                          float depths[kTerrainSteps]);
// Rebuilds the block and the maps when the relief's variables changed.
void landscape2UpdateTables();

// The ground height under a world position in the form being drawn, with the swells and the
// ring at effect time t.
float landscape2GroundAt(float x, float z, float t);
// Where the bush stands (and the rings start): the highest texel of the map within 96 texels
// of the origin, in world units for the given frequency.
void landscape2BushSite(const TerrainMap& map, float frequency, float* x, float* z);

// The state the set-up makes (for tests and benchmarks).
extern TerrainLayers g_landscape2Layers;
extern TerrainMap g_landscape2Full, g_landscape2Compact;
extern TerrainTexture g_landscape2Ground;
extern uint8_t* g_landscape2Block;  // kLandscape2TableBytes
extern Object* g_landscape2Bush;
extern Scene* g_landscape2Scene;
extern const TerrainSky kLandscape2Sky;
