// Objects: creation, geometry, normals and the object utilities. The .lobj loader is in
// engine3d/lobj_reader.h.
#pragma once

#include <cstdint>

#include "engine3d/records.h"

// Releases an object made by objLoadV2 or objCreateBoneMarker with everything it owns (the
// system itself keeps its objects until exit; tools and tests free theirs).
void objDestroy(Object* object);
Object* objCreateNull();
Object* objCreateBoneMarker(float size);
int objAllocGeometry(Object* object);
void objInitSurfaces(Object* object);
void objResetTransform(Item* item);
void objCalculateNormals(Object* object);
void objCalculateNormalsFast(Object* object);

void objScale(Object* object, float sx, float sy, float sz);
void objFlip(Object* object);
void objRotateAxis(Object* object, float angle, float ax, float ay, float az);
void objPlanarUV(Object* object, float k);
float objBoundingRadius(const Object* object);
void objSnapshotRest(Object* object);
void bboxCalculate(BoundingBox* box, const Object* object);
int objIsRoom(const Object* object);
