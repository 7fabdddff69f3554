#include "engine3d/transform.h"

#include <cmath>
#include <cstring>

#include "engine3d/queue.h"
#include "engine3d/raster.h"
#include "engine3d/scene.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/timer.h"

ProjectionState g_proj = {};
RenderContext* g_renderContext = nullptr;

namespace {
constexpr float kDegToRad = 0.017453292f;

void recomputeNear() {
  ProjectionState& p = g_proj;
  p.nearInt = engine3dTrunc(p.nearDist);
  p.nearReject = p.nearInt * 256;
  p.near256 = p.nearDist * 256.0f;
  p.near256Int = engine3dTrunc(p.near256);
  p.invNear256 = 1.0f / p.near256;
  p.nearFactor = p.projScale * 256.0f / p.near256;
  p.clipLeft256 = p.clipLeft * 256;
  p.clipRight256 = p.clipRight * 256;
  p.clipTop256 = p.clipTop * 256;
  p.clipBottom256 = p.clipBottom * 256;
}

struct TimerScope {
  bool on;
  explicit TimerScope(const char* name) : on(g_renderContext && g_renderContext->profiling) {
    if (on) timerPush(name);
  }
  ~TimerScope() {
    if (on) timerPop();
  }
};

void localMatrix(Item* item) {
  item->hasPivot = (item->pivot[0] != 0.0f || item->pivot[1] != 0.0f || item->pivot[2] != 0.0f);
  item->hasScale = (item->scale[0] != 1.0f || item->scale[1] != 1.0f || item->scale[2] != 1.0f);
  matIdentity(&item->scaleMatrix);
  if (item->hasScale)
    for (int i = 0; i < 3; i++) item->scaleMatrix.m[i][i] = item->scale[i];
  matRotation(&item->worldMatrix, item->pitch, item->heading, item->bank);
  for (int i = 0; i < 3; i++) item->worldMatrix.m[i][3] = item->position[i];
}

void resolve(Item* item) {
  if (item->processed) return;
  Item* parent = item->parent;
  if (parent) {
    if (!parent->processed) resolve(parent);
    bool inherit = !(item->kind == ITEM_BONE && parent->kind != ITEM_BONE);
    if (inherit) {
      Mat4& w = item->worldMatrix;
      if (parent->hasScale)
        for (int r = 0; r < 4; r++) w.m[r][3] *= parent->scaleMatrix.m[r][r];
      Mat4 world;
      matMultiply(&world, parent->worldMatrix, w);
      w = world;
      if (parent->hasScale || item->hasScale) {
        Mat4 s;
        matMultiply(&s, parent->scaleMatrix, item->scaleMatrix);
        item->scaleMatrix = s;
        item->hasScale = 1;
      }
    }
  }
  if (item->hasPivot) {
    float q[3] = {item->pivot[0], item->pivot[1], item->pivot[2]};
    if (parent)
      for (int i = 0; i < 3; i++) q[i] *= parent->scaleMatrix.m[i][i];
    matTranslateRight(&item->worldMatrix, -q[0], -q[1], -q[2]);
  }
  const float* target = nullptr;
  float targetPos[3];
  if (item->targetMode == 1 && item->targetItem) {
    if (!item->targetItem->processed) resolve(item->targetItem);
    for (int i = 0; i < 3; i++) targetPos[i] = item->targetItem->worldMatrix.m[i][3];
    target = targetPos;
  } else if (item->targetMode == 2) {
    target = item->targetPoint;
  }
  if (target) {
    float p[3] = {item->worldMatrix.m[0][3], item->worldMatrix.m[1][3], item->worldMatrix.m[2][3]};
    Mat4 l;
    matLookAt(&l, p, item->bank, target);
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) item->worldMatrix.m[r][c] = l.m[c][r];
    for (int i = 0; i < 3; i++) item->worldMatrix.m[i][3] = p[i];
    item->worldMatrix.m[3][0] = item->worldMatrix.m[3][1] = item->worldMatrix.m[3][2] = 0.0f;
    item->worldMatrix.m[3][3] = 1.0f;
  }
  item->processed = 1;
}

void rigidInverse(Mat4* m) {
  Mat4 in = *m, out;
  matIdentity(&out);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out.m[r][c] = in.m[c][r];
  for (int r = 0; r < 3; r++)
    out.m[r][3] = -(out.m[r][0] * in.m[0][3] + out.m[r][1] * in.m[1][3] + out.m[r][2] * in.m[2][3]);
  *m = out;
}

void toFixed(Mat4i* out, const Mat4& m) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) out->m[r][c] = engine3dTrunc(m.m[r][c] * 8192.0f);
}

inline int32_t dot3(const int32_t* row, int32_t x, int32_t y, int32_t z) {
  return (int32_t)(uint32_t)((int64_t)row[0] * x + (int64_t)row[1] * y + (int64_t)row[2] * z);
}

void appendQueue(Scene* scene, Face* face, Surface* surface, bool clipped) {
  if (scene->queueEnd >= scene->queueLimit) return;
  QueueEntry* e = scene->queueEnd++;
  e->depth = (int32_t)((uint32_t)face->a->vz + (uint32_t)face->b->vz + (uint32_t)face->c->vz);
  e->face = (uintptr_t)face | (clipped ? kQueueClipFlag : 0);
  e->surface = surface;
}
}  // namespace

void matIdentity(Mat4* m) {
  memset(m, 0, sizeof *m);
  for (int i = 0; i < 4; i++) m->m[i][i] = 1.0f;
}

void matRotation(Mat4* m, float pitch, float heading, float bank) {
  matIdentity(m);
  if (pitch == 0.0f && heading == 0.0f && bank == 0.0f) return;
  float a1 = pitch * kDegToRad, a2 = heading * kDegToRad, a3 = bank * kDegToRad;
  float s1 = (float)sin((double)a1), c1 = (float)cos((double)a1);
  float s2 = (float)sin((double)a2), c2 = (float)cos((double)a2);
  float s3 = (float)sin((double)a3), c3 = (float)cos((double)a3);
  m->m[0][0] = s2 * s1 * s3 + c2 * c3;
  m->m[0][1] = s2 * s1 * c3 - c2 * s3;
  m->m[0][2] = s2 * c1;
  m->m[1][0] = c1 * s3;
  m->m[1][1] = c1 * c3;
  m->m[1][2] = -s1;
  m->m[2][0] = c2 * s1 * s3 - s2 * c3;
  m->m[2][1] = c2 * s1 * c3 + s2 * s3;
  m->m[2][2] = c2 * c1;
}

void matMultiply(Mat4* out, const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      float s = 0.0f;
      for (int k = 0; k < 4; k++) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  *out = r;
}

void matTranslateRight(Mat4* m, float x, float y, float z) {
  Mat4 t;
  matIdentity(&t);
  t.m[0][3] = x;
  t.m[1][3] = y;
  t.m[2][3] = z;
  matMultiply(m, *m, t);
}

void matLookAt(Mat4* out, const float p[3], float roll, const float t[3]) {
  float d[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
  float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len != 0.0f)
    for (float& c : d) c /= len;
  float r = roll * kDegToRad;
  float u[3] = {(float)sin((double)r), (float)cos((double)r), 0.0f};
  float ud = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
  for (int i = 0; i < 3; i++) u[i] -= d[i] * ud;
  float ulen = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  if (ulen < 1e-4f) {
    // Looking along the up vector leaves no up direction: the z axis stands in, with the
    // sign a view coming from negative z tends to, instead of a flat matrix.
    u[0] = u[1] = 0.0f;
    u[2] = -ud;
    float fd = u[2] * d[2];
    for (int i = 0; i < 3; i++) u[i] -= d[i] * fd;
    ulen = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  }
  if (ulen != 0.0f)
    for (float& c : u) c /= ulen;
  matIdentity(out);
  out->m[0][0] = u[1] * d[2] - u[2] * d[1];
  out->m[0][1] = u[2] * d[0] - u[0] * d[2];
  out->m[0][2] = u[0] * d[1] - u[1] * d[0];
  for (int i = 0; i < 3; i++) {
    out->m[1][i] = u[i];
    out->m[2][i] = d[i];
  }
}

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
  g_proj.clipTop = yOffset - 1;
  g_proj.clipBottom = yOffset + height - 1;
  recomputeNear();
}

void engine3d_SetNearPlane(float nearDistance) {
  g_proj.nearDist = nearDistance;
  recomputeNear();
}

void engine3d_BeginFrame(int centreX, int centreY, int projScaleInt, uint8_t* target, int width,
                         int colourLimit) {
  if (!g_raster.tablesBuilt) engine3d_SetRasterTarget(nullptr, 320, 240);
  g_raster.lineTarget = target;
  g_raster.linePitch = width;
  g_proj.centreX = centreX;
  g_proj.centreY = centreY;
  g_proj.centreX256 = centreX * 256;
  g_proj.centreY256 = centreY * 256;
  g_raster.lineCentreX = g_proj.centreX256;
  g_raster.lineCentreY = g_proj.centreY256;
  g_proj.projScaleInt = projScaleInt;
  g_proj.projScale = (float)projScaleInt;
  g_raster.lineProjScale = g_proj.projScale;
  rasterSetColourLimit(colourLimit);
  g_raster.lineNearFactor = (float)projScaleInt / ((float)engine3dTrunc(g_proj.nearDist * 256.0f) / 256.0f);
}

RenderContext* engine3d_CreateStripContext() {
  RenderContext* context = (RenderContext*)memAlloc(1, sizeof(RenderContext));
  if (!context) return nullptr;
  engine3d_SetViewport(context, 240, 0);
  context->colourLimit = 255;
  g_renderContext = context;
  engine3d_SetViewport(context, 140, 50);
  return context;
}

void objBoxTest(Object* o) {
  if (o->skipBoxTest) {
    o->boxOrCodes = 255;
    o->boxAndCodes = 0;
    o->allInFront = 0;
    return;
  }
  const Mat4i& M = o->fixedModelView;
  const BoundingBox& b = o->bbox;
  int32_t lo[3] = {engine3dTrunc(b.minX), engine3dTrunc(b.minY), engine3dTrunc(b.minZ)};
  int32_t hi[3] = {engine3dTrunc(b.maxX), engine3dTrunc(b.maxY), engine3dTrunc(b.maxZ)};
  const float k = 1.0f / 8192.0f;
  if (o->boxTestMode == 0) {
    int32_t limit = engine3dTrunc((float)g_proj.nearInt - (float)M.m[2][3] * k);
    bool all = true;
    for (int c = 0; c < 8; c++) {
      int32_t x = (c & 1) ? hi[0] : lo[0], y = (c & 2) ? hi[1] : lo[1], z = (c & 4) ? hi[2] : lo[2];
      if ((dot3(M.m[2], x, y, z) >> 13) < limit) all = false;
    }
    o->allInFront = all ? 1 : 0;
    o->boxOrCodes = 255;
    o->boxAndCodes = 0;
    return;
  }
  uint8_t orCodes = 0, andCodes = 0xFF;
  for (int c = 0; c < 8; c++) {
    int32_t x = (c & 1) ? hi[0] : lo[0], y = (c & 2) ? hi[1] : lo[1], z = (c & 4) ? hi[2] : lo[2];
    float cx = (float)dot3(M.m[0], x, y, z) * k + (float)M.m[0][3] * k;
    float cy = (float)dot3(M.m[1], x, y, z) * k + (float)M.m[1][3] * k;
    float cz = (float)(dot3(M.m[2], x, y, z) >> 13) + (float)M.m[2][3] * k;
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
  const bool nearTest = mode != 0 || !(o->allInFront && !o->skipBoxTest);
  const bool storeInv = o->needInverseZ || mode == 1;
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
      float u = (float)Zr * 0.03125f + (fx * fx + fy * fy) * (bulgeAmount * (1.0f / 1024.0f));
      v->vz = engine3dTrunc(u);
      v->vx = Xr >> 5;
      v->vy = Yr >> 5;
      if (u < (float)reject) {
        v->inFront = 0;
        anyBehind = true;
      } else {
        float k = (float)((double)g_proj.projScale * 256.0 * 0.03125);
        float f = k / u;
        v->sx = engine3dTrunc(fx * f + (float)cx);
        v->sy = engine3dTrunc((float)cy - fy * f);
        v->inFront = 1;
      }
    } else {
      if (mode == 1) Xr = engine3dTrunc((float)Xr * 2.2857144f);
      v->vz = Zr >> 5;
      v->vx = Xr >> 5;
      v->vy = Yr >> 5;
      if (nearTest && v->vz < reject) {
        v->inFront = 0;
        anyBehind = true;
      } else {
        float f = scale / (float)v->vz;
        v->sx = engine3dAdd(engine3dTrunc((float)Xr * f), cx);
        v->sy = engine3dSub(cy, engine3dTrunc((float)Yr * f));
        v->inFront = 1;
      }
    }
    if (v->inFront) {
      uint8_t code = 0;
      if (v->sx < 0) code |= 1;
      if (v->sx > 81920) code |= 2;
      if (v->sy < 12800) code |= 8;
      if (v->sy > 48640) code |= 4;
      v->outcode = code;
    }
    if (storeInv) v->invZ = 1.0f / (float)v->vz;
  }
  o->allVerticesInFront = (mode == 2 || anyBehind) ? 0 : 1;
}

void transformnormals(Object* o) {
  if (o->shadingMode == 10) return;
  const Mat4i& M = o->normalMatrix;
  for (int32_t i = 0; i < o->vertexCount; i++) {
    Vertex* v = &o->vertices[i];
    v->tnx = (int16_t)(dot3(M.m[0], v->nx, v->ny, v->nz) >> 13);
    v->tny = (int16_t)(dot3(M.m[1], v->nx, v->ny, v->nz) >> 13);
    v->tnz = (int16_t)(dot3(M.m[2], v->nx, v->ny, v->nz) >> 13);
  }
}

void transformnormalsfaces(Object* o) {
  const Mat4i& M = o->normalMatrix;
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
  return engine3dSub(engine3dMul(a, b), engine3dMul(c, d));
}

void status(Scene* scene, Object* o) {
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
      appendQueue(scene, f, s, orCode != 0);
    } else if (front > 0) {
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

void DoObject(Scene* scene, Item* item) {
  if (item->hidden) return;
  const Mat4& V = scene->camera->worldMatrix;
  Mat4 mv;
  if (item->kind == ITEM_BONE) {
    Bone* bone = (Bone*)item;
    Object* mesh = bone->marker;
    if (!mesh) return;
    matMultiply(&mv, V, item->worldMatrix);
    Mat4 l;
    matIdentity(&l);
    l.m[0][0] = l.m[1][1] = l.m[2][2] = bone->restLength;
    matMultiply(&mv, mv, l);
    toFixed(&mesh->fixedModelView, mv);
    mesh->allInFront = 0;
    if (mesh->visibleFaces) mesh->visibleFaces[0] = nullptr;
    transformpoints(mesh, 0, 0.0f);
    status(scene, mesh);
    for (int i = 0; i < 3; i++) mesh->cameraOrigin[i] = mv.m[i][3];
    return;
  }
  if (item->kind != ITEM_OBJECT) return;
  Object* o = (Object*)item;
  matMultiply(&mv, V, o->worldMatrix);
  if (o->hasScale) matMultiply(&mv, mv, o->scaleMatrix);
  toFixed(&o->fixedModelView, mv);
  objBoxTest(o);
  if (o->visibleFaces) o->visibleFaces[0] = nullptr;
  if (o->boxAndCodes != 0) {
    scene->stats.culledObjects++;
    return;
  }
  scene->stats.visibleObjects++;
  scene->stats.submittedFaces += o->faceCount;
  o->normalMatrix = o->fixedModelView;
  transformpoints(o, scene->camera->projectionMode, scene->camera->bulgeAmount);
  for (int i = 0; i < 3; i++) o->cameraOrigin[i] = mv.m[i][3];
  if (o->vertexCount > 0 && o->needVertexNormals) transformnormals(o);
  status(scene, o);
  if (o->faceCount > 0 && o->needFaceNormals) transformnormalsfaces(o);
}

void DoObjects(uint8_t* target, Scene* scene) {
  RenderContext* R = g_renderContext;
  if (!R || !scene) return;
  R->target = target ? target : R->defaultTarget;
  Camera* C = scene->camera;
  // A scene without a camera has no view to draw.
  if (!C) return;
  engine3d_BeginFrame(R->width / 2 + R->centreOffsetX, R->height / 2 + R->centreOffsetY,
                      engine3dTrunc(C->projScale), R->target, R->width, R->colourLimit);
  if (!scene->locked || !scene->objects) return;
  TimerScope all("engine3d");
  scene->stats = SceneStats{};
  for (Object* o = scene->objects; o; o = (Object*)o->next)
    if (!o->hidden) localMatrix(o);
  if (!C->hidden) localMatrix(C);
  for (Object* o = scene->objects; o; o = (Object*)o->next) {
    if (o->hidden || !o->skeleton) continue;
    for (Bone* b = o->skeleton->bones; b; b = (Bone*)b->next) {
      matIdentity(&b->scaleMatrix);
      for (int i = 0; i < 3; i++) b->scaleMatrix.m[i][i] = b->scale[i];
      matRotation(&b->worldMatrix, b->pitch, b->heading, b->bank);
      for (int i = 0; i < 3; i++) b->worldMatrix.m[i][3] = b->position[i];
    }
  }
  for (Object* o = scene->objects; o; o = (Object*)o->next) {
    o->processed = 0;
    if (!o->hidden && o->skeleton)
      for (Bone* b = o->skeleton->bones; b; b = (Bone*)b->next) b->processed = 0;
  }
  C->processed = 0;
  for (Object* o = scene->objects; o; o = (Object*)o->next) {
    resolve(o);
    if (!o->hidden && o->skeleton)
      for (Bone* b = o->skeleton->bones; b; b = (Bone*)b->next) resolve(b);
  }
  resolve(C);
  rigidInverse(&C->worldMatrix);
  {
    TimerScope stage("DoObjects");
    scene->queueEnd = scene->queue;
    for (Object* o = scene->objects; o; o = (Object*)o->next) {
      if (!o->hidden && o->skeleton) {
        for (Bone* b = o->skeleton->bones; b; b = (Bone*)b->next) DoObject(scene, b);
        if (g_engine3dHooks.skin) g_engine3dHooks.skin(o);
      }
      DoObject(scene, o);
    }
  }
  scnRender(R, scene);
  scene->stats.lastQueueCount = scene->queueCount;
}
