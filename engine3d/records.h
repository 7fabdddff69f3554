// The 3D engine's records, shared by every engine module: items (objects, cameras, bones),
// vertices, faces, surfaces, weight maps, skeletons and scenes, and the 32-bit wrap-around
// arithmetic of the fixed-point formats.
#pragma once

#include <cstdint>

#include "engine3d/matrix.h"
#include "foundation/numeric.h"

constexpr uint8_t ITEM_OBJECT = 4;
constexpr uint8_t ITEM_LIGHT = 5;
constexpr uint8_t ITEM_CAMERA = 6;
constexpr uint8_t ITEM_BONE = 7;

constexpr int kSurfaceCount = 32;

struct Motion;
struct Envelope;
struct BoneInfluence;
struct Skeleton;
struct ChunkyBitmap;
struct Surface;

struct BoundingBox {
  float minX, minY, minZ;
  float maxX, maxY, maxZ;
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

// Fills one on-screen triangle; the vertices come sorted by sy (top, middle, bottom).
using FillFn = void (*)(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface,
                        int32_t colour);
// Clips a face at the screen edges named by its outcode and hands the pieces to fill.
using ClipDrawFn = void (*)(Face* face, Surface* surface);
// Cuts a face at the near plane into new faces taken from the pools; returns the number of
// polygon vertices (n - 2 faces written) and the number of new vertices through the last
// argument.
using NearClipFn = int (*)(Face* face, Surface* surface, Vertex* vertexPool, Face* facePool,
                           int* newVertexCount);

struct Surface {
  ChunkyBitmap* texture;
  const uint8_t* shadeTable;
  ClipDrawFn clipDraw;
  FillFn fill;
  NearClipFn nearClip;
  uint8_t mode;
  uint8_t index;
  uint8_t doubleSided;
  char* textureName;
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
  // This object's queue sources of the frame (own faces, near-plane pieces); checked before use.
  int32_t queueSource;
  int32_t queuePoolSource;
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

// Where queued faces live: an object's own faces or the near-plane pool, each with the
// object's surfaces. The queue registers them as objects are queued (one frame's worth).
struct QueueSource {
  Face* faces;
  Surface* surfaces;
};

// One queued face, 12 bytes, swapped whole by the sort: the face as an index into its source's
// faces, and the source, the surface index and the clip flag packed into one word.
struct QueueEntry {
  int32_t depth;  // sum of the three vz, larger is farther
  uint32_t face;
  uint32_t tag;  // source << 8 | surface << 2 | clip flag
};
static_assert(sizeof(QueueEntry) == 12, "queue entries are swapped whole");
constexpr uint32_t kQueueClipFlag = 2;
constexpr uint32_t kQueueEndTag = 0xFFFFFFFFu;  // the entry after the last
constexpr int kQueueSourceShift = 8;
inline uint32_t queueTag(int32_t source, int surface, bool clipped) {
  return ((uint32_t)source << kQueueSourceShift) | ((uint32_t)(surface & 31) << 2) |
         (clipped ? kQueueClipFlag : 0u);
}
inline bool queueClipped(const QueueEntry& e) { return (e.tag & kQueueClipFlag) != 0; }
inline bool queueIsEnd(const QueueEntry& e) { return e.tag == kQueueEndTag; }
inline void queueTerminate(QueueEntry* e) {
  e->face = 0;
  e->tag = kQueueEndTag;
}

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
  uint32_t* sortScratch;   // two words per queue slot: the sort's keys and positions
  QueueEntry* queueEnd;    // write position of this frame
  QueueEntry* queueLimit;  // one past the last usable entry (a terminator slot follows)
  int32_t queueCount;
  QueueSource* queueSources;  // this frame's, rewound with the queue
  int32_t queueSourceCount;
  int32_t queueSourceCapacity;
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

// The face and the surface of a queue entry of the scene.
inline Face* queueFace(const Scene* scene, const QueueEntry& e) {
  return scene->queueSources[e.tag >> kQueueSourceShift].faces + e.face;
}
inline Surface* queueSurface(const Scene* scene, const QueueEntry& e) {
  return scene->queueSources[e.tag >> kQueueSourceShift].surfaces + ((e.tag >> 2) & 31);
}

// 32-bit wrap-around sum and difference.
inline int32_t engine3dAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t engine3dSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
// 32-bit wrap-around product, as the fixed-point formats define it.
inline int32_t engine3dMul(int32_t a, int32_t b) {
  return (int32_t)(uint32_t)((int64_t)a * (int64_t)b);
}
