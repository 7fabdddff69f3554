// The 3D engine's records (items, vertices, faces, objects, cameras, bones) and the .lobj
// loader with the object utilities.
#pragma once

#include <cstdint>

#include "engine3d/surface.h"

constexpr uint8_t ITEM_OBJECT = 4;
constexpr uint8_t ITEM_LIGHT = 5;
constexpr uint8_t ITEM_CAMERA = 6;
constexpr uint8_t ITEM_BONE = 7;

constexpr int kSurfaceCount = 32;

struct Motion;
struct Envelope;
struct BoneInfluence;
struct Skeleton;

struct BoundingBox {
  float minX, minY, minZ;
  float maxX, maxY, maxZ;
};

// Row-major: m[r][c]; a point p maps as M·(p, 1), translation in column 3.
struct Mat4 {
  float m[4][4];
};
struct Mat4i {
  int32_t m[4][4];
};

// The header every scene node starts with.
struct Item {
  Item* next;
  uint8_t kind;
  uint8_t hidden;
  uint8_t processed;
  uint8_t hasScale;
  uint8_t hasPivot;
  BoundingBox bbox;
  uint8_t skipBoxTest;
  uint8_t allInFront;
  uint8_t boxOrCodes;
  uint8_t boxAndCodes;
  Mat4 scaleMatrix;
  Mat4 worldMatrix;
  Mat4i fixedModelView;
  float cameraOrigin[3];
  float position[3];
  float pitch, heading, bank;
  float scale[3];
  float pivot[3];
  float targetPoint[3];
  int32_t targetMode;  // 0 none, 1 targetItem, 2 targetPoint
  Item* parent;
  Item* targetItem;
  Motion* motion;
  char* name;
  int32_t parentIndex;
  int32_t targetIndex;
};

struct Vertex {
  uint8_t inFront;
  uint8_t outcode;  // 1 left, 2 right, 8 top, 4 bottom
  uint8_t surfaceTag;  // free for effects (the shadow keeps a face's surface + 1 here)
  int32_t sx, sy;   // 24.8
  int32_t vz, vx, vy;
  int32_t x, y, z;
  float invZ;
  uint16_t shade;  // 8.8
  int32_t u, v;    // 8.8 texels
  int32_t mapU, mapV;
  int16_t nx, ny, nz;
  int16_t tnx, tny, tnz;
  uint16_t index;
  uint16_t faceCount;
};

struct Face {
  uint8_t clipStatus;  // 0 as is, 2 screen edges, 4 near plane
  uint8_t outcode;
  uint8_t colour;
  uint8_t surface;
  Vertex* a;
  Vertex* b;
  Vertex* c;
  uint16_t edgeMask;  // bit 0 a-b, bit 1 b-c, bit 2 c-a
  uint16_t edgeIntensity;
  int16_t nx, ny, nz;
  int16_t tnx, tny, tnz;
};

struct WeightPair {
  int32_t vertex;
  float weight;
};

struct WeightMap {
  WeightMap* next;
  int32_t count;
  WeightPair* pairs;
  char* name;
};

// One outline of the block: its indices follow the records in the same block.
struct Outline {
  uint8_t count;
  uint16_t* indices;
};

struct Object;
using FaceShaderFn = void (*)(Object* object);

struct Object : Item {
  Vertex* vertices;
  Face* faces;
  int32_t vertexCount;
  int32_t faceCount;
  int32_t outlineCount;
  uint8_t shadingMode;  // 5 none, 7 and 10 facing, 12 depth
  uint8_t envMapMode;
  Surface surfaces[kSurfaceCount];
  uint8_t* shadeRamp;  // 512 bytes
  uint8_t needFaceNormals;
  uint8_t needVertexNormals;
  uint8_t hasSmoothLit;
  uint8_t hasFlatLit;
  uint8_t needInverseZ;
  uint8_t hasDoubleSided;
  uint8_t boxTestMode;
  Face** visibleFaces;  // null-terminated, faceCount + 1 entries
  Face** nearFaces;
  Skeleton* skeleton;
  WeightMap* weightMaps;
  BoneInfluence* boneInfluences;
  float loadScale;
  int32_t* restPositions;  // 3 per vertex
  int32_t* restNormals;
  int32_t allocatedVertices;
  int32_t allocatedFaces;
  Outline* outlines;
  uint16_t shadeRampKey;
  float shadeRampExponent;
  // Written by the transform pipeline each frame.
  Mat4i normalMatrix;
  int32_t allVerticesInFront;
  // Read by shading: the depth range of mode 12 (object units) and an optional face pass.
  float depthNear;
  float depthFar;
  FaceShaderFn faceShader;
};

struct Camera : Item {
  float projScale;
  float frameWidth;
  float frameHeight;
  float zoomFactor;
  Envelope* zoomEnvelope;
  int32_t projectionMode;  // 0 perspective, 1 wide, 2 bulge
  float bulgeAmount;
};

struct Bone : Item {
  float restPosition[3];
  float restRotation[3];  // pitch, heading, bank
  float restLength;
  int32_t active;
  float strength;
  Mat4 restInverse;
  Mat4 skinMatrix;
  char* weightMapName;
  Object* marker;
};

struct Skeleton {
  Bone* bones;
  int32_t boneCount;
};

// The motion, zoom and skinning steps live with the scene modules, which install
// themselves here; while a hook is null its step does nothing.
struct Engine3dHooks {
  // Evaluates the motion at time and returns its nine channel values (x, y, z, pitch,
  // heading, bank, scale x, y, z in degrees and units), or null.
  const float* (*motionValues)(Motion* motion, float time);
  float (*envelopeValue)(Envelope* envelope, float time);
  void (*skin)(Object* object);
};
extern Engine3dHooks g_engine3dHooks;

// Loads a whole .lobj file of size bytes; null (with a located-log line) when the file is
// shorter than its sections, has a negative count or an index outside the vertex range.
Object* objLoadV2(const uint8_t* data, int32_t size, float scale);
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

// trunc toward zero, saturating (and 0 for NaN) where the value has no int32.
inline int32_t engine3dTrunc(float f) {
  if (f >= 2147483648.0f) return 2147483647;
  if (f <= -2147483648.0f) return (-2147483647 - 1);
  if (f != f) return 0;
  return (int32_t)f;
}
inline int32_t engine3dTrunc(double f) {
  if (f >= 2147483647.0) return 2147483647;
  if (f <= -2147483648.0) return (-2147483647 - 1);
  if (f != f) return 0;
  return (int32_t)f;
}
// 32-bit wrap-around sum and difference.
inline int32_t engine3dAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t engine3dSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
// 32-bit wrap-around product, as the fixed-point formats define it.
inline int32_t engine3dMul(int32_t a, int32_t b) {
  return (int32_t)(uint32_t)((int64_t)a * (int64_t)b);
}
