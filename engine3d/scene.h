// Scenes: item lists, the render queue's storage and the clipping pools.
#pragma once

#include <cstdint>

#include "engine3d/object.h"

// One queued face. The face pointer carries the clip flag (value 2) in its low bits.
struct QueueEntry {
  int32_t depth;  // sum of the three vz, larger is farther
  uintptr_t face;
  Surface* surface;
};
constexpr uintptr_t kQueueClipFlag = 2;
inline Face* queueFace(const QueueEntry& e) { return (Face*)(e.face & ~(uintptr_t)3); }
inline Surface* queueSurface(const QueueEntry& e) { return e.surface; }

struct DrawOrderEntry {
  DrawOrderEntry* next;
  Item* item;
  int32_t key;
};

struct SceneStats {
  int32_t visibleObjects;
  int32_t culledObjects;
  int32_t submittedFaces;
  int32_t lastQueueCount;
};

struct Scene {
  Camera* camera;
  Object* objects;
  int32_t objectCount;
  Item* lights;
  int32_t lightCount;
  int32_t locked;
  QueueEntry* queue;
  QueueEntry* queueEnd;    // write position of this frame
  QueueEntry* queueLimit;  // one past the last usable entry (a terminator slot follows)
  int32_t queueCount;
  int32_t sortMode;
  int32_t hasParticles;
  int32_t noSort;
  int32_t singleSurface;
  SceneStats stats;
  int32_t visibilityMode;
  int32_t keepBoneMatrices;
  int32_t radixSort;
  int32_t noRender;
  Vertex* clipVertexPool;
  Face* clipFacePool;
  int32_t clipPoolSize;
  int32_t poolWarned;
  char* objectsDir;
  char* texturesDir;
  Camera* cameras;
  int32_t cameraCount;
  DrawOrderEntry* drawOrder;
  int32_t compactPools;
  char* name;
  float framesPerSecond;
};

Camera* cameraCreate();
Scene* scnCreateForObject(Object* object);
void scnAddItem(Scene* scene, Item* item);
Object* scnGetObject(Scene* scene, int n);
Item* scnGetLight(Scene* scene, int n);
void scnLock(Scene* scene);
// Releases the scene with its buffers, cameras, lights and objects (the system keeps its
// scenes until exit; tools free theirs).
void scnDestroy(Scene* scene);
void scnSortDrawOrder(Scene* scene);
void itemUpdate(Item* item, float time);
void scnUpdate(Scene* scene, float time);
