/*
 * Draws one frame of a locked scene. DoObjects rebuilds the local matrices, resolves parents and
 * targets into world matrices and inverts the camera's into the view matrix; DoObject then takes
 * one item through the transform stages, and scnRender draws the queue once the last item is
 * through. The processed flags tie these steps together and must be cleared across the scene
 * before the first resolve. engine3d_BeginFrame fills the projection and line state in g_proj and
 * g_raster beforehand.
 */
#include "engine3d/render.h"

#include "engine3d/matrix.h"
#include "engine3d/queue.h"
#include "engine3d/raster.h"
#include "engine3d/scene.h"
#include "engine3d/skeleton.h"
#include "engine3d/transform.h"
#include "foundation/timer.h"

namespace {
bool profiling() { return g_renderContext && g_renderContext->profiling; }

// Scale is kept apart in scaleMatrix, so that worldMatrix holds rotation and position alone. The
// two flags compare exactly with 0 and 1 and let resolve and DoObject skip needless products.
void localMatrix(Item* item) {
  item->hasPivot = (item->pivot[0] != 0.0f || item->pivot[1] != 0.0f || item->pivot[2] != 0.0f);
  item->hasScale = (item->scale[0] != 1.0f || item->scale[1] != 1.0f || item->scale[2] != 1.0f);
  matIdentity(&item->scaleMatrix);
  if (item->hasScale)
    for (int i = 0; i < 3; i++) item->scaleMatrix.m[i][i] = item->scale[i];
  matRotation(&item->worldMatrix, item->pitch, item->heading, item->bank);
  for (int i = 0; i < 3; i++) item->worldMatrix.m[i][3] = item->position[i];
}

// Recurses into parent and target first and sets processed only on leaving, so a cycle of links
// would never end; the scene loader cuts such links for this reason.
void resolve(Item* item) {
  if (item->processed) return;
  Item* parent = item->parent;
  if (parent) {
    if (!parent->processed) resolve(parent);
    // A bone hanging directly on an object does not take over the object's matrix, which keeps the
    // skeleton's matrices in the object's own space.
    bool inherit = !(item->kind == ITEM_BONE && parent->kind != ITEM_BONE);
    if (inherit) {
      Mat4& w = item->worldMatrix;
      // The parent's worldMatrix carries no scale, so the child's offset is scaled here: parent
      // scale 2 and child x 3 give 6, before the parent's rotation applies.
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
    // The look-at rotation goes in transposed and p is put back as the position, so a target
    // overrides pitch, heading and the parent's rotation but not the place.
    matLookAt(&l, p, item->bank, target);
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) item->worldMatrix.m[r][c] = l.m[c][r];
    for (int i = 0; i < 3; i++) item->worldMatrix.m[i][3] = p[i];
    item->worldMatrix.m[3][0] = item->worldMatrix.m[3][1] = item->worldMatrix.m[3][2] = 0.0f;
    item->worldMatrix.m[3][3] = 1.0f;
  }
  item->processed = 1;
}

}  // namespace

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
  // The near distance is cut to 24.8 first: 1.3 becomes 332 / 256 = 1.296875. It must be at least
  // 1/256, or the divisor is 0.
  g_raster.lineNearFactor = (float)projScaleInt / ((float)truncToInt(g_proj.nearDist * 256.0f) / 256.0f);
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
    matToFixed(&mesh->fixedModelView, mv);
    // A marker goes through no box test, so nothing vouches for its vertices being in front.
    mesh->allInFront = 0;
    if (mesh->visibleFaces) mesh->visibleFaces[0] = nullptr;
    transformpoints(mesh, 0, 0.0f);
    transform::status(scene, mesh);
    for (int i = 0; i < 3; i++) mesh->cameraOrigin[i] = mv.m[i][3];
    return;
  }
  if (item->kind != ITEM_OBJECT) return;
  Object* o = (Object*)item;
  matMultiply(&mv, V, o->worldMatrix);
  if (o->hasScale) matMultiply(&mv, mv, o->scaleMatrix);
  matToFixed(&o->fixedModelView, mv);
  objBoxTest(o);
  // Emptied before the culling return, so that a culled object does not keep last frame's faces.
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
  transform::status(scene, o);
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
                      truncToInt(C->projScale), R->target, R->width, R->colourLimit);
  // The projection and line state above are set even when the scene is unlocked or empty; only the
  // drawing is left out.
  if (!scene->locked || !scene->objects) return;
  TimerScope all("engine3d", profiling());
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
  // The flags are cleared in a pass of their own because resolve can jump to an item further down
  // the list.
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
  // From here on this is the view matrix that DoObject multiplies by, so nothing may be resolved
  // against the camera afterwards.
  matRigidInverse(&C->worldMatrix);
  {
    TimerScope stage("DoObjects", profiling());
    scene->queueEnd = scene->queue;
    scene->queueSourceCount = 0;
    for (Object* o = scene->objects; o; o = (Object*)o->next) {
      if (!o->hidden && o->skeleton) {
        // Skinning needs the resolved bone matrices and has to pose the object's points before
        // DoObject transforms them.
        for (Bone* b = o->skeleton->bones; b; b = (Bone*)b->next) DoObject(scene, b);
        skeletonSkin(o);
      }
      DoObject(scene, o);
    }
  }
  scnRender(R, scene);
  scene->stats.lastQueueCount = scene->queueCount;
}
