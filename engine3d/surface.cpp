/*
 * Prepares the per-surface and per-object data that drawing and shading rely on. A surface's mode
 * selects its clip, fill and near-clip routines from a table, and the modes of an object's
 * surfaces together decide its lighting and normal flags, so the flags have to be updated again
 * after a mode or shadingMode change. Brightness ramps are built from power curves kept in a
 * shared ten-slot cache.
 */
#include "engine3d/surface.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine3d/clip.h"
#include "engine3d/raster.h"
#include "foundation/log.h"
#include "images/chunky.h"

namespace {
struct ModeEntry {
  int mode;
  SurfaceRoutines routines;
};
// surfaceSetMode refuses a mode missing here and leaves the surface as it was.
const ModeEntry kModes[] = {
    {1, {clipDrawTextured, fillTextured, nearClipAll}},
    {2, {clipDrawTexturedGouraud, fillNone, nearClipAll}},
    {3, {clipDrawGouraud, fillGouraud, nearClipAll}},
    {4, {clipDrawFlat, fillFlat, nearClipFlat}},
    {8, {clipDrawFlat, fillNone, nearClipFlat}},
    {10, {clipDrawPerspective, fillPerspective, nearClipPerspective}},
};

bool modeIn(int mode, const int* list, int n) {
  for (int i = 0; i < n; i++)
    if (list[i] == mode) return true;
  return false;
}

// values[i] is (i / 255) to the exponent in 16.16, capped at 65536. For exponent 2, entry 128 is
// about 16512; with a positive exponent every entry from 255 up is 65536.
struct PhongSlot {
  float exponent;  // 0.0 marks an empty slot
  int32_t values[512];
};
PhongSlot g_phong[10];
int g_phongNext = 0;

void phongFill(int slot, float exponent) {
  PhongSlot* s = &g_phong[slot];
  s->exponent = exponent;
  for (int i = 0; i < 512; i++) {
    float p = (float)pow((double)i / 255.0, (double)exponent);
    s->values[i] = truncToInt((p < 1.0f ? p : 1.0f) * 65536.0f);
  }
  LOG_AT_SITE("findphonglut", __LINE__, "[ShdLookup]: Added presetup for %f in slot:%d\n",
              (double)exponent, slot);
}

}  // namespace

bool surfaceModeRoutines(int mode, SurfaceRoutines* out) {
  for (const ModeEntry& e : kModes)
    if (e.mode == mode) {
      *out = e.routines;
      return true;
    }
  return false;
}

bool surfaceSetMode(Surface* surface, int mode) {
  SurfaceRoutines r;
  if (!surfaceModeRoutines(mode, &r)) return false;
  surface->mode = (uint8_t)mode;
  surface->clipDraw = r.clipDraw;
  surface->fill = r.fill;
  surface->nearClip = r.nearClip;
  return true;
}

void engine3d_SetSurfaceAttrs(Object* object, int surface, int attribute, void* value) {
  if (!object) return;
  if (surface < 0 || surface >= kSurfaceCount) {
    LOG_AT("Surface index out of range:%d\n", surface);
    return;
  }
  if (attribute != 1) return;
  ChunkyBitmap* t = (ChunkyBitmap*)value;
  // The check only warns; the pointer is stored regardless, and null removes the texture.
  if (t && !(t->pixels && t->width == 256 && t->height != 0))
    LOG_AT("Possibly invalid texture pointer for object:%s, surf:%d",
           object->name ? object->name : "<unnamed>", surface);
  object->surfaces[surface].texture = t;
}

int objUpdateRenderFlags(Object* object) {
  static const int kSmooth[] = {2, 3, 6, 19, 21};
  static const int kFlat[] = {4, 5, 7, 23, 26};
  static const int kInverse[] = {10, 18, 20, 24, 25};
  bool smooth = false, flat = false, inverse = false, twoSided = false;
  for (const Surface& s : object->surfaces) {
    smooth = smooth || modeIn(s.mode, kSmooth, 5);
    flat = flat || modeIn(s.mode, kFlat, 5);
    inverse = inverse || modeIn(s.mode, kInverse, 5);
    twoSided = twoSided || s.doubleSided != 0;
  }
  // Shading mode 5 turns both lit flags off, yet envMapMode 4 or 5 still asks for vertex normals.
  bool lit = object->shadingMode != 5;
  object->needVertexNormals =
      (object->envMapMode == 4 || object->envMapMode == 5 || (lit && smooth)) ? 1 : 0;
  object->hasSmoothLit = lit && smooth ? 1 : 0;
  object->hasFlatLit = lit && flat ? 1 : 0;
  object->needInverseZ = inverse ? 1 : 0;
  object->hasDoubleSided = twoSided ? 1 : 0;
  object->needFaceNormals = 0;
  return object->needInverseZ;
}

const int32_t* findphonglut(float exponent) {
  for (int i = 0; i < 10; i++) {
    if (g_phong[i].exponent == exponent) return g_phong[i].values;
    // Slots fill from 0 upward, so an empty one proves the exponent is not cached further on.
    if (g_phong[i].exponent == 0.0f) {
      phongFill(i, exponent);
      return g_phong[i].values;
    }
  }
  // Once all ten are taken they are replaced in turn, which overwrites the table behind a pointer
  // returned earlier.
  int slot = g_phongNext;
  phongFill(slot, exponent);
  g_phongNext = (g_phongNext + 1) % 10;
  return g_phong[slot].values;
}

void phongReset() {
  memset(g_phong, 0, sizeof g_phong);
  g_phongNext = 0;
}

void objBuildShadeRamp(uint8_t* ramp, int lo, float exponent, int hi) {
  const int32_t* t = findphonglut(exponent);
  int lower = lo < hi ? lo : hi;
  int upper = 255;
  if (lo > upper) upper = lo;
  if (hi > upper) upper = hi;
  // For lo 10, hi 200 and exponent 1, entry 128 is 10 + (32896 * 190 >> 16) = 105. The lower bound
  // is the smaller end, so a ramp may also fall from lo to hi.
  for (int i = 0; i < 512; i++) {
    int32_t v = lo + (engine3dMul(t[i], hi - lo) >> 16);
    if (v < lower) v = lower;
    if (v > upper) v = upper;
    ramp[i] = (uint8_t)v;
  }
}
