// The transform pipeline: matrices, hierarchy, culling, projection and face classification.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "engine3d/object.h"
#include "engine3d/queue.h"
#include "engine3d/matrix.h"
#include "engine3d/render.h"
#include "engine3d/scene.h"
#include "engine3d/surface.h"
#include "engine3d_fixtures.h"

namespace {
struct TransformTest : ::testing::Test {
  e3d::Frame frame;
  void SetUp() override { e3d::engineReady(); }
  void run(Scene* s) {
    testsupport::captureOutput([&] { DoObjects(frame.pixels, s); });
  }
};

TEST(Matrices, RotationAxes) {
  Mat4 m;
  matRotation(&m, 0, 0, 0);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
  // Pitch 90: y goes to +z, z to -y (columns are the images of the axes).
  matRotation(&m, 90, 0, 0);
  EXPECT_NEAR(m.m[2][1], 1.0f, 1e-6);
  EXPECT_NEAR(m.m[1][1], 0.0f, 1e-6);
  EXPECT_NEAR(m.m[1][2], -1.0f, 1e-6);
  EXPECT_NEAR(m.m[2][2], 0.0f, 1e-6);
  // Heading 90: z goes to +x.
  matRotation(&m, 0, 90, 0);
  EXPECT_NEAR(m.m[0][2], 1.0f, 1e-6);
  EXPECT_NEAR(m.m[2][2], 0.0f, 1e-6);
  EXPECT_NEAR(m.m[2][0], -1.0f, 1e-6);
}

// Aimed along the up vector the look-at has no up direction; the z axis stands in, with the
// sign that a camera coming from negative z tends to, so the matrix stays a rotation.
TEST(Matrices, LookAtAlongTheUpVectorFallsBackToTheZAxis) {
  struct Case {
    float p[3], roll;
    float rows[3][3];
  } cases[] = {
      {{0, 1000, 0}, 0, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},     // from straight above
      {{0, -1000, 0}, 0, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},    // from straight below
      {{0, 1000, -1}, 0, {{1, 0, 0}, {0, 0.001f, 1}, {0, -1, 0.001f}}},  // the limit from the front
      {{-500, 0, 0}, 90, {{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}},   // rolled 90, along x
  };
  const float t[3] = {0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    Mat4 m;
    matLookAt(&m, c.p, c.roll, t);
    for (int r = 0; r < 3; r++)
      for (int k = 0; k < 3; k++) EXPECT_NEAR(m.m[r][k], c.rows[r][k], 2e-4f) << r << "," << k;
  }
}

TEST_F(TransformTest, HierarchyScalePivotTargetAndBones) {
  Object* parent = e3d::load(e3d::square(10));
  Object* child = e3d::load(e3d::square(10));
  Object* pivoted = e3d::load(e3d::square(10));
  Object* aimed = e3d::load(e3d::square(10));
  Scene* s = e3d::sceneFor(parent);
  s->locked = 0;
  scnAddItem(s, child);
  scnAddItem(s, pivoted);
  scnAddItem(s, aimed);
  s->locked = 1;
  parent->position[0] = 100;
  parent->scale[0] = 2;
  parent->scale[1] = 3;
  child->parent = parent;
  child->position[0] = 10;
  child->position[1] = 10;
  child->scale[2] = 5;
  pivoted->pivot[0] = 1;
  aimed->position[0] = 50;
  aimed->heading = 45;  // its own rotation is ignored once it aims
  aimed->parent = parent;
  aimed->targetMode = 2;
  aimed->targetPoint[0] = 500;
  aimed->targetPoint[1] = 30;  // from (200, 0, 0): straight along +x... plus a little y
  aimed->targetPoint[1] = 0;
  aimed->targetPoint[0] = 200;
  aimed->targetPoint[2] = 100;

  Skeleton skeleton = {};
  Bone b0 = {}, b1 = {};
  b0.kind = b1.kind = ITEM_BONE;
  b0.scale[0] = b0.scale[1] = b0.scale[2] = 1;
  b1.scale[0] = b1.scale[1] = b1.scale[2] = 1;
  b0.position[1] = 7;
  b1.position[2] = 3;
  b0.parent = parent;
  b1.parent = &b0;
  b0.next = &b1;
  skeleton.bones = &b0;
  skeleton.boneCount = 2;
  parent->skeleton = &skeleton;
  matIdentity(&b0.restInverse);
  matIdentity(&b1.restInverse);
  run(s);
  // Skinning ran after the bones were resolved: skin = world · rest inverse.
  EXPECT_FLOAT_EQ(b0.skinMatrix.m[1][3], 7);
  EXPECT_FLOAT_EQ(b1.skinMatrix.m[1][3], 7);
  EXPECT_FLOAT_EQ(b1.skinMatrix.m[2][3], 3);

  // The child's translation is scaled by the parent, its scale matrix multiplied.
  EXPECT_FLOAT_EQ(child->worldMatrix.m[0][3], 100 + 10 * 2);
  EXPECT_FLOAT_EQ(child->worldMatrix.m[1][3], 10 * 3);
  EXPECT_EQ(child->hasScale, 1);
  EXPECT_FLOAT_EQ(child->scaleMatrix.m[0][0], 2);
  EXPECT_FLOAT_EQ(child->scaleMatrix.m[2][2], 5);
  // A pivot of (1, 0, 0) shifts by -1 in x.
  EXPECT_FLOAT_EQ(pivoted->worldMatrix.m[0][3], -1);
  // The aimed item keeps its position; its z axis points at the target.
  EXPECT_FLOAT_EQ(aimed->worldMatrix.m[0][3], 200);
  EXPECT_NEAR(aimed->worldMatrix.m[2][2], 1.0f, 1e-6);
  EXPECT_NEAR(aimed->worldMatrix.m[0][2], 0.0f, 1e-6);
  // A bone under an object stays in the object's space; a bone under a bone follows it.
  EXPECT_FLOAT_EQ(b0.worldMatrix.m[0][3], 0);
  EXPECT_FLOAT_EQ(b0.worldMatrix.m[1][3], 7);
  EXPECT_FLOAT_EQ(b1.worldMatrix.m[1][3], 7);
  EXPECT_FLOAT_EQ(b1.worldMatrix.m[2][3], 3);
  // The camera's matrix now maps world to camera space.
  EXPECT_FLOAT_EQ(s->camera->worldMatrix.m[2][3], 1000);
  parent->skeleton = nullptr;
}

TEST_F(TransformTest, CullingNearFacesAndTheZeroCross) {
  LobjMesh m = e3d::square(50);
  for (int i = 0; i < 8; i++) m.addVertex(0, 0, 0);  // 10 vertices: the box test runs
  Object* o = e3d::load(m);
  for (Surface& s : o->surfaces) surfaceSetMode(&s, 4);
  o->boxTestMode = 1;
  Scene* s = e3d::sceneFor(o);
  run(s);
  EXPECT_EQ(s->stats.visibleObjects, 1);
  EXPECT_EQ(s->stats.submittedFaces, 2);
  EXPECT_EQ(o->allVerticesInFront, 1);
  ASSERT_EQ(s->queueCount, 2);
  ASSERT_NE(o->visibleFaces[0], nullptr);
  // The square is 100 units wide at depth 1000: 12.8 pixels each side of the centre.
  EXPECT_EQ(o->vertices[0].vz, 1000 * 256);
  EXPECT_EQ(o->vertices[0].sx, 160 * 256 - 1638);
  EXPECT_EQ(o->vertices[0].sy, 120 * 256 + 1638);
  EXPECT_EQ(s->queue[0].depth, 3 * 1000 * 256);

  // Culled: counted, and the faces listed last frame are gone.
  o->position[0] = -5000;
  run(s);
  EXPECT_EQ(s->stats.culledObjects, 1);
  EXPECT_EQ(s->stats.visibleObjects, 0);
  EXPECT_EQ(o->visibleFaces[0], nullptr);
  EXPECT_EQ(s->queueCount, 0);
  o->position[0] = 0;

  // Tilted through the near plane: the faces cross it and are listed as near faces.
  s->camera->position[2] = -20;
  o->pitch = 80;
  testsupport::captureOutput([&] {
    o->boxTestMode = 1;
    DoObjects(frame.pixels, s);
  });
  int nearCount = 0;
  for (Face** p = o->nearFaces; *p; p++, nearCount++) EXPECT_EQ((*p)->clipStatus, 4);
  EXPECT_EQ(nearCount, 2);
  EXPECT_EQ(o->allVerticesInFront, 0);

  // Status on its own: a face with one vertex behind gets no entry; a zero cross is queued.
  LobjMesh line;
  line.addVertex(0, 0, 0);
  line.addVertex(10, 0, 0);
  line.addVertex(20, 0, 0);  // collinear on one screen row: cross = 0
  line.addVertex(0, 0, -2000);
  line.addFace(0, 1, 2, 0);
  line.addFace(0, 1, 3, 0);
  Object* l = e3d::load(line);
  Scene* ls = e3d::sceneFor(l);
  testsupport::captureOutput([&] { DoObjects(frame.pixels, ls); });
  EXPECT_EQ(l->faces[0].clipStatus, 0);
  EXPECT_EQ(l->faces[1].clipStatus, 4);
  EXPECT_EQ(l->nearFaces[0], &l->faces[1]);
  ls->queueEnd = ls->queue;
  transform::status(ls, l);
  ASSERT_EQ(ls->queueEnd - ls->queue, 1);
  EXPECT_EQ(queueFace(ls, ls->queue[0]), &l->faces[0]);
}

// The status of an object whose vertices are all in front, taken without branches, against the
// per-face path on the same screen data (the vertices' own inFront flags set, the object's
// summary clear): random positions around the screen edges, random outcodes, some surfaces
// double-sided, a queue that fills up before the faces are done.
TEST(Status, AllInFrontMatchesThePerFacePath) {
  e3d::engineReady();
  for (uint32_t seed : {1u, 5u, 77u}) {
    std::mt19937 rng(seed);
    LobjMesh m;
    const int nv = 40, nf = 300;
    for (int i = 0; i < nv; i++) m.addVertex((float)i, 0, 0);
    for (int i = 0; i < nf; i++) m.addFace((int)(rng() % nv), (int)(rng() % nv), (int)(rng() % nv), (int)(rng() % 4));
    m.surfaces = {"", "", "", ""};
    Object* o = e3d::load(m);
    ASSERT_NE(o, nullptr);
    o->surfaces[1].doubleSided = 1;
    o->surfaces[3].doubleSided = 1;
    for (int i = 0; i < nv; i++) {
      Vertex& v = o->vertices[i];
      v.inFront = 1;
      v.sx = (int32_t)(rng() % (400 * 256)) - 40 * 256;
      v.sy = (int32_t)(rng() % (200 * 256)) + 20 * 256;
      v.vz = (int32_t)(rng() % 100000) + 2560;
      v.outcode = (uint8_t)((v.sx < 0 ? 1 : 0) | (v.sx > 81920 ? 2 : 0) | (v.sy < 12800 ? 8 : 0) | (v.sy > 48640 ? 4 : 0));
      if (rng() % 5 == 0) v.outcode = (uint8_t)(rng() % 16);
    }
    Scene* s = e3d::sceneFor(o);
    for (int limit : {1 << 30, 37}) {
      struct Result {
        std::vector<QueueEntry> queue;
        std::vector<Face*> visible;
        std::vector<std::pair<int, int>> faceFields;
      };
      auto runStatus = [&](int allFront) {
        for (int i = 0; i < nf; i++) {
          o->faces[i].clipStatus = 9;  // skipped faces keep what they had
          o->faces[i].outcode = 99;
        }
        o->allVerticesInFront = allFront;
        s->queueEnd = s->queue;
        QueueEntry* savedLimit = s->queueLimit;
        if (limit < savedLimit - s->queue) s->queueLimit = s->queue + limit;
        transform::status(s, o);
        s->queueLimit = savedLimit;
        Result r;
        r.queue.assign(s->queue, s->queueEnd);
        for (Face** p = o->visibleFaces; *p; p++) r.visible.push_back(*p);
        for (int i = 0; i < nf; i++) r.faceFields.push_back({o->faces[i].clipStatus, o->faces[i].outcode});
        EXPECT_EQ(o->nearFaces[0], nullptr);
        return r;
      };
      Result fast = runStatus(1), plain = runStatus(0);
      ASSERT_EQ(fast.queue.size(), plain.queue.size()) << seed << " " << limit;
      for (size_t i = 0; i < fast.queue.size(); i++) {
        EXPECT_EQ(fast.queue[i].depth, plain.queue[i].depth) << i;
        EXPECT_EQ(fast.queue[i].face, plain.queue[i].face) << i;
        EXPECT_EQ(fast.queue[i].tag, plain.queue[i].tag) << i;
      }
      EXPECT_EQ(fast.visible, plain.visible) << seed;
      EXPECT_EQ(fast.faceFields, plain.faceFields) << seed;
      EXPECT_GT(plain.visible.size(), 10u);
      EXPECT_LT(plain.visible.size(), (size_t)nf);
    }
  }
}

// A square of 100 units with eight more points at its centre, so that the box test runs.
Object* boxedSquare() {
  LobjMesh m = e3d::square(50);
  for (int i = 0; i < 8; i++) m.addVertex(0, 0, 0);
  Object* o = e3d::load(m);
  for (Surface& s : o->surfaces) surfaceSetMode(&s, 4);
  objUpdateRenderFlags(o);
  return o;
}

TEST_F(TransformTest, BoxTestCodesAndNearHint) {
  // Camera at z -1000, projScale 128, near 10; the box is (-50, -50, 0) - (50, 50, 0).
  struct Case {
    int mode;
    float x, y, z;
    uint8_t orCodes, andCodes, allInFront;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 0x00, 0x00, 1},     {1, -5000, 0, 0, 0x01, 0x01, 1},
      {1, 5000, 0, 0, 0x02, 0x02, 1},  {1, 0, -5000, 0, 0x08, 0x08, 1},
      {1, 0, 5000, 0, 0x04, 0x04, 1},  {1, 0, 0, -3000, 0x1F, 0x1F, 0},  // behind the camera
      {1, 1250, 0, 0, 0x02, 0x00, 1},  // straddles the right plane: drawn
      {0, 0, 0, 0, 0xFF, 0x00, 1},     {0, -5000, 0, 0, 0xFF, 0x00, 1},  // mode 0 never culls
      {0, 0, 0, -995, 0xFF, 0x00, 0},  // 5 units from the camera, inside the near distance
  };
  for (const Case& c : cases) {
    Object* o = boxedSquare();
    o->boxTestMode = (uint8_t)c.mode;
    o->position[0] = c.x;
    o->position[1] = c.y;
    o->position[2] = c.z;
    Scene* s = e3d::sceneFor(o);
    run(s);
    EXPECT_EQ(o->boxOrCodes, c.orCodes) << c.mode << " " << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(o->boxAndCodes, c.andCodes) << c.mode << " " << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(o->allInFront, c.allInFront) << c.mode << " " << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(s->stats.culledObjects, c.andCodes ? 1 : 0);
  }

  // A box that claims all in front lets every vertex be projected, even one behind the near
  // plane; tiny meshes and the wide projection always test each vertex.
  struct Hint {
    int boxTestMode, skipBoxTest, projection;
    uint8_t inFront;
  };
  const Hint hints[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 1, 0}};
  for (const Hint& h : hints) {
    Object* o = boxedSquare();
    o->vertices[9].z = -995;  // 5 units in front of the camera
    o->vertices[8].z = -990;  // exactly at the near distance: in front
    o->boxTestMode = (uint8_t)h.boxTestMode;
    o->skipBoxTest = (uint8_t)h.skipBoxTest;
    Scene* s = e3d::sceneFor(o);
    s->camera->projectionMode = h.projection;
    run(s);
    EXPECT_EQ(o->vertices[9].vz, 5 * 256);
    EXPECT_EQ(o->vertices[9].inFront, h.inFront) << h.boxTestMode << h.skipBoxTest << h.projection;
    EXPECT_EQ(o->allVerticesInFront, h.inFront) << h.boxTestMode << h.skipBoxTest << h.projection;
    EXPECT_EQ(o->vertices[8].vz, 10 * 256);
    EXPECT_EQ(o->vertices[8].inFront, 1);
    EXPECT_EQ(o->vertices[0].inFront, 1);
  }
}

TEST(BackFaces, CrossShiftsEachDifferenceFirst) {
  struct Case {
    int32_t x0, y0, x1, y1, x2, y2, cross;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 64, 64, 1 * 1 - 1 * 1},
      // Unshifted this would be 64·64 − 63·100 < 0: the low bits are dropped first.
      {0, 0, -36, -1, 64, 63, 1 * 1 - 0 * 1},
      // Arithmetic shifts: -1 >> 6 is -1, where a division would give 0.
      {1, 0, 0, -64, 0, 64, -1 * 2 - 1 * 0},
      // Wrapped screen coordinates wrap in 32 bits.
      {INT32_MIN, 0, 0, 0, INT32_MAX, 0, 0},
      {0, INT32_MIN, 0, INT32_MAX, 64 * 3, INT32_MIN + 127, 3 * 2 - 1 * 3},
  };
  for (const Case& c : cases) {
    Vertex p0 = e3d::screenVertex(c.x0, c.y0), p1 = e3d::screenVertex(c.x1, c.y1),
           p2 = e3d::screenVertex(c.x2, c.y2);
    EXPECT_EQ(faceCross(&p0, &p1, &p2), c.cross) << c.x1 << "," << c.y1;
  }
}

TEST_F(TransformTest, BackFacingFacesNeedDoubleSidedSurfaces) {
  Object* o = e3d::load(e3d::square(50));
  for (Surface& s : o->surfaces) surfaceSetMode(&s, 4);
  objFlip(o);  // now turned away from the camera
  Scene* s = e3d::sceneFor(o);
  run(s);
  EXPECT_EQ(s->queueCount, 0);
  EXPECT_EQ(o->visibleFaces[0], nullptr);
  o->surfaces[0].doubleSided = 1;
  run(s);
  EXPECT_EQ(s->queueCount, 2);
  ASSERT_NE(o->visibleFaces[1], nullptr);
  EXPECT_EQ(o->visibleFaces[2], nullptr);
}

TEST_F(TransformTest, NormalsFollowTheRotation) {
  Object* o = e3d::load(e3d::square(50));
  for (Surface& s : o->surfaces) surfaceSetMode(&s, 3);
  o->shadingMode = 7;
  objUpdateRenderFlags(o);
  ASSERT_EQ(o->needVertexNormals, 1);
  o->needFaceNormals = 1;
  Scene* s = e3d::sceneFor(o);
  o->heading = 90;  // x' = z, y' = y, z' = -x
  Vertex& v = o->vertices[1];
  v.nx = 100;
  v.ny = -7;
  v.nz = 30;
  o->faces[1].nx = -200;
  o->faces[1].nz = 11;
  run(s);
  EXPECT_EQ(v.tnx, 30);
  EXPECT_EQ(v.tny, -7);
  EXPECT_EQ(v.tnz, -100);
  EXPECT_EQ(o->faces[1].tnx, 11);
  EXPECT_EQ(o->faces[1].tnz, 200);

  // Shading mode 10 reads no rotated vertex normals, so they are not computed.
  o->shadingMode = 10;
  v.nx = 50;
  run(s);
  EXPECT_EQ(v.tnz, -100);
  EXPECT_EQ(o->faces[1].tnz, 200);
  o->faces[1].nx = -20;
  run(s);
  EXPECT_EQ(o->faces[1].tnz, 20);
}

TEST_F(TransformTest, WideAndBulgeProjections) {
  LobjMesh m = e3d::square(50);
  Object* o = e3d::load(m);
  for (Surface& s : o->surfaces) surfaceSetMode(&s, 4);
  objUpdateRenderFlags(o);
  Scene* s = e3d::sceneFor(o);
  run(s);
  int32_t plainVx = o->vertices[2].vx, plainSx = o->vertices[2].sx;
  s->camera->projectionMode = 1;
  run(s);
  EXPECT_EQ(o->vertices[2].vx, truncToInt(50 * 8192 * 2.2857144f) >> 5);
  EXPECT_GT(o->vertices[2].sx - 160 * 256, 2 * (plainSx - 160 * 256));
  EXPECT_FLOAT_EQ(o->vertices[2].invZ, 1.0f / (float)o->vertices[2].vz);  // stored in mode 1
  EXPECT_EQ(o->vertices[2].vy, plainVx);
  s->camera->projectionMode = 2;
  s->camera->bulgeAmount = 0.0f;
  run(s);
  EXPECT_EQ(o->allVerticesInFront, 0);
  EXPECT_EQ(o->vertices[2].sx, plainSx);  // no bulge: the plain projection up to rounding
  EXPECT_EQ(s->queueCount, 2);
  s->camera->bulgeAmount = 1.0f;
  run(s);
  EXPECT_GT(o->vertices[2].vz, 1000 * 256);
}

TEST_F(TransformTest, UnlockedOrEmptyScenesDrawNothing) {
  Object* o = e3d::load(e3d::square(50));
  for (Surface& s : o->surfaces) surfaceSetMode(&s, 4);
  Scene* s = e3d::sceneFor(o);
  run(s);
  ASSERT_EQ(s->queueCount, 2);
  s->locked = 0;
  s->queueCount = 12345;
  run(s);
  EXPECT_EQ(s->queueCount, 12345);
  Scene* empty = scnCreateForObject(nullptr);
  testsupport::captureOutput([&] { scnLock(empty); });
  run(empty);
  EXPECT_EQ(empty->queue, nullptr);
  s->camera = nullptr;
  run(s);  // no camera: nothing to view through
}
}  // namespace
