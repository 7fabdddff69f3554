/*
 * Creates, measures, reshapes and frees triangle meshes whose vertices hold integer coordinates
 * and normals. Building a mesh means setting the counts, allocating arrays by them, filling
 * vertices and faces, and then computing normals. Faces point straight into the vertex array, so
 * that array must stay in place while they are in use. The two normal calculations keep their
 * summing buffers between calls and share them among objects, so neither may run on two threads at
 * once. Scaling and rotating change coordinates but leave the normals as they were.
 */
#include "engine3d/object.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine3d/clip.h"
#include "engine3d/raster.h"
#include "engine3d/surface.h"
#include "foundation/log.h"
#include "foundation/memory.h"

void objInitSurfaces(Object* object) {
  for (int i = 0; i < kSurfaceCount; i++) {
    Surface* s = &object->surfaces[i];
    s->index = (uint8_t)i;
    s->mode = 8;
    s->clipDraw = clipDrawFlat;
    s->fill = fillNone;
    s->nearClip = nearClipFlat;
    s->doubleSided = 0;
  }
  object->shadingMode = 5;
  object->envMapMode = 1;
}

void objResetTransform(Item* item) {
  item->parentIndex = -1;
  item->targetIndex = -1;
  for (int i = 0; i < 3; i++) {
    item->position[i] = 0.0f;
    item->scale[i] = 1.0f;
  }
  item->pitch = item->heading = item->bank = 0.0f;
}

// Takes its sizes from vertexCount and faceCount, which the caller sets first. Returns 0 on
// success and 1 when a needed array is missing; what was allocated stays with the object for
// objDestroy to free.
int objAllocGeometry(Object* object) {
  object->allocatedVertices = object->vertexCount;
  object->allocatedFaces = object->faceCount;
  uint32_t v = (uint32_t)(object->vertexCount > 0 ? object->vertexCount : 0);
  uint32_t f = (uint32_t)(object->faceCount > 0 ? object->faceCount : 0);
  object->vertices = (Vertex*)memAlloc(v, sizeof(Vertex));
  object->faces = (Face*)memAlloc(f, sizeof(Face));
  object->visibleFaces = (Face**)memAlloc(f + 1, sizeof(Face*));
  object->nearFaces = (Face**)memAlloc(f + 1, sizeof(Face*));
  object->shadeRamp = (uint8_t*)memAlloc(512, 1);
  if (!object->vertices || !object->faces || !object->visibleFaces || !object->nearFaces) return 1;
  // The ramp is optional: without memory for it the object is still usable. The key packs the
  // build arguments 250 (0xFA) and 8 (0x08) into two bytes.
  if (object->shadeRamp) {
    objBuildShadeRamp(object->shadeRamp, 8, 4.0f, 250);
    object->shadeRampKey = 0xFA08;
    object->shadeRampExponent = 4.0f;
  }
  for (int i = 0; i < kSurfaceCount; i++) object->surfaces[i].index = (uint8_t)i;
  return 0;
}

Object* objCreateNull() {
  Object* o = (Object*)memAlloc(1, sizeof(Object));
  if (!o) return nullptr;
  o->kind = ITEM_OBJECT;
  // Copied to the heap because objDestroy frees the name.
  o->name = strdup("NullObject");
  o->needFaceNormals = o->needVertexNormals = 0;
  o->visibleFaces = (Face**)memAlloc(1, sizeof(Face*));
  o->nearFaces = (Face**)memAlloc(1, sizeof(Face*));
  objResetTransform(o);
  o->skipBoxTest = 1;
  return o;
}

Object* objCreateBoneMarker(float size) {
  Object* o = (Object*)memAlloc(1, sizeof(Object));
  if (!o) return nullptr;
  o->kind = ITEM_OBJECT;
  o->vertexCount = 6;
  o->faceCount = 8;
  objInitSurfaces(o);
  objResetTransform(o);
  if (objAllocGeometry(o) != 0) {
    logPrint("Not enough memory!\n");
    objDestroy(o);
    return nullptr;
  }
  const float s = size;
  // Two pyramids on a shared square, with tips at the origin and at z = size. Size 100 puts the
  // square at z = 30 with its corners 10 units from the axis; a size under 10 truncates that
  // distance to 0.
  const float corners[6][3] = {{-0.1f * s, 0, 0.3f * s}, {0, 0.1f * s, 0.3f * s},
                               {0.1f * s, 0, 0.3f * s},  {0, -0.1f * s, 0.3f * s},
                               {0, 0, 0},                {0, 0, s}};
  for (int i = 0; i < 6; i++) {
    Vertex* v = &o->vertices[i];
    v->x = truncToInt(corners[i][0]);
    v->y = truncToInt(corners[i][1]);
    v->z = truncToInt(corners[i][2]);
    v->shade = 0;
    v->index = (uint16_t)i;
  }
  const int faces[8][3] = {{4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0},
                           {5, 0, 1}, {5, 1, 2}, {5, 2, 3}, {5, 3, 0}};
  for (int i = 0; i < 8; i++) {
    Face* f = &o->faces[i];
    f->a = &o->vertices[faces[i][0]];
    f->b = &o->vertices[faces[i][1]];
    f->c = &o->vertices[faces[i][2]];
    f->surface = 0;
    f->colour = 0;
    f->edgeMask = 0;
  }
  o->envMapMode = 1;
  o->shadingMode = 7;
  surfaceSetMode(&o->surfaces[0], 4);
  o->surfaces[0].doubleSided = 0;
  objCalculateNormals(o);
  o->skipBoxTest = 1;
  o->name = strdup("bone");
  return o;
}

namespace {
// Accumulators shared by every call; they only grow.
int16_t* g_normalSums = nullptr;
int32_t g_normalCapacity = 0;
int16_t* g_fastSums = nullptr;  // count and three sums per vertex
int32_t g_fastCapacity = 0;
int32_t g_fastRecip[256];

bool ensureBuffer(int16_t** buffer, int32_t* capacity, int32_t vertices, int per) {
  // Capacity counts vertices, each taking per values. Contents don't survive growth, so callers
  // clear the buffer before summing. A failed allocation sets the capacity to 0, and the next call
  // tries again.
  if (vertices <= *capacity && *buffer) return true;
  memFree(*buffer);
  *buffer = (int16_t*)memAlloc((uint32_t)vertices * (uint32_t)per, sizeof(int16_t));
  *capacity = *buffer ? vertices : 0;
  return *buffer != nullptr;
}

// Adds in unsigned arithmetic so that overflow wraps instead of being undefined: 32767 + 1 becomes
// -32768.
int16_t wrapAdd(int16_t a, int32_t b) { return (int16_t)(uint16_t)((uint32_t)(uint16_t)a + (uint32_t)b); }
}  // namespace

// Face normals are made about 255 long and summed at their corners, then each vertex gets the
// average over the faces that share it. Large and small faces count alike, as the scaling comes
// before the sum.
void objCalculateNormals(Object* object) {
  if (object->faceCount == 0) return;
  int32_t n = object->vertexCount;
  if (n <= 0 || !ensureBuffer(&g_normalSums, &g_normalCapacity, n, 3)) return;
  Vertex* base = object->vertices;
  for (int32_t i = 0; i < n; i++) base[i].faceCount = 0;
  memset(g_normalSums, 0, (size_t)n * 3 * sizeof(int16_t));
  for (int32_t i = 0; i < object->faceCount; i++) {
    Face* f = &object->faces[i];
    const Vertex *A = f->a, *B = f->b, *C = f->c;
    float e1x = (float)B->x - (float)A->x, e1y = (float)B->y - (float)A->y,
          e1z = (float)B->z - (float)A->z;
    float e2x = (float)C->x - (float)A->x, e2y = (float)C->y - (float)A->y,
          e2z = (float)C->z - (float)A->z;
    // This is (C - A) × (B - A): A at the origin, B on +x and C on +y give a normal along -z.
    float nx = e1z * e2y - e1y * e2z;
    float ny = e1x * e2z - e1z * e2x;
    float nz = e1y * e2x - e1x * e2y;
    float len2 = nx * nx + ny * ny + nz * nz;
    // A degenerate face has no direction: its normal stays 0 rather than NaN.
    float k = len2 > 0.0f ? (float)(255.0 / sqrt((double)len2)) : 0.0f;
    int16_t n3[3] = {(int16_t)truncToInt(k * nx), (int16_t)truncToInt(k * ny),
                     (int16_t)truncToInt(k * nz)};
    f->nx = n3[0];
    f->ny = n3[1];
    f->nz = n3[2];
    const Vertex* corners[3] = {A, B, C};
    for (const Vertex* v : corners) {
      // The corner's index comes from pointer distance, so faces must point into this object's own
      // array.
      int16_t* acc = &g_normalSums[3 * (v - base)];
      for (int c = 0; c < 3; c++) acc[c] = wrapAdd(acc[c], n3[c]);
      base[v - base].faceCount++;
    }
  }
  for (int32_t i = 0; i < n; i++) {
    Vertex* v = &base[i];
    // A vertex that no face uses keeps its old normal, and the division below is spared a zero.
    if (v->faceCount == 0) continue;
    // One 16.16 reciprocal replaces three divisions, and the shift rounds down: three faces along
    // +z give 765 · 21845 >> 16 = 254.
    int32_t f = (int32_t)(65536u / v->faceCount);
    const int16_t* acc = &g_normalSums[3 * i];
    v->nx = (int16_t)((acc[0] * f) >> 16);
    v->ny = (int16_t)((acc[1] * f) >> 16);
    v->nz = (int16_t)((acc[2] * f) >> 16);
  }
}

void objCalculateNormalsFast(Object* object) {
  if (object->faceCount == 0) return;
  int32_t n = object->vertexCount;
  if (n <= 0) return;
  // The first call finds no buffer, so the reciprocal table is also built before its first use.
  if (n > g_fastCapacity || !g_fastSums) {
    if (!ensureBuffer(&g_fastSums, &g_fastCapacity, n, 4)) return;
    g_fastRecip[0] = 0;
    for (int i = 1; i < 256; i++) g_fastRecip[i] = 65536 / i;
  }
  Vertex* base = object->vertices;
  memset(g_fastSums, 0, (size_t)n * 4 * sizeof(int16_t));
  for (int32_t i = 0; i < object->faceCount; i++) {
    Face* f = &object->faces[i];
    const Vertex *A = f->a, *B = f->b, *C = f->c;
    // 32-bit wrap-around throughout, whatever the coordinates.
    auto sub = [](int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); };
    int32_t bx = sub(B->x, A->x), by = sub(B->y, A->y), bz = sub(B->z, A->z);
    int32_t cx = sub(C->x, A->x), cy = sub(C->y, A->y), cz = sub(C->z, A->z);
    int32_t N[3] = {sub(engine3dMul(bz, cy), engine3dMul(by, cz)) >> 6,
                    sub(engine3dMul(bx, cz), engine3dMul(bz, cx)) >> 6,
                    sub(engine3dMul(by, cx), engine3dMul(bx, cy)) >> 6};
    int32_t dot = (int32_t)((uint32_t)engine3dMul(N[0], N[0]) + (uint32_t)engine3dMul(N[1], N[1]) +
                            (uint32_t)engine3dMul(N[2], N[2]));
    float L = (float)dot;
    int32_t bits;
    memcpy(&bits, &L, 4);
    // The well-known bit trick for a first guess at 1/√L, refined by one Newton step below. 3070.5
    // and 1023.5 are 1.5 and 0.5 times 2047, so k brings the normal to a length of about 2047.
    // When N is all 0, k stays finite and the normal is 0.
    int32_t ybits = 0x5F3759DF - (bits >> 1);
    float y;
    memcpy(&y, &ybits, 4);
    float k = (3070.5f - L * 1023.5f * y * y) * y;
    const Vertex* corners[3] = {A, B, C};
    int32_t nn[3];
    for (int c = 0; c < 3; c++) nn[c] = truncToInt((float)N[c] * k);
    for (const Vertex* v : corners) {
      int16_t* acc = &g_fastSums[4 * (v - base)];
      acc[0] = wrapAdd(acc[0], 1);
      for (int c = 0; c < 3; c++) acc[1 + c] = wrapAdd(acc[1 + c], nn[c]);
    }
    f->nx = (int16_t)(nn[0] >> 3);
    f->ny = (int16_t)(nn[1] >> 3);
    f->nz = (int16_t)(nn[2] >> 3);
  }
  for (int32_t i = 0; i < n; i++) {
    const int16_t* acc = &g_fastSums[4 * i];
    uint16_t count = (uint16_t)acc[0];
    // The table covers 255 sharing faces; beyond it the same quotient is computed directly.
    int32_t r = count < 256 ? g_fastRecip[count] : 65536 / count;
    // Of the 19 bits, 16 belong to the reciprocal and 3 bring the length from 2047 to 255. A
    // vertex without faces has reciprocal 0, so unlike in objCalculateNormals its normal becomes
    // 0.
    base[i].nx = (int16_t)((acc[1] * r) >> 19);
    base[i].ny = (int16_t)((acc[2] * r) >> 19);
    base[i].nz = (int16_t)((acc[3] * r) >> 19);
  }
}

void objScale(Object* object, float sx, float sy, float sz) {
  for (int32_t i = 0; i < object->vertexCount; i++) {
    Vertex* v = &object->vertices[i];
    v->x = truncToInt((float)v->x * sx);
    v->y = truncToInt((float)v->y * sy);
    v->z = truncToInt((float)v->z * sz);
  }
  BoundingBox* b = &object->bbox;
  // The stored box is scaled and not measured again, so it must be filled in beforehand.
  b->minX *= sx;
  b->minY *= sy;
  b->minZ *= sz;
  b->maxX *= sx;
  b->maxY *= sy;
  b->maxZ *= sz;
}

void objFlip(Object* object) {
  for (int32_t i = 0; i < object->vertexCount; i++) {
    Vertex* v = &object->vertices[i];
    v->nx = (int16_t)-v->nx;
    v->ny = (int16_t)-v->ny;
    v->nz = (int16_t)-v->nz;
  }
  for (int32_t i = 0; i < object->faceCount; i++) {
    Face* f = &object->faces[i];
    // Swapping two corners reverses the winding, so vertex normals calculated later agree with the
    // ones negated above.
    Vertex* t = f->a;
    f->a = f->c;
    f->c = t;
  }
}

// Turns the vertices about an axis through the origin by the axis-angle formula; (ax, ay, az) must
// have length 1. 90 degrees about z takes (100, 0, 0) to (0, 100, 0). Coordinates are truncated on
// each call, so the loss adds up over many small turns.
void objRotateAxis(Object* object, float angle, float ax, float ay, float az) {
  float theta = angle * 0.017453292f;
  float c = (float)cos((double)theta), s = (float)sin((double)theta), t = 1.0f - c;
  const float m[3][3] = {
      {c + ax * ax * t, ax * ay * t - az * s, ax * az * t + ay * s},
      {ax * ay * t + az * s, c + ay * ay * t, ay * az * t - ax * s},
      {ax * az * t - ay * s, ay * az * t + ax * s, c + az * az * t}};
  for (int32_t i = 0; i < object->vertexCount; i++) {
    Vertex* v = &object->vertices[i];
    float x = (float)v->x, y = (float)v->y, z = (float)v->z;
    v->x = truncToInt(m[0][0] * x + m[0][1] * y + m[0][2] * z);
    v->y = truncToInt(m[1][0] * x + m[1][1] * y + m[1][2] * z);
    v->z = truncToInt(m[2][0] * x + m[2][1] * y + m[2][2] * z);
  }
  bboxCalculate(&object->bbox, object);
}

void objPlanarUV(Object* object, float k) {
  BoundingBox b;
  bboxCalculate(&b, object);
  // An object flat in x or y has a zero extent, by which the lines below can't divide: with both
  // ends at 0 the divisor becomes 0.001.
  if (b.maxX - b.minX == 0.0f) b.maxX += 0.001f;
  if (b.maxY - b.minY == 0.0f) b.maxY += 0.001f;
  for (int32_t i = 0; i < object->vertexCount; i++) {
    Vertex* v = &object->vertices[i];
    // Projects along z. With k = 1, u runs from 0 at minX to 256 at maxX, while v runs from 256 at
    // minY to 0 at maxY.
    v->u = truncToInt(((float)v->x - b.minX) * 256.0f * k / (b.maxX - b.minX));
    v->v = truncToInt((1.0f - ((float)v->y - b.minY) * k / (b.maxY - b.minY)) * 256.0f);
  }
}

// Distance of the farthest vertex from the object's origin, not from the middle of its box; 0
// without vertices.
float objBoundingRadius(const Object* object) {
  float best = 0.0f;
  for (int32_t i = 0; i < object->vertexCount; i++) {
    const Vertex* v = &object->vertices[i];
    float x = (float)v->x, y = (float)v->y, z = (float)v->z;
    float r = sqrtf(x * x + y * y + z * z);
    if (r > best) best = r;
  }
  return best;
}

void objSnapshotRest(Object* object) {
  free(object->restPositions);
  free(object->restNormals);
  object->restPositions = object->restNormals = nullptr;
  size_t n = (size_t)(object->vertexCount > 0 ? object->vertexCount : 0);
  // The extra element keeps the size above zero, so a null result means failure and not an empty
  // object.
  object->restPositions = (int32_t*)calloc(n * 3 + 1, sizeof(int32_t));
  object->restNormals = (int32_t*)calloc(n * 3 + 1, sizeof(int32_t));
  if (!object->restPositions || !object->restNormals) return;
  for (size_t i = 0; i < n; i++) {
    const Vertex* v = &object->vertices[i];
    object->restPositions[3 * i] = v->x;
    object->restPositions[3 * i + 1] = v->y;
    object->restPositions[3 * i + 2] = v->z;
    object->restNormals[3 * i] = v->nx;
    object->restNormals[3 * i + 1] = v->ny;
    object->restNormals[3 * i + 2] = v->nz;
  }
}

void bboxCalculate(BoundingBox* box, const Object* object) {
  // Starts inside out so that the first vertex within these limits sets both ends. An object
  // without vertices keeps the inverted box.
  BoundingBox b = {100000.0f, 100000.0f, 100000.0f, -100000.0f, -100000.0f, -100000.0f};
  for (int32_t i = 0; i < object->vertexCount; i++) {
    const Vertex* v = &object->vertices[i];
    float x = (float)v->x, y = (float)v->y, z = (float)v->z;
    if (x < b.minX) b.minX = x;
    if (y < b.minY) b.minY = y;
    if (z < b.minZ) b.minZ = z;
    if (x > b.maxX) b.maxX = x;
    if (y > b.maxY) b.maxY = y;
    if (z > b.maxZ) b.maxZ = z;
  }
  *box = b;
  LOG_AT("BBox:  %f,%f,%f - %f,%f,%f\n", (double)b.minX, (double)b.minY, (double)b.minZ,
         (double)b.maxX, (double)b.maxY, (double)b.maxZ);
}

int objIsRoom(const Object* object) {
  if (!object->name) return 0;
  static const char* const kNames[3] = {"pomieszczenie", "pomieszczenie.lob", "pomieszczenie.lobj"};
  for (const char* n : kNames)
    if (strcmp(object->name, n) == 0) return 1;
  return 0;
}

void objDestroy(Object* object) {
  if (!object) return;
  // Blocks from memAlloc go back through memFree, those from strdup and calloc through free; the
  // two must not be mixed.
  memFree(object->vertices);
  memFree(object->faces);
  memFree(object->visibleFaces);
  memFree(object->nearFaces);
  memFree(object->shadeRamp);
  memFree(object->outlines);
  for (Surface& s : object->surfaces) free(s.textureName);
  while (WeightMap* w = object->weightMaps) {
    // The head moves on before its node is freed, so the loop doesn't read freed memory.
    object->weightMaps = w->next;
    free(w->pairs);
    free(w->name);
    free(w);
  }
  free(object->restPositions);
  free(object->restNormals);
  free(object->name);
  memFree(object);
}
