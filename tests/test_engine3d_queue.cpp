// The render queue: the depth sort's exact order, drawing modes, and shading.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine3d/queue.h"
#include "engine3d/scene.h"
#include "engine3d/shade.h"
#include "engine3d/render.h"
#include "engine3d/surface.h"
#include "engine3d_fixtures.h"

namespace {
// Entries tagged by letter through the face word, so ties can be told apart.
std::vector<QueueEntry> entries(const char* tags, const std::vector<int>& keys) {
  std::vector<QueueEntry> q;
  for (size_t i = 0; i < keys.size(); i++) q.push_back({keys[i], (uint32_t)tags[i], 0});
  return q;
}
std::string order(const std::vector<QueueEntry>& q) {
  std::string s;
  for (const QueueEntry& e : q) s += (char)e.face;
  return s;
}

// The frame's sort, with its scratch.
void sortQueue(std::vector<QueueEntry>& q) {
  std::vector<uint32_t> scratch(kQueueSortScratchWords * q.size() + 1);
  queueSortKeys(q.data(), (int)q.size(), scratch.data());
}

TEST(QueueSort, TiesComeOutInTheAlgorithmsOrder) {
  // Each expectation was traced through the median-of-three partition and the final
  // insertion pass (a stable sort would give the order in the comment).
  struct Case {
    const char* tags;
    std::vector<int> keys;
    const char* sorted;
  };
  const Case cases[] = {
      {"A", {3}, "A"},
      {"AB", {1, 2}, "BA"},
      {"ABC", {3, 1, 3}, "ACB"},
      {"ABCD", {1, 1, 5, 1}, "CBAD"},                // stable: CABD
      {"ABCD", {2, 7, 7, 3}, "BCDA"},
      {"ABCDEF", {5, 3, 5, 1, 3, 5}, "ACFBED"},
      {"ABCDEFG", {1, 5, 5, 5, 1, 9, 5}, "FDGCBEA"},  // stable: FBCDGAE
      // Both sides of the first partition hold exactly 5 entries: left to the insertion pass.
      {"ABCDEFGHIJ", {3, 1, 3, 3, 2, 2, 3, 1, 0, 1}, "AGCDFEBHJI"},
  };
  for (const Case& c : cases) {
    std::vector<QueueEntry> q = entries(c.tags, c.keys), plain = q;
    sortQueue(q);
    EXPECT_EQ(order(q), c.sorted) << c.tags;
    queueSortReference(plain.data(), (int)plain.size());
    EXPECT_EQ(order(plain), c.sorted) << c.tags;
  }
}

TEST(QueueSort, LargeQueuesComeOutDescending) {
  std::mt19937 rng(7);
  std::vector<QueueEntry> q(10000);
  for (size_t i = 0; i < q.size(); i++) q[i] = {(int)(rng() % 500), (uint32_t)i, 0};
  sortQueue(q);
  std::vector<bool> seen(q.size());
  for (size_t i = 0; i < q.size(); i++) {
    if (i) {
      ASSERT_GE(q[i - 1].depth, q[i].depth);
    }
    seen[q[i].face] = true;
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
  // Already sorted and reversed inputs too (the deferred larger side keeps the stack small).
  for (size_t i = 0; i < q.size(); i++) q[i].depth = (int)i;
  sortQueue(q);
  EXPECT_EQ(q.front().depth, 9999);
  EXPECT_EQ(q.back().depth, 0);
}

// The sort on keys and positions against the scalar scans: the same entries in the same
// order, ties included, for the shapes above and sizes around the vector width, the block and
// the small-range threshold; a null scratch takes the scalar sort itself.
TEST(QueueSort, KeySortKeepsTheScalarOrder) {
  struct Shape {
    const char* name;
    int32_t (*key)(std::mt19937& rng, int i, int n, uint32_t range);
  };
  const Shape shapes[] = {
      {"random", [](std::mt19937& r, int, int, uint32_t range) { return (int32_t)(r() % range); }},
      {"ascending", [](std::mt19937&, int i, int, uint32_t range) { return (int32_t)((uint32_t)i % range); }},
      {"descending", [](std::mt19937&, int i, int n, uint32_t range) { return (int32_t)((uint32_t)(n - i) % range); }},
      {"organ pipe", [](std::mt19937&, int i, int n, uint32_t) { return i < n / 2 ? i : n - i; }},
      {"sawtooth", [](std::mt19937&, int i, int, uint32_t range) { return (int32_t)((uint32_t)(i * 7) % range); }},
      {"extremes", [](std::mt19937& r, int, int, uint32_t) {
         static const int32_t k[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
         return k[r() % 7];
       }},
  };
  const uint32_t ranges[] = {1, 2, 3, 17, 500, 0x7FFFFFFFu};
  std::vector<int> sizes;
  for (int n = 0; n <= 70; n++) sizes.push_back(n);
  for (int n : {127, 128, 129, 130, 131, 255, 256, 257, 1000, 4099, 10000}) sizes.push_back(n);
  for (uint32_t seed : {1u, 2u, 4u, 5u, 99u, 1234u}) {
    std::mt19937 rng(seed);
    for (const Shape& shape : shapes)
      for (uint32_t range : ranges)
        for (int n : sizes) {
          std::vector<QueueEntry> q((size_t)n), want;
          for (int i = 0; i < n; i++) {
            int32_t key = shape.key(rng, i, n, range);
            if (range != 0x7FFFFFFFu && shape.name[0] == 'r' && rng() % 2) key = -key;  // signed
            q[(size_t)i] = {key, (uint32_t)i, (uint32_t)rng()};
          }
          want = q;
          queueSortReference(want.data(), n);
          std::vector<QueueEntry> plain = q;
          std::vector<uint32_t> scratch(kQueueSortScratchWords * (size_t)n + 1);
          queueSortKeys(q.data(), n, scratch.data());
          queueSortKeys(plain.data(), n, nullptr);
          bool same = true;
          for (int i = 0; i < n && same; i++)
            same = q[(size_t)i].depth == want[(size_t)i].depth && q[(size_t)i].face == want[(size_t)i].face &&
                   q[(size_t)i].tag == want[(size_t)i].tag && plain[(size_t)i].face == want[(size_t)i].face &&
                   plain[(size_t)i].tag == want[(size_t)i].tag;
          ASSERT_TRUE(same) << shape.name << " range " << range << " n " << n << " seed " << seed;
        }
  }
}

// Two overlapping squares at different depths, in two objects.
struct DrawTest : ::testing::Test {
  e3d::Frame frame;
  Object* nearSquare = nullptr;
  Object* farSquare = nullptr;
  Scene* scene = nullptr;
  void SetUp() override {
    e3d::engineReady();
    nearSquare = e3d::load(e3d::square(50));
    farSquare = e3d::load(e3d::square(200));
    for (Object* o : {nearSquare, farSquare}) {
      for (Surface& s : o->surfaces) surfaceSetMode(&s, 4);
      objUpdateRenderFlags(o);
    }
    for (int i = 0; i < 2; i++) {
      nearSquare->faces[i].colour = 10;
      farSquare->faces[i].colour = 20;
    }
    nearSquare->position[2] = -500;
    scene = e3d::sceneFor(nearSquare);
    scene->locked = 0;
    scnAddItem(scene, farSquare);
    testsupport::captureOutput([&] { scnLock(scene); });
  }
  void run() { testsupport::captureOutput([&] { DoObjects(frame.pixels, scene); }); }
};

TEST_F(DrawTest, FarthestFirstUnlessNoSort) {
  run();
  EXPECT_EQ(frame.at(160, 120), 10);  // the near square drawn last, on top
  EXPECT_EQ(frame.at(160 + 20, 120), 20);
  scene->queueCount = 0;
  scene->noSort = 1;
  run();
  EXPECT_EQ(frame.at(160, 120), 20);  // submission order: the far object last
  EXPECT_EQ(queueFace(scene, scene->queue[0]), &nearSquare->faces[0]);
  EXPECT_TRUE(frame.guardsIntact());
}

TEST_F(DrawTest, EdgesOnlyWithDrawEdges) {
  for (Object* o : {nearSquare, farSquare})
    for (int i = 0; i < 2; i++) {
      o->faces[i].edgeMask = 7;
      o->faces[i].edgeIntensity = 0x1FF;  // the low byte is the colour
      o->faces[i].colour = 0;
    }
  run();
  EXPECT_TRUE(frame.rowsDrawn().empty());
  g_renderContext->drawEdges = 1;
  run();
  g_renderContext->drawEdges = 0;
  EXPECT_FALSE(frame.rowsDrawn().empty());
  int brightest = 0;
  for (int i = 0; i < 76800; i++) brightest = std::max<int>(brightest, frame.pixels[i]);
  EXPECT_EQ(brightest, 255);  // lines add up and saturate at the colour limit
}

TEST_F(DrawTest, SingleSurfaceModeAndRedraw) {
  scene->singleSurface = 1;
  nearSquare->surfaces[0].mode = 8;  // the first entry after sorting is the far square's
  farSquare->surfaces[0].mode = 8;
  farSquare->surfaces[0].fill = fillFlat;
  run();
  EXPECT_TRUE(frame.rowsDrawn().empty());
  farSquare->surfaces[0].mode = 4;
  run();
  EXPECT_EQ(frame.at(160, 120), 10);  // drawn with the far surface's fill, own colours
  scene->singleSurface = 0;

  e3d::Frame again;
  nearSquare->surfaces[0].fill = fillNone;
  farSquare->surfaces[0].fill = fillNone;
  g_renderContext->target = again.pixels;
  scnRedraw(g_renderContext, scene, 4);
  EXPECT_EQ(again.at(160, 120), 10);
  EXPECT_EQ(again.at(180, 120), 20);
  EXPECT_EQ(nearSquare->surfaces[0].fill, fillNone);
}

TEST_F(DrawTest, SingleSurfaceClipsWithTheEntrysOwnRecord) {
  // The near square moved across the right edge (x 302 to 328): its faces are clipped. The
  // first entry is the far square's, whose fill draws the unclipped faces; the clipped ones go
  // through its clip routine with their own record, whose fill here draws nothing.
  nearSquare->position[0] = 605;
  nearSquare->surfaces[0].fill = fillNone;
  scene->singleSurface = 1;
  run();
  ASSERT_EQ(queueFace(scene, scene->queue[0])->colour, 20);
  bool clipped = false;
  for (int i = 0; i < scene->queueCount; i++) clipped = clipped || queueClipped(scene->queue[i]);
  EXPECT_TRUE(clipped);
  EXPECT_EQ(frame.at(160, 120), 20);
  for (int x = 300; x < 320; x++) EXPECT_EQ(frame.at(x, 120), 0) << x;
  EXPECT_EQ(nearSquare->surfaces[0].fill, fillNone);
}

TEST(QueueInit, RejectedNearPiecesGiveTheirPoolSpaceBack) {
  // One triangle across the near plane, in both windings: whichever comes first, the pieces
  // of the back-facing copy are discarded and the kept ones start at the pools' first slots.
  for (bool reversedFirst : {false, true}) {
    e3d::engineReady();
    LobjMesh m;
    m.addVertex(-20, -20, -30);  // behind the camera at z = 0
    m.addVertex(20, -20, 60);
    m.addVertex(0, 20, 60);
    m.addFace(0, reversedFirst ? 2 : 1, reversedFirst ? 1 : 2, 0);
    m.addFace(0, reversedFirst ? 1 : 2, reversedFirst ? 2 : 1, 0);
    Object* o = e3d::load(m);
    ASSERT_NE(o, nullptr);
    for (Surface& s : o->surfaces) surfaceSetMode(&s, 4);
    objUpdateRenderFlags(o);
    Scene* scene = e3d::sceneFor(o);
    scene->camera->position[2] = 0.0f;
    scene->noSort = 1;
    e3d::Frame frame;
    testsupport::captureOutput([&] { DoObjects(frame.pixels, scene); });
    ASSERT_GE(scene->queueCount, 1) << reversedFirst;
    ASSERT_LE(scene->queueCount, 2) << reversedFirst;
    for (int i = 0; i < scene->queueCount; i++) {
      Face* piece = queueFace(scene, scene->queue[i]);
      EXPECT_EQ(piece, &scene->clipFacePool[i]) << reversedFirst;
      for (Vertex* v : {piece->a, piece->b, piece->c}) {
        bool original = v >= o->vertices && v < o->vertices + 3;
        bool firstTwo = v == &scene->clipVertexPool[0] || v == &scene->clipVertexPool[1];
        EXPECT_TRUE(original || firstTwo) << reversedFirst;
      }
    }
  }
}

TEST(Shading, DepthAndFacingModes) {
  e3d::engineReady();
  LobjMesh m = e3d::square(50);
  m.addVertex(0, 0, 200);  // farther than the far depth
  m.addVertex(0, 0, -200);
  m.addFace(4, 1, 0, 0);
  Object* o = e3d::load(m);
  for (Surface& s : o->surfaces) surfaceSetMode(&s, 3);
  o->shadingMode = 12;
  o->depthNear = 1000 - 100;
  o->depthFar = 1000 + 100;
  objUpdateRenderFlags(o);
  Scene* s = e3d::sceneFor(o);
  e3d::Frame frame;
  testsupport::captureOutput([&] { DoObjects(frame.pixels, s); });
  // vz 1000 × 256, e = 900 × 256, k = 65536 / 200: f = ((25600 >> 2) × 327) >> 6.
  EXPECT_EQ(o->vertices[0].shade, 65535 - ((6400 * 327) >> 6));
  EXPECT_EQ(o->vertices[4].shade, 65535 - 64000);
  EXPECT_EQ(o->vertices[5].shade, 65535 - 33);
  // Equal depths: range 1, and one unit past the near depth is already the far level.
  o->depthFar = o->depthNear;
  testsupport::captureOutput([&] { DoObjects(frame.pixels, s); });
  EXPECT_EQ(o->vertices[0].shade, 65535 - 64000);
  EXPECT_EQ(o->vertices[4].shade, 65535 - 64000);

  // Mode 5: nothing changes.
  o->vertices[0].shade = 1234;
  o->shadingMode = 5;
  testsupport::captureOutput([&] { DoObjects(frame.pixels, s); });
  EXPECT_EQ(o->vertices[0].shade, 1234);

  // Mode 7 with flat surfaces: the face straight at the camera gets R[255].
  for (Surface& sf : o->surfaces) surfaceSetMode(&sf, 4);
  o->shadingMode = 7;
  objUpdateRenderFlags(o);
  for (int i = 0; i < 512; i++) o->shadeRamp[i] = (uint8_t)(i / 2);
  testsupport::captureOutput([&] { DoObjects(frame.pixels, s); });
  EXPECT_EQ(o->faces[0].colour, 127);
  EXPECT_EQ(o->vertices[0].shade, 1234);

  // A face shader replaces the face pass, and is skipped when no face is visible.
  static int calls = 0;
  o->faceShader = [](Object*) { calls++; };
  testsupport::captureOutput([&] { DoObjects(frame.pixels, s); });
  EXPECT_EQ(calls, 1);
  o->visibleFaces[0] = nullptr;
  obj_ShadeObject(o);
  EXPECT_EQ(calls, 1);
  o->hasSmoothLit = 0;
  o->shadingMode = 12;
  o->vertices[0].shade = 77;
  obj_ShadeObject(o);
  EXPECT_EQ(o->vertices[0].shade, 77);
}
}  // namespace
