// Surfaces: the mode table of render routines, the render flags an object derives from its
// surfaces, and the shade ramps.
#pragma once

#include <cstdint>

#include "engine3d/records.h"

struct SurfaceRoutines {
  ClipDrawFn clipDraw;
  FillFn fill;
  NearClipFn nearClip;
};

// The routine triple of a surface mode (1, 2, 3, 4, 8, 10); false for other modes. Mode 2's
// fill is the bubble effect's own: the table gives fillNone in its place.
bool surfaceModeRoutines(int mode, SurfaceRoutines* out);
// Sets mode and its triple; false (surface unchanged) for a mode without a triple.
bool surfaceSetMode(Surface* surface, int mode);

// Attribute 1: the texture. Other attributes are ignored, as is a null object.
void engine3d_SetSurfaceAttrs(Object* object, int surface, int attribute, void* value);
// Derives the object's render flags from its surfaces; returns needInverseZ.
int objUpdateRenderFlags(Object* object);

// The power curve (16.16) for an exponent, from ten shared slots.
const int32_t* findphonglut(float exponent);
void objBuildShadeRamp(uint8_t* ramp, int lo, float exponent, int hi);
// Forgets every slot (tests only).
void phongReset();
