// Scenes: creation, item lists, the draw order and the per-frame update from the motions.
#pragma once

#include <cstdint>

#include "engine3d/records.h"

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
