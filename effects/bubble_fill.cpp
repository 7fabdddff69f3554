// The bubble's fill for surface mode 2: the textured fill's triangle frame with a third
// attribute, the vertex shade, interpolated beside u and v, and every texel passed through
// the surface's shade table.
#include <cstddef>

#include "effects/bubble.h"
#include "engine3d/object.h"
#include "engine3d/raster.h"
#include "engine3d/surface.h"
#include "engine3d/transform.h"
#include "foundation/numeric.h"
#include "images/chunky.h"

namespace {
// These helpers compute in unsigned so that overflow wraps; the same sum in int32_t would be
// undefined.
inline int32_t add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t shl(int32_t v, int n) { return (int32_t)((uint32_t)v << n); }
// Gives 256 / i, so a difference times r256 of an 8.8 height is the step per whole row; zero gives
// 0.
inline float r256(int32_t i) {
  return (i >= 0 && i < kRecipEntries) ? recip256[i] : (i ? (float)(256.0 / i) : 0.0f);
}

// One edge of a half: x in 16.16 and, for the left edge, u, v and shade with their steps.
struct Edge {
  int32_t x, dx;
  int32_t a[3], da[3];
};

struct Span {
  int32_t d[3];  // per-pixel steps of u, v, shade
  const uint8_t* texels;
  const uint8_t* table;
  int32_t rowTop, rowBottom;  // the viewport's rows: nothing is written outside them
};

// Both edges advance even on rows outside the viewport, so later rows start in the right place.
// The returned pointer is where the lower half goes on.
uint8_t* drawRows(uint8_t* row, int32_t y, Edge* l, Edge* r, const Span& s, int rows) {
  for (int i = 0; i < rows; i++, y++, row += kRowStep) {
    int32_t x0 = l->x >> 16, x1 = r->x >> 16;
    if (x0 < 0) x0 = 0;
    if (x1 > 320) x1 = 320;
    if (y >= s.rowTop && y <= s.rowBottom) {
      uint32_t u = (uint32_t)l->a[0], v = (uint32_t)l->a[1];
      int32_t sh = l->a[2];
      for (int32_t x = x0; x < x1; x++) {
        // A shade of 32768 gives level 32. Interpolation can overshoot, and the clamp keeps the
        // index inside the 64 levels.
        int32_t level = sh >> 10;
        level = level < 0 ? 0 : level > kBubbleLevels - 1 ? kBubbleLevels - 1 : level;
        // v's whole part already sits in bits 8 to 15, so it serves as row × 256: u = 0x0380 and v
        // = 0x0240 read texel 0x0203. Both coordinates wrap at 256.
        uint8_t texel = s.texels[(v & 0xFF00) | (((int32_t)u >> 8) & 0xFF)];
        row[x] = s.table[(level << 8) | texel];
        u += (uint32_t)s.d[0], v += (uint32_t)s.d[1], sh = add(sh, s.d[2]);
      }
    }
    l->x = add(l->x, l->dx);
    r->x = add(r->x, r->dx);
    for (int k = 0; k < 3; k++) l->a[k] = add(l->a[k], l->da[k]);
  }
  return row;
}

inline void attributes(const Vertex* v, int32_t out[3]) {
  out[0] = v->u;
  out[1] = v->v;
  out[2] = v->shade;
}
}  // namespace

// Expects the vertices sorted by sy from top to bottom.
void bubbleFillTexturedShaded(Vertex* T, Vertex* M, Vertex* B, Surface* surface, int32_t) {
  int32_t dyTB = B->sy - T->sy;
  if (dyTB == 0 || !surface || !surface->shadeTable) return;
  const ChunkyBitmap* tex = surface->texture;
  if (!tex || !tex->pixels || tex->width != 256 || tex->height < 256) return;
  int32_t dyTM = M->sy - T->sy;
  int32_t aT[3], aM[3], aB[3];
  attributes(T, aT);
  attributes(M, aM);
  attributes(B, aB);

  float r = r256(dyTB);
  int32_t longSlope = truncToInt((float)(B->sx - T->sx) * r * 256.0f);
  // Compares the long edge with M on M's row, scaled by dyTB / 16. A negative result means the
  // long edge lies to the left of M.
  int32_t side = add(engine3dMul((T->sx - M->sx) >> 4, dyTB), engine3dMul(dyTM >> 4, B->sx - T->sx));
  bool longLeft = side < 0;
  // Distance down to the next whole row in 1/256 rows: sy = 320 (row 1.25) gives 512 - 320 = 192.
  int32_t p = ((T->sy + 255) & ~255) - T->sy;
  Edge longEdge = {add(shl(T->sx, 8), engine3dMul(longSlope, p) >> 8), longSlope, {}, {}};
  int32_t dLong[3];
  for (int k = 0; k < 3; k++) dLong[k] = truncToInt((float)sub(aB[k], aT[k]) * r);
  if (longLeft)
    for (int k = 0; k < 3; k++) {
      longEdge.a[k] = add(aT[k], engine3dMul(dLong[k], p) >> 8);
      longEdge.da[k] = dLong[k];
    }
  Span span = {{0, 0, 0}, tex->pixels, surface->shadeTable, g_proj.viewportTop,
               g_proj.viewportTop + g_proj.viewportHeight - 1};
  if (side != 0) {
    // The per-pixel steps are measured across M's row, from M to the long edge, and hold for the
    // whole triangle. With side at 0 there is no width to divide by and they stay 0.
    float k = (float)(dyTB >> 4) / (float)side;
    for (int a = 0; a < 3; a++)
      span.d[a] = truncToInt((float)add(shl(sub(aT[a], aM[a]), 8), engine3dMul(dLong[a], dyTM)) * k);
  }
  // A short edge from P to Q, prestepped from P.
  auto shortEdge = [&](const Vertex* P, const int32_t* aP, const Vertex* Q, const int32_t* aQ,
                       int32_t dy) {
    float rs = r256(dy);
    int32_t pp = ((P->sy + 255) & ~255) - P->sy;
    float q = (float)(Q->sx - P->sx) * rs;
    Edge e = {add(shl(P->sx, 8), truncToInt((float)pp * q)), truncToInt(q * 256.0f), {}, {}};
    // Only the left edge carries attributes, so the short edge needs them only when the long one
    // is on the right.
    if (!longLeft)
      for (int k = 0; k < 3; k++) {
        float f = (float)sub(aQ[k], aP[k]) * rs;
        e.da[k] = truncToInt(f);
        e.a[k] = add(aP[k], truncToInt(f * ((float)pp * 0.00390625f)));
      }
    return e;
  };
  int32_t y = (T->sy >> 8) + 1;
  uint8_t* row = g_raster.target + (ptrdiff_t)y * g_raster.pitch;
  if (dyTM != 0) {
    Edge e = shortEdge(T, aT, M, aM, dyTM);
    // From sy 320 to 1152 this is 4 - 1 = 3, rows 2 to 4; the lower half then starts at row 5, so
    // no row is drawn twice.
    int rows = (M->sy >> 8) - (T->sy >> 8);
    if (rows > 0) {
      row = longLeft ? drawRows(row, y, &longEdge, &e, span, rows) : drawRows(row, y, &e, &longEdge, span, rows);
      y += rows;
    }
  }
  if (B->sy != M->sy) {
    Edge e = shortEdge(M, aM, B, aB, B->sy - M->sy);
    int rows = (B->sy >> 8) - (M->sy >> 8);
    if (rows > 0) longLeft ? drawRows(row, y, &longEdge, &e, span, rows) : drawRows(row, y, &e, &longEdge, span, rows);
  }
}
