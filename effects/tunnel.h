// The table-driven tunnel of the Background layer (background_mode 2).
#pragma once

#include <cstdint>

#include "images/chunky.h"
#include "runtime/screen.h"
#include "vars/cvar.h"

extern Cvar simpletunnel_texture_idx, simpletunnel_angle, simpletunnel_shift,
    simpletunnel_split_period, simpletunnel_perspective, simpletunnel_colorshift;

constexpr int kTunnelWidth = kStripWidth;
constexpr int kTunnelHeight = kStripLines;

// Per strip pixel: depth byte + 256 × angle byte.
extern uint16_t g_tunnelCoords[kTunnelWidth * kTunnelHeight];

// The variables start-up binds after the frame-level ones, in binding order.
extern const char* const kTunnelBindNames[];
extern const int kTunnelBindCount;

// Registers the variables, reads "simpletunnel.vars", builds the textures and the table.
void tunnel_setup();
// The two textures and the coordinate table.
void tunnelBuildTables();
void tunnelBuildCoords(uint16_t* table);
// The per-depth angle offsets for the current variables.
void tunnelBuildOffsets(uint8_t offsets[256]);
// Draws lines 50-189 of a 320-wide 8-bit image.
void tunnelRender(uint8_t* pixels);
// The same through texture reads, pixel by pixel in tiles, as the tunnel is defined: what
// tunnelRender's vector pass is held to.
void tunnelRenderReference(uint8_t* pixels);
