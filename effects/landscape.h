// The landscape effect (fx_idx 2): a low flight over rolling hills towards a setting sun,
// with textured spheres resting on the ground and bobbing above it. The terrain (shared with
// landscape2) is marched per strip column and fades into the sky's haze; the spheres are
// ray-cast per pixel against the terrain's depth, lit by the same sun with a glint and a rim
// of haze, and spin as they float. Half resolution and scan stripes are looks laid over the
// finished picture.
//
// Spheres stand one per cell of a square lattice in the ground plane (cells of 360 world
// units times landscape_spherespread); a cell's hash places its sphere, gives it a radius of
// 22 to 38 units and its own bobbing and spin. A sphere's centre rests at the ground height
// below it plus radius × (landscape_spheresheight + landscape_spheresheightspread × bob), the
// bob running 0..1 with the effect time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/terrain.h"
#include "vars/cvar.h"

struct Screen;

extern Cvar landscape_halfres, landscape_stripes, landscape_spheresheight,
    landscape_spheresheightspread, landscape_spherespread, landscape_camerapos_x,
    landscape_camerapos_y, landscape_camerapos_z, landscape_cameraangle_y, landscape_camera_zoom,
    landscape_amplitude, landscape_frequency, landscape_cutoff, landscape_depthcue,
    landscape_texturescale, landscape_texturescaley, landscape_spheretexturescale,
    landscape_perlinscale, landscape_perlinbase;

// The variables start-up binds for this effect, in binding order.
extern const char* const kLandscapeBindNames[];
extern const int kLandscapeBindCount;

// Registers the variables, reads "test_landscape.vars", builds the noise layers and loads the
// two textures ("textures/landscape_ground", "textures/landscape_sphere"; a missing one
// leaves its surface lit but untextured).
void landscape_setup();
// The files the set-up loads, null-ended (for the reload's registration).
extern const char* const kLandscapeFiles[];
// Loads both textures again when both are whole; false, with the textures as they were and
// the reason in why, otherwise.
bool landscape_reload(char* why, size_t whySize);
// The Effect layer's entry: draws the strip at effect time fxTime.
void landscape_render(Screen* screen, float fxTime);

constexpr int32_t kLandscapeSeed = 1;  // the noise lattice of this effect's ground
constexpr int kLandscapeMaxSpheres = 48;
constexpr float kLandscapeCell = 360.0f;  // lattice cell at landscape_spherespread 1

struct LandscapeSphere {
  float x, y, z;     // world centre
  float radius;
  float spin;        // turns about the vertical axis
  float depth;       // camera-space z of the centre
};

// The spheres in view at effect time t for the current variables, nearest last (the drawing
// order); returns how many.
int landscapeSpheres(float t, LandscapeSphere* out);

// The state the set-up makes (for tests and benchmarks).
extern TerrainLayers g_landscapeLayers;
extern TerrainMap g_landscapeMap;
extern TerrainTexture g_landscapeGround, g_landscapeSphereTexture;
extern const TerrainSky kLandscapeSky;
