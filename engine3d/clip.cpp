/*
 * Clips triangles in two independent ways. The clipDraw family cuts a projected face at the screen
 * edges named by its outcode and passes what is left, as a fan of height-sorted triangles, to the
 * surface's fill. The nearClip family cuts at the near plane and draws nothing; it writes new
 * vertices and faces into the caller's pools. Template flags pick the attributes to interpolate,
 * and both families read g_proj, which must already hold the current projection.
 */
#include "engine3d/clip.h"

#include "engine3d/records.h"
#include "engine3d/transform.h"

namespace {
enum : int { kShade = 1, kUV = 2, kPersp = 4, kMap = 8 };
constexpr int kMaxPoly = 16;

// f is the way from p to c in 256ths, and the 64-bit product leaves room for large coordinates.
// With p = 100, c = 200 and f = 64 this gives 100 + (6527 >> 8) = 125.
inline int32_t lerp8(int32_t p, int32_t c, int64_t f) {
  return (int32_t)(p + ((f * ((int64_t)c - p) + 127) >> 8));
}

// The crossing of P→C with the line coord = e (axis 0: x, 1: y).
template <int A>
void intersect(const Vertex* P, const Vertex* C, int axis, int32_t e, Vertex* out) {
  *out = *P;
  int32_t pc = axis ? P->sy : P->sx, cc = axis ? C->sy : C->sx;
  int32_t po = axis ? P->sx : P->sy, co = axis ? C->sx : C->sy;
  int32_t other;
  // Under perspective u and v are not linear across the screen, but u * invZ, v * invZ and invZ
  // are, so those are interpolated and then divided.
  if (A & kPersp) {
    float m = (float)(e - pc) / (float)(cc - pc);
    other = truncToInt((float)po + (float)(co - po) * m);
    float pq = P->invZ, cq = C->invZ;
    float q = pq + (cq - pq) * m;
    float pu = (float)P->u * pq, pv = (float)P->v * pq;
    out->u = truncToInt((pu + ((float)C->u * cq - pu) * m) / q);
    out->v = truncToInt((pv + ((float)C->v * cq - pv) * m) / q);
    out->invZ = q;
  } else {
    int64_t d = (int64_t)cc - pc;
    // Rounds to the nearest 256th: from 0 to 1000 with e = 250, f = 64500 / 1000 = 64. d cannot be
    // zero, because clipEdge calls this only for ends on different sides.
    int64_t f = (((int64_t)e - pc) * 256 + (d >> 1)) / d;
    other = lerp8(po, co, f);
    if (A & kShade) out->shade = (uint16_t)lerp8(P->shade, C->shade, f);
    if (A & kUV) {
      out->u = lerp8(P->u, C->u, f);
      out->v = lerp8(P->v, C->v, f);
    }
  }
  if (axis) {
    out->sy = e;
    out->sx = other;
  } else {
    out->sx = e;
    out->sy = other;
  }
}

// One Sutherland–Hodgman pass; side > 0 keeps coord <= e, side < 0 keeps coord >= e.
template <int A>
int clipEdge(Vertex** in, int n, Vertex** out, Vertex* scratch, int* used, int axis, int32_t e,
             int side) {
  int m = 0;
  auto inside = [&](const Vertex* v) {
    int32_t c = axis ? v->sy : v->sx;
    return side > 0 ? c <= e : c >= e;
  };
  for (int i = 0; i < n; i++) {
    Vertex* C = in[i];
    Vertex* P = in[i ? i - 1 : n - 1];
    bool ci = inside(C), pi = inside(P);
    // The crossing goes out before C, which keeps the corners in winding order.
    if (ci != pi && *used < kMaxPoly && m < kMaxPoly) {
      Vertex* v = &scratch[(*used)++];
      intersect<A>(P, C, axis, e, v);
      out[m++] = v;
    }
    if (ci && m < kMaxPoly) out[m++] = C;
  }
  return m;
}

template <int A>
void clipDraw(Face* face, Surface* surface) {
  Vertex scratch[kMaxPoly];
  Vertex* bufA[kMaxPoly];
  Vertex* bufB[kMaxPoly];
  Vertex** poly = bufA;
  Vertex** next = bufB;
  // Runs on through all four passes, because later polygons still point at vertices made by
  // earlier ones. A pass over a convex polygon makes at most two, so eight slots suffice.
  int used = 0;
  int n = 3;
  poly[0] = face->a;
  poly[1] = face->b;
  poly[2] = face->c;
  const ProjectionState& p = g_proj;
  struct Plane {
    uint8_t bit;
    int axis;
    int32_t e;
    int side;
  };
  const Plane planes[4] = {{1, 0, p.clipLeft256, -1},
                           {2, 0, p.clipRight256, 1},
                           {4, 1, p.clipBottom256, 1},
                           {8, 1, p.clipTop256, -1}};
  for (const Plane& pl : planes) {
    if (!(face->outcode & pl.bit)) continue;
    n = clipEdge<A>(poly, n, next, scratch, &used, pl.axis, pl.e, pl.side);
    Vertex** t = poly;
    poly = next;
    next = t;
    if (n < 3) return;
  }
  int32_t colour = (A & kShade) && !(A & kUV) ? 0 : face->colour * 256;
  for (int i = 2; i < n; i++) {
    Vertex *v0 = poly[0], *v1 = poly[i - 1], *v2 = poly[i];
    // Twice the signed area, with six bits dropped from each difference. Corners (0,0), (1024,0),
    // (0,1024) give 256 and are drawn; the reverse winding gives -256 and is skipped, as are
    // slivers below 32.
    int32_t area = ((v2->sy - v1->sy) >> 6) * ((v2->sx - v0->sx) >> 6) -
                   ((v2->sy - v0->sy) >> 6) * ((v2->sx - v1->sx) >> 6);
    if (area < 32) continue;
    clipFillSorted(v0, v1, v2, surface, colour);
  }
}

// The point where P→C meets the near plane, written to out.
template <int A>
Vertex* nearPoint(const Vertex* P, const Vertex* C, Vertex* out) {
  const ProjectionState& s = g_proj;
  float num = (float)(s.nearReject - P->vz);
  if (A & kPersp) num += 0.5f;
  float f = num / (float)(C->vz - P->vz);
  float x = (float)P->vx + (float)(C->vx - P->vx) * f;
  float y = (float)P->vy + (float)(C->vy - P->vy) * f;
  float k = s.nearFactor;
  out->sx = engine3dAdd(truncToInt(k * x), s.centreX256);
  out->sy = engine3dSub(s.centreY256, truncToInt(k * y));
  out->vx = truncToInt(x);
  out->vy = truncToInt(y);
  out->vz = s.nearReject;
  out->inFront = 1;
  uint8_t code = 0;
  if (out->sx > s.clipRight256) code |= 2;
  if (out->sx < s.clipLeft256) code |= 1;
  if (out->sy > s.clipBottom256) code |= 4;
  if (out->sy < s.clipTop256) code |= 8;
  out->outcode = code;
  auto mix = [f](int32_t a, int32_t b) { return truncToInt((float)a + (float)(b - a) * f); };
  if (A & kShade) out->shade = (uint16_t)mix(P->shade, C->shade);
  if (A & kUV) {
    out->u = mix(P->u, C->u);
    out->v = mix(P->v, C->v);
  }
  if (A & kMap) {
    out->mapU = mix(P->mapU, C->mapU);
    out->mapV = mix(P->mapV, C->mapV);
  }
  if (A & kPersp) out->invZ = s.invNear256;
  return out;
}

// Returns the polygon's vertex count, not its face count: one corner behind the plane gives 4 (two
// faces), two give 3 (one face), three give 0. Each pool therefore needs room for two entries.
// Kept corners are shared by pointer, not copied.
template <int A>
int nearClip(Face* face, Surface* surface, Vertex* vertexPool, Face* facePool, int* newCount) {
  Vertex* corners[3] = {face->a, face->b, face->c};
  Vertex* poly[4];
  int n = 0, made = 0;
  for (int i = 0; i < 3; i++) {
    Vertex* C = corners[i];
    Vertex* P = corners[i ? i - 1 : 2];
    if (C->inFront) {
      if (!P->inFront) poly[n++] = nearPoint<A>(P, C, &vertexPool[made++]);
      poly[n++] = C;
    } else if (P->inFront) {
      poly[n++] = nearPoint<A>(P, C, &vertexPool[made++]);
    }
  }
  *newCount = made;
  if (n < 3) return 0;
  for (int i = 2; i < n; i++) {
    Face* f = &facePool[i - 2];
    f->a = poly[0];
    f->b = poly[i - 1];
    f->c = poly[i];
    f->colour = face->colour;
    f->surface = surface->index;
    f->clipStatus = 0;
    f->edgeMask = 0;
    f->edgeIntensity = 0;
    f->nx = face->nx;
    f->ny = face->ny;
    f->nz = face->nz;
  }
  return n;
}
}  // namespace

// With sy of 30, 10, 20, h is v1 and l is v0; v2 is not above h, so v1 is top, v2 middle and v0
// bottom. On equal heights v0 wins the top.
void clipFillSorted(Vertex* v0, Vertex* v1, Vertex* v2, Surface* surface, int32_t colour) {
  Vertex* h = v1->sy < v0->sy ? v1 : v0;
  Vertex* l = h == v0 ? v1 : v0;
  Vertex *top, *a, *b;
  if (v2->sy < h->sy) {
    top = v2;
    a = l;
    b = h;
  } else {
    top = h;
    a = l;
    b = v2;
  }
  Vertex* middle = b->sy >= a->sy ? a : b;
  Vertex* bottom = middle == a ? b : a;
  surface->fill(top, middle, bottom, surface, colour);
}

void clipDrawFlat(Face* face, Surface* surface) { clipDraw<0>(face, surface); }
void clipDrawGouraud(Face* face, Surface* surface) { clipDraw<kShade>(face, surface); }
void clipDrawTextured(Face* face, Surface* surface) { clipDraw<kUV>(face, surface); }
void clipDrawTexturedGouraud(Face* face, Surface* surface) { clipDraw<kShade | kUV>(face, surface); }
// kUV is not needed here, since the perspective branch of intersect computes u and v itself.
// nearPoint has no such branch, so nearClipPerspective passes both flags.
void clipDrawPerspective(Face* face, Surface* surface) { clipDraw<kPersp>(face, surface); }

int nearClipFlat(Face* face, Surface* surface, Vertex* vp, Face* fp, int* made) {
  return nearClip<0>(face, surface, vp, fp, made);
}
int nearClipPerspective(Face* face, Surface* surface, Vertex* vp, Face* fp, int* made) {
  return nearClip<kPersp | kUV>(face, surface, vp, fp, made);
}
int nearClipAll(Face* face, Surface* surface, Vertex* vp, Face* fp, int* made) {
  return nearClip<kShade | kUV | kMap>(face, surface, vp, fp, made);
}
