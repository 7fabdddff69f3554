#include "effects/bubble.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine3d/lobj_reader.h"
#include "engine3d/noise.h"
#include "engine3d/object.h"
#include "engine3d/render.h"
#include "engine3d/scene.h"
#include "engine3d/surface.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/numeric.h"
#include "foundation/timer.h"
#include "images/chunky.h"
#include "runtime/sqrt_tables.h"
#include "runtime/screen.h"

Cvar bubble_camerapos_x = cvarDefine("bubble_camerapos_x", "0", -1000, 1000);
Cvar bubble_camerapos_y = cvarDefine("bubble_camerapos_y", "0", -1000, 1000);
Cvar bubble_camerapos_z = cvarDefine("bubble_camerapos_z", "-1000", -1000, 1000);
Cvar bubble_mappingscale_x = cvarDefine("bubble_mappingscale_x", "0", 0, 4);
Cvar bubble_mappingscale_y = cvarDefine("bubble_mappingscale_y", "0", 0, 4);
Cvar bubble_mapping_rot_x = cvarDefine("bubble_mapping_rot_x", "0", -180, 180);
Cvar bubble_mapping_rot_y = cvarDefine("bubble_mapping_rot_y", "0", -180, 180);
Cvar bubble_shadingfactor = cvarDefine("bubble_shadingfactor", "0", -2, 2);
Cvar bubble_shadingbias = cvarDefine("bubble_shadingbias", "0", -1, 1);
Cvar bubble_noise_scale = cvarDefine("bubble_noise_scale", "0", 0, 8);
Cvar bubble_noise_timescale = cvarDefine("bubble_noise_timescale", "0", 0, 4);
Cvar bubble_noise_strength = cvarDefine("bubble_noise_strength", "0", 0, 1);
Cvar bubble_noise_base = cvarDefine("bubble_noise_base", "0", 0, 100);
Cvar bubble_mapping_rotation = cvarDefine("bubble_mapping_rotation", "0", -360, 360);
Cvar bubble_shiny = cvarDefine("bubble_shiny", "0", 0, 2);
Cvar bubble_shiny_r = cvarDefine("bubble_shiny_r", "0", 0, 1);
Cvar bubble_shiny_z = cvarDefine("bubble_shiny_z", "0", -1, 4);

const char* const kBubbleBindNames[] = {
    "bubble_camerapos_x", "bubble_camerapos_y",  "bubble_camerapos_z",      "bubble_shadingfactor",
    "bubble_shadingbias", "bubble_noise_scale",  "bubble_noise_strength",   "bubble_mapping_rotation",
    "bubble_shiny",       "bubble_shiny_r",      "bubble_shiny_z"};
const int kBubbleBindCount = sizeof kBubbleBindNames / sizeof kBubbleBindNames[0];

uint8_t g_bubbleShadeTable[kBubbleLevels * 256];
Object* g_bubbleObject = nullptr;
ChunkyBitmap* g_bubbleTexture = nullptr;

namespace {
Cvar* const kVars[] = {
    &bubble_camerapos_x,    &bubble_camerapos_y,   &bubble_camerapos_z,   &bubble_mappingscale_x,
    &bubble_mappingscale_y, &bubble_mapping_rot_x, &bubble_mapping_rot_y, &bubble_shadingfactor,
    &bubble_shadingbias,    &bubble_noise_scale,   &bubble_noise_timescale, &bubble_noise_strength,
    &bubble_noise_base,     &bubble_mapping_rotation, &bubble_shiny,      &bubble_shiny_r,
    &bubble_shiny_z};

// The variables measure in units of a bubble of radius 100; inside, everything is 20 times
// larger, because the fast normals shift the cross products of the faces' edges right by 6,
// and the small faces of a finely divided sphere of radius 100 would keep little direction.
constexpr float kUnit = 20.0f;
constexpr float kRadius = 100.0f * kUnit;    // the mesh is scaled to this radius at set-up
constexpr float kMaxRadius = 4.0f * kRadius;  // displaced vertices stay within this distance
constexpr float kMaxCamera = 10000.0f;        // in variable units: 19.13 matrices still fit
constexpr float kProjScale = 400.0f;          // the radius spans 40 pixels from 1000 units away
constexpr float kNearPlane = 20.0f * kUnit;
// Noise values spread about ±800 (rms about 180); this brings them to about ±1.5.
constexpr float kNoiseUnit = 1.0f / 512.0f;
// The second octave: its frequency and weight (it flows the other way).
constexpr float kOctave2Scale = 2.03f;
constexpr float kOctave2Weight = 0.5f;
// The glint's direction on the screen (up and to the left) before bubble_shiny_z.
constexpr float kGlintX = -0.55f, kGlintY = 0.6f;

Scene* g_scene = nullptr;
float* g_rest = nullptr;  // per vertex: rest position x, y, z, unit direction x, y, z

// What the shading stage needs of this frame.
struct FrameShading {
  float env[3][3];    // rotation of the surroundings
  float scaleU, scaleV;
  float bias, factor;  // shade = 0.5 + 0.5 × (bias + factor × rim)
  float glint, glintR2;
  float h[3];          // unit normal that catches the glint
};
FrameShading g_frame;

inline float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The surroundings' rotation: heading ay about the vertical axis, then pitch ax.
void rotationXY(float out[3][3], float ax, float ay) {
  const float d = 0.017453292f;
  float sx = (float)sin((double)(ax * d)), cx = (float)cos((double)(ax * d));
  float sy = (float)sin((double)(ay * d)), cy = (float)cos((double)(ay * d));
  // Rx · Ry
  out[0][0] = cy, out[0][1] = 0, out[0][2] = sy;
  out[1][0] = sx * sy, out[1][1] = cx, out[1][2] = -sx * cy;
  out[2][0] = -cx * sy, out[2][1] = sx, out[2][2] = cx * cy;
}

// The shading stage's pass for the bubble: per vertex the reflection of the view ray about
// the camera-space normal, turned with the surroundings and looked up in the sphere map,
// and the shade from the rim and the glint.
void shadeVertices(Object* o) {
  const FrameShading& f = g_frame;
  for (int32_t i = 0; i < o->vertexCount; i++) {
    Vertex* v = &o->vertices[i];
    float px = (float)v->vx, py = (float)v->vy, pz = (float)v->vz;
    float pl = bubbleSqrt(px * px + py * py + pz * pz);
    float ip = pl > 0 ? 1.0f / pl : 0.0f;
    px *= ip, py *= ip, pz *= ip;
    // The engine's normals point away from the side of a face that it draws: outwards is
    // their opposite.
    float nx = (float)v->tnx, ny = (float)v->tny, nz = (float)v->tnz;
    float nl = bubbleSqrt(nx * nx + ny * ny + nz * nz);
    float in = nl > 0 ? -1.0f / nl : 0.0f;
    nx *= in, ny *= in, nz *= in;
    float d = nx * px + ny * py + nz * pz;
    float rx = px - 2 * d * nx, ry = py - 2 * d * ny, rz = pz - 2 * d * nz;
    float ex = f.env[0][0] * rx + f.env[0][1] * ry + f.env[0][2] * rz;
    float ey = f.env[1][0] * rx + f.env[1][1] * ry + f.env[1][2] * rz;
    float ez = f.env[2][0] * rx + f.env[2][1] * ry + f.env[2][2] * rz;
    // Sphere map: the reflection straight back at the viewer is the centre, the one that
    // grazes past the bubble the rim (radius 0.5 of the texture).
    float m = 2.0f * bubbleSqrt(ex * ex + ey * ey + (ez - 1) * (ez - 1));
    float im = m > 1e-6f ? 1.0f / m : 0.0f;
    v->u = truncToInt((0.5f + f.scaleU * ex * im) * 65536.0f);
    v->v = truncToInt((0.5f - f.scaleV * ey * im) * 65536.0f);
    float rim = clampf(1.0f - fabsf(d), 0.0f, 1.0f);  // the table roots leave |d| a little off 1
    float s = 0.5f + 0.5f * (f.bias + f.factor * rim);
    if (f.glint != 0.0f) {
      float gx = nx - f.h[0], gy = ny - f.h[1], gz = nz - f.h[2];
      float g = 1.0f - (gx * gx + gy * gy + gz * gz) * f.glintR2;
      if (g > 0) s += 0.5f * f.glint * g * g;
    }
    v->shade = (uint16_t)truncToInt(clampf(s, 0.0f, 0.99998f) * 65536.0f);
  }
}

// Pushes every vertex along its rest direction by the noise and refits the bounding box.
void deform(Object* o, float fxTime) {
  const float scale = finiteOr(bubble_noise_scale.value, 0.0f);
  const float flow = finiteOr(fxTime * bubble_noise_timescale.value + bubble_noise_base.value, 0.0f);
  const float amount = kRadius * kNoiseUnit * finiteOr(bubble_noise_strength.value, 0.0f);
  const float s2 = scale * kOctave2Scale;
  BoundingBox box = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
  for (int32_t i = 0; i < o->vertexCount; i++) {
    const float* r = &g_rest[6 * i];
    float n = 0.0f;
    if (amount != 0.0f) {
      n = (float)noise3f(r[3] * scale + flow, r[4] * scale + flow * 0.7f, r[5] * scale);
      n += kOctave2Weight * (float)noise3f(r[3] * s2 - flow * 0.6f, r[4] * s2, r[5] * s2 + flow);
    }
    float d = clampf(n * amount, -kMaxRadius, kMaxRadius);
    Vertex* v = &o->vertices[i];
    float x = clampf(r[0] + r[3] * d, -kMaxRadius, kMaxRadius);
    float y = clampf(r[1] + r[4] * d, -kMaxRadius, kMaxRadius);
    float z = clampf(r[2] + r[5] * d, -kMaxRadius, kMaxRadius);
    v->x = truncToInt(x);
    v->y = truncToInt(y);
    v->z = truncToInt(z);
    box.minX = fminf(box.minX, x), box.maxX = fmaxf(box.maxX, x);
    box.minY = fminf(box.minY, y), box.maxY = fmaxf(box.maxY, y);
    box.minZ = fminf(box.minZ, z), box.maxZ = fmaxf(box.maxZ, z);
  }
  if (o->vertexCount > 0) o->bbox = box;
}

void prepareShading() {
  FrameShading* f = &g_frame;
  float heading = fmodf(bubble_mapping_rot_y.value, 360.0f) + fmodf(bubble_mapping_rotation.value, 360.0f);
  rotationXY(f->env, finiteOr(fmodf(bubble_mapping_rot_x.value, 360.0f), 0), finiteOr(heading, 0));
  // Beyond ±1000 texture widths the coordinates would no longer fit 8.8 texels.
  f->scaleU = clampf(finiteOr(bubble_mappingscale_x.value, 0), -1000, 1000);
  f->scaleV = clampf(finiteOr(bubble_mappingscale_y.value, 0), -1000, 1000);
  f->bias = clampf(finiteOr(bubble_shadingbias.value, 0), -4, 4);
  f->factor = clampf(finiteOr(bubble_shadingfactor.value, 0), -4, 4);
  float r = finiteOr(bubble_shiny_r.value, 0);
  f->glint = r > 0 ? clampf(finiteOr(bubble_shiny.value, 0), -4, 4) : 0.0f;
  f->glintR2 = r > 0 ? 1.0f / (r * r) : 0.0f;
  float hz = clampf(finiteOr(bubble_shiny_z.value, 0), -1e3f, 1e3f);
  float hx = kGlintX, hy = kGlintY, hl = sqrtf(hx * hx + hy * hy + hz * hz);
  f->h[0] = hx / hl, f->h[1] = hy / hl, f->h[2] = -hz / hl;
}

// Loaded at its final size, so that the rest positions keep the file's precision.
Object* loadMesh() {
  char why[128];
  Object* o = objLoadFile(kBubbleMeshName, kRadius, why, sizeof why);
  if (!o && strcmp(why, "missing") == 0) logPrint("Object file %s not found\n", kBubbleMeshName);
  return o;
}
}  // namespace

void bubbleBuildShadeTable(uint8_t* table) {
  for (int level = 0; level < kBubbleLevels; level++)
    for (int t = 0; t < 256; t++) {
      int out;
      if (level <= kBubbleNeutralLevel)
        out = t * level / kBubbleNeutralLevel;
      else
        out = t + (255 - t) * (level - kBubbleNeutralLevel) / (kBubbleLevels - 1 - kBubbleNeutralLevel);
      table[level * 256 + t] = (uint8_t)out;
    }
}

float bubbleSqrt(float x) {
  if (!(x > 0.0f)) return 0.0f;
  if (std::isinf(x)) return x;
  uint32_t bits;
  memcpy(&bits, &x, 4);
  int32_t e = (int32_t)((bits >> 23) & 0xFF) - 127;
  if (e == -127) return 0.0f;  // subnormal: as good as zero here
  uint32_t i = (bits & 0x7FFFFF) >> 14;
  uint32_t mantissa = (uint32_t)g_sqrtTable1024[(e & 1) * 512 + i];
  uint32_t out = ((uint32_t)((e >> 1) + 127) << 23) | mantissa;
  float r;
  memcpy(&r, &out, 4);
  return r;
}

namespace {
// Makes o the bubble: its rest positions, surfaces and locked scene; false (and nothing
// changed) when memory runs out.
bool takeBubble(Object* o, ChunkyBitmap* texture) {
  float r = objBoundingRadius(o);
  if (r > 0) objScale(o, kRadius / r, kRadius / r, kRadius / r);
  float* rest = (float*)memAlloc((uint32_t)o->vertexCount, 6 * sizeof(float));
  if (!rest) return false;
  for (int32_t i = 0; i < o->vertexCount; i++) {
    const Vertex& v = o->vertices[i];
    float x = (float)v.x, y = (float)v.y, z = (float)v.z, l = sqrtf(x * x + y * y + z * z);
    float k = l > 0 ? 1.0f / l : 0.0f;
    float* p = &rest[6 * i];
    p[0] = x, p[1] = y, p[2] = z, p[3] = x * k, p[4] = y * k, p[5] = z * k;
  }
  o->shadingMode = 7;  // not 5: the engine then turns the vertex normals every frame
  for (int s = 0; s < kSurfaceCount; s++) {
    Surface* surface = &o->surfaces[s];
    surfaceSetMode(surface, 2);
    surface->fill = bubbleFillTexturedShaded;
    surface->shadeTable = g_bubbleShadeTable;
    surface->doubleSided = 0;
    engine3d_SetSurfaceAttrs(o, s, 1, texture);
  }
  o->skipBoxTest = 0;
  o->boxTestMode = 1;
  objUpdateRenderFlags(o);
  objFlip(o);  // the mesh's faces wind outwards; the engine draws the other side
  // The mapping and shading run in the engine's shading stage, where the camera-space
  // positions and normals of this frame are known.
  o->hasFlatLit = 1;
  o->faceShader = shadeVertices;
  objCalculateNormalsFast(o);  // sizes the normal buffer here rather than in a frame

  Scene* scene = scnCreateForObject(o);
  if (!scene || !scene->camera) {
    memFree(rest);
    return false;
  }
  scnLock(scene);
  Camera* c = scene->camera;
  c->targetMode = 2;  // always looking at the bubble's centre
  c->projScale = kProjScale;
  g_rest = rest;
  g_scene = scene;
  g_bubbleObject = o;
  g_bubbleTexture = texture;
  return true;
}
}  // namespace

const char* const kBubbleFiles[] = {kBubbleMeshName, "textures/bubble_env.chk",
                                    "textures/bubble_env.pal", nullptr};

void bubble_setup() {
  g_bubbleObject = nullptr;
  g_bubbleTexture = nullptr;
  g_scene = nullptr;
  for (Cvar* v : kVars) CvarRegister(v);
  CvarAddFile("test_bubble.vars");
  CvarLoad();
  bubbleBuildShadeTable(g_bubbleShadeTable);

  Object* o = loadMesh();
  if (!o || o->vertexCount <= 0) return;
  ChunkyBitmap* texture = nullptr;
  if (ChunkyImage* env = chkLoad(kBubbleTextureName)) texture = env->bitmap;
  takeBubble(o, texture);
}

bool bubble_reload(char* why, size_t whySize) {
  char chk[128];
  snprintf(chk, sizeof chk, "%s.chk", kBubbleTextureName);
  if (dataFileSize(chk) > 0 && !chkFilesComplete(kBubbleTextureName, why, whySize)) return false;
  Object* o = objLoadFile(kBubbleMeshName, kRadius, why, whySize);
  if (!o) return false;
  if (o->vertexCount <= 0) {
    snprintf(why, whySize, "a mesh without vertices");
    objDestroy(o);
    return false;
  }
  ChunkyBitmap* texture = nullptr;
  if (ChunkyImage* env = chkLoad(kBubbleTextureName)) texture = env->bitmap;
  Scene* oldScene = g_scene;
  Object* oldObject = g_bubbleObject;
  float* oldRest = g_rest;
  if (!takeBubble(o, texture)) {
    snprintf(why, whySize, "out of memory");
    objDestroy(o);
    return false;
  }
  // The old scene owns the old mesh; the old texture stays (surfaces of the textures'
  // cache may share it).
  if (oldScene) scnDestroy(oldScene);
  else objDestroy(oldObject);
  memFree(oldRest);
  return true;
}

void bubble_render(Screen* screen, float fxTime) {
  if (!g_scene || !g_bubbleObject || !screen) return;
  Object* o = g_bubbleObject;
  timerStart("render_bubble_surface");
  deform(o, finiteOr(fxTime, 0.0f));
  objCalculateNormalsFast(o);
  timerStop("render_bubble_surface");
  prepareShading();
  Camera* c = g_scene->camera;
  c->position[0] = kUnit * clampf(finiteOr(bubble_camerapos_x.value, 0), -kMaxCamera, kMaxCamera);
  c->position[1] = kUnit * clampf(finiteOr(bubble_camerapos_y.value, 0), -kMaxCamera, kMaxCamera);
  c->position[2] = kUnit * clampf(finiteOr(bubble_camerapos_z.value, -1000), -kMaxCamera, kMaxCamera);
  c->projScale = kProjScale;
  engine3d_SetNearPlane(kNearPlane);
  scnUpdate(g_scene, fxTime);
  timerStart("render_bubble_engine");
  DoObjects(screen->pixels, g_scene);
  timerStop("render_bubble_engine");
}
