// The dissolve effect (fx_idx 4): one tumbling bush whose faces break up along a vertical
// front. Faces left of the front are drawn whole and glow as they near it; faces in the band
// right of it are cut into nine fragments that shrink towards their centres and drift right
// (turning into single pixels once small enough); faces past the band are gone. The engine
// transforms, shades and sorts the faces but draws nothing (mode-8 surfaces); the effect walks
// the sorted queue and draws every face or fragment with the flat fill.
//
// Dissolve coordinate of a screen x (24.8) on a face: d = minVX + (x - minX) - split, with
// minVX the face's smallest view-space x and minX its smallest screen x; d < 0 is before the
// front. A breaking face's lattice is its triangle cut in thirds: ten points, rows 3..0 from
// the top edge T-M down to the bottom vertex B.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vars/cvar.h"

struct Screen;
struct Face;
struct Surface;
struct Vertex;
struct Object;
struct Scene;

extern Cvar box_camerapos_x, box_camerapos_y, box_camerapos_z, box_dissolvesplit,
    box_dissolverange, box_dissolvestrength, box_dissolveglowrange, box_facescalepointthreshold;

// The variables start-up binds for this effect, in binding order.
extern const char* const kDissolveBindNames[];
extern const int kDissolveBindCount;

// Registers the variables, reads "test_console.vars", loads and prepares the bush and its
// scene. A missing or unloadable mesh leaves the effect without an object: it then draws
// nothing.
void dissolve_setup();
// The files the set-up loads, null-ended (for the reload's registration).
extern const char* const kDissolveFiles[];
// Loads the mesh again and takes it when it loaded whole; false, with the mesh as it was and
// the reason in why, otherwise.
bool dissolve_reload(char* why, size_t whySize);
// The Effect layer's entry: draws into the Screen's pixels at effect time fxTime.
void dissolve_render(Screen* screen, float fxTime);

// The object and scene made by the set-up (null without a mesh).
extern Object* g_dissolveObject;
extern Scene* g_dissolveScene;

// The per-frame values derived from the variables.
struct DissolveParams {
  int32_t split;       // front position, 24.8
  int32_t range;       // band width, 24.8
  float invRange;      // 1 / range
  int32_t glow;        // glow band width, 24.8
  int32_t glowScale;   // 4096 / glow range (4.12)
  int32_t pointThreshold;
  float strength;      // box_dissolvestrength
};
DissolveParams dissolveParams();

// Stages, exposed for tests.
constexpr int kDissolvePoints = 10;
struct DissolveLattice {
  int32_t x[kDissolvePoints], y[kDissolvePoints];  // 24.8
};
// The ten lattice points of the triangle top, middle, bottom (ordered by sy).
void dissolveLattice(const Vertex* top, const Vertex* middle, const Vertex* bottom,
                     DissolveLattice* out);
// Glow of a point before the front (d < 0): 0..255, rising towards the front.
int32_t dissolveGlowValue(int64_t d, const DissolveParams& p);
// Draws one queued face into pixels (the raster target): whole, as fragments, or not at all.
void dissolveDrawFace(uint8_t* pixels, Face* face, Surface* surface, bool clipped,
                      const DissolveParams& p);
