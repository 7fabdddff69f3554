// The shadow effect (fx_idx 0): a logo and a ring of radial boxes whose vertices rise and
// fall in waves, drawn as flat-shaded solids over a background colour and darkened by a
// soft shadow. The scene is drawn twice from one transform: a Gouraud pass into the strip
// whose vertex shades are the wave heights (the shadow pass, on 255), then the same queue
// flat into `work` (the base pass); the merge subtracts a blurred shadow pass and a fringe
// where it rises from left to right, and lands one row higher than its sources. Dark mode
// shows the shadow pass inverted instead.
//
// Fixed point: wave values are 20.12 (4096 = 1.0); the sine table has 512 steps a period.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/screen.h"
#include "vars/cvar.h"

struct Object;
struct Scene;
struct RenderContext;
struct DrawOrderEntry;

extern Cvar shadow_objwaverad, shadow_objwavespd, shadow_objwavestr, shadow_objwaveheight,
    shadow_objwaveheight_spd, shadow_objwaverad2, shadow_objwavespd2, shadow_objwavestr2,
    shadow_objwaveheight2, shadow_objrot_y, shadow_objrot_y2, shadow_camerapos_x,
    shadow_camerapos_y, shadow_camerapos_z, shadow_shadowfade, shadow_darkmode, shadow_bgcolor;

// The variables start-up binds to sync tracks for this effect, in binding order.
extern const char* const kShadowBindNames[];
extern const int kShadowBindCount;

constexpr int kShadowSineEntries = 768;  // one and a half periods: cosine = entry + 256

// What set-up builds and the render uses; an object whose file is missing stays null.
struct ShadowState {
  RenderContext* context;
  Object* boxes;
  Object* logo;
  Scene* scene;
  DrawOrderEntry* drawOrder;  // head, then the logo and the boxes
  int16_t sine[kShadowSineEntries];
  bool sineBuilt;
};
extern ShadowState g_shadow;

// One object's wave variables (the logo's without suffix, the boxes' ending in 2).
struct ShadowWave {
  float rad, spd, str, height;
  // The logo only: height taken off per surface number; ignored without perSurface.
  float heightPerSurface;
  bool perSurface;
};

// Registers the variables, reads "test_shadow.vars", makes its own render context current
// (it stays current for the effects set up later), loads and prepares both objects and the
// scene.
void shadow_setup();
// The files the set-up loads, null-ended (for the reload's registration).
extern const char* const kShadowFiles[];
// Loads both objects again and takes them when both loaded whole; false, with the objects
// as they were and the reason in why, otherwise.
bool shadow_reload(char* why, size_t whySize);
// The Effect layer: waves, shadow pass, base pass and merge (or dark mode) into the strip.
void shadow_render(Screen* screen, float fxTime);

// Entry i = trunc(sin(i / 512 · 2π) × 4096).
void shadowBuildSine(int16_t* table);
// Sets every vertex's y and shade from its x, its rest y and surfaceTag at time t.
void shadowWaveObject(Object* object, const int16_t* sine, float t, const ShadowWave& wave);
// The face shader: per visible face the camera-x share of its normal less its y, within
// 0..shadow_bgcolor.
void shadowFaceShader(Object* object);
// Gives the near-plane pieces in the scene's queue the colour the face shader gives their
// face this frame (they were cut, and took their colour, before it ran).
void shadowColourPieces(Scene* scene);
// Merges the 320 × 140 strips: shadow pass (written, one row up) and base pass.
void shadowMerge(uint8_t* shadowStrip, const uint8_t* baseStrip, int32_t fade);
