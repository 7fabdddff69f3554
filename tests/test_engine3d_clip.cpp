// Clipping at the screen rectangle and at the near plane, and the pools' limit.
#include <gtest/gtest.h>

#include <array>

#include "engine3d/clip.h"
#include "engine3d/queue.h"
#include "engine3d/render.h"
#include "engine3d/surface.h"
#include "engine3d_fixtures.h"

using e3d::screenVertex;

namespace {
constexpr int32_t P = 256;

std::vector<std::array<Vertex, 3>> g_drawn;
void recordFill(Vertex* t, Vertex* m, Vertex* b, Surface*, int32_t) { g_drawn.push_back({*t, *m, *b}); }

struct ClipTest : ::testing::Test {
  Surface surface = {};
  void SetUp() override {
    e3d::engineReady();
    g_drawn.clear();
    surface.fill = recordFill;
  }
  Face face(Vertex* a, Vertex* b, Vertex* c, uint8_t outcode) {
    Face f = {};
    f.a = a;
    f.b = b;
    f.c = c;
    f.outcode = outcode;
    return f;
  }
};

TEST_F(ClipTest, EdgeAtZeroIsInsideAndTopClipsAtRow49) {
  Vertex a = screenVertex(0, 60 * P), b = screenVertex(40 * P, 80 * P), c = screenVertex(0, 100 * P);
  Face f = face(&a, &b, &c, 1);
  clipDrawFlat(&f, &surface);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0][0].sx, 0);
  EXPECT_EQ(g_drawn[0][0].sy, 60 * P);

  // Outcode 8 alone: only the top edge is clipped, though x runs past the left edge.
  g_drawn.clear();
  Vertex t = screenVertex(-20 * P, 30 * P), r = screenVertex(60 * P, 100 * P), l = screenVertex(-20 * P, 100 * P);
  Face g = face(&t, &r, &l, 8);
  clipDrawFlat(&g, &surface);
  ASSERT_EQ(g_drawn.size(), 2u);  // the cut triangle is a quadrilateral: two fan triangles
  int onTop = 0, leftOfScreen = 0;
  for (const auto& tri : g_drawn)
    for (const Vertex& v : tri) {
      EXPECT_GE(v.sy, 49 * P);
      onTop += v.sy == 49 * P;
      leftOfScreen += v.sx == -20 * P;  // x is not clipped
    }
  EXPECT_GE(onTop, 2);
  EXPECT_GE(leftOfScreen, 2);
}

TEST_F(ClipTest, QuadrilateralFansFromTheFirstVertex) {
  // Cut at the right edge: the polygon becomes (b', c... ) with four corners.
  Vertex a = screenVertex(300 * P, 60 * P), b = screenVertex(340 * P, 80 * P), c = screenVertex(300 * P, 100 * P);
  Face f = face(&a, &b, &c, 2);
  clipDrawFlat(&f, &surface);
  ASSERT_EQ(g_drawn.size(), 2u);
  // The polygon after the right edge is [a, (320, 70), (320, 90), c]: fans (a, p1, p2) and
  // (a, p2, c), each passed sorted by y.
  EXPECT_EQ(g_drawn[0][0].sy, 60 * P);
  EXPECT_EQ(g_drawn[0][1].sx, 320 * P);
  EXPECT_EQ(g_drawn[0][1].sy, 70 * P);
  EXPECT_EQ(g_drawn[0][2].sy, 90 * P);
  EXPECT_EQ(g_drawn[1][0].sy, 60 * P);
  EXPECT_EQ(g_drawn[1][1].sy, 90 * P);
  EXPECT_EQ(g_drawn[1][2].sy, 100 * P);
}

TEST_F(ClipTest, SliverAreaThreshold) {
  // Doubled area in quarter pixels: 31 is dropped, 32 is drawn.
  for (int area : {31, 32}) {
    g_drawn.clear();
    Vertex v0 = screenVertex(100 * P, 100 * P), v1 = screenVertex(100 * P + 64, 100 * P),
           v2 = screenVertex(100 * P + 5 * 64, 100 * P + area * 64);
    Face f = face(&v0, &v1, &v2, 0);
    clipDrawFlat(&f, &surface);
    EXPECT_EQ(g_drawn.size(), area == 32 ? 1u : 0u) << area;
  }
  // A turned-away triangle has a negative area and is dropped too.
  g_drawn.clear();
  Vertex v0 = screenVertex(100 * P, 100 * P), v1 = screenVertex(100 * P + 5 * 64, 100 * P + 40 * 64),
         v2 = screenVertex(100 * P + 64, 100 * P);
  Face f = face(&v0, &v1, &v2, 0);
  clipDrawFlat(&f, &surface);
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(ClipTest, InterpolatesAttributesWithRoundedFractions) {
  // a → b crosses x = 0: f = (1000 × 256 + (2700 >> 1)) / 2700 = 95 (94 unrounded); the new
  // vertex gets sy = 15360 + ((95 × 1005 + 127) >> 8) = 15733 (372 unrounded), and so shade.
  Vertex a = screenVertex(-1000, 60 * P), b = screenVertex(1700, 60 * P + 1005), c = screenVertex(1700, 100 * P);
  a.shade = 0;
  b.shade = c.shade = 1005;
  a.u = 0;
  b.u = c.u = 1005;
  auto crossing = [&]() -> const Vertex* {
    for (const auto& tri : g_drawn)
      for (const Vertex& v : tri)
        if (v.sx == 0 && v.sy == 60 * P + 373) return &v;
    return nullptr;
  };
  Face f = face(&a, &b, &c, 1);
  clipDrawGouraud(&f, &surface);
  const Vertex* v = crossing();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->shade, 373);
  EXPECT_EQ(v->u, 0);  // the Gouraud family leaves u alone
  g_drawn.clear();
  clipDrawTextured(&f, &surface);
  v = crossing();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->u, 373);

  // The perspective family interpolates u through invZ: a → b crosses at m = 0.25.
  g_drawn.clear();
  a = screenVertex(-10 * P, 60 * P);
  b = screenVertex(30 * P, 60 * P);
  c = screenVertex(30 * P, 100 * P);
  a.invZ = 1.0f / 1000.0f;
  b.invZ = c.invZ = 1.0f / 3000.0f;
  a.u = 0;
  b.u = c.u = 30000;
  clipDrawPerspective(&f, &surface);
  bool found = false;
  for (const auto& tri : g_drawn)
    for (const Vertex& w : tri)
      if (w.sx == 0 && w.sy == 60 * P) {
        found = true;
        float m = 0.25f, q = a.invZ + (b.invZ - a.invZ) * m;
        EXPECT_NEAR(w.invZ, q, 1e-9);
        EXPECT_NEAR(w.u, 30000.0f * b.invZ * m / q, 1.0f);  // 10000, not the linear 7500
      }
  EXPECT_TRUE(found);
}

TEST_F(ClipTest, NearPlaneMakesOneOrTwoFaces) {
  engine3d_SetNearPlane(10.0f);
  g_proj.nearFactor = 128.0f / 10.0f;
  auto camVertex = [](int32_t vx, int32_t vy, int32_t vz, bool front) {
    Vertex v = {};
    v.vx = vx;
    v.vy = vy;
    v.vz = vz;
    v.inFront = front;
    v.sx = 160 * P;
    v.sy = 120 * P;
    return v;
  };
  Vertex pool[4];
  Face faces[2];
  // One vertex in front: a triangle.
  Vertex a = camVertex(0, 0, 20 * 256, true), b = camVertex(10 * 256, 0, 0, false),
         c = camVertex(0, 10 * 256, 0, false);
  a.shade = 1000;
  b.shade = c.shade = 3000;
  Face f = {};
  f.a = &a;
  f.b = &b;
  f.c = &c;
  f.colour = 77;
  f.surface = 3;
  Surface s = {};
  s.index = 3;
  int made = -1;
  EXPECT_EQ(nearClipAll(&f, &s, pool, faces, &made), 3);
  EXPECT_EQ(made, 2);
  // The walk meets c → a first: the polygon is [c→a crossing, a, a→b crossing].
  EXPECT_EQ(faces[0].a, &pool[0]);
  EXPECT_EQ(faces[0].b, &a);
  EXPECT_EQ(faces[0].c, &pool[1]);
  EXPECT_EQ(faces[0].colour, 77);
  EXPECT_EQ(faces[0].surface, 3);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(pool[i].vz, 10 * 256);
    EXPECT_EQ(pool[i].inFront, 1);
    EXPECT_EQ(pool[i].shade, 2000);  // halfway from 20 to 0 in depth
  }
  // (a → b crosses at f = 0.5: vx = 1280, projected by 12.8 around the centre.)
  EXPECT_EQ(pool[0].sx, 160 * P);
  EXPECT_EQ(pool[1].sx, 160 * P + 16384);
  EXPECT_EQ(pool[1].vx, 1280);

  // Two vertices in front: a quadrilateral, two faces.
  b.inFront = 1;
  b.vz = 30 * 256;
  EXPECT_EQ(nearClipFlat(&f, &s, pool, faces, &made), 4);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(faces[1].a, faces[0].a);
  EXPECT_EQ(faces[1].b, faces[0].c);
  // The perspective family sets invZ to the plane's.
  EXPECT_EQ(nearClipPerspective(&f, &s, pool, faces, &made), 4);
  EXPECT_FLOAT_EQ(pool[0].invZ, 1.0f / 2560.0f);
  EXPECT_EQ(pool[1].vz, 2560);
  // None in front: nothing.
  a.inFront = b.inFront = 0;
  EXPECT_EQ(nearClipFlat(&f, &s, pool, faces, &made), 0);
}

TEST_F(ClipTest, PoolsNeverOverflow) {
  // 400 thin faces all crossing the near plane; the pools hold 400 / 2 + 256 entries, room
  // for 228 faces at two vertices each. The rest of the frame's near faces are dropped.
  LobjMesh m;
  for (int i = 0; i < 400; i++) {
    float x = -5.0f + (float)(i % 10);
    m.addVertex(x, -50, -30);
    m.addVertex(x + 0.5f, 50, 60);
    m.addVertex(x + 1.0f, -50, 60);
    m.addFace(3 * i, 3 * i + 1, 3 * i + 2, 0);
  }
  Object* o = e3d::load(m);
  ASSERT_NE(o, nullptr);
  for (Surface& s : o->surfaces) {
    surfaceSetMode(&s, 4);
    s.doubleSided = 1;
  }
  objUpdateRenderFlags(o);
  Scene* scene = e3d::sceneFor(o);
  scene->camera->position[2] = 0.0f;
  e3d::Frame frame;
  std::string log = testsupport::captureOutput([&] { DoObjects(frame.pixels, scene); });
  EXPECT_EQ(log, "[Engine3d]: near-plane pools full, faces dropped\n") << scene->queueCount;
  EXPECT_GT(scene->queueCount, 100);
  EXPECT_LE(scene->queueCount, 2 * 228);
  EXPECT_TRUE(frame.guardsIntact());
  // The next frame starts from empty pools again and draws the same.
  int before = scene->queueCount;
  testsupport::captureOutput([&] { DoObjects(frame.pixels, scene); });
  EXPECT_EQ(scene->queueCount, before);
}
}  // namespace
