/*
 * Takes an object's vertices from model to screen space and decides which faces go on to drawing.
 * objBoxTest comes first, since transformpoints may skip its near test on the box's result.
 * transformpoints leaves positions, outcodes and front flags in the vertices, and
 * transform::status reads them to build the face lists and queue entries. transformnormalsfaces
 * walks the visible list, so it has to follow status. The stages share g_proj, whose derived near
 * and clip values are refreshed by the viewport and near-plane setters.
 */
#include "engine3d/transform.h"

#include <cmath>
#include <cstring>

#include "engine3d/queue.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/screen.h"

ProjectionState g_proj = {};
RenderContext* g_renderContext = nullptr;

namespace {
// Has to run after a change to nearDist or the clip bounds. It uses projScale as it stands at the
// call: near 10 and projScale 320 give nearReject 2560 and nearFactor 32.
void recomputeNear() {
  ProjectionState& p = g_proj;
  p.nearInt = truncToInt(p.nearDist);
  p.nearReject = p.nearInt * 256;
  p.near256 = p.nearDist * 256.0f;
  p.near256Int = truncToInt(p.near256);
  p.invNear256 = 1.0f / p.near256;
  p.nearFactor = p.projScale * 256.0f / p.near256;
  p.clipLeft256 = p.clipLeft * 256;
  p.clipRight256 = p.clipRight * 256;
  p.clipTop256 = p.clipTop * 256;
  p.clipBottom256 = p.clipBottom * 256;
}

// Sums in 64 bits and keeps the low 32, so large values wrap. The row's fourth element, the
// translation, is left to the caller; results carry the matrix's 13 fraction bits.
inline int32_t dot3(const int32_t* row, int32_t x, int32_t y, int32_t z) {
  return (int32_t)(uint32_t)((int64_t)row[0] * x + (int64_t)row[1] * y + (int64_t)row[2] * z);
}

}  // namespace

void engine3d_SetViewport(RenderContext* context, int height, int yOffset) {
  context->width = 320;
  context->height = height;
  context->defaultTarget = nullptr;
  context->centreOffsetX = 0;
  context->centreOffsetY = yOffset;
  g_proj.viewportTop = yOffset;
  g_proj.viewportHeight = height;
  g_proj.clipLeft = 0;
  g_proj.clipRight = 320;
  // Both vertical bounds sit one line up: height 140 at offset 50 gives 49 and 189.
  g_proj.clipTop = yOffset - 1;
  g_proj.clipBottom = yOffset + height - 1;
  recomputeNear();
}

void engine3d_SetNearPlane(float nearDistance) {
  g_proj.nearDist = nearDistance;
  recomputeNear();
}

// A failed allocation leaves g_proj and the current context as they were. Each viewport call also
// writes g_proj, so the second one decides the clip bounds.
RenderContext* engine3d_CreateStripContext() {
  RenderContext* context = (RenderContext*)memAlloc(1, sizeof(RenderContext));
  if (!context) return nullptr;
  engine3d_SetViewport(context, 240, 0);
  context->colourLimit = 255;
  g_renderContext = context;
  engine3d_SetViewport(context, kStripLines, kStripFirstLine);
  return context;
}

void objBoxTest(Object* o) {
  if (o->skipBoxTest) {
    // Neither rejected nor accepted: no side is shared by all corners, every side may need
    // clipping, and transformpoints must test each vertex against the near plane.
    o->boxOrCodes = 255;
    o->boxAndCodes = 0;
    o->allInFront = 0;
    return;
  }
  const Mat4i& M = o->fixedModelView;
  const BoundingBox& b = o->bbox;
  int32_t lo[3] = {truncToInt(b.minX), truncToInt(b.minY), truncToInt(b.minZ)};
  int32_t hi[3] = {truncToInt(b.maxX), truncToInt(b.maxY), truncToInt(b.maxZ)};
  const float k = 1.0f / 8192.0f;
  if (o->boxTestMode == 0) {
    // The translation is moved into the threshold, so corners need only their rotated z. With
    // nearInt 10 and a z translation of 100 (819200 in the matrix), the limit is -90.
    int32_t limit = truncToInt((float)g_proj.nearInt - (float)M.m[2][3] * k);
    bool all = true;
    for (int c = 0; c < 8; c++) {
      // The bits of c pick the corner: c = 5 takes high x, low y, high z.
      int32_t x = (c & 1) ? hi[0] : lo[0], y = (c & 2) ? hi[1] : lo[1], z = (c & 4) ? hi[2] : lo[2];
      if ((dot3(M.m[2], x, y, z) >> 13) < limit) all = false;
    }
    o->allInFront = all ? 1 : 0;
    o->boxOrCodes = 255;
    o->boxAndCodes = 0;
    return;
  }
  // A bit left in andCodes means all eight corners lie beyond that same plane; a bit in orCodes
  // means at least one does.
  uint8_t orCodes = 0, andCodes = 0xFF;
  for (int c = 0; c < 8; c++) {
    int32_t x = (c & 1) ? hi[0] : lo[0], y = (c & 2) ? hi[1] : lo[1], z = (c & 4) ? hi[2] : lo[2];
    float cx = (float)dot3(M.m[0], x, y, z) * k + (float)M.m[0][3] * k;
    float cy = (float)dot3(M.m[1], x, y, z) * k + (float)M.m[1][3] * k;
    float cz = (float)(dot3(M.m[2], x, y, z) >> 13) + (float)M.m[2][3] * k;
    // The factors are 1/160 and 1/90, half extents in pixels, so the tests against cz need no
    // division. With projScale 320, cx 60 and cz 100, X is 120 and exceeds cz: the corner projects
    // 192 pixels from the centre.
    float X = cx * g_proj.projScale * 0.00625f;
    float Y = cy * g_proj.projScale * 0.011111111f;
    uint8_t code = 0;
    if (X < -cz) code |= 1;
    if (X > cz) code |= 2;
    if (Y < -cz) code |= 8;
    if (Y > cz) code |= 4;
    if ((float)g_proj.nearInt > cz) code |= 0x10;
    orCodes |= code;
    andCodes &= code;
  }
  o->boxOrCodes = orCodes;
  o->boxAndCodes = andCodes;
  o->allInFront = (orCodes & 0x10) ? 0 : 1;
}

void transformpoints(Object* o, int mode, float bulgeAmount) {
  const Mat4i& M = o->fixedModelView;
  const int32_t reject = g_proj.nearReject;
  const int32_t cx = g_proj.centreX256, cy = g_proj.centreY256;
  // Only mode 0 may rely on the box test, and only if that test really ran.
  const bool nearTest = mode != 0 || !(o->allInFront && !o->skipBoxTest);
  const bool storeInv = o->needInverseZ || mode == 1;
  // Xr has 13 fraction bits and vz has 8, hence the 1/32. With projScale 320, x = 10 and z = 100:
  // f = 2560 / 25600 = 0.1, and 81920 * 0.1 = 8192, which is 32 pixels in 24.8.
  const float scale = g_proj.projScale * 256.0f * 0.03125f;
  bool anyBehind = false;
  for (int32_t i = 0; i < o->vertexCount; i++) {
    Vertex* v = &o->vertices[i];
    int32_t x = v->x, y = v->y, z = v->z;
    int32_t Xr = (int32_t)((uint32_t)dot3(M.m[0], x, y, z) + (uint32_t)M.m[0][3]);
    int32_t Yr = (int32_t)((uint32_t)dot3(M.m[1], x, y, z) + (uint32_t)M.m[1][3]);
    int32_t Zr = (int32_t)((uint32_t)dot3(M.m[2], x, y, z) + (uint32_t)M.m[2][3]);
    if (mode == 2) {
      float fx = (float)Xr, fy = (float)Yr;
      // Depth grows with the squared distance from the view axis, scaled by bulgeAmount. The
      // projection divides by this float, not by the truncated vz.
      float u = (float)Zr * 0.03125f + (fx * fx + fy * fy) * (bulgeAmount * (1.0f / 1024.0f));
      v->vz = truncToInt(u);
      v->vx = Xr >> 5;
      v->vy = Yr >> 5;
      if (u < (float)reject) {
        v->inFront = 0;
        anyBehind = true;
      } else {
        float k = (float)((double)g_proj.projScale * 256.0 * 0.03125);
        float f = k / u;
        v->sx = truncToInt(fx * f + (float)cx);
        v->sy = truncToInt((float)cy - fy * f);
        v->inFront = 1;
      }
    } else {
      if (mode == 1) Xr = truncToInt((float)Xr * 2.2857144f);
      v->vz = Zr >> 5;
      v->vx = Xr >> 5;
      v->vy = Yr >> 5;
      if (nearTest && v->vz < reject) {
        // sx, sy and outcode are not written for a vertex behind the near plane and hold earlier
        // values, so inFront has to be checked before using them.
        v->inFront = 0;
        anyBehind = true;
      } else {
        float f = scale / (float)v->vz;
        v->sx = engine3dAdd(truncToInt((float)Xr * f), cx);
        // View y points up and screen y down, hence the subtraction.
        v->sy = engine3dSub(cy, truncToInt((float)Yr * f));
        v->inFront = 1;
      }
    }
    if (v->inFront) {
      // Points exactly on a bound count as inside; 81920 is 320 pixels in 24.8.
      uint8_t code = 0;
      if (v->sx < 0) code |= 1;
      if (v->sx > 81920) code |= 2;
      if (v->sy < kStripFirstLine * 256) code |= 8;
      if (v->sy > kStripEndLine * 256) code |= 4;
      v->outcode = code;
    }
    if (storeInv) v->invZ = 1.0f / (float)v->vz;
  }
  // Mode 2 never reports all in front, so status counts the front flags vertex by vertex.
  o->allVerticesInFront = (mode == 2 || anyBehind) ? 0 : 1;
}

void transformnormals(Object* o) {
  if (o->shadingMode == 10) return;
  const Mat4i& M = o->normalMatrix;
  for (int32_t i = 0; i < o->vertexCount; i++) {
    Vertex* v = &o->vertices[i];
    // The shift removes the matrix's 13 fraction bits: a component of 127 times 8192 comes back as
    // 127.
    v->tnx = (int16_t)(dot3(M.m[0], v->nx, v->ny, v->nz) >> 13);
    v->tny = (int16_t)(dot3(M.m[1], v->nx, v->ny, v->nz) >> 13);
    v->tnz = (int16_t)(dot3(M.m[2], v->nx, v->ny, v->nz) >> 13);
  }
}

void transformnormalsfaces(Object* o) {
  const Mat4i& M = o->normalMatrix;
  // Stops at the null that status writes after the last visible face; culled faces keep their
  // earlier normals.
  for (Face** p = o->visibleFaces; *p; p++) {
    Face* f = *p;
    f->tnx = (int16_t)(dot3(M.m[0], f->nx, f->ny, f->nz) >> 13);
    f->tny = (int16_t)(dot3(M.m[1], f->nx, f->ny, f->nz) >> 13);
    f->tnz = (int16_t)(dot3(M.m[2], f->nx, f->ny, f->nz) >> 13);
  }
}

int32_t faceCross(const Vertex* p0, const Vertex* p1, const Vertex* p2) {
  // 32-bit wrap-around throughout: wrapped screen coordinates must not overflow.
  int32_t a = engine3dSub(p2->sx, p0->sx) >> 6, b = engine3dSub(p2->sy, p1->sy) >> 6;
  int32_t c = engine3dSub(p2->sy, p0->sy) >> 6, d = engine3dSub(p2->sx, p1->sx) >> 6;
  // Differences are cut to quarter pixels before multiplying. Corners (0,0), (10,0), (0,10) in
  // pixels give 0 * 40 - 40 * -40 = 1600; the reverse order gives -1600. A degenerate triangle
  // gives 0 and passes as front-facing.
  return engine3dSub(engine3dMul(a, b), engine3dMul(c, d));
}

namespace transform {
namespace {
// Every vertex in front: a face is queued and listed unless all its vertices share an outcode
// bit or it faces away. The writes are made unconditionally and the positions advance by the
// outcome, so the loop has no branch on the faces' data.
void statusAllInFront(Scene* scene, Object* o, int32_t source) {
  Face** visible = o->visibleFaces;
  Face* const faces = o->faces;
  const Surface* const surfaces = o->surfaces;
  const int32_t n = o->faceCount;
  QueueEntry* q = scene->queueEnd;
  // Without a queue source the limit equals q, so q never advances.
  QueueEntry* const limit = source >= 0 ? scene->queueLimit : q;
  const uint32_t sourceTag = queueTag(source < 0 ? 0 : source, 0, false);
  int nv = 0;
  for (int32_t i = 0; i < n; i++) {
    Face* f = &faces[i];
    const Vertex *a = f->a, *b = f->b, *c = f->c;
    const uint32_t orCode = (uint32_t)(a->outcode | b->outcode | c->outcode);
    const uint32_t andCode = (uint32_t)(a->outcode & b->outcode & c->outcode);
    const uint32_t surface = f->surface & 31u;
    const bool keep = andCode == 0 && (surfaces[surface].doubleSided || faceCross(a, b, c) >= 0);
    const uint8_t clipStatus = orCode ? 2 : 0;
    f->clipStatus = keep ? clipStatus : f->clipStatus;
    f->outcode = keep ? (uint8_t)orCode : f->outcode;
    // A culled face's slot is overwritten by the next face: keeping faces 0 and 2 of three leaves
    // them in slots 0 and 1 with the null in slot 2. The list needs faceCount + 1 slots.
    visible[nv] = f;
    nv += keep;
    // The slot after the last usable entry is the terminator's, so q may be written at limit.
    q->depth = (int32_t)((uint32_t)a->vz + (uint32_t)b->vz + (uint32_t)c->vz);
    q->face = (uint32_t)i;
    // The surface index sits above the two lowest bits: surface 5 adds 20.
    q->tag = sourceTag | (surface << 2) | (orCode ? kQueueClipFlag : 0u);
    // With the queue full, a face still enters the visible list but gets no entry.
    q += keep && q < limit;
  }
  visible[nv] = nullptr;
  if (o->nearFaces) o->nearFaces[0] = nullptr;
  scene->queueEnd = source >= 0 ? q : scene->queueEnd;
}
}  // namespace

void status(Scene* scene, Object* o) {
  const int32_t source = o->faceCount > 0 ? queueSourceOf(scene, o, false) : -1;
  if (o->allVerticesInFront && o->faceCount > 0 && o->visibleFaces && scene->queueEnd) {
    statusAllInFront(scene, o, source);
    return;
  }
  Face** visible = o->visibleFaces;
  Face** nearList = o->nearFaces;
  int nv = 0, nn = 0;
  const bool allFront = o->allVerticesInFront != 0;
  for (int32_t i = 0; i < o->faceCount; i++) {
    Face* f = &o->faces[i];
    Vertex *a = f->a, *b = f->b, *c = f->c;
    uint8_t orCode = a->outcode | b->outcode | c->outcode;
    uint8_t andCode = a->outcode & b->outcode & c->outcode;
    int front = allFront ? 3 : a->inFront + b->inFront + c->inFront;
    Surface* s = &o->surfaces[f->surface & 31];
    if (front == 3) {
      if (andCode) continue;
      if (!s->doubleSided && faceCross(a, b, c) < 0) continue;
      f->clipStatus = orCode ? 2 : 0;
      if (source >= 0 && scene->queueEnd < scene->queueLimit) {
        QueueEntry* e = scene->queueEnd++;
        // The depth is the plain sum of the three vz values, added unsigned so that overflow
        // wraps.
        e->depth = (int32_t)((uint32_t)a->vz + (uint32_t)b->vz + (uint32_t)c->vz);
        e->face = (uint32_t)i;
        e->tag = queueTag(source, f->surface, orCode != 0);
      }
    } else if (front > 0) {
      // A face crossing the near plane goes to both lists but is not queued here. It gets no
      // facing test, since its vertices behind the plane have no current screen position.
      f->clipStatus = 4;
      nearList[nn++] = f;
    } else {
      continue;
    }
    f->outcode = orCode;
    visible[nv++] = f;
  }
  if (visible) visible[nv] = nullptr;
  if (nearList) nearList[nn] = nullptr;
}
}  // namespace transform

