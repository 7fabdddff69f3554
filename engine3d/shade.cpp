/*
 * Turns depth and face direction into brightness: for objects that pass the hidden, box-code and
 * mode checks, vertices get a level that falls with distance and visible faces get a ramp colour.
 */
#include "engine3d/shade.h"

#include "engine3d/scene.h"

void obj_ShadeObject(Object* o) {
  if (o->kind != ITEM_OBJECT || o->vertexCount <= 0) return;
  if (o->hasSmoothLit && o->shadingMode == 12) {
    int32_t e = truncToInt(o->depthNear * 256.0f);
    int32_t range = truncToInt(o->depthFar - o->depthNear);
    if (range == 0) range = 1;
    // Depth fraction in 16.16: near 100 and far 300 give k 327, so vz 51200 (depth 200) yields f
    // 32700 and shade 32835.
    int32_t k = 65536 / range;
    for (int32_t i = 0; i < o->vertexCount; i++) {
      Vertex* v = &o->vertices[i];
      // 64-bit so that a narrow range saturates instead of wrapping.
      int64_t f = ((int64_t)(engine3dSub(v->vz, e) >> 2) * k) >> 6;
      if (f < 33) f = 33;
      if (f > 64000) f = 64000;
      v->shade = (uint16_t)(65535 - f);
    }
  }
  if (!o->hasFlatLit || !o->visibleFaces || !o->visibleFaces[0]) return;
  if (o->faceShader) {
    o->faceShader(o);
    return;
  }
  if (o->shadingMode != 7 && o->shadingMode != 10) return;
  const int32_t* m = o->normalMatrix.m[2];
  const uint8_t* ramp = o->shadeRamp;
  if (!ramp) return;
  for (Face** p = o->visibleFaces; *p; p++) {
    Face* f = *p;
    int32_t d = (int32_t)(((int64_t)m[0] * f->nx + (int64_t)m[1] * f->ny + (int64_t)m[2] * f->nz) >> 13);
    // Faces turned either way shade alike, and the cap keeps d inside a 512-entry ramp.
    if (d < 0) d = -d;
    if (d > 511) d = 511;
    f->colour = ramp[d];
  }
}

void scnShade(Scene* scene) {
  if (!scene->objects) return;
  for (Object* o = scene->objects; o; o = (Object*)o->next) {
    if (o->shadingMode == 5 || o->hidden || o->boxAndCodes != 0) continue;
    obj_ShadeObject(o);
  }
}
