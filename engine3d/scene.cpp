/*
 * Builds, locks, animates and frees scenes. Items are appended to the scene's lists until scnLock
 * sizes the render queue and clipping pools from their totals; after that scnAddItem refuses more.
 * Each frame scnUpdate copies the motions' values into the items' pose fields, from which the
 * renderer builds its matrices. The scene owns its lists and buffers, and scnDestroy releases
 * them.
 */
#include "engine3d/scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine3d/motion.h"
#include "engine3d/object.h"
#include "engine3d/queue.h"
#include "foundation/log.h"
#include "foundation/memory.h"

// The indices start at -1 because 0 is a valid list position.
Camera* cameraCreate() {
  Camera* c = (Camera*)calloc(1, sizeof(Camera));
  if (!c) return nullptr;
  c->kind = ITEM_CAMERA;
  c->projScale = 128.0f;
  c->parentIndex = c->targetIndex = -1;
  c->targetMode = 0;
  return c;
}

Scene* scnCreateForObject(Object* object) {
  Scene* s = (Scene*)calloc(1, sizeof(Scene));
  if (!s) return nullptr;
  Camera* c = cameraCreate();
  if (c) scnAddItem(s, c);
  if (object) scnAddItem(s, object);
  s->compactPools = 1;
  return s;
}

namespace {
// Adds at the end because links refer to items by list position. The item must not be in a list
// already: clearing next would cut off its successors, and a tail item would end up pointing at
// itself.
template <typename T>
void appendTail(T** head, T* item) {
  item->next = nullptr;
  if (!*head) {
    *head = item;
    return;
  }
  T* p = *head;
  while (p->next) p = (T*)p->next;
  p->next = item;
}
}  // namespace

// A null or locked scene leaves the item untouched and still the caller's to free. The camera
// added last becomes the active one.
void scnAddItem(Scene* scene, Item* item) {
  if (!scene || !item || scene->locked) return;
  switch (item->kind) {
    case ITEM_OBJECT: {
      Item* head = scene->objects;
      appendTail(&head, item);
      scene->objects = (Object*)head;
      scene->objectCount++;
      break;
    }
    case ITEM_LIGHT:
      appendTail(&scene->lights, item);
      scene->lightCount++;
      break;
    case ITEM_CAMERA: {
      Item* head = scene->cameras;
      appendTail(&head, item);
      scene->cameras = (Camera*)head;
      scene->cameraCount++;
      scene->camera = (Camera*)item;
      break;
    }
    default:
      break;
  }
}

namespace {
// A negative n counts as 0; past the end the answer is null.
Item* nth(Item* head, int n) {
  if (n < 0) n = 0;
  for (Item* p = head; p; p = p->next, n--)
    if (n == 0) return p;
  return nullptr;
}
}  // namespace

Object* scnGetObject(Scene* scene, int n) { return (Object*)nth(scene->objects, n); }
Item* scnGetLight(Scene* scene, int n) { return nth(scene->lights, n); }

// Buffers from an earlier lock are released first, so another call resizes them to the current
// counts. A scene without objects gets no buffers but is locked all the same.
void scnLock(Scene* scene) {
  int32_t vt = 0, ft = 0;
  if (scene->objects) {
    for (Object* o = scene->objects; o; o = (Object*)o->next) {
      vt += o->vertexCount;
      ft += o->faceCount;
    }
    memFree(scene->queue);
    memFree(scene->sortScratch);
    memFree(scene->queueSources);
    memFree(scene->clipVertexPool);
    memFree(scene->clipFacePool);
    // Per frame each object queues its own faces and its near-plane pieces, a bone's marker
    // its own faces.
    int32_t sources = 0;
    for (Object* o = scene->objects; o; o = (Object*)o->next) {
      sources += 2;
      if (o->skeleton)
        for (Bone* b = o->skeleton->bones; b; b = (Bone*)b->next) sources += b->marker ? 1 : 0;
    }
    scene->queueSources = (QueueSource*)memAlloc((uint32_t)sources, sizeof(QueueSource));
    scene->queueSourceCapacity = scene->queueSources ? sources : 0;
    scene->queueSourceCount = 0;
    // With 1000 faces the compact pools get 756 entries instead of 2000; below 171 faces the
    // compact size is the larger one.
    int32_t n = scene->compactPools ? ft / 2 + 256 : 2 * ft;
    uint32_t capacity = 8u * (uint32_t)(vt + ft);
    // One slot more than the capacity holds the terminator of the draw loop.
    scene->queue = (QueueEntry*)memAlloc(capacity + 1, sizeof(QueueEntry));
    scene->queueLimit = scene->queue ? scene->queue + capacity : nullptr;
    scene->sortScratch = (uint32_t*)memAlloc(kQueueSortScratchWords * capacity, sizeof(uint32_t));
    scene->queueEnd = scene->queue;
    scene->clipVertexPool = (Vertex*)memAlloc((uint32_t)n, sizeof(Vertex));
    scene->clipFacePool = (Face*)memAlloc((uint32_t)n, sizeof(Face));
    // Zero unless both pools exist, since a cut needs vertices and faces together.
    scene->clipPoolSize = scene->clipVertexPool && scene->clipFacePool ? n : 0;
    if (scene->clipVertexPool)
      for (int32_t i = 0; i < n; i++) scene->clipVertexPool[i].inFront = 1;
  }
  logPrint("Scene LOCKED: Number of facese:%d, vertices:%d, objects:%d\n", ft, vt, scene->objectCount);
  scene->locked = 1;
}

// The head entry is an anchor and keeps its place. Only the 128 entries after it are sorted; later
// ones follow unsorted. Keys 3, 7, 7, 5 come out as 7, 7, 5, 3, the equal ones in their old order.
void scnSortDrawOrder(Scene* scene) {
  DrawOrderEntry* head = scene->drawOrder;
  if (!head) return;
  DrawOrderEntry* list[128];
  int n = 0;
  for (DrawOrderEntry* e = head->next; e && n < 128; e = e->next) list[n++] = e;
  // Has to be read before sorting, while list[127] is still the last entry collected.
  DrawOrderEntry* rest = n == 128 ? list[127]->next : nullptr;
  // Stable insertion by key, largest first.
  for (int i = 1; i < n; i++) {
    DrawOrderEntry* e = list[i];
    int j = i;
    while (j > 0 && list[j - 1]->key < e->key) {
      list[j] = list[j - 1];
      j--;
    }
    list[j] = e;
  }
  DrawOrderEntry* prev = head;
  for (int i = 0; i < n; i++) {
    prev->next = list[i];
    prev = list[i];
  }
  prev->next = rest;
}

void itemUpdate(Item* item, float time) {
  if (!item) return;
  if (item->motion) {
    motionEvaluate(item->motion, time);
    const float* v = item->motion->values;
    for (int i = 0; i < 3; i++) item->position[i] = v[i];
    item->pitch = v[3];
    item->heading = v[4];
    item->bank = v[5];
    for (int i = 0; i < 3; i++) item->scale[i] = item->kind == ITEM_CAMERA ? 1.0f : v[6 + i];
  }
  if (item->kind == ITEM_CAMERA) {
    Camera* c = (Camera*)item;
    if (c->zoomEnvelope) {
      float z = envelopeEvaluate(c->zoomEnvelope, time);
      // The angle goes to degrees and back to radians as half the field of view, so projScale
      // comes to about 144 times the zoom: z = 3.2 gives q = 0.5556, d = 58.1 and a scale near
      // 461.
      float q = 1.7777778f / z;
      float d = (float)(2.0 * atan((double)q) * 360.0 / (2.0 * M_PI));
      float h = d * 0.00872665f;
      c->projScale = (float)(256.0 / tan((double)h));
    }
  }
}

// Animates the objects, their bones and the active camera; lights and other cameras are not
// touched.
void scnUpdate(Scene* scene, float time) {
  for (Object* o = scene->objects; o; o = (Object*)o->next) {
    itemUpdate(o, time);
    if (o->skeleton)
      for (Bone* b = o->skeleton->bones; b; b = (Bone*)b->next) itemUpdate(b, time);
  }
  itemUpdate(scene->camera, time);
}

// Camera motions and zoom envelopes are not released here; lwsSceneFree does that before calling.
void scnDestroy(Scene* scene) {
  if (!scene) return;
  memFree(scene->queue);
  memFree(scene->sortScratch);
  memFree(scene->queueSources);
  memFree(scene->clipVertexPool);
  memFree(scene->clipFacePool);
  while (Object* o = scene->objects) {
    scene->objects = (Object*)o->next;
    objDestroy(o);
  }
  while (Camera* c = scene->cameras) {
    scene->cameras = (Camera*)c->next;
    free(c->name);
    free(c);
  }
  while (Item* l = scene->lights) {
    scene->lights = l->next;
    free(l);
  }
  free(scene->objectsDir);
  free(scene->texturesDir);
  free(scene->name);
  free(scene);
}
