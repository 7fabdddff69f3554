/*
 * Draws two waving objects twice a frame and combines the results. The vertices are first
 * displaced from their rest positions; a shadow pass then renders them into the screen over a
 * background of 255, and a base pass puts flat face colours into the work surface. The merge
 * darkens the base picture by the shadow picture and by trails running right from its dark parts,
 * while dark mode skips both steps and inverts the shadow picture. The base pass redraws what the
 * shadow pass's scene update prepared, so it cannot run first. Objects, scene, draw order and sine
 * table live in g_shadow.
 */
#include "effects/shadow.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine3d/lobj_reader.h"
#include "engine3d/object.h"
#include "engine3d/queue.h"
#include "engine3d/render.h"
#include "engine3d/scene.h"
#include "engine3d/surface.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/timer.h"
#include "foundation/numeric.h"

Cvar shadow_objwaverad = cvarDefine("shadow_objwaverad", "0", 0, 1);
Cvar shadow_objwavespd = cvarDefine("shadow_objwavespd", "0", 0, 10);
Cvar shadow_objwavestr = cvarDefine("shadow_objwavestr", "0", 0, 2);
Cvar shadow_objwaveheight = cvarDefine("shadow_objwaveheight", "0", -10, 10);
Cvar shadow_objwaveheight_spd = cvarDefine("shadow_objwaveheight_spd", "0", 0, 1);
Cvar shadow_objwaverad2 = cvarDefine("shadow_objwaverad2", "0", 0, 1);
Cvar shadow_objwavespd2 = cvarDefine("shadow_objwavespd2", "0", 0, 10);
Cvar shadow_objwavestr2 = cvarDefine("shadow_objwavestr2", "0", 0, 2);
Cvar shadow_objwaveheight2 = cvarDefine("shadow_objwaveheight2", "0", -10, 10);
Cvar shadow_objrot_y = cvarDefine("shadow_objrot_y", "0", -512, 512);
Cvar shadow_objrot_y2 = cvarDefine("shadow_objrot_y2", "0", -512, 512);
Cvar shadow_camerapos_x = cvarDefine("shadow_camerapos_x", "0", -1000, 1000);
Cvar shadow_camerapos_y = cvarDefine("shadow_camerapos_y", "0", -1000, 1000);
Cvar shadow_camerapos_z = cvarDefine("shadow_camerapos_z", "-1000", -1000, 1000);
Cvar shadow_shadowfade = cvarDefine("shadow_shadowfade", "0", 0, 512);
Cvar shadow_darkmode = cvarDefine("shadow_darkmode", "0", 0, 1);
Cvar shadow_bgcolor = cvarDefine("shadow_bgcolor", "0", 0, 255);

const char* const kShadowBindNames[] = {
    "shadow_objwavespd",  "shadow_objwavestr",  "shadow_objwaveheight", "shadow_objwaveheight_spd",
    "shadow_objwavespd2", "shadow_objwavestr2", "shadow_objwaveheight2", "shadow_objrot_y",
    "shadow_objrot_y2",   "shadow_camerapos_x", "shadow_camerapos_y",   "shadow_camerapos_z",
    "shadow_darkmode"};
const int kShadowBindCount = sizeof kShadowBindNames / sizeof kShadowBindNames[0];

ShadowState g_shadow;

namespace {
const char kBoxesFile[] = "lwobj/radial_boxes_narrow2.lobj";
const char kLogoFile[] = "lwobj/ovarn_napis_2.lobj";
constexpr float kLoadScale = 1000.0f;
constexpr float kLogoRadius = 1300.0f;
constexpr float kBoxesRadius = 2000.0f;
constexpr float kNearPlane = 50.0f;

// Returns null on failure, with a log line only for a missing file; the callers carry on with the
// null.
Object* loadObject(const char* path) {
  char why[128];
  Object* o = objLoadFile(path, kLoadScale, why, sizeof why);
  if (!o && strcmp(why, "missing") == 0) logPrint("Object file %s not found\n", path);
  return o;
}

void setSurfaces(Object* o, int mode) {
  for (Surface& s : o->surfaces) surfaceSetMode(&s, mode);
}

// The objects' standing settings: flat surfaces, their surface numbers on the vertices, the
// frustum box test, the rest positions the waves start from, and the edge colour.
void prepareObject(Object* o) {
  o->shadingMode = 7;
  for (Surface& s : o->surfaces) {
    surfaceSetMode(&s, 4);
    s.doubleSided = 0;
  }
  for (int32_t i = 0; i < o->faceCount; i++) {
    Face& f = o->faces[i];
    // Tags start at 1, so surface 0 gives tag 1. A vertex shared by faces of different surfaces
    // keeps the tag of the last face in the list. The logo's wave lowers vertices by this tag.
    f.a->surfaceTag = f.b->surfaceTag = f.c->surfaceTag = (uint8_t)(f.surface + 1);
  }
  o->skipBoxTest = 0;
  o->boxTestMode = 1;
  objUpdateRenderFlags(o);
  // Taken after the scaling in takeObjects, so the waves work on the final size.
  objSnapshotRest(o);
  for (int32_t i = 0; i < o->faceCount; i++) o->faces[i].edgeIntensity = 8;
}

// Runs every frame before the scene update, so changes to the camera and rotation variables show
// in the same frame. The camera is always aimed at the origin.
void placeItems(const ShadowState& s) {
  Camera* camera = s.scene->camera;
  if (camera) {
    camera->position[0] = shadow_camerapos_x.value;
    camera->position[1] = shadow_camerapos_y.value;
    camera->position[2] = shadow_camerapos_z.value;
    camera->targetPoint[0] = camera->targetPoint[1] = camera->targetPoint[2] = 0.0f;
    camera->targetMode = 2;
  }
  struct Placement {
    Object* object;
    float heading;
    float scale[3];
  } placements[2] = {{s.logo, shadow_objrot_y.value, {0.14f, 0.3f, 0.1f}},
                     {s.boxes, shadow_objrot_y2.value, {0.14f, 0.3f, 0.14f}}};
  for (const Placement& p : placements) {
    if (!p.object) continue;
    p.object->pitch = 0.0f;
    p.object->heading = p.heading;
    p.object->bank = 0.0f;
    for (int i = 0; i < 3; i++) p.object->scale[i] = p.scale[i];
  }
}

// The face colour: camera-x share of the normal (row 0 of the normal matrix) within 0..255,
// less the normal's y, within 0..bg.
inline uint8_t faceColour(const int32_t* m, const Face* f, int32_t bg) {
  // The sum is formed in 64 bits, then shifted and clamped before ny is taken off. A sum of 819200
  // gives 100; with ny = -20 that becomes 120, and a bg of 90 limits it to 90. A negative sum
  // counts as 0, so the same ny then gives 20.
  int32_t v = (int32_t)(((int64_t)f->nx * m[0] + (int64_t)f->ny * m[1] + (int64_t)f->nz * m[2]) >> 13);
  if (v <= 0)
    v = 0;
  else if (v >= 256)
    v = 255;
  v -= f->ny;
  if (v < 0) v = 0;
  if (v > bg) v = bg;
  return (uint8_t)v;
}

// Tells whether s lies in the object's own surface array, by comparing addresses as integers
// because s may belong to another object.
bool surfaceOf(const Object* o, const Surface* s) {
  uintptr_t p = (uintptr_t)s, first = (uintptr_t)o->surfaces;
  return p >= first && p < first + sizeof o->surfaces;
}

void fillStrip(uint8_t* surface, const Screen* screen, uint8_t value) {
  memset(surface + screen->first_line * screen->width, value, (size_t)(screen->lines * screen->width));
}

void shadowPass(Screen* screen, Scene* scene, RenderContext* R, float t) {
  for (Object* o = scene->objects; o; o = (Object*)o->next) {
    setSurfaces(o, 3);
    o->hasSmoothLit = o->hasFlatLit = 0;
    o->shadingMode = 5;
  }
  // This is the frame's only scene update; basePass reuses its visible faces and queue.
  scnUpdate(scene, t);
  engine3d_SetNearPlane(kNearPlane);
  R->colourLimit = 31;
  R->drawEdges = 0;
  // 255 is the unshadowed level: the merge sees the background as the brightest value, and dark
  // mode turns it into 0.
  fillStrip(screen->pixels, screen, 255);
  DoObjects(screen->pixels, scene);
}

void basePass(Screen* screen, Scene* scene, RenderContext* R) {
  if (screen->work) fillStrip(screen->work, screen, (uint8_t)(truncToInt(shadow_bgcolor.value) & 255));
  for (Object* o = scene->objects; o; o = (Object*)o->next) {
    setSurfaces(o, 4);
    o->hasFlatLit = 1;
    o->shadingMode = 4;
    o->faceShader = shadowFaceShader;
    // Called directly because this pass has no scene update of its own, and the colours must be
    // set before the redraw.
    shadowFaceShader(o);
  }
  shadowColourPieces(scene);
  R->target = screen->work ? screen->work : R->defaultTarget;
  if (R->target && scene->locked && scene->objects) {
    scene->stats = SceneStats{};
    scnRedraw(R, scene, 4);
  }
}
}  // namespace

// One turn is 512 entries with 4096 standing for 1, so entry 128 is 4096. shadowWaveObject reads
// up to index 511 + 256 = 767, so the table must have at least 768 entries.
void shadowBuildSine(int16_t* table) {
  for (int i = 0; i < kShadowSineEntries; i++)
    table[i] = (int16_t)(sin(i * (1.0 / 512) * M_PI * 2) * 4096);
}

namespace {
// The logo and the boxes, scaled and prepared in their locked scene with its draw order.
void takeObjects(Object* logo, Object* boxes) {
  ShadowState& s = g_shadow;
  s.boxes = boxes;
  s.logo = logo;
  // Cleared first, so an early return below cannot leave the previous list's pointer in the state.
  s.drawOrder = nullptr;
  if (s.logo) {
    float r = objBoundingRadius(s.logo);
    if (r > 0) objScale(s.logo, kLogoRadius / r, kLogoRadius / r, kLogoRadius / r);
  }
  if (s.boxes) {
    float r = objBoundingRadius(s.boxes);
    if (r > 0) objScale(s.boxes, kBoxesRadius / r, kBoxesRadius / r, kBoxesRadius / r);
  }
  s.scene = scnCreateForObject(s.logo);
  if (!s.scene) return;
  scnAddItem(s.scene, s.boxes);
  scnLock(s.scene);
  for (Object* o = s.scene->objects; o; o = (Object*)o->next) prepareObject(o);

  // The draw-order list: a head, then the logo and the boxes with key 0.
  s.drawOrder = (DrawOrderEntry*)calloc(3, sizeof(DrawOrderEntry));
  // The entries are zeroed and linked one after another, so a missing object leaves no gap and the
  // last next stays null. Without this memory the scene's own drawOrder is left alone.
  if (s.drawOrder) {
    DrawOrderEntry* tail = s.drawOrder;
    for (Object* o : {s.logo, s.boxes}) {
      if (!o) continue;
      tail->next = tail + 1;
      tail = tail->next;
      tail->item = o;
    }
    s.scene->drawOrder = s.drawOrder;
  }
}
}  // namespace

const char* const kShadowFiles[] = {kBoxesFile, kLogoFile, nullptr};

void shadow_setup() {
  for (Cvar* v : {&shadow_objwaverad, &shadow_objwavespd, &shadow_objwavestr, &shadow_objwaveheight,
                  &shadow_objwaveheight_spd, &shadow_objwaverad2, &shadow_objwavespd2,
                  &shadow_objwavestr2, &shadow_objwaveheight2, &shadow_objrot_y, &shadow_objrot_y2,
                  &shadow_camerapos_x, &shadow_camerapos_y, &shadow_camerapos_z, &shadow_shadowfade,
                  &shadow_darkmode, &shadow_bgcolor})
    CvarRegister(v);
  // The file is added and loaded after registration, so its values reach the variables above.
  CvarAddFile("test_shadow.vars");
  CvarLoad();

  g_shadow.context = engine3d_CreateStripContext();
  Object* boxes = loadObject(kBoxesFile);
  takeObjects(loadObject(kLogoFile), boxes);
}

bool shadow_reload(char* why, size_t whySize) {
  Object* boxes = objLoadFile(kBoxesFile, kLoadScale, why, whySize);
  Object* logo = boxes ? objLoadFile(kLogoFile, kLoadScale, why, whySize) : nullptr;
  // The logo is not attempted when the boxes fail, so this one test covers both failures, and
  // nothing in g_shadow has changed yet.
  if (!logo) {
    objDestroy(boxes);
    return false;
  }
  // Keeps the old pointers, since takeObjects overwrites them; the old scene is released only
  // after the new one is in place.
  ShadowState old = g_shadow;
  takeObjects(logo, boxes);
  // The old scene owns the old objects.
  if (old.scene) scnDestroy(old.scene);
  else for (Object* o : {old.logo, old.boxes}) objDestroy(o);
  // The list is this file's own allocation and is freed here, after the scene that used it is
  // gone.
  if (old.drawOrder != g_shadow.drawOrder) free(old.drawOrder);
  return true;
}

// Sets y to the rest height times a factor in 12-bit fixed point: height + str plus two sines
// weighted 0.6 and 0.4 of str. The factor thus swings between height and height + 2 * str; height
// 0 and str 0.5 give 0 to 1. Starting from the rest height keeps the motion from building up over
// frames. An object without a snapshot is left alone.
void shadowWaveObject(Object* o, const int16_t* sine, float t, const ShadowWave& w) {
  const int32_t* rest = o->restPositions;
  if (!rest) return;
  const int32_t s1 = truncToInt((float)(w.str * 0.6) * 4096);
  const int32_t s2 = truncToInt((float)(w.str * 0.4) * 4096);
  // 333772.09 / 4096 is 81.487, the table entries per radian, so spd is in radians per second. The
  // second wave runs at 0.721 of that speed.
  const float q = (float)(t * 333772.09375 * w.spd);
  const int32_t p1 = truncToInt(q);
  const int32_t p2 = truncToInt((double)q * 0.721);
  const float r = w.rad * 4096 * 81.48733f;
  const int32_t f1 = truncToInt(r * 0.01), f2 = truncToInt(r * 0.0073);
  const int32_t H = truncToInt(w.height * 4096), S = truncToInt(w.str * 4096);
  const int32_t base = engine3dAdd(S, H);
  for (int32_t i = 0; i < o->vertexCount; i++) {
    Vertex* v = &o->vertices[i];
    const int32_t x = v->x;
    // The subtracted phase sends this wave the opposite way to the other one, and the 256 starts
    // it half a turn later. The mask folds any angle, negative ones included, into one turn.
    const int32_t a = sine[((engine3dSub(engine3dMul(x, f2), p2) >> 12) & 511) + 256];
    const int32_t b = sine[(engine3dAdd(engine3dMul(x, f1), p1) >> 12) & 511];
    const int32_t sum = engine3dAdd(engine3dAdd(engine3dMul(a, s2) >> 12, engine3dMul(b, s1) >> 12), base);
    float h = (float)(engine3dMul(sum, rest[3 * i + 1]) >> 12);
    // Each surface sinks by its own amount: tag 2 with heightPerSurface 0.1 is lowered by 51.
    // Whatever would go below 0 is flattened onto y = 0.
    if (w.perSurface) h = h - truncToInt(v->surfaceTag * w.heightPerSurface * 256);
    if (h < 0.0f) h = 0.0f;
    v->y = truncToInt(h);
    // Higher vertices get a smaller shade: 64256 at h = 0, 19256 at h = 50, and the floor of 4096
    // from about h = 67 upwards.
    const int32_t shade = truncToInt(64768 - (h * 900 + 512));
    v->shade = (uint16_t)(shade < 4096 ? 4096 : shade);
  }
}

void shadowFaceShader(Object* o) {
  if (!o->visibleFaces) return;
  const int32_t* m = o->normalMatrix.m[0];
  const int32_t bg = truncToInt(shadow_bgcolor.value);
  // The visible list ends with a null pointer.
  for (Face** p = o->visibleFaces; *p; p++) (*p)->colour = faceColour(m, *p, bg);
}

// Pieces made by clipping live in the scene's pool and are not reached through the objects'
// visible faces, so they are coloured from the queue. The surface tells which object a piece came
// from, and thereby which normal matrix applies; a piece matching no object keeps its colour.
void shadowColourPieces(Scene* scene) {
  const uintptr_t pool = (uintptr_t)scene->clipFacePool;
  const uintptr_t poolEnd = pool + (uintptr_t)scene->clipPoolSize * sizeof(Face);
  const int32_t bg = truncToInt(shadow_bgcolor.value);
  for (int32_t i = 0; i < scene->queueCount; i++) {
    Face* f = queueFace(scene, scene->queue[i]);
    if ((uintptr_t)f < pool || (uintptr_t)f >= poolEnd) continue;
    const Surface* s = queueSurface(scene, scene->queue[i]);
    for (const Object* o = scene->objects; o; o = (const Object*)o->next)
      if (surfaceOf(o, s)) {
        f->colour = faceColour(o->normalMatrix.m[0], f, bg);
        break;
      }
  }
}

// Works in place: row r is read and its result goes to row r - 1, which has already been read, so
// the picture moves up one line and P needs a writable row above it. Along a row, b follows the
// blurred shadow value c; where c rises above it, the difference darkens the pixels until b has
// caught up.
void shadowMerge(uint8_t* P, const uint8_t* W, int32_t fade) {
  if (fade == 0) fade = 1;
  for (int r = 0; r < kStripLines; r++) {
    const uint8_t* p = P + r * kScreenWidth;
    const uint8_t* w = W + r * kScreenWidth;
    uint8_t* out = P + (r - 1) * kScreenWidth;
    // 64 bits: a fade far outside its range must not overflow over a row.
    int64_t b = (3 * p[0] + p[1]) * 64;
    // Column 320 is the next row's column 0, which the merge never writes.
    for (int x = 1; x < kScreenWidth; x++) {
      // A 1-2-1 blur scaled by 64, so a flat 255 gives 65280.
      const int32_t c = (p[x - 1] + 2 * p[x] + p[x + 1]) * 64;
      int32_t d = 0;
      if (c - b > 0) {
        // With fade 512, a rise from 100 to 255 leaves c at 65280 and b near 26112. The darkening
        // then stays at its limit of 128 for about 60 columns and falls by 8 a column to 0.
        d = (c - b) >> 6 < 128 ? (int32_t)((c - b) >> 6) : 128;
        b += fade;
      } else {
        b = (int64_t)c + fade;
      }
      // c >> 10 is a quarter of the blurred shadow value, 63 for the background. Both terms are at
      // least 0, so only the lower end needs a clamp.
      const int32_t value = w[x] - (c >> 10) - d;
      out[x] = (uint8_t)(value < 0 ? 0 : value);
    }
  }
}

void shadow_render(Screen* screen, float fxTime) {
  ShadowState& s = g_shadow;
  // The table is built on the first frame and kept from then on.
  if (!s.sineBuilt) {
    shadowBuildSine(s.sine);
    s.sineBuilt = true;
  }
  RenderContext* R = g_renderContext;
  // Without its objects the effect draws nothing: the strip keeps what the layers below drew.
  if (!s.scene || !s.scene->objects || !R) return;
  placeItems(s);

  timerStart("shadow_waving");
  // The waves must be applied before shadowPass, whose scene update works from the new vertex
  // positions.
  if (s.logo)
    shadowWaveObject(s.logo, s.sine, fxTime,
                     {shadow_objwaverad.value, shadow_objwavespd.value, shadow_objwavestr.value,
                      shadow_objwaveheight.value, shadow_objwaveheight_spd.value, true});
  if (s.boxes)
    shadowWaveObject(s.boxes, s.sine, fxTime,
                     {shadow_objwaverad2.value, shadow_objwavespd2.value, shadow_objwavestr2.value,
                      shadow_objwaveheight2.value, 0.0f, false});
  timerStop("shadow_waving");

  timerStart("shadow_shadow_pass");
  shadowPass(screen, s.scene, R, fxTime);
  timerStop("shadow_shadow_pass");

  uint8_t* strip = screen->pixels + screen->first_line * screen->width;
  if (shadow_darkmode.value < 0.5f) {
    timerStart("shadow_base_pass");
    basePass(screen, s.scene, R);
    timerStop("shadow_base_pass");
    timerStart("shadow_merge");
    // Without a work surface there is no base picture to merge with, and the strip keeps the
    // shadow pass.
    if (screen->work) shadowMerge(strip, screen->work + screen->first_line * screen->width,
                                  truncToInt(shadow_shadowfade.value));
    timerStop("shadow_merge");
  } else {
    for (int32_t i = 0; i < screen->lines * screen->width; i++) strip[i] = (uint8_t)(255 - strip[i]);
  }
  // The context is shared with other drawing, and shadowPass turned its edges off; they stay off
  // through the base pass and return here.
  R->drawEdges = 1;
}
