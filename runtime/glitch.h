// The glitch image table and the Glitch layer: the strip torn by displacement images.
#pragma once

#include <cstdint>

#include "images/chunky.h"

constexpr int kGlitchImages = 99;
constexpr int kGlitchWidth = 160;  // one image pixel covers 2 × 2 strip pixels
constexpr int kGlitchRows = 70;

// Entry k holds "qmr_glitch/output%05d" number k + 1 (pixels only), or null; start-up
// loads them (glitchLoadImages in the spine).
extern ChunkyImage* g_glitchImages[kGlitchImages];

// The 160 × 70 displacement plane of entry k: the image's pixels, or zeros when the entry
// has no image or one smaller than 160 × 70.
const uint8_t* glitchPlane(int k);
// Brightness offsets for the given shift gain.
void glitchBuildOffsets(int32_t bs, bool tinted, int8_t offsets[256]);
// The Glitch layer on the 320 × 140 strip (the screen around it is read, never written).
void glitchApply(uint8_t* strip, float fxTime);
// The same layer pixel by pixel in writing order, as it is defined: what glitchApply's vector
// rows are held to.
void glitchApplyReference(uint8_t* strip, float fxTime);
