// The bubble (effect 6): a sphere of radius 100 whose surface heaves with two octaves of 3D
// noise, drawn by the 3D engine as a mirror. Every frame the vertices are pushed along
// their rest directions, the normals recalculated, and each vertex's camera-space
// reflection vector is looked up in a sphere-map texture of the surroundings; a shade per
// vertex (rim light from the shading factor and bias, a specular glint) then darkens or
// whitens the texel through the surface's 64-level shade table. The faces are drawn in
// surface mode 2 with the bubble's own textured-and-shaded fill.
//
// Assets: "lwobj/bubble.lobj" (any closed mesh; the sample's is a subdivided icosahedron)
// and the 256 × 256 sphere map "textures/bubble_env" (.chk and .pal).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vars/cvar.h"

struct Screen;
struct Vertex;
struct Surface;
struct Object;
struct ChunkyBitmap;

extern Cvar bubble_camerapos_x, bubble_camerapos_y, bubble_camerapos_z, bubble_mappingscale_x,
    bubble_mappingscale_y, bubble_mapping_rot_x, bubble_mapping_rot_y, bubble_shadingfactor,
    bubble_shadingbias, bubble_noise_scale, bubble_noise_timescale, bubble_noise_strength,
    bubble_noise_base, bubble_mapping_rotation, bubble_shiny, bubble_shiny_r, bubble_shiny_z;

// The variables that start-up binds to sync tracks, in binding order.
extern const char* const kBubbleBindNames[];
extern const int kBubbleBindCount;

constexpr const char* kBubbleMeshName = "lwobj/bubble.lobj";
constexpr const char* kBubbleTextureName = "textures/bubble_env";

// Shade table: 64 levels of 256 texels; level 32 leaves the texel as it is, lower levels
// darken it towards 0 and higher ones lighten it towards 255. A vertex shade (8.8, as the
// engine keeps it) selects level shade >> 10.
constexpr int kBubbleLevels = 64;
constexpr int kBubbleNeutralLevel = 32;
extern uint8_t g_bubbleShadeTable[kBubbleLevels * 256];
void bubbleBuildShadeTable(uint8_t* table);

// The set-up state: the mesh with its scene, and the sphere map (null when missing).
extern Object* g_bubbleObject;
extern ChunkyBitmap* g_bubbleTexture;

// Registers the variables, reads "test_bubble.vars", loads the mesh and the sphere map and
// prepares the mesh and its scene. Without the mesh the effect draws nothing.
void bubble_setup();
// The files the set-up loads, null-ended (for the reload's registration).
extern const char* const kBubbleFiles[];
// Loads the mesh and the map again and takes them when both are whole; false, with the
// bubble as it was and the reason in why, otherwise.
bool bubble_reload(char* why, size_t whySize);
// Draws the bubble into the strip of the Screen at effect time fxTime.
void bubble_render(Screen* screen, float fxTime);

// The surface-mode-2 fill: u, v and shade interpolated as the textured fill interpolates u
// and v; pixel = shadeTable[level × 256 + texel]. Draws nothing without a 256-wide texture
// or a shade table.
void bubbleFillTexturedShaded(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface,
                              int32_t colour);
// Square root through the start-up mantissa table of 1024 entries (9 mantissa bits); 0 for
// zero, negative or NaN input.
float bubbleSqrt(float x);
