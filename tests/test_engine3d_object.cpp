// The object model: the .lobj loader, normals, object utilities, scenes and surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine3d/clip.h"
#include "engine3d/lobj_reader.h"
#include "engine3d/object.h"
#include "engine3d/scene.h"
#include "engine3d/surface.h"
#include "engine3d/motion.h"
#include "engine3d/raster.h"
#include "engine3d/texture.h"
#include "engine3d_fixtures.h"
#include "foundation/data.h"
#include "images/chunky.h"

using e3d::load;
using testsupport::captureOutput;

namespace {
// Checks the object model from file bytes up to a scene that is ready to draw: meshes are encoded
// with lobjEncode, loaded, and compared with values worked out by hand. Loader tests go through
// loadBytes, which turns -debug on for one load so that the messages can be matched, then clears
// the arguments again. Later tests build on loaded objects to cover normals, geometry utilities,
// scene lists and locking, motion, render flags and textures. Arguments and the power-curve tables
// outlive a single call, so tests set them before relying on them.
Object* loadBytes(const std::vector<uint8_t>& bytes, std::string* log = nullptr, float scale = 1.0f) {
  Object* o = nullptr;
  testsupport::setArgs({"-debug"});
  std::string out = captureOutput([&] { o = objLoadV2(bytes.data(), (int32_t)bytes.size(), scale); });
  testsupport::setArgs({});
  if (log) *log = out;
  return o;
}

// A mesh that uses every optional section.
LobjMesh fullMesh() {
  LobjMesh m;
  for (int i = 0; i < 12; i++) m.addVertex((float)i, (float)(i * 2), (float)(-i));
  // Ten overlapping triangles use all twelve vertices; the last face reaches the highest valid
  // index, 11.
  for (int i = 0; i < 10; i++) m.addFace(i, i + 1, i + 2, i % 3);
  m.surfaces = {"wall.chk", "", "floor"};
  for (int i = 0; i < 12; i++) {
    // Sixteenths are exact in binary, so vertex 4 has u = 0.25 and v = 0.75, stored as 16384 and
    // 49152 without rounding.
    m.uvs.push_back(i / 16.0f);
    m.uvs.push_back(1.0f - i / 16.0f);
  }
  // The outlines hold 3 + 5 = 8 indexes, and the flag selects a longer encoding for the second.
  m.outlines = {{{0, 1, 2}, false}, {{3, 4, 5, 6, 11}, true}};
  m.weightMaps = {{"arm", {{0, 1.0f}, {3, 0.5f}}}, {"leg", {{11, 0.25f}}}};
  m.skippedBlock = true;
  m.vertexColours = true;
  m.longSurfaces = true;
  return m;
}

TEST(LobjLoader, StatedEdgeCases) {
  endianInit();
  LobjMesh m;
  // Scaled by 100, these become 123.4, -123.4 and 50; the stored integers are cut toward zero,
  // giving 123 and -123.
  m.addVertex(1.234f, -1.234f, 0.5f);
  for (int i = 0; i < 8; i++) m.addVertex((float)i, 1, 1);
  // Surfaces are numbered 0 to 31, so 40 and 32 are clamped to 31, and 31 itself is kept.
  m.addFace(0, 1, 2, 40);
  m.addFace(1, 2, 3, 32);
  m.addFace(2, 3, 4, 31);
  // One name more than the limit of 32, so tex31 is the last that reaches a surface.
  for (int i = 0; i < 33; i++) m.surfaces.push_back("tex" + std::to_string(i));
  for (int i = 0; i < 9; i++) {
    m.uvs.push_back(0.25f);
    m.uvs.push_back(0.5f);
  }
  std::string log;
  Object* o = loadBytes(lobjEncode(m), &log, 100.0f);
  ASSERT_NE(o, nullptr);
  EXPECT_NE(log.find("\"Object: Surfaces limit exceeded:33(32)  \""), std::string::npos) << log;
  EXPECT_NE(log.find("Object: 9 verts 3 faces surfaces:32"), std::string::npos);
  EXPECT_NE(log.find("Texture for surface 31 -> tex31"), std::string::npos);
  EXPECT_EQ(log.find("tex32"), std::string::npos);
  EXPECT_STREQ(o->surfaces[31].textureName, "tex31");
  EXPECT_EQ(o->vertices[0].x, 123);
  EXPECT_EQ(o->vertices[0].y, -123);
  EXPECT_EQ(o->vertices[0].z, 50);
  EXPECT_EQ(o->faces[0].surface, 31);
  EXPECT_EQ(o->faces[1].surface, 31);
  EXPECT_EQ(o->faces[2].surface, 31);
  // The 33rd entry is skipped, so the coordinates after it are read where they are.
  EXPECT_EQ(o->vertices[8].u, 16384);
  EXPECT_EQ(o->vertices[8].v, 32768);
  // Nine vertices set skipBoxTest; the same mesh with a tenth, below, does not.
  EXPECT_EQ(o->skipBoxTest, 1);
  EXPECT_EQ(o->kind, ITEM_OBJECT);
  EXPECT_EQ(o->shadingMode, 5);
  EXPECT_EQ(o->parentIndex, -1);
  EXPECT_EQ(o->scale[0], 1.0f);
  EXPECT_FLOAT_EQ(o->bbox.minX, 0.0f);
  // The box is in scaled units: x runs from 0 to 7 × 100.
  EXPECT_FLOAT_EQ(o->bbox.maxX, 700.0f);
  EXPECT_EQ(o->shadeRampKey, 0xFA08);

  m.addVertex(9, 9, 9);
  // Coordinates are stored one pair per vertex, so the tenth vertex needs its own.
  m.uvs.push_back(0);
  m.uvs.push_back(0);
  Object* ten = loadBytes(lobjEncode(m));
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(ten->skipBoxTest, 0);
}

TEST(LobjLoader, EveryOptionalSection) {
  std::string log;
  Object* o = loadBytes(lobjEncode(fullMesh()), &log);
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->surfaces[0].textureName, "wall.chk");
  // An empty name in the file becomes a null pointer, not an empty string.
  EXPECT_EQ(o->surfaces[1].textureName, nullptr);
  EXPECT_STREQ(o->surfaces[2].textureName, "floor");
  EXPECT_EQ(o->vertices[4].u, 16384);
  EXPECT_EQ(o->vertices[4].v, 49152);
  ASSERT_EQ(o->outlineCount, 2);
  EXPECT_EQ(o->outlines[0].count, 3);
  EXPECT_EQ(o->outlines[1].count, 5);
  EXPECT_EQ(o->outlines[1].indices[4], 11);
  EXPECT_EQ(o->outlines[0].indices[2], 2);
  EXPECT_NE(log.find("outlines num:2 indexes for all outlines:8 48 bytes"), std::string::npos);
  EXPECT_NE(log.find("Skipping vertex colors"), std::string::npos);
  EXPECT_NE(log.find("[OBJECT LOAD]:Loading 2 weightmaps"), std::string::npos);
  // The maps form a linked list in file order, each with its own vertex and weight pairs.
  ASSERT_NE(o->weightMaps, nullptr);
  EXPECT_STREQ(o->weightMaps->name, "arm");
  ASSERT_EQ(o->weightMaps->count, 2);
  EXPECT_EQ(o->weightMaps->pairs[1].vertex, 3);
  EXPECT_FLOAT_EQ(o->weightMaps->pairs[1].weight, 0.5f);
  ASSERT_NE(o->weightMaps->next, nullptr);
  EXPECT_STREQ(o->weightMaps->next->name, "leg");
  EXPECT_EQ(o->weightMaps->next->pairs[0].vertex, 11);
}

TEST(LobjLoader, RefusesMalformedFiles) {
  endianInit();
  std::vector<uint8_t> good = lobjEncode(fullMesh());
  // The unedited file must load first; otherwise the refusals below could come from the mesh
  // itself and prove nothing.
  ASSERT_NE(loadBytes(good), nullptr);
  // Every truncation, whichever section it cuts, is refused.
  for (size_t n = 0; n < good.size(); n++) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + (long)n);
    std::string log;
    EXPECT_EQ(loadBytes(cut, &log), nullptr) << "length " << n;
    EXPECT_NE(log.find("Object: refused"), std::string::npos) << "length " << n;
  }
  // The edits are lambdas without captures, so they convert to plain function pointers. Index 12
  // is the smallest one too large, since the twelve vertices end at 11.
  struct Case {
    const char* name;
    void (*edit)(LobjMesh*);
  };
  const Case bad[] = {
      {"face index", [](LobjMesh* m) { m->faces[5] = 12; }},
      {"outline index", [](LobjMesh* m) { m->outlines[1].indices[0] = 12; }},
      {"weight index", [](LobjMesh* m) { m->weightMaps[1].pairs[0].first = 12; }},
      {"negative weight index", [](LobjMesh* m) { m->weightMaps[1].pairs[0].first = -1; }},
  };
  for (const Case& c : bad) {
    // Each case starts from a new mesh, so that one edit cannot hide behind another.
    LobjMesh m = fullMesh();
    c.edit(&m);
    std::string log;
    EXPECT_EQ(loadBytes(lobjEncode(m), &log), nullptr) << c.name;
    EXPECT_NE(log.find("out of range"), std::string::npos) << c.name;
  }
  // Negative counts, patched into the file where each count sits.
  LobjMesh m = fullMesh();
  size_t v = 12, f = 10, s = 3;
  // Each position is the previous count's, plus its 4 bytes and the data after it. Twelve vertices
  // of 12 bytes put the face count at 8 + 4 + 144 = 156, and ten faces of 8 bytes put the surface
  // count at 156 + 4 + 80 = 240.
  size_t faceCountAt = 8 + 4 + 12 * v;
  size_t surfaceCountAt = faceCountAt + 4 + 8 * f;
  // Three surfaces take 432 bytes and two blocks per vertex 144 + 96, which gives 240 + 4 + 432 +
  // 144 + 96 = 916. A change to the sections or sizes in fullMesh moves these offsets.
  size_t outlineCountAt = surfaceCountAt + 4 + 144 * s + 12 * v + 8 * v;
  // The first outline takes 1 + 3 × 2 bytes and the second 1 + 2 + 5 × 2; with 48 bytes of vertex
  // colours the count is at 916 + 4 + 7 + 13 + 48 = 988.
  size_t weightCountAt = outlineCountAt + 4 + (1 + 6) + (1 + 2 + 10) + 4 * v;
  size_t pairCountAt = weightCountAt + 4 + 64;
  const size_t counts[] = {8, faceCountAt, surfaceCountAt, outlineCountAt, weightCountAt, pairCountAt};
  for (size_t at : counts) {
    std::vector<uint8_t> bytes = good;
    // Four bytes of 0xFF read as -1 in either byte order.
    g_endian.write32(bytes.data() + at, 0xFFFFFFFFu);
    std::string log;
    EXPECT_EQ(loadBytes(bytes, &log), nullptr) << "count at " << at;
    // The word shows that the count itself was rejected, not that the file ran short later.
    EXPECT_NE(log.find("negative"), std::string::npos) << "count at " << at << log;
  }
}

TEST(ObjectNormals, AveragesSharedVerticesAndKeepsUnusedOnes) {
  LobjMesh m;
  m.addVertex(0, 0, 0);     // shared by three faces
  m.addVertex(100, 0, 0);
  m.addVertex(0, 100, 0);
  m.addVertex(0, 0, 100);
  m.addVertex(-100, 20, 30);
  m.addVertex(50, 50, 50);  // used by no face
  m.addFace(0, 1, 2, 0);
  m.addFace(0, 2, 3, 0);
  m.addFace(0, 3, 4, 0);
  Object* o = load(m);
  ASSERT_NE(o, nullptr);
  // The first face: (C - A) × (B - A) = (0, 100, 0) × (100, 0, 0) points along -z.
  EXPECT_EQ(o->faces[0].nx, 0);
  EXPECT_EQ(o->faces[0].ny, 0);
  EXPECT_EQ(o->faces[0].nz, -255);
  const Vertex& shared = o->vertices[0];
  EXPECT_EQ(shared.faceCount, 3);
  // The average multiplies by 65536 / 3 = 21845 and shifts, which rounds down: the z sum is -255,
  // and (-255 × 21845) >> 16 is -85.
  int32_t f = 65536 / 3;
  int16_t sx = (int16_t)(o->faces[0].nx + o->faces[1].nx + o->faces[2].nx);
  int16_t sz = (int16_t)(o->faces[0].nz + o->faces[1].nz + o->faces[2].nz);
  EXPECT_EQ(shared.nx, (sx * f) >> 16);
  EXPECT_EQ(shared.nz, (sz * f) >> 16);
  // No face contributes to this vertex, so there is nothing to divide by and its normal stays
  // zero.
  EXPECT_EQ(o->vertices[5].nx, 0);
  EXPECT_EQ(o->vertices[5].ny, 0);
  EXPECT_EQ(o->vertices[5].nz, 0);
  EXPECT_EQ(o->vertices[5].faceCount, 0);

  // The integer variant: N = (0, 0, -10000 >> 6 = -157), one Newton step gives n = -2044
  // (length about 2047), and both the face normal (n >> 3) and the normal of a vertex on one
  // face ((n × 65536) >> 19) round down to -256.
  objCalculateNormalsFast(o);
  EXPECT_EQ(o->faces[0].nx, 0);
  EXPECT_EQ(o->faces[0].ny, 0);
  EXPECT_EQ(o->faces[0].nz, -256);
  EXPECT_EQ(o->vertices[5].nz, 0);
  // Vertex 1 belongs to the first face alone, so its average is that face's normal.
  EXPECT_EQ(o->vertices[1].nz, -256);

  // A tilted face, worked through both methods by hand in single precision: the float one
  // gives trunc(k·(18800, 29000, -54000)) with k = (float)(255 / √|N|²); the integer one
  // n = (597, 924, -1721) and n >> 3.
  LobjMesh tilted;
  tilted.addVertex(0, 0, 0);
  tilted.addVertex(300, -120, 40);
  tilted.addVertex(-50, 200, 90);
  tilted.addFace(0, 1, 2, 0);
  Object* t = load(tilted);
  ASSERT_NE(t, nullptr);
  // |N| is about 64113, so k is about 0.003977 and the products 74.8, 115.3 and -214.8 are cut
  // toward zero.
  EXPECT_EQ(t->faces[0].nx, 74);
  EXPECT_EQ(t->faces[0].ny, 115);
  EXPECT_EQ(t->faces[0].nz, -214);
  EXPECT_EQ(t->vertices[2].nz, -214);
  objCalculateNormalsFast(t);
  EXPECT_EQ(t->faces[0].nx, 74);
  EXPECT_EQ(t->faces[0].ny, 115);
  // -1721 / 8 is -215.1, and the shift rounds down to -216; that is why the two methods disagree
  // here but not in x and y.
  EXPECT_EQ(t->faces[0].nz, -216);
  EXPECT_EQ(t->vertices[2].ny, 115);
  EXPECT_EQ(t->vertices[2].nz, -216);

  LobjMesh none;
  none.addVertex(1, 2, 3);
  Object* bare = load(none);
  ASSERT_NE(bare, nullptr);
  objCalculateNormals(bare);
  EXPECT_EQ(bare->vertices[0].nx, 0);
  EXPECT_EQ(bare->vertices[0].nz, 0);
}

// Casting NaN or a float outside the int32_t range is undefined in C++, so the results for such
// inputs are pinned here.
TEST(ObjectUtilities, TruncationSaturatesOnlyPastTheRange) {
  const std::pair<float, int32_t> cases[] = {
      {1.99f, 1},
      {-1.99f, -1},
      {2147483520.0f, 2147483520},  // the largest float below 2^31 converts exactly
      {2147483648.0f, INT32_MAX},
      {-2147483648.0f, INT32_MIN},
      {-1e30f, INT32_MIN},
      {NAN, 0},
  };
  for (auto [value, expected] : cases) EXPECT_EQ(truncToInt(value), expected) << value;
}

TEST(ObjectUtilities, ScaleFlipRotateAndUV) {
  LobjMesh m = e3d::square(100);
  Object* o = load(m);
  ASSERT_NE(o, nullptr);
  objScale(o, 0.5f, 2.0f, 1.0f);
  EXPECT_EQ(o->vertices[2].x, 50);
  EXPECT_EQ(o->vertices[2].y, 200);
  // The box follows the scale: y ran from -100 to 100 and now reaches from -200 to 200.
  EXPECT_FLOAT_EQ(o->bbox.minY, -200.0f);
  // Normal and corners are read first because objFlip changes them in place, negating the one and
  // swapping a with c to reverse the winding.
  int16_t nz = o->vertices[0].nz;
  Vertex* a = o->faces[0].a;
  Vertex* c = o->faces[0].c;
  objFlip(o);
  EXPECT_EQ(o->vertices[0].nz, -nz);
  EXPECT_EQ(o->faces[0].a, c);
  EXPECT_EQ(o->faces[0].c, a);
  // The radius reaches the farthest corner, (50, 200), about 206.2 from the origin.
  EXPECT_FLOAT_EQ(objBoundingRadius(o), std::sqrt(50.0f * 50 + 200.0f * 200));

  Object* r = load(e3d::square(100));
  testsupport::captureOutput([&] { objRotateAxis(r, 90.0f, 0, 0, 1); });
  // (100, 100) turns to (-100, 100) about z; cos 90° in float is a hair below zero, and the
  // results are truncated.
  EXPECT_EQ(r->vertices[2].x, -100);
  EXPECT_EQ(r->vertices[2].y, 99);

  LobjMesh flat;
  // All four vertices share x = 5, so there is no width to spread u over and it must come out as
  // 0.
  for (int i = 0; i < 4; i++) flat.addVertex(5, (float)(i * 10), 0);
  Object* f = load(flat);
  testsupport::captureOutput([&] { objPlanarUV(f, 1.0f); });
  for (int i = 0; i < 4; i++) EXPECT_EQ(f->vertices[i].u, 0);
  // v runs against y: 256 at the lowest vertex, 0 at the highest.
  EXPECT_EQ(f->vertices[0].v, 256);
  EXPECT_EQ(f->vertices[3].v, 0);

  objSnapshotRest(o);
  ASSERT_NE(o->restPositions, nullptr);
  // Rest data holds three values per vertex: index 7 is y of vertex 2, already scaled to 200, and
  // normal index 2 is z of vertex 0, already negated by the flip.
  EXPECT_EQ(o->restPositions[3 * 2 + 1], 200);
  EXPECT_EQ(o->restNormals[2], -nz);

  Object* empty = objCreateNull();
  EXPECT_EQ(objBoundingRadius(empty), 0.0f);
  EXPECT_STREQ(empty->name, "NullObject");
  EXPECT_EQ(empty->skipBoxTest, 1);
  // Even without faces the object has a visible-face list, ended at once by a null entry.
  EXPECT_EQ(empty->visibleFaces[0], nullptr);
}

TEST(ObjectUtilities, RoomNamesAndMarker) {
  Object o = {};
  // The name is still null here, which counts as no room.
  EXPECT_EQ(objIsRoom(&o), 0);
  // Only the bare word, or the word with .lob or .lobj, is a room name, and case matters.
  const std::pair<const char*, int> names[] = {{"pomieszczenie", 1}, {"pomieszczenie.lob", 1},
                                               {"pomieszczenie.lobj", 1}, {"Pomieszczenie", 0},
                                               {"pomieszczenie.LOBJ", 0}, {"room", 0}};
  for (auto [name, room] : names) {
    o.name = (char*)name;
    EXPECT_EQ(objIsRoom(&o), room) << name;
  }
  Object* bone = nullptr;
  testsupport::captureOutput([&] { bone = objCreateBoneMarker(1000.0f); });
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->vertexCount, 6);
  EXPECT_EQ(bone->faceCount, 8);
  EXPECT_EQ(bone->vertices[0].x, -100);
  EXPECT_EQ(bone->vertices[1].z, 300);
  EXPECT_EQ(bone->vertices[5].z, 1000);
  // Faces hold pointers into the object's own vertex array rather than indexes, so that array must
  // not move.
  EXPECT_EQ(bone->faces[7].a, &bone->vertices[5]);
  EXPECT_EQ(bone->faces[7].b, &bone->vertices[3]);
  EXPECT_EQ(bone->surfaces[0].fill, fillFlat);
  EXPECT_EQ(bone->surfaces[1].fill, fillNone);
  EXPECT_EQ(bone->shadingMode, 7);
  EXPECT_STREQ(bone->name, "bone");
}

TEST(Scenes, ListsCamerasAndLocking) {
  Object* a = load(e3d::square(10));
  Object* b = load(e3d::square(20));
  Scene* s = scnCreateForObject(a);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->compactPools, 1);
  EXPECT_EQ(s->camera->projScale, 128.0f);
  EXPECT_EQ(s->camera->parentIndex, -1);
  Camera* second = cameraCreate();
  scnAddItem(s, second);
  // The newest camera becomes the current one; the camera made with the scene still counts.
  EXPECT_EQ(s->camera, second);
  EXPECT_EQ(s->cameraCount, 2);
  scnAddItem(s, b);
  EXPECT_EQ(scnGetObject(s, 0), a);
  // A negative index gives the first object, while one past the end gives null.
  EXPECT_EQ(scnGetObject(s, -3), a);
  EXPECT_EQ(scnGetObject(s, 1), b);
  EXPECT_EQ(scnGetObject(s, 2), nullptr);
  EXPECT_EQ(scnGetLight(s, 0), nullptr);
  std::string log = testsupport::captureOutput([&] { scnLock(s); });
  EXPECT_EQ(log, "Scene LOCKED: Number of facese:4, vertices:8, objects:2\n");
  // Locking sizes the pools from the totals: 4 faces and 8 vertices give 258 clip entries and a
  // queue of 96.
  EXPECT_EQ(s->clipPoolSize, 4 / 2 + 256);
  EXPECT_EQ(s->queueLimit - s->queue, 8 * (8 + 4));
  EXPECT_EQ(s->clipVertexPool[s->clipPoolSize - 1].inFront, 1);
  Object* late = load(e3d::square(5));
  // The pools are already sized for two objects, so a locked scene leaves the third out.
  scnAddItem(s, late);
  EXPECT_EQ(s->objectCount, 2);
  EXPECT_EQ(scnGetObject(s, 2), nullptr);

  // head only anchors the list: sorting starts at its next pointer. Keys 0, 5, 1, 3 come out as 5,
  // 3, 1, 0, largest first.
  DrawOrderEntry head = {}, e[4] = {};
  const int keys[4] = {0, 5, 1, 3};
  head.next = &e[0];
  for (int i = 0; i < 4; i++) {
    e[i].key = keys[i];
    e[i].next = i < 3 ? &e[i + 1] : nullptr;
  }
  s->drawOrder = &head;
  scnSortDrawOrder(s);
  EXPECT_EQ(head.next, &e[1]);
  EXPECT_EQ(e[1].next, &e[3]);
  EXPECT_EQ(e[3].next, &e[2]);
  EXPECT_EQ(e[2].next, &e[0]);
  EXPECT_EQ(e[0].next, nullptr);
}

// A motion whose nine channels each hold one key: constant values at any time. Rotations are
// keyed in radians and come out in degrees.
Motion* constantMotion(const float (&values)[9]) {
  Motion* m = motionCreate(9);
  for (int i = 0; i < 9; i++) {
    EnvelopeKey* k = envelopeAddKey(m->channels[i]);
    // Channels 0 to 2 are position, 3 to 5 rotation and 6 to 8 scale; the factor is π / 180, so 10
    // degrees is keyed as about 0.1745.
    k->value = i >= 3 && i <= 5 ? values[i] * 0.017453292f : values[i];
  }
  return m;
}

TEST(Scenes, ItemUpdateCopiesMotionAndZoom) {
  const float values[9] = {1, 2, 3, 10, 20, 30, 2, 3, 4};
  Object* o = load(e3d::square(10));
  Scene* s = scnCreateForObject(o);
  itemUpdate(o, 1.0f);  // no motion: unchanged
  EXPECT_EQ(o->position[0], 0.0f);
  EXPECT_EQ(o->scale[0], 1.0f);
  o->motion = constantMotion(values);
  s->camera->motion = constantMotion(values);
  s->camera->zoomEnvelope = envelopeCreate();
  envelopeAddKey(s->camera->zoomEnvelope)->value = 3.2f;
  scnUpdate(s, 1.0f);
  EXPECT_EQ(o->position[2], 3.0f);
  EXPECT_FLOAT_EQ(o->pitch, 10.0f);
  EXPECT_FLOAT_EQ(o->bank, 30.0f);
  EXPECT_EQ(o->scale[2], 4.0f);
  EXPECT_FLOAT_EQ(s->camera->heading, 20.0f);
  // The camera takes the rotation but keeps its scale of 1. Its zoom of 3.2 gives projScale 144 ×
  // 3.2 = 460.8.
  EXPECT_EQ(s->camera->scale[0], 1.0f);
  EXPECT_NEAR(s->camera->projScale, 144.0f * 3.2f, 0.5f);
  itemUpdate(nullptr, 0.0f);
}

TEST(Surfaces, PowerCurvesAndRamps) {
  // Drops tables left by other tests, so that slot numbers start at 0.
  phongReset();
  testsupport::setArgs({"-debug"});
  const int32_t* t1 = nullptr;
  const int32_t* t2 = nullptr;
  std::string log = captureOutput([&] {
    t1 = findphonglut(4.0f);
    t2 = findphonglut(4.0f);
  });
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(log.rfind("[findphonglut : ", 0), 0u) << log;
  EXPECT_NE(log.find("]\"[ShdLookup]: Added presetup for 4.000000 in slot:0  \"\n"), std::string::npos);
  // A single newline at the very end means that the second lookup logged nothing: it found the
  // table of the first.
  EXPECT_EQ(log.find("\n"), log.size() - 1);
  EXPECT_EQ(t1[0], 0);
  // Entry i is (i / 255) to the given power in 16.16 fixed point; from 255 on the curve stays at
  // 1.0, which is 65536.
  EXPECT_EQ(t1[254], (int32_t)((float)std::pow(254.0 / 255.0, 4.0) * 65536.0f));
  for (int i = 255; i < 512; i++) EXPECT_EQ(t1[i], 65536) << i;
  // Powers 11 to 19 take slots 1 to 9, which fills the ten slots.
  for (int k = 1; k < 10; k++) captureOutput([&] { findphonglut(10.0f + (float)k); });
  const int32_t* slot0 = t1;
  // With the slots full, the oldest is overwritten in place. The pointer from the first lookup is
  // still valid but now shows the curve for 20, so callers must not hold on to one across later
  // lookups.
  std::string eleventh = captureOutput([&] { EXPECT_EQ(findphonglut(20.0f), slot0); });
  EXPECT_NE(eleventh.find("20.000000 in slot:0"), std::string::npos);
  std::string twelfth = captureOutput([&] { findphonglut(21.0f); });
  EXPECT_NE(twelfth.find("in slot:1"), std::string::npos);
  testsupport::setArgs({});

  uint8_t ramp[512];
  captureOutput([&] { objBuildShadeRamp(ramp, 0, 2.0f, 256); });
  EXPECT_EQ(ramp[0], 0);
  // The curve gives (128 / 255)² × 65536, about 16512, and 16512 × 256 >> 16 is 64.
  EXPECT_EQ(ramp[128], (uint8_t)((findphonglut(2.0f)[128] * 256) >> 16));
  // At full strength 65536 × 256 >> 16 is 256, which wraps to 0 in a byte; the top of 250 below
  // does not wrap.
  for (int i = 255; i < 512; i++) EXPECT_EQ(ramp[i], 0) << i;
  captureOutput([&] { objBuildShadeRamp(ramp, 8, 4.0f, 250); });
  EXPECT_EQ(ramp[0], 8);
  EXPECT_EQ(ramp[300], 250);
}

TEST(Surfaces, RenderFlagsFromModes) {
  struct Case {
    int shading, mode, env, twoSided;
    uint8_t vertexNormals, smooth, flat, inverse, doubleSided;
  };
  // Shading decides as much as mode: mode 3 needs vertex normals with shading 7 but not with 5,
  // and mode 4 counts as flat lit only with 7. Modes 10 and 25 ask for inverse depth.
  const Case cases[] = {
      {5, 3, 1, 0, 0, 0, 0, 0, 0}, {7, 3, 1, 0, 1, 1, 0, 0, 0}, {7, 4, 1, 0, 0, 0, 1, 0, 0},
      {5, 4, 1, 0, 0, 0, 0, 0, 0}, {5, 10, 1, 0, 0, 0, 0, 1, 0}, {5, 8, 4, 0, 1, 0, 0, 0, 0},
      {12, 2, 5, 1, 1, 1, 0, 0, 1}, {7, 26, 1, 0, 0, 0, 1, 0, 0}, {7, 25, 1, 0, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    Object o = {};
    objInitSurfaces(&o);
    o.shadingMode = (uint8_t)c.shading;
    o.envMapMode = (uint8_t)c.env;
    // The mode and the two-sided mark go on surfaces 17 and 30 of an object without faces, so the
    // flags must be gathered over the surface table, whether or not a face uses the entry.
    o.surfaces[17].mode = (uint8_t)c.mode;
    o.surfaces[30].doubleSided = (uint8_t)c.twoSided;
    // Set beforehand to show that the update clears it rather than leaving it alone.
    o.needFaceNormals = 1;
    EXPECT_EQ(objUpdateRenderFlags(&o), c.inverse);
    EXPECT_EQ(o.needVertexNormals, c.vertexNormals) << c.mode;
    EXPECT_EQ(o.hasSmoothLit, c.smooth) << c.mode;
    EXPECT_EQ(o.hasFlatLit, c.flat) << c.mode;
    EXPECT_EQ(o.hasDoubleSided, c.doubleSided) << c.mode;
    EXPECT_EQ(o.needFaceNormals, 0);
  }
  SurfaceRoutines r;
  // The three routines of a mode belong together: the clippers must carry the same vertex
  // attributes that the fill reads.
  ASSERT_TRUE(surfaceModeRoutines(10, &r));
  EXPECT_EQ(r.fill, fillPerspective);
  EXPECT_EQ(r.clipDraw, clipDrawPerspective);
  EXPECT_EQ(r.nearClip, nearClipPerspective);
  ASSERT_TRUE(surfaceModeRoutines(1, &r));
  EXPECT_EQ(r.nearClip, nearClipAll);
  // Not each number is a mode; an unknown one is reported by the return value.
  EXPECT_FALSE(surfaceModeRoutines(7, &r));
}

TEST(Surfaces, TextureAttributeAndLoading) {
  testsupport::TempDir dir;
  dataSetBasePath(dir.path.c_str());
  std::string small(128 * 128, 0), big(256 * 256, 0);
  // Each row has its own value and its last pixel is one higher, so both a reversed row order and
  // the padding can be read from single pixels.
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) small[(size_t)(y * 128 + x)] = (char)(y * 2 + (x == 127));
  testsupport::writeFile(dir.file("scenes/city2/textures/small.chk"), small);
  testsupport::writeFile(dir.file("scenes/city2/textures/big.chk"), big);
  LobjMesh m;
  for (int i = 0; i < 6; i++) {
    m.addVertex((float)i, 0, (float)(i % 2));
    m.uvs.push_back(0.5f);
    m.uvs.push_back(0.25f);
  }
  // The faces share no vertices, so rescaling coordinates for surface 0 cannot touch those of
  // surface 1.
  m.addFace(0, 1, 2, 0);
  m.addFace(3, 4, 5, 1);
  // The files on disk end in .chk whatever the mesh says, so small.png and small name the same
  // texture. The fourth file does not exist.
  m.surfaces = {"small.png", "big.tga", "small", "missing.chk"};
  Object* o = load(m);
  ASSERT_NE(o, nullptr);
  o->name = (char*)"thing";
  testsupport::setArgs({"-debug"});
  std::string log = captureOutput([&] { scnLoadObjectTextures(o, "scenes/city2/textures/"); });
  testsupport::setArgs({});
  // The bitmaps are still read below, so clearing the cache must not free them.
  scnClearTextureCache();
  EXPECT_NE(log.find("loaded texture small.png (128x128) for surface:0"), std::string::npos) << log;
  EXPECT_NE(log.find("loaded texture big.tga (256x256) for surface:1"), std::string::npos);
  // The cached copy reports 256x128 because it was widened when first loaded.
  EXPECT_NE(log.find("cached texture small (256x128) for surface:2"), std::string::npos);
  EXPECT_NE(log.find("failed to load texture:scenes/city2/textures/missing"), std::string::npos);
  ChunkyBitmap* t = o->surfaces[0].texture;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(o->surfaces[2].texture, t);
  EXPECT_EQ(t->width, 256);
  EXPECT_EQ(t->height, 128);
  // Rows reversed, each padded with its last pixel.
  EXPECT_EQ(t->pixels[0], 127 * 2);
  EXPECT_EQ(t->pixels[127], 127 * 2 + 1);
  EXPECT_EQ(t->pixels[255], 127 * 2 + 1);
  // The last stored row is the file's row 0, whose pixels are 0 apart from the last column.
  EXPECT_EQ(t->pixels[127 * 256 + 5], 0);
  EXPECT_EQ(o->surfaces[0].mode, 1);
  EXPECT_EQ(o->surfaces[0].fill, fillTextured);
  // A texture that cannot be loaded leaves the surface in mode 3, with routines to match, so it
  // can still be drawn.
  EXPECT_EQ(o->surfaces[3].mode, 3);
  EXPECT_EQ(o->surfaces[3].fill, fillGouraud);
  EXPECT_EQ(o->surfaces[3].nearClip, nearClipAll);
  // Surface 4 has no texture name, so loading does not change its mode.
  EXPECT_EQ(o->surfaces[4].mode, 8);
  // Surface 0 (128 × 128): u halved, v = (65536 - v) / 2; surface 1 (256 × 256) unchanged.
  EXPECT_EQ(o->vertices[0].u, 16384);
  // Here v is (65536 - 16384) / 2 = 24576: turned over to suit the reversed rows, then halved for
  // 128 rows.
  EXPECT_EQ(o->vertices[0].v, (65536 - 16384) / 2);
  EXPECT_EQ(o->vertices[4].u, 32768);
  EXPECT_EQ(o->vertices[4].v, 16384);

  testsupport::setArgs({"-debug"});
  ChunkyBitmap odd = {128, 128, t->pixels, nullptr};
  std::string warn = captureOutput([&] { engine3d_SetSurfaceAttrs(o, 5, 1, &odd); });
  EXPECT_NE(warn.find("Possibly invalid texture pointer for object:thing, surf:5\""), std::string::npos);
  // The message is only a warning; the pointer is stored all the same.
  EXPECT_EQ(o->surfaces[5].texture, &odd);
  std::string quiet = captureOutput([&] {
    engine3d_SetSurfaceAttrs(o, 6, 1, t);
    // Attribute 2 with the same bitmap neither warns nor replaces the texture, and the null object
    // in the next call is ignored.
    engine3d_SetSurfaceAttrs(o, 6, 2, &odd);
    engine3d_SetSurfaceAttrs(nullptr, 6, 1, t);
  });
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(o->surfaces[6].texture, t);
  testsupport::setArgs({});
}
}  // namespace
