/*
 * Scan-converts triangles into an 8-bit colour target and a 16-bit depth buffer, and draws
 * antialiased lines. The colour fills expect T, M and B in rising sy, in 24.8 fixed point; they
 * split the triangle at M and walk the long edge T-B against the short edges T-M and M-B, handing
 * each half to a span routine. State lives in g_raster: engine3d_SetRasterTarget has to come
 * before the first fill, as it also builds the reciprocal tables. The colour fills test no bounds,
 * so their triangles must already lie inside the target.
 */
#include "engine3d/raster.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine3d/records.h"
#include "engine3d/transform.h"
#include "foundation/log.h"
#include "images/chunky.h"
#include "runtime/screen.h"

// Starts zeroed: while the depth or line target is null, fillPerspective or drawLine returns
// without drawing.
RasterState g_raster = {};
float recip256[kRecipEntries];
uint16_t blend16[4096];
namespace {
// Reciprocal tables of 24.8 differences, built on first use with the two above.
float recip65536[kRecipEntries];
float recip1[kRecipEntries];
}  // namespace

namespace {
// Table reads by a 24.8 difference; differences beyond the table compute the same quotient.
inline float r65536(int32_t i) {
  // A zero difference yields 0 instead of dividing, like entry 0 of the table; a negative one is
  // divided directly.
  return (i >= 0 && i < kRecipEntries) ? recip65536[i] : (i ? (float)(65536.0 / i) : 0.0f);
}
inline float r256(int32_t i) {
  return (i >= 0 && i < kRecipEntries) ? recip256[i] : (i ? (float)(256.0 / i) : 0.0f);
}
inline float r1(int32_t i) {
  return (i >= 0 && i < kRecipEntries) ? recip1[i] : (i ? 1.0f / (float)i : 0.0f);
}

void buildTables() {
  recip65536[0] = recip256[0] = recip1[0] = 0.0f;
  for (int i = 1; i < kRecipEntries; i++) {
    recip65536[i] = (float)(65536.0 / i);
    recip256[i] = (float)(256.0 / i);
    recip1[i] = 1.0f / (float)i;
  }
  for (int v = 0; v < 256; v++)
    for (int k = 0; k < 16; k++) {
      // Splits v between two neighbours in sixteenths without losing any of it: v = 200, k = 4
      // gives right = 50, stored as 150 in the low byte and 50 in the high byte.
      int right = (k * v) >> 4;
      blend16[v * 16 + k] = (uint16_t)((v - right) | (right << 8));
    }
  g_raster.tablesBuilt = true;
  // -1 keeps the call below from returning early on an equal old limit. A limit set before the
  // tables were built is replaced by 255 here.
  g_raster.saturationLimit = -1;
  rasterSetColourLimit(255);
}

// Both helpers compute in uint32_t so that overflow wraps; in signed arithmetic it would be
// undefined.
inline int32_t shl(int32_t v, int n) { return (int32_t)((uint32_t)v << n); }
inline int32_t add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

// One edge of a half: x in 16.16 with its per-row step; the left edge also carries up to two
// attributes (shade, or u and v) with their per-row steps.
struct Edge {
  int32_t x, dx;
  int32_t a, da;
  int32_t b, db;
};

// Only the left edge's attributes move, because a span starts there and reaches its other pixels
// with the per-pixel steps.
inline void stepEdges(Edge* l, Edge* r) {
  l->x = add(l->x, l->dx);
  r->x = add(r->x, r->dx);
  l->a = add(l->a, l->da);
  l->b = add(l->b, l->db);
}

// Fills columns x0 to x1 - 1, leaving x1 to a span that starts there. An empty or crossed row is
// skipped, since a negative count would turn into a huge size_t, but the edges still step. The
// returned row is where the lower half continues.
uint8_t* spanFlat(uint8_t* row, Edge* l, Edge* r, uint8_t colour, int rows) {
  for (int i = 0; i < rows; i++, row += kRowStep) {
    int32_t x0 = l->x >> 16, x1 = r->x >> 16;
    if (x0 < x1) memset(row + x0, colour, (size_t)(x1 - x0));
    stepEdges(l, r);
  }
  return row;
}

// Shade has 8 fraction bits; its whole part is the byte written and wraps past 255. The first
// pixel takes the left edge's shade as it is, without correcting for the fraction of x that the
// shift drops.
uint8_t* spanGouraud(uint8_t* row, Edge* l, Edge* r, int32_t dsdx, int rows) {
  for (int i = 0; i < rows; i++, row += kRowStep) {
    int32_t x0 = l->x >> 16, x1 = r->x >> 16;
    uint32_t s = (uint32_t)l->a;
    for (int32_t x = x0; x < x1; x++, s += (uint32_t)dsdx) row[x] = (uint8_t)(((int32_t)s >> 8) & 255);
    stepEdges(l, r);
  }
  return row;
}

uint8_t* spanTextured(uint8_t* row, Edge* l, Edge* r, int32_t dudx, int32_t dvdx,
                      const ChunkyBitmap* tex, int rows) {
  const uint8_t* texels = tex->pixels;
  // A texture shorter than 256 rows wraps its rows at its own height, never reading past it.
  int32_t h = tex->height;
  for (int i = 0; i < rows; i++, row += kRowStep) {
    int32_t x0 = l->x >> 16, x1 = r->x >> 16;
    uint32_t u = (uint32_t)l->a, v = (uint32_t)l->b;
    if (h >= 256) {
      // The whole part of v sits in bits 8 to 15, which is already row * 256, so a mask replaces
      // the multiply: u = 0x0380, v = 0x0540 reads texel 0x0503.
      for (int32_t x = x0; x < x1; x++, u += (uint32_t)dudx, v += (uint32_t)dvdx)
        row[x] = texels[(v & 0xFF00) | (((int32_t)u >> 8) & 0xFF)];
    } else {
      // Row 200 of a 64-row texture becomes 200 % 64 = 8. fillTexturedReference has refused
      // heights of 0 or less, so the modulo has a valid divisor.
      for (int32_t x = x0; x < x1; x++, u += (uint32_t)dudx, v += (uint32_t)dvdx)
        row[x] = texels[((((v >> 8) & 255) % (uint32_t)h) << 8) | (((int32_t)u >> 8) & 0xFF)];
    }
    stepEdges(l, r);
  }
  return row;
}

// Drawing starts on the row after the one holding topY: 300 is row 1.17, so row 2 comes first. The
// spans then advance by kRowStep, so the pitch has to match it.
inline uint8_t* firstRow(int32_t topY) {
  return g_raster.target + (ptrdiff_t)((topY >> 8) + 1) * g_raster.pitch;
}
}  // namespace

void engine3d_SetRasterTarget(uint8_t* target, int pitch, int height) {
  if (!g_raster.tablesBuilt) buildTables();
  g_raster.target = target;
  g_raster.pitch = pitch;
  g_raster.height = height;
}

void engine3d_SetDepthTarget(uint16_t* buffer, int rows) {
  g_raster.depthTarget = buffer;
  // Without a buffer the row count is forced to 0, so the two can't disagree.
  g_raster.depthRows = buffer ? rows : 0;
}

void rasterSetColourLimit(int limit) {
  if (limit == g_raster.saturationLimit) return;
  // 512 entries cover the largest index plot can form, 255 + 255 = 510, so plot needs no clamp.
  // The limit must itself fit in a byte.
  for (int i = 0; i < 512; i++) g_raster.saturation[i] = (uint8_t)(i < limit ? i : limit);
  g_raster.saturationLimit = limit;
}

// Has the fill signature, so a surface can hold it as its fill routine; queueDraw calls that
// pointer without a null test.
void fillNone(Vertex*, Vertex*, Vertex*, Surface*, int32_t) {}

void fillFlatReference(Vertex* T, Vertex* M, Vertex* B, Surface*, int32_t colour) {
  int32_t dyTB = B->sy - T->sy;
  if (dyTB == 0) return;
  int32_t dyTM = M->sy - T->sy;
  uint8_t c = (uint8_t)(colour >> 8);
  auto slopeOf = [](int32_t x0, int32_t x1, int32_t dy) {
    // The x step per row with 12 fraction bits: 512 across over 1024 down gives 32 * 64 = 2048,
    // half a pixel. The edges take it shifted up to 16.16.
    return rasterTrunc((float)((x1 - x0) >> 4) * r65536(dy));
  };
  auto startOf = [](int32_t x0, int32_t y0, int32_t slope) {
    // Advances x from y0 to within 1/256 of the first row: y0 = 300 gives 255 - 44 = 211. Eight
    // fraction bits of y and 12 of slope make 20, so the shift by 4 returns to 16.16.
    return add(shl(x0, 8), engine3dMul(255 - (y0 & 255), slope) >> 4);
  };
  int32_t longSlope = slopeOf(T->sx, B->sx, dyTB);
  Edge longEdge = {startOf(T->sx, T->sy, longSlope), shl(longSlope, 4), 0, 0, 0, 0};
  // The long edge's x at M's height minus M's x, in 16.16. Negative puts the long edge on the
  // left, for both halves.
  int32_t side = add(engine3dMul(longSlope, dyTM >> 4), shl(T->sx - M->sx, 8));
  bool longLeft = side < 0;
  uint8_t* row = firstRow(T->sy);
  if (dyTM != 0) {
    int32_t s = slopeOf(T->sx, M->sx, dyTM);
    Edge e = {startOf(T->sx, T->sy, s), shl(s, 4), 0, 0, 0, 0};
    int rows = (M->sy >> 8) - (T->sy >> 8);
    // The span steps longEdge through its pointer, so the lower half resumes where this one stops.
    // The two row counts meet at M without overlap: sy of 300, 700 and 1100 gives 1 row, then 2.
    if (rows) row = longLeft ? spanFlat(row, &longEdge, &e, c, rows) : spanFlat(row, &e, &longEdge, c, rows);
  }
  if (B->sy != M->sy) {
    int32_t s = slopeOf(M->sx, B->sx, B->sy - M->sy);
    Edge e = {startOf(M->sx, M->sy, s), shl(s, 4), 0, 0, 0, 0};
    int rows = (B->sy >> 8) - (M->sy >> 8);
    if (rows) longLeft ? spanFlat(row, &longEdge, &e, c, rows) : spanFlat(row, &e, &longEdge, c, rows);
  }
}

void fillGouraudReference(Vertex* T, Vertex* M, Vertex* B, Surface*, int32_t) {
  int32_t dyTB = B->sy - T->sy;
  if (dyTB == 0) return;
  int32_t dyTM = M->sy - T->sy;
  int32_t sT = T->shade, sM = M->shade, sB = B->shade;
  // Distance to the next whole row in sixteenths: y = 300 gives 212 >> 4 = 13, and a y exactly on
  // a row gives 0. Products with it are therefore shifted back by 4.
  auto prestep = [](int32_t y) { return (((y + 255) & ~255) - y) >> 4; };
  auto slopeOf = [](int32_t x0, int32_t x1, int32_t dy) {
    return rasterTrunc((float)shl(x1 - x0, 8) * r256(dy));
  };
  float r = r256(dyTB);
  int32_t p = prestep(T->sy);
  int32_t longSlope = slopeOf(T->sx, B->sx, dyTB);
  Edge longEdge = {add(shl(T->sx, 8), engine3dMul(longSlope, p) >> 4), longSlope, 0, 0, 0, 0};
  // The width at M's height (long edge x minus M's x) times dyTB / 16. The sign picks the left
  // edge, and the size is the divisor for dsdx.
  int32_t side = add(engine3dMul((T->sx - M->sx) >> 4, dyTB), engine3dMul(dyTM >> 4, B->sx - T->sx));
  bool longLeft = side < 0;
  int32_t ds = rasterTrunc((float)(sB - sT) * r);
  // The shade belongs to whichever edge is on the left: the long edge here, otherwise each short
  // edge below.
  if (longLeft) {
    longEdge.a = sT + (engine3dMul(ds, p) >> 4);
    longEdge.da = ds;
  }
  int32_t dsdx = 0;
  // The step per pixel is the long edge's shade at M's height minus sM, over the width there; the
  // factor 256 above cancels the width's 8 fraction bits. One step serves the whole triangle. A
  // zero side means M lies on the long edge, leaving no width to divide by.
  if (side != 0)
    dsdx = rasterTrunc((float)add(shl(sT - sM, 8), engine3dMul(ds, dyTM)) *
                         ((float)(dyTB >> 4) / (float)side));
  uint8_t* row = firstRow(T->sy);
  if (dyTM != 0) {
    int32_t s = slopeOf(T->sx, M->sx, dyTM);
    Edge e = {add(shl(T->sx, 8), engine3dMul(s, p) >> 4), s, 0, 0, 0, 0};
    if (!longLeft) {
      e.da = rasterTrunc((float)(sM - sT) * r256(dyTM));
      e.a = sT + (engine3dMul(e.da, p) >> 4);
    }
    int rows = (M->sy >> 8) - (T->sy >> 8);
    if (rows)
      row = longLeft ? spanGouraud(row, &longEdge, &e, dsdx, rows) : spanGouraud(row, &e, &longEdge, dsdx, rows);
  }
  if (B->sy != M->sy) {
    int32_t dy = B->sy - M->sy;
    int32_t p2 = prestep(M->sy);
    int32_t s = slopeOf(M->sx, B->sx, dy);
    Edge e = {add(shl(M->sx, 8), engine3dMul(s, p2) >> 4), s, 0, 0, 0, 0};
    if (!longLeft) {
      e.da = rasterTrunc((float)(sB - sM) * r256(dy));
      e.a = sM + (engine3dMul(e.da, p2) >> 4);
    }
    int rows = (B->sy >> 8) - (M->sy >> 8);
    if (rows) longLeft ? spanGouraud(row, &longEdge, &e, dsdx, rows) : spanGouraud(row, &e, &longEdge, dsdx, rows);
  }
}

void fillTexturedReference(Vertex* T, Vertex* M, Vertex* B, Surface* surface, int32_t) {
  int32_t dyTB = B->sy - T->sy;
  if (dyTB == 0) return;
  // Without a usable texture there is nothing to read from.
  const ChunkyBitmap* tex = surface ? surface->texture : nullptr;
  // spanTextured forms addresses with a fixed row length of 256, so another width is refused and
  // the triangle stays undrawn.
  if (!tex || !tex->pixels || tex->width != 256 || tex->height <= 0) return;
  int32_t dyTM = M->sy - T->sy;
  float r = r256(dyTB);
  int32_t longSlope = rasterTrunc((float)(B->sx - T->sx) * r * 256.0f);
  int32_t side = add(engine3dMul((T->sx - M->sx) >> 4, dyTB), engine3dMul(dyTM >> 4, B->sx - T->sx));
  bool longLeft = side < 0;
  // This prestep keeps all 8 fraction bits, 212 for T->sy = 300, so products with it are shifted
  // by 8 instead of 4.
  int32_t p = ((T->sy + 255) & ~255) - T->sy;
  Edge longEdge = {add(shl(T->sx, 8), engine3dMul(longSlope, p) >> 8), longSlope, 0, 0, 0, 0};
  int32_t du = rasterTrunc((float)(B->u - T->u) * r);
  int32_t dv = rasterTrunc((float)(B->v - T->v) * r);
  if (longLeft) {
    longEdge.a = add(T->u, engine3dMul(du, p) >> 8);
    longEdge.b = add(T->v, engine3dMul(dv, p) >> 8);
    longEdge.da = du;
    longEdge.db = dv;
  }
  int32_t dudx = 0, dvdx = 0;
  if (side != 0) {
    // The reciprocal of the width at M's height, shared by both attribute steps.
    float k = (float)(dyTB >> 4) / (float)side;
    dudx = rasterTrunc((float)add(shl(T->u - M->u, 8), engine3dMul(du, dyTM)) * k);
    dvdx = rasterTrunc((float)add(shl(T->v - M->v, 8), engine3dMul(dv, dyTM)) * k);
  }
  // A short edge from P to Q, prestepped from P.
  auto shortEdge = [&](const Vertex* P, const Vertex* Q, int32_t dy) {
    float rs = r256(dy);
    int32_t pp = ((P->sy + 255) & ~255) - P->sy;
    float q = (float)(Q->sx - P->sx) * rs;
    // pp counts 1/256 rows and q counts 1/256 pixels per row, so their product is already 16.16.
    // The 0.00390625 below is 1/256 and turns pp into rows for u and v.
    Edge e = {add(shl(P->sx, 8), rasterTrunc((float)pp * q)), rasterTrunc(q * 256.0f), 0, 0, 0, 0};
    if (!longLeft) {
      float fu = (float)(Q->u - P->u) * rs, fv = (float)(Q->v - P->v) * rs;
      e.da = rasterTrunc(fu);
      e.db = rasterTrunc(fv);
      e.a = add(P->u, rasterTrunc(fu * ((float)pp * 0.00390625f)));
      e.b = add(P->v, rasterTrunc(fv * ((float)pp * 0.00390625f)));
    }
    return e;
  };
  uint8_t* row = firstRow(T->sy);
  if (dyTM != 0) {
    Edge e = shortEdge(T, M, dyTM);
    int rows = (M->sy >> 8) - (T->sy >> 8);
    if (rows)
      row = longLeft ? spanTextured(row, &longEdge, &e, dudx, dvdx, tex, rows)
                     : spanTextured(row, &e, &longEdge, dudx, dvdx, tex, rows);
  }
  if (B->sy != M->sy) {
    Edge e = shortEdge(M, B, B->sy - M->sy);
    int rows = (B->sy >> 8) - (M->sy >> 8);
    if (rows)
      longLeft ? spanTextured(row, &longEdge, &e, dudx, dvdx, tex, rows)
               : spanTextured(row, &e, &longEdge, dudx, dvdx, tex, rows);
  }
}

namespace {
inline uint16_t depthValue(float a) {
  double v = (double)(a * 65535.0f * 65536.0f * 256.0f);
  // The range test keeps the cast to int64_t defined and also catches NaN, which fails both
  // comparisons. The cast below keeps the low 16 bits, so larger values wrap: 131070 becomes
  // 65534.
  if (!(v > -9.0e18 && v < 9.0e18)) return 0;
  return (uint16_t)(uint64_t)(int64_t)v;
}
}  // namespace

// A triangle whose top and bottom lie in one row band fills no row (both halves' row counts
// are 0), so its set-up is skipped; the rest is the reference form.
void fillFlat(Vertex* T, Vertex* M, Vertex* B, Surface* surface, int32_t colour) {
  if ((B->sy >> 8) == (T->sy >> 8)) return;
  fillFlatReference(T, M, B, surface, colour);
}
void fillGouraud(Vertex* T, Vertex* M, Vertex* B, Surface* surface, int32_t colour) {
  if ((B->sy >> 8) == (T->sy >> 8)) return;
  fillGouraudReference(T, M, B, surface, colour);
}
void fillTextured(Vertex* T, Vertex* M, Vertex* B, Surface* surface, int32_t colour) {
  if ((B->sy >> 8) == (T->sy >> 8)) return;
  fillTexturedReference(T, M, B, surface, colour);
}

// Writes depth only, treating invZ / 256 as a plane over the screen. The buffer's rows are 320
// values long, whatever the raster pitch.
void fillPerspective(Vertex* T, Vertex* M, Vertex* B, Surface*, int32_t) {
  uint16_t* depth = g_raster.depthTarget;
  if (!depth) return;
  // Each y is moved down one row: T->sy = 300 gives yT = 2.17, so row 3 is the first one written.
  float xT = (float)T->sx / 256.0f, yT = (float)(T->sy + 256) / 256.0f, zT = T->invZ / 256.0f;
  float xM = (float)M->sx / 256.0f, yM = (float)(M->sy + 256) / 256.0f, zM = M->invZ / 256.0f;
  float xB = (float)B->sx / 256.0f, yB = (float)(B->sy + 256) / 256.0f, zB = B->invZ / 256.0f;
  // Twice the signed area. Zero means the points are in line and define no plane; negative means M
  // lies right of the long edge.
  float d = (xB - xT) * (yM - yT) - (xM - xT) * (yB - yT);
  if (d == 0.0f || yB == yT) return;
  float inv = 1.0f / d;
  float dzdx = ((zB - zT) * (yM - yT) - (zM - zT) * (yB - yT)) * inv;
  float dzdy = ((xB - xT) * (zM - zT) - (xM - xT) * (zB - zT)) * inv;
  bool longLeft = d < 0.0f;
  float longStep = (xB - xT) / (yB - yT);
  int32_t last = truncToInt(yB);
  if (last > kStripEndLine - 1) last = kStripEndLine - 1;
  for (int32_t y = truncToInt(yT) + 1; y <= last; y++) {
    float fy = (float)y;
    float xl = xT + (fy - yT) * longStep;
    float xs = (fy < yM) ? (yM != yT ? xT + (fy - yT) * (xM - xT) / (yM - yT) : xM)
                         : (yB != yM ? xM + (fy - yM) * (xB - xM) / (yB - yM) : xM);
    float left = longLeft ? xl : xs, right = longLeft ? xs : xl;
    // Crossed edges end the whole triangle, though rows already written stay.
    if (left > right) {
      logPrint("ERORR:DX:\n");
      return;
    }
    if (y < 0 || y >= g_raster.depthRows) continue;
    int32_t x0 = truncToInt(left), x1 = truncToInt(right);
    if (x0 < 0) x0 = 0;
    if (x1 > 320) x1 = 320;
    uint16_t* out = depth + (size_t)y * 320;
    // The plane's value at x = 0 on this row, so clamping x0 needs no correction to the depth.
    float rowBase = zT + dzdy * (fy - yT) - dzdx * xT;
    int32_t x = x0;
    // Blocks of 16 step linearly between exact values at both ends; so does the remainder.
    while (x < x1) {
      // A 40-pixel span is done as 16, 16 and 8; restarting from an exact value confines the
      // rounding of repeated additions to one block.
      int32_t n = x1 - x < 16 ? x1 - x : 16;
      float a0 = rowBase + dzdx * (float)x;
      float a1 = rowBase + dzdx * (float)(x + n);
      float step = (a1 - a0) / (float)n;
      float a = a0;
      for (int32_t k = 0; k < n; k++, a += step) out[x + k] = depthValue(a);
      x += n;
    }
  }
}

namespace {
// These bits have to match those of Vertex::outcode, because engine3d_DrawEdge ANDs the two kinds
// of code.
constexpr uint8_t kLeft = 1, kRight = 2, kBottom = 4, kTop = 8;

struct LinePoint {
  float x, y;
};

// The tests are strict, so a point lying exactly on a limit, as lineClipPoint leaves it, counts as
// inside.
uint8_t lineCode(const LinePoint& p) {
  uint8_t c = 0;
  if (p.x < (float)g_proj.clipLeft256) c |= kLeft;
  if (p.x > (float)g_proj.clipRight256) c |= kRight;
  if (p.y < (float)g_proj.clipTop256) c |= kTop;
  if (p.y > (float)(g_proj.clipBottom256 + 256)) c |= kBottom;
  return c;
}

// Moves p along the line towards q onto the top or bottom edge its outcode violates, then
// onto the left or right edge the moved point lies beyond.
void lineClipPoint(LinePoint* p, uint8_t code, const LinePoint& q) {
  float top = (float)g_proj.clipTop256, bottom = (float)(g_proj.clipBottom256 + 256);
  if (code & (kTop | kBottom)) {
    float e = (code & kTop) ? top : bottom;
    // With the edge at 0, p = (0, -256) and q = (512, 256) move p to x = 512 * 256 / 512 = 256.
    // The test avoids dividing by zero on a level line.
    if (q.y != p->y) p->x = p->x + (q.x - p->x) * (e - p->y) / (q.y - p->y);
    p->y = e;
  }
  uint8_t c = lineCode(*p);
  if (c & (kLeft | kRight)) {
    float e = (c & kLeft) ? (float)g_proj.clipLeft256 : (float)g_proj.clipRight256;
    if (q.x != p->x) p->y = p->y + (q.y - p->y) * (e - p->x) / (q.x - p->x);
    p->x = e;
  }
}

inline void plot(uint8_t* p, int32_t amount) {
  *p = g_raster.saturation[*p + amount];
}

// Steps one pixel at a time along the longer axis and shares c between the two pixels straddling
// the line on the other axis. It does no clipping and also writes the row below or the column to
// the right, so that pixel must exist too.
void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int c) {
  int32_t dx = x1 - x0, dy = y1 - y0;
  int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  uint8_t* base = g_raster.lineTarget;
  int32_t pitch = g_raster.linePitch;
  if (!base) return;
  if (adx > ady) {
    if (adx < 256) return;
    if (x0 > x1) {
      int32_t t = x0; x0 = x1; x1 = t;
      t = y0; y0 = y1; y1 = t;
      // dy was taken before the ends were swapped, so its sign has to follow; adx is unaffected.
      dy = -dy;
    }
    int32_t slope = truncToInt((float)dy * r1(adx) * 65536.0f);
    int32_t col0 = (x0 + 255) >> 8, col1 = (x1 + 255) >> 8;
    // The start is rounded up to a whole column, so y is advanced by the part skipped: x0 = 300
    // starts at column 2, 212/256 of a pixel further on.
    int32_t y = shl(y0, 8) + (engine3dMul((col0 << 8) - x0, slope) >> 8);
    for (int32_t col = col0; col <= col1; col++, y = add(y, slope)) {
      // The fraction of y sets the share of the lower pixel: c = 200 and f = 64 give 50 below and
      // 150 above, still 200 in total.
      int32_t f = (y >> 8) & 255, u = (f * c) >> 8;
      uint8_t* p = base + (ptrdiff_t)(y >> 16) * pitch + col;
      plot(p, c - u);
      plot(p + pitch, u);
    }
  } else {
    // Lines shorter than one pixel on their longer axis are not drawn; exact diagonals take this
    // branch.
    if (ady < 256) return;
    if (y0 > y1) {
      int32_t t = x0; x0 = x1; x1 = t;
      t = y0; y0 = y1; y1 = t;
      dx = -dx;
    }
    int32_t slope = truncToInt((float)dx * r1(ady) * 65536.0f);
    int32_t row0 = (y0 + 255) >> 8, row1 = (y1 + 255) >> 8;
    int32_t x = shl(x0, 8) + (engine3dMul((row0 << 8) - y0, slope) >> 8);
    for (int32_t row = row0; row <= row1; row++, x = add(x, slope)) {
      int32_t f = (x >> 8) & 255, u = (f * c) >> 8;
      uint8_t* p = base + (ptrdiff_t)row * pitch + (x >> 16);
      plot(p, c - u);
      plot(p + 1, u);
    }
  }
}
}  // namespace

void engine3d_DrawEdge(Vertex* a, Vertex* b, int colour) {
  int c = colour & 255;
  if (a->inFront && b->inFront && a->outcode == 0 && b->outcode == 0) {
    drawLine(a->sx - 256, a->sy, b->sx - 256, b->sy, c);
    return;
  }
  if (!a->inFront && !b->inFront) return;
  // A vertex in front keeps its own outcode (taken before the one-pixel shift); only the point
  // made on the near plane gets one against the line's rectangle.
  LinePoint p[2];
  uint8_t code[2];
  const Vertex* v[2] = {a, b};
  for (int i = 0; i < 2; i++) {
    const Vertex* self = v[i];
    if (self->inFront) {
      p[i] = {(float)(self->sx - 256), (float)self->sy};
      code[i] = self->outcode;
      continue;
    }
    const Vertex* other = v[1 - i];
    // The fraction of the way to the other end at which vz reaches nearReject: 4 and 16 with a
    // limit of 10 give 0.5. Subtracting in double avoids integer overflow.
    float t = (float)((double)g_proj.nearReject - self->vz) / (float)((double)other->vz - self->vz);
    float vx = (float)self->vx + (float)((double)other->vx - self->vx) * t;
    float vy = (float)self->vy + (float)((double)other->vy - self->vy) * t;
    p[i] = {(float)engine3dAdd(truncToInt(vx * g_raster.lineNearFactor), g_raster.lineCentreX),
            (float)engine3dSub(g_raster.lineCentreY, truncToInt(vy * g_raster.lineNearFactor))};
    code[i] = lineCode(p[i]);
  }
  // Both ends lie beyond the same limit, so no part of the edge can show.
  if (code[0] & code[1]) return;
  // The second end is clipped towards the first one's moved position, which still lies on the same
  // line.
  for (int i = 0; i < 2; i++)
    if (code[i]) lineClipPoint(&p[i], code[i], p[1 - i]);
  // An end the shift took left of the screen is not moved back: the edge is dropped.
  if (p[0].x < 0.0f || p[1].x < 0.0f) return;
  // Drawn only when both clipped ends lie inside the rectangle.
  if (lineCode(p[0]) || lineCode(p[1])) return;
  drawLine(truncToInt(p[0].x), truncToInt(p[0].y), truncToInt(p[1].x),
           truncToInt(p[1].y), c);
}
