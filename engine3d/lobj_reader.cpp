/*
 * Turns the bytes of a .lobj file into an Object in two passes. lobjValidate walks all sections
 * first, checking lengths, counts and vertex indexes, and notes in a LobjLayout where each section
 * starts. The section readers then go straight to those offsets without any bounds checks, so a
 * change to the layout has to be made in the validator as well as in the reader concerned.
 * g_endian must be set up before objLoadV2 runs, because every number is read through it.
 */
#include "engine3d/lobj_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine3d/object.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"

// The section readers report as the loader.
#define LOBJ_LOG(message, ...) LOG_AT_SITE("objLoadV2", __LINE__, message __VA_OPT__(, ) __VA_ARGS__)

namespace {
constexpr uint32_t kFlagSkipped12 = 0x01;
constexpr uint32_t kFlagUV = 0x04;
constexpr uint32_t kFlagOutlines = 0x08;
constexpr uint32_t kFlagColours = 0x20;
constexpr uint32_t kFlagLongSurfaces = 0x40;
constexpr uint32_t kFlagWeightMaps = 0x80;

// Bounds-checked walk over the file; every read past the end fails the walk.
struct LobjCursor {
  const uint8_t* data;
  size_t size;
  size_t pos;
  // pos never passes size, so the subtraction cannot wrap, whereas pos + n could for a huge n
  // taken from the file.
  bool has(size_t n) const { return n <= size - pos; }
  bool skip(size_t n) {
    if (!has(n)) return false;
    pos += n;
    return true;
  }
  const uint8_t* at() const { return data + pos; }
};

// What a validation pass learnt about the sections, so the loading pass reads blindly.
struct LobjLayout {
  uint32_t flags;
  int32_t vertexCount, faceCount, surfaceCount, surfacesRead;
  size_t vertexPos, facePos, surfacePos, surfaceEntry, uvPos, outlinePos, weightPos;
};

// The count comes back signed, so a value with the top bit set shows up as negative and each
// caller has to reject it. On failure out is left unwritten.
bool readCount(LobjCursor* c, int32_t* out) {
  if (!c->has(4)) return false;
  *out = (int32_t)g_endian.read32(c->at());
  c->pos += 4;
  return true;
}

// Checks every section against the file size, counts and indexes; null when sound, else why.
const char* lobjValidate(const uint8_t* data, size_t size, LobjLayout* l) {
  LobjCursor c = {data, size, 0};
  if (!c.has(12)) return "file shorter than its header";
  l->flags = g_endian.read32(data + 4);
  c.pos = 8;
  // The result can be ignored: the 12 bytes checked above cover magic, flags and this count.
  readCount(&c, &l->vertexCount);
  int32_t v = l->vertexCount;
  if (v < 0) return "negative vertex count";
  // Limits the later vertex array to what a signed 32-bit size can express, and with it the
  // smaller product v * 12 below.
  if ((uint64_t)v * sizeof(Vertex) > 0x7FFFFFFFu) return "vertex count too large";
  l->vertexPos = c.pos;
  if (!c.skip((size_t)v * 12)) return "file shorter than its vertices";
  if (!readCount(&c, &l->faceCount)) return "file shorter than its face count";
  int32_t f = l->faceCount;
  if (f < 0) return "negative face count";
  if ((uint64_t)f * sizeof(Face) > 0x7FFFFFFFu) return "face count too large";
  l->facePos = c.pos;
  if (!c.has((size_t)f * 8)) return "file shorter than its faces";
  // Only the three vertex indexes are checked; readFaces clamps the surface number itself. With no
  // vertices any face at all is refused.
  for (int32_t i = 0; i < f; i++)
    for (int k = 0; k < 3; k++)
      if (g_endian.read16(c.at() + 8 * (size_t)i + 2 * k) >= (uint32_t)v)
        return "face vertex index out of range";
  c.pos += (size_t)f * 8;
  if (!readCount(&c, &l->surfaceCount)) return "file shorter than its surface count";
  if (l->surfaceCount < 0) return "negative surface count";
  l->surfacesRead = l->surfaceCount > kSurfaceCount ? kSurfaceCount : l->surfaceCount;
  l->surfaceEntry = (l->flags & kFlagLongSurfaces) ? 144 : 136;
  l->surfacePos = c.pos;
  // Steps over all declared surfaces, including those past kSurfaceCount that are not loaded,
  // since the next section starts after the last of them.
  if (!c.skip((size_t)l->surfaceCount * l->surfaceEntry)) return "file shorter than its surfaces";
  if ((l->flags & kFlagSkipped12) && !c.skip((size_t)v * 12))
    return "file shorter than its per-vertex block";
  // The position is stored whether or not the section exists, so it means something only when the
  // matching flag is set. The same goes for outlinePos and weightPos.
  l->uvPos = c.pos;
  if ((l->flags & kFlagUV) && !c.skip((size_t)v * 8))
    return "file shorter than its texture coordinates";
  l->outlinePos = c.pos;
  if (l->flags & kFlagOutlines) {
    int32_t n;
    if (!readCount(&c, &n)) return "file shorter than its outline count";
    if (n < 0) return "negative outline count";
    for (int32_t i = 0; i < n; i++) {
      if (!c.has(1)) return "file shorter than its outlines";
      uint8_t b = g_endian.read8(c.at());
      c.pos++;
      if ((b & 0x80) && !c.skip(2)) return "file shorter than its outlines";
      int count = b & 0x7F;
      if (!c.has(2 * (size_t)count)) return "file shorter than its outlines";
      for (int k = 0; k < count; k++)
        if (g_endian.read16(c.at() + 2 * k) >= (uint32_t)v) return "outline vertex index out of range";
      c.pos += 2 * (size_t)count;
    }
  }
  if ((l->flags & kFlagColours) && !c.skip((size_t)v * 4))
    return "file shorter than its vertex colours";
  l->weightPos = c.pos;
  if (l->flags & kFlagWeightMaps) {
    int32_t m;
    if (!readCount(&c, &m)) return "file shorter than its weight-map count";
    if (m < 0) return "negative weight-map count";
    // A map is 64 bytes of name, a pair count and 8 bytes per pair. The pair count is checked
    // against the remaining bytes before the loop reads any index.
    for (int32_t i = 0; i < m; i++) {
      if (!c.skip(64)) return "file shorter than its weight maps";
      if (!c.has(4)) return "file shorter than its weight maps";
      int32_t p = g_endian.readInt32(c.at());
      c.pos += 4;
      if (p < 0) return "negative weight pair count";
      if (!c.has((size_t)p * 8)) return "file shorter than its weight pairs";
      for (int32_t k = 0; k < p; k++) {
        int32_t index = g_endian.readInt32(c.at() + 8 * (size_t)k);
        if (index < 0 || index >= v) return "weight vertex index out of range";
      }
      c.pos += (size_t)p * 8;
    }
  }
  return nullptr;
}

int32_t fileCoordinate(float value, float scale) { return truncToInt(value * scale); }

// The validation pass has checked every read below against the file.
void readVertices(Object* o, const uint8_t* p, float scale) {
  for (int32_t i = 0; i < o->vertexCount; i++, p += 12) {
    Vertex* v = &o->vertices[i];
    v->x = fileCoordinate(g_endian.readFloat(p), scale);
    v->y = fileCoordinate(g_endian.readFloat(p + 4), scale);
    v->z = fileCoordinate(g_endian.readFloat(p + 8), scale);
    v->shade = 0;
    v->index = (uint16_t)i;
  }
}

// Faces hold pointers into o->vertices, so that array must be allocated before this runs and must
// not move afterwards. Surface numbers of 32 and up all fall on the last one: 40 becomes 31.
void readFaces(Object* o, const uint8_t* p) {
  for (int32_t i = 0; i < o->faceCount; i++, p += 8) {
    Face* f = &o->faces[i];
    f->a = &o->vertices[g_endian.read16(p)];
    f->b = &o->vertices[g_endian.read16(p + 2)];
    f->c = &o->vertices[g_endian.read16(p + 4)];
    uint16_t surface = g_endian.read16(p + 6);
    f->surface = (uint8_t)(surface >= 32 ? 31 : surface);
    f->colour = 0;
    f->edgeMask = 0;
  }
}

void readSurfaces(Object* o, const uint8_t* data, const LobjLayout& l, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    // The name fills the last 128 bytes of the entry, so it starts at byte 8 of a 136-byte entry
    // and at byte 16 of a 144-byte one. Reading stops at 127 characters even if no NUL is found.
    const char* name = (const char*)(data + l.surfacePos + (size_t)i * l.surfaceEntry +
                                     (l.surfaceEntry - 128));
    size_t n = strnlen(name, 127);
    if (n == 0) continue;
    o->surfaces[i].textureName = strndup(name, n);
    LOBJ_LOG("Texture for surface %d -> %s\n", (int)i, o->surfaces[i].textureName);
  }
}

void readTextureCoords(Object* o, const uint8_t* p) {
  for (int32_t i = 0; i < o->vertexCount; i++, p += 8) {
    // Converts to 16.16 fixed point: 0.5 becomes 32768.
    o->vertices[i].u = truncToInt(g_endian.readFloat(p) * 65536.0f);
    o->vertices[i].v = truncToInt(g_endian.readFloat(p + 4) * 65536.0f);
  }
}

// One block: the records, then every outline's indices.
void readOutlines(Object* o, const uint8_t* p) {
  // The first walk only adds up index counts to size the block, the second fills it. Two outlines
  // of 3 and 4 indexes take 16 * 2 + 2 * 7 = 46 bytes. The 16 must not be less than
  // sizeof(Outline), because the indexes begin right after the n records.
  int32_t n = (int32_t)g_endian.read32(p);
  int32_t sum = 0;
  const uint8_t* q = p + 4;
  for (int32_t i = 0; i < n; i++) {
    uint8_t b = g_endian.read8(q);
    q += 1 + ((b & 0x80) ? 2 : 0);
    sum += b & 0x7F;
    q += 2 * (b & 0x7F);
  }
  uint32_t bytes = 16u * (uint32_t)n + 2u * (uint32_t)sum;
  LOBJ_LOG("outlines num:%d indexes for all outlines:%d %d bytes\n", n, sum, (int)bytes);
  o->outlines = (Outline*)memAlloc(bytes, 1);
  // Without memory the object simply goes on without outlines.
  if (!o->outlines) return;
  o->outlineCount = n;
  uint16_t* indices = (uint16_t*)(o->outlines + n);
  q = p + 4;
  for (int32_t i = 0; i < n; i++) {
    uint8_t b = g_endian.read8(q);
    q += 1 + ((b & 0x80) ? 2 : 0);
    Outline* out = &o->outlines[i];
    out->count = b & 0x7F;
    // Points into the shared block, so it must not be freed on its own.
    out->indices = indices;
    for (int k = 0; k < out->count; k++, q += 2) *indices++ = g_endian.read16(q);
  }
}

void readWeightMaps(Object* o, const uint8_t* p) {
  int32_t m = (int32_t)g_endian.read32(p);
  LOBJ_LOG("[OBJECT LOAD]:Loading %d weightmaps\n", m);
  p += 4;
  // Appending through the tail pointer keeps the maps in file order.
  WeightMap** tail = &o->weightMaps;
  for (int32_t i = 0; i < m; i++) {
    const char* name = (const char*)p;
    int32_t count = g_endian.readInt32(p + 64);
    p += 68;
    WeightMap* map = (WeightMap*)calloc(1, sizeof(WeightMap));
    // Asks for at least one pair, because calloc of zero elements may return null and an empty map
    // would then look like a failed allocation.
    WeightPair* pairs = (WeightPair*)calloc((size_t)(count > 0 ? count : 1), sizeof(WeightPair));
    if (map && pairs) {
      map->name = strndup(name, strnlen(name, 63));
      map->count = count;
      map->pairs = pairs;
      for (int32_t k = 0; k < count; k++) {
        pairs[k].vertex = g_endian.readInt32(p + 8 * (size_t)k);
        pairs[k].weight = g_endian.readFloat(p + 8 * (size_t)k + 4);
      }
      *tail = map;
      tail = &map->next;
    } else {
      // One of the two may have succeeded, and free accepts null for the other. The map is
      // dropped, but p still moves past its pairs so the next map is read from the right place.
      free(map);
      free(pairs);
    }
    p += 8 * (size_t)count;
  }
}
}  // namespace

Object* objLoadV2(const uint8_t* data, int32_t size, float scale) {
  LobjLayout l;
  const char* fault = data && size >= 0 ? lobjValidate(data, (size_t)size, &l) : "no data";
  if (fault) {
    LOG_AT("Object: refused: %s\n", fault);
    return nullptr;
  }
  Object* o = (Object*)memAlloc(1, sizeof(Object));
  if (!o) return nullptr;
  o->kind = ITEM_OBJECT;
  objInitSurfaces(o);
  o->loadScale = scale;
  o->needFaceNormals = o->needVertexNormals = 1;

  o->vertexCount = l.vertexCount;
  o->faceCount = l.faceCount;
  int32_t s = l.surfaceCount;
  if (s > kSurfaceCount) {
    LOG_AT("Object: Surfaces limit exceeded:%d(%d)\n", s, kSurfaceCount);
    s = kSurfaceCount;
  }
  LOG_AT("Object: %d verts %d faces surfaces:%d\n", l.vertexCount, l.faceCount, s);
  // A nonzero result ends the load only when there are both vertices and faces; with either count
  // at zero it is accepted and loading continues.
  if (objAllocGeometry(o) != 0 && l.vertexCount > 0 && l.faceCount > 0) {
    LOG_AT("Not enough memory!\n");
    objDestroy(o);
    return nullptr;
  }

  // Vertices come first, as the bounding box is taken from them and the faces point at them.
  readVertices(o, data + l.vertexPos, scale);
  bboxCalculate(&o->bbox, o);
  readFaces(o, data + l.facePos);
  readSurfaces(o, data, l, s);
  objCalculateNormals(o);
  if (l.flags & kFlagUV) readTextureCoords(o, data + l.uvPos);
  if (l.flags & kFlagOutlines) readOutlines(o, data + l.outlinePos);
  if (l.flags & kFlagColours) LOG_AT("Skipping vertex colors\n");
  if (l.flags & kFlagWeightMaps) readWeightMaps(o, data + l.weightPos);
  objCalculateNormals(o);
  objResetTransform(o);
  o->skipBoxTest = l.vertexCount < 10 ? 1 : 0;
  return o;
}

Object* objLoadFile(const char* name, float scale, char* why, size_t whySize) {
  int32_t size = 0;
  uint8_t* data = dataLoadFileSized(name, &size);
  if (!data) {
    snprintf(why, whySize, "missing");
    return nullptr;
  }
  Object* o = objLoadV2(data, size, scale);
  // The file bytes can go at once, even on success, because the readers copy names and indexes
  // instead of pointing into them.
  free(data);
  if (!o) {
    snprintf(why, whySize, "%d bytes the object reader refuses", size);
    return nullptr;
  }
  o->name = strdup(pathFileName(name));
  return o;
}
