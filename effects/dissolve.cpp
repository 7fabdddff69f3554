/*
 * Cuts the faces of one rotating mesh apart along a moving vertical front and paints the result
 * over the engine's output. The set-up and the reload both hand their mesh to one routine, which
 * replaces the shared object and scene pointers together; rendering does nothing until both exist.
 * In a frame the engine first fills the scene's face queue, then the variables are turned into one
 * set of fixed-point parameters, and the queue is walked. A face is ordered by height, tested
 * against the front, and then skipped, filled whole, or split over a ten-point lattice whose
 * points decide how far each piece has shrunk and drifted.
 */
#include "effects/dissolve.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine3d/clip.h"
#include "engine3d/lobj_reader.h"
#include "engine3d/object.h"
#include "engine3d/raster.h"
#include "engine3d/render.h"
#include "engine3d/scene.h"
#include "engine3d/surface.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/numeric.h"
#include "foundation/timer.h"
#include "runtime/screen.h"

Cvar box_camerapos_x = cvarDefine("box_camerapos_x", "0", -1000, 1000);
Cvar box_camerapos_y = cvarDefine("box_camerapos_y", "0", -1000, 1000);
Cvar box_camerapos_z = cvarDefine("box_camerapos_z", "-1000", -1000, 1000);
Cvar box_dissolvesplit = cvarDefine("box_dissolvesplit", "0", -300, 300);
// At 0 the band has no width: a point is either before the front or gone, so no face is ever cut
// into fragments.
Cvar box_dissolverange = cvarDefine("box_dissolverange", "0", 0, 1000);
Cvar box_dissolvestrength = cvarDefine("box_dissolvestrength", "0", 0, 4096);
Cvar box_dissolveglowrange = cvarDefine("box_dissolveglowrange", "0", 0, 300);
// Compared with a fragment's size in 256ths. At 64, fragments below a quarter of their size become
// single pixels, which happens once the factor passes 0.75; at 0 none do.
Cvar box_facescalepointthreshold = cvarDefine("box_facescalepointthreshold", "0", 0, 256);

const char* const kDissolveBindNames[] = {
    "box_camerapos_x",      "box_camerapos_y",       "box_camerapos_z",
    "box_dissolvesplit",    "box_dissolverange",     "box_dissolvestrength",
    "box_dissolveglowrange", "box_facescalepointthreshold"};
const int kDissolveBindCount = sizeof kDissolveBindNames / sizeof kDissolveBindNames[0];

Object* g_dissolveObject = nullptr;
Scene* g_dissolveScene = nullptr;

namespace {
constexpr const char* kMeshPath = "lwobj/krzak_1.lobj";

// Row r of the lattice lies at rowFraction[r] of the way from B; its points at the column
// fractions of the row from the B-T edge to the B-M edge (16.16).
constexpr int32_t kRowFraction[4] = {0, 21845, 43690, 65536};
// Rows are generated from 3 down to 0, so the points number 0-3 along T-M, then 4-6, 7-8, and 9 at
// B. kFragments relies on this numbering.
constexpr int kRowPoints[4] = {1, 2, 3, 4};
constexpr int32_t kColumnFraction[4][4] = {
    {0}, {0, 65536}, {0, 32768, 65536}, {0, 21845, 43690, 65536}};
// The nine fragments as lattice point triples; the first point decides the fragment's fate.
constexpr int kFragments[9][3] = {{0, 1, 4}, {1, 5, 4}, {1, 2, 5}, {2, 6, 5}, {2, 3, 6},
                                  {4, 5, 7}, {5, 8, 7}, {5, 6, 8}, {7, 8, 9}};

// Fragments must land wholly inside the strip (lines 50-189, columns 0-319), in 24.8.
constexpr int32_t kStripTop = 12800, kStripBottom = 48640, kStripRight = 81920;

// a + (((b - a) × q) >> 16) in 64 bits: a face spanning more than 128 pixels overflows 32.
inline int32_t lerp16(int32_t a, int32_t b, int32_t q) {
  // A q of 65536 returns b exactly, so the lattice corners coincide with the face's own vertices.
  return (int32_t)(a + ((((int64_t)b - a) * q) >> 16));
}

// The effect's own ordering by sy: of a and b the lower one first (b only when strictly
// lower), then c against that, then the remaining pair.
void orderBySy(Vertex* a, Vertex* b, Vertex* c, Vertex** top, Vertex** middle, Vertex** bottom) {
  // With sy values 5, 3, 4 for a, b, c, the first test makes b lo and a hi; c is not above b, so b
  // is top, and c, being above a, is middle.
  Vertex *lo = a, *hi = b;
  if (b->sy < a->sy) {
    lo = b;
    hi = a;
  }
  Vertex* other = c;
  if (c->sy < lo->sy) {
    *top = c;
    // The displaced lo still has to be compared with hi, because c has taken the top place.
    other = lo;
  } else {
    *top = lo;
  }
  if (other->sy < hi->sy) {
    *middle = other;
    *bottom = hi;
  } else {
    *middle = hi;
    *bottom = other;
  }
}

// What the lattice points say about a face.
struct PointStates {
  float factor[kDissolvePoints];  // 0 intact, 0..1 breaking, 1 and more gone
  int32_t glow[kDissolvePoints];
  // Set when at least one point has a factor below 1, so something of the face remains to be
  // drawn.
  bool notWhollyGone;
  bool breaking;
};

void classifyPoints(const DissolveLattice& lattice, int64_t dAtZero, const DissolveParams& p,
                    PointStates* out) {
  out->notWhollyGone = false;
  out->breaking = false;
  for (int i = 0; i < kDissolvePoints; i++) {
    // The lattice changes only x, so one offset per face turns each point's screen x into its
    // distance from the front.
    const int64_t d = dAtZero + lattice.x[i];
    if (d < 0) {
      out->factor[i] = 0;
      out->glow[i] = dissolveGlowValue(d, p);
      out->notWhollyGone = true;
      continue;
    }
    // Added to a face colour this saturates, so a fragment whose deciding point has reached the
    // front is drawn at 255 whatever its shade.
    out->glow[i] = 255;
    // With no band the front is hard: every point at or past it is gone (and 0 × ∞ never
    // reaches a comparison).
    const float f = p.range == 0 ? 1.0f : 1 - (float)(p.range - d) * p.invRange;
    if (f < 0) {
      out->factor[i] = 0;
    } else if (f < 1) {
      out->factor[i] = f;
      out->notWhollyGone = true;
      // A point that has barely entered the band does not yet break the face, which stays whole
      // until some factor lies above 0.005 and below 1.
      if ((double)f > 0.005) out->breaking = true;
    } else {
      out->factor[i] = f;
    }
  }
}

inline uint8_t brighter(uint8_t colour, int32_t glow) {
  // The sum is clamped because a byte would wrap: 200 + 100 must give 255, not 44.
  const int32_t c = colour + glow;
  return (uint8_t)(c > 255 ? 255 : c);
}

void drawWhole(Face* face, Surface* surface, bool clipped, Vertex* top, Vertex* middle,
               Vertex* bottom, int32_t glow) {
  const uint8_t colour = brighter(face->colour, glow);
  // The clipping path receives no colour argument, so the brightened colour is written into the
  // face and remains there. The surface gets the flat fill for this one call only; putting
  // fillNone back keeps the engine from drawing it.
  if (clipped) {
    face->colour = colour;
    surface->fill = fillFlat;
    surface->clipDraw(face, surface);
    surface->fill = fillNone;
  } else {
    fillFlat(top, middle, bottom, surface, colour << 8);
  }
}

void drawFragment(uint8_t* pixels, const DissolveLattice& l, const int* corners, float f,
                  uint8_t colour, Surface* surface, const DissolveParams& p) {
  const int a = corners[0], b = corners[1], c = corners[2];
  const int64_t sumX = (int64_t)l.x[a] + l.x[b] + l.x[c];
  const int64_t sumY = (int64_t)l.y[a] + l.y[b] + l.y[c];
  // 85/256 stands in for a third, so the centre falls slightly short: a sum of 30000 gives 9960,
  // not 10000.
  const int64_t cx = (sumX * 85) >> 8, cy = (sumY * 85) >> 8;
  // The cube makes fragments start slowly: at strength 100, f = 0.5 gives 3200, or 12.5 pixels,
  // while f near 1 approaches 100 pixels.
  const int64_t drift = truncToInt(f * f * f * 256.0f * p.strength);
  const int32_t size = truncToInt(256.0f - f * 256.0f);
  if (size < p.pointThreshold) {
    const int64_t x = drift + cx;
    // The pixel is written directly, so this test is what keeps the index inside the strip.
    if (cy >= kStripTop + 1 && cy <= kStripBottom - 1 && x >= 1 && x <= kStripRight - 1)
      pixels[((sumY * 85) >> 16) * kScreenWidth + (x >> 8)] = colour;
    return;
  }
  Vertex v[3];
  for (int k = 0; k < 3; k++) {
    const int i = corners[k];
    // Scales the corner's offset from the centre, then shifts it. With corner 10000, centre 9000,
    // size 128 and drift 3200, x is 500 + 3200 + 9000 = 12700. At f = 0 the size is 256 and the
    // drift 0, which returns the corner unchanged.
    const int64_t x = ((((int64_t)l.x[i] - cx) * size) >> 8) + drift + cx;
    const int64_t y = ((((int64_t)l.y[i] - cy) * size) >> 8) + cy;
    // One corner outside drops the whole fragment, since the fill below is called without the
    // clipping path. Testing the 64-bit value first also makes the narrowing lossless.
    if (x < 0 || x > kStripRight - 1) return;
    v[k].sx = (int32_t)x;
    v[k].sy = (int32_t)y;  // between the corner and the centre
  }
  Vertex *top, *middle, *bottom;
  orderBySy(&v[0], &v[1], &v[2], &top, &middle, &bottom);
  // After ordering, these two vertices bound the third, so they settle the vertical test.
  if (top->sy < kStripTop || bottom->sy >= kStripBottom) return;
  fillFlat(top, middle, bottom, surface, colour << 8);
}
}  // namespace

DissolveParams dissolveParams() {
  DissolveParams p;
  p.split = truncToInt(box_dissolvesplit.value * 256);
  p.range = truncToInt(box_dissolverange.value * 256);
  // A range of 0 makes this infinite; classifyPoints tests the range before using it.
  p.invRange = (float)(1.0 / p.range);
  p.glow = truncToInt(box_dissolveglowrange.value * 256);
  const float glowRange = box_dissolveglowrange.value;
  // The substitute 1 only avoids dividing by zero: with a glow range of 0, p.glow is 0 too and
  // dissolveGlowValue returns 0 before the front.
  p.glowScale = truncToInt(4096.0 / (glowRange == 0 ? 1.0 : (double)glowRange));
  p.pointThreshold = truncToInt(box_facescalepointthreshold.value);
  p.strength = box_dissolvestrength.value;
  return p;
}

void dissolveLattice(const Vertex* T, const Vertex* M, const Vertex* B, DissolveLattice* out) {
  int n = 0;
  for (int r = 3; r >= 0; r--) {
    // The same fraction is taken along B-T and B-M, giving the row's two ends, and the points are
    // spread between them. In row 0 both ends are B.
    const int32_t q = kRowFraction[r];
    const int32_t sx = lerp16(B->sx, T->sx, q), sy = lerp16(B->sy, T->sy, q);
    const int32_t ex = lerp16(B->sx, M->sx, q), ey = lerp16(B->sy, M->sy, q);
    for (int k = 0; k < kRowPoints[r]; k++, n++) {
      out->x[n] = lerp16(sx, ex, kColumnFraction[r][k]);
      out->y[n] = lerp16(sy, ey, kColumnFraction[r][k]);
    }
  }
}

int32_t dissolveGlowValue(int64_t d, const DissolveParams& p) {
  if (-d >= p.glow) return 0;
  // With a glow range of 16 pixels, glow is 4096 and the scale 256, so a point 8 pixels before the
  // front (d = -2048) gets 2048 × 256 >> 12 = 128.
  const int64_t g = ((p.glow + d) * p.glowScale) >> 12;
  return (int32_t)(g < 0 ? 0 : g > 255 ? 255 : g);
}

void dissolveDrawFace(uint8_t* pixels, Face* face, Surface* surface, bool clipped,
                      const DissolveParams& p) {
  Vertex *top, *middle, *bottom;
  orderBySy(face->a, face->b, face->c, &top, &middle, &bottom);
  int32_t minX = face->a->sx, maxX = minX, minVX = face->a->vx;
  for (const Vertex* v : {face->b, face->c}) {
    if (v->sx < minX) minX = v->sx;
    if (v->sx > maxX) maxX = v->sx;
    if (v->vx < minVX) minVX = v->vx;
  }
  // d(x) = dAtZero + x.
  const int64_t dAtZero = (int64_t)minVX - minX - p.split;
  // This is the largest d on the face; when it is negative no point has reached the front and the
  // lattice is not needed.
  if (dAtZero + maxX < 0) {
    drawWhole(face, surface, clipped, top, middle, bottom, dissolveGlowValue(dAtZero + top->sx, p));
    return;
  }
  DissolveLattice lattice;
  dissolveLattice(top, middle, bottom, &lattice);
  PointStates points;
  classifyPoints(lattice, dAtZero, p, &points);
  if (!points.breaking) {
    // Also taken when some points are gone and others intact with none between. glow[0] belongs to
    // the top vertex, the same one the early exit above uses.
    if (points.notWhollyGone) drawWhole(face, surface, clipped, top, middle, bottom, points.glow[0]);
    return;
  }
  for (const int* corners : kFragments) {
    const float f = points.factor[corners[0]];
    // Fragments not yet reached have factor 0 and are still drawn, in place and at full size, to
    // fill the rest of the face.
    if (!(f < 1)) continue;
    drawFragment(pixels, lattice, corners, f, brighter(face->colour, points.glow[corners[0]]),
                 surface, p);
  }
}

namespace {
// Radius 100; facing shading gives the face colours; mode-8 surfaces keep the engine from
// drawing. The object and its scene become the effect's.
void takeMesh(Object* o, bool setUp) {
  if (o) {
    const float r = objBoundingRadius(o);
    if (r > 0) objScale(o, 100 / r, 100 / r, 100 / r);
  }
  if (setUp) logPrint("resite\n");
  // Both pointers are set before the null test, so a failed load leaves no stale scene behind.
  g_dissolveObject = o;
  g_dissolveScene = nullptr;
  if (!o) return;
  o->shadingMode = 7;
  for (Surface& s : o->surfaces) {
    surfaceSetMode(&s, 8);
    s.doubleSided = 0;
  }
  o->skipBoxTest = 0;
  o->boxTestMode = 1;
  objUpdateRenderFlags(o);
  // Set after objUpdateRenderFlags so that these values stand whatever that call writes.
  o->needFaceNormals = 1;
  o->hasFlatLit = 1;
  g_dissolveScene = scnCreateForObject(o);
  scnLock(g_dissolveScene);
}
}  // namespace

const char* const kDissolveFiles[] = {kMeshPath, nullptr};

void dissolve_setup() {
  for (Cvar* v : {&box_camerapos_x, &box_camerapos_y, &box_camerapos_z, &box_dissolvesplit,
                  &box_dissolverange, &box_dissolvestrength, &box_dissolveglowrange,
                  &box_facescalepointthreshold})
    CvarRegister(v);
  CvarAddFile("test_console.vars");
  CvarLoad();

  logPrint("load object\n");
  char why[128];
  Object* o = objLoadFile(kMeshPath, 1000.0f, why, sizeof why);
  if (!o && strcmp(why, "missing") == 0) logPrint("Object file %s not found\n", kMeshPath);
  logPrint("load object done\n");
  takeMesh(o, true);

}

bool dissolve_reload(char* why, size_t whySize) {
  // Loading comes before any destruction, so a failure returns with the current object and scene
  // untouched.
  Object* o = objLoadFile(kMeshPath, 1000.0f, why, whySize);
  if (!o) return false;
  // The old scene owns the old object.
  if (g_dissolveScene) scnDestroy(g_dissolveScene);
  else objDestroy(g_dissolveObject);
  takeMesh(o, false);
  return true;
}

void dissolve_render(Screen* screen, float t) {
  Object* o = g_dissolveObject;
  Scene* scene = g_dissolveScene;
  if (!o || !scene) return;
  uint8_t* pixels = screen->pixels;
  scene->camera->position[0] = box_camerapos_x.value;
  scene->camera->position[1] = box_camerapos_y.value;
  scene->camera->position[2] = box_camerapos_z.value;
  o->pitch = t;
  o->heading = t * 3.3f;
  o->bank = t * -2.1f;
  scnUpdate(scene, t);

  engine3d_SetNearPlane(20.0f);
  timerStart("render_dissolve_main");
  scene->singleSurface = 1;
  // Fills the queue walked below, so the camera, the rotation and scnUpdate must come first.
  DoObjects(pixels, scene);
  timerStop("render_dissolve_main");

  timerStart("render_dissolve_extra");
  const DissolveParams p = dissolveParams();
  // The engine's walk stops early for an empty queue, so the end marker is ours to write.
  queueTerminate(&scene->queue[scene->queueCount]);
  // For an empty queue the marker sits in the first entry and nothing is drawn.
  for (QueueEntry* e = scene->queue; !queueIsEnd(*e); e++)
    dissolveDrawFace(pixels, queueFace(scene, *e), queueSurface(scene, *e), queueClipped(*e), p);
  timerStop("render_dissolve_extra");
}
