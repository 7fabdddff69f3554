// The fill routines and the edge line, against triangles worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "engine3d/render.h"
#include "engine3d_fixtures.h"
#include "images/chunky.h"

using e3d::Frame;
using e3d::screenVertex;

namespace {
constexpr int32_t P = 256;  // one pixel in 24.8

struct RasterTest : ::testing::Test {
  Frame frame;
  void SetUp() override {
    e3d::engineReady();
    engine3d_SetRasterTarget(frame.pixels, 320, 240);
  }
  void TearDown() override { EXPECT_TRUE(frame.guardsIntact()); }
};

TEST_F(RasterTest, FlatTriangleRowsAndSpans) {
  // T (10, 10), M (20, 15), B (10, 20): the long edge is the left one at x = 10.
  Vertex t = screenVertex(10 * P, 10 * P), m = screenVertex(20 * P, 15 * P), b = screenVertex(10 * P, 20 * P);
  fillFlat(&t, &m, &b, nullptr, 7 * 256);
  // Worked by hand from the flat slopes and the (255 - fraction) prestep: the first row is
  // 11, the last non-empty one 19 (row 20's span is empty).
  const std::pair<int, int> spans[] = {{10, 10}, {10, 12}, {10, 14}, {10, 16}, {10, 18},
                                       {10, 17}, {10, 15}, {10, 13}, {10, 11}};
  std::vector<int> rows = frame.rowsDrawn();
  ASSERT_EQ(rows.size(), 9u);
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(rows[(size_t)i], 11 + i);
    EXPECT_EQ(frame.rowSpan(11 + i), spans[i]) << "row " << 11 + i;
  }
  EXPECT_EQ(frame.at(10, 15), 7);
}

TEST_F(RasterTest, GouraudTriangleLevelsAndHalves) {
  // Flat-topped: only the lower half. Levels 10 at the left edge, 50 at M, 2 per pixel.
  Vertex t = screenVertex(10 * P, 10 * P), m = screenVertex(30 * P, 10 * P), b = screenVertex(10 * P, 20 * P);
  t.shade = 10 * 256;
  m.shade = 50 * 256;
  b.shade = 10 * 256;
  fillGouraud(&t, &m, &b, nullptr, 0);
  std::vector<int> rows = frame.rowsDrawn();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 11);  // top y an exact multiple of 256: the row below
  EXPECT_EQ(rows.back(), 20);
  EXPECT_EQ(frame.rowSpan(11), std::make_pair(10, 29));
  EXPECT_EQ(frame.rowSpan(12), std::make_pair(10, 27));
  EXPECT_EQ(frame.rowSpan(20), std::make_pair(10, 11));
  for (int x = 10; x < 30; x++) EXPECT_EQ(frame.at(x, 11), 10 + 2 * (x - 10)) << x;
  EXPECT_EQ(frame.at(11, 20), 12);

  // Flat-bottomed: only the upper half, rows 31 to 40; row 31 is the empty apex.
  Frame other;
  engine3d_SetRasterTarget(other.pixels, 320, 240);
  Vertex t2 = screenVertex(50 * P, 30 * P), m2 = screenVertex(40 * P, 40 * P), b2 = screenVertex(60 * P, 40 * P);
  t2.shade = m2.shade = b2.shade = 200 * 256;
  fillGouraud(&t2, &m2, &b2, nullptr, 0);
  std::vector<int> rows2 = other.rowsDrawn();
  ASSERT_FALSE(rows2.empty());
  EXPECT_EQ(rows2.front(), 32);
  EXPECT_EQ(rows2.back(), 40);
  EXPECT_EQ(other.at(50, 35), 200);
  EXPECT_TRUE(other.guardsIntact());
}

TEST_F(RasterTest, SpanCoversLeftUpToButNotIncludingRight) {
  // The first row of a flat-topped triangle with integer y: edges at exactly 10.5 and 20.0.
  Vertex t = screenVertex(10 * P + 128, 10 * P), m = screenVertex(20 * P, 10 * P),
         b = screenVertex(10 * P + 128, 20 * P);
  t.shade = m.shade = b.shade = 99 * 256;
  fillGouraud(&t, &m, &b, nullptr, 0);
  EXPECT_EQ(frame.rowSpan(11), std::make_pair(10, 19));
  EXPECT_EQ(frame.rowSpan(10), std::make_pair(-1, -1));
}

struct TexturedTest : RasterTest {
  ChunkyBitmap tex = {256, 256, nullptr, nullptr};
  std::vector<uint8_t> texels = std::vector<uint8_t>(65536);
  Surface surface = {};
  void SetUp() override {
    RasterTest::SetUp();
    // Texel value = column + 100 × (row & 1): the column is readable from any pixel.
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 256; x++) texels[(size_t)(y * 256 + x)] = (uint8_t)((x & 63) + 100 * (y & 1));
    tex.pixels = texels.data();
    surface.texture = &tex;
  }
};

TEST_F(TexturedTest, FirstPixelTakesTheEdgeCoordinates) {
  // Left edge at x = 10.9: pixel 10 gets the edge's u (column 5) unchanged; the per-pixel
  // step is trunc(-1310720 × 160 / -783360) = 267.
  Vertex t = screenVertex(10 * P + 230, 10 * P), m = screenVertex(30 * P, 10 * P),
         b = screenVertex(10 * P + 230, 20 * P);
  t.u = b.u = 5 * 256;
  m.u = 25 * 256;
  fillTextured(&t, &m, &b, &surface, 0);
  EXPECT_EQ(frame.at(10, 11), 5);
  EXPECT_EQ(frame.at(11, 11), (5 * 256 + 267) >> 8);
  EXPECT_EQ(frame.at(14, 11), (5 * 256 + 4 * 267) >> 8);
  EXPECT_EQ(frame.rowSpan(11).first, 10);
}

TEST_F(TexturedTest, CoordinatesWrap) {
  Vertex t = screenVertex(10 * P, 10 * P), m = screenVertex(30 * P, 10 * P), b = screenVertex(10 * P, 20 * P);
  t.u = m.u = b.u = 256 * 256 + 5 * 256;
  t.v = m.v = b.v = 256 * 256 + 1 * 256;  // row 257 wraps to row 1
  fillTextured(&t, &m, &b, &surface, 0);
  for (int x = 10; x < 30; x++) EXPECT_EQ(frame.at(x, 11), 105) << x;
  EXPECT_EQ(frame.at(10, 15), 105);

  // A texture of 128 rows wraps at its own height instead of reading past its pixels.
  ChunkyBitmap half = {256, 128, texels.data(), nullptr};
  surface.texture = &half;
  Vertex t2 = screenVertex(40 * P, 10 * P), m2 = screenVertex(60 * P, 10 * P), b2 = screenVertex(40 * P, 20 * P);
  t2.u = m2.u = b2.u = 7 * 256;
  t2.v = m2.v = b2.v = 129 * 256;
  fillTextured(&t2, &m2, &b2, &surface, 0);
  EXPECT_EQ(frame.at(45, 12), 107);
  surface.texture = nullptr;
  Frame untouched;
  engine3d_SetRasterTarget(untouched.pixels, 320, 240);
  fillTextured(&t2, &m2, &b2, &surface, 0);
  EXPECT_TRUE(untouched.rowsDrawn().empty());
}

TEST_F(RasterTest, DegenerateAndNoneDrawNothing) {
  Vertex t = screenVertex(10 * P, 10 * P + 50), m = screenVertex(30 * P, 10 * P + 50),
         b = screenVertex(20 * P, 10 * P + 50);
  fillFlat(&t, &m, &b, nullptr, 255 * 256);
  fillGouraud(&t, &m, &b, nullptr, 0);
  Vertex b2 = screenVertex(20 * P, 40 * P);
  fillNone(&t, &m, &b2, nullptr, 255 * 256);
  EXPECT_TRUE(frame.rowsDrawn().empty());
}

TEST_F(RasterTest, PerspectiveWritesSixteenBitDepths) {
  std::vector<uint16_t> depth(320 * 240 + 640, 0xABCD);
  // One spare row after the buffer proper: it must stay untouched.
  engine3d_SetDepthTarget(depth.data(), 240);
  Vertex t = screenVertex(10 * P, 10 * P), m = screenVertex(30 * P, 10 * P), b = screenVertex(10 * P, 20 * P);
  t.invZ = m.invZ = b.invZ = 1.0f / 25600.0f;
  fillPerspective(&t, &m, &b, nullptr, 0);
  // (1/25600)/256 × 65535 × 65536 × 256 = 167772.16, whose low 16 bits are 36700.
  auto at = [&](int x, int y) { return depth[(size_t)(y * 320 + x)]; };
  // (The float products land a few units below the exact value.)
  EXPECT_NEAR(at(10, 12), 36700, 4);
  EXPECT_NEAR(at(20, 15), 36700, 4);
  // The vertices' rows are one row lower (y + 256): rows 12 to 21.
  EXPECT_EQ(at(15, 11), 0xABCD);
  EXPECT_NE(at(10, 20), 0xABCD);
  EXPECT_EQ(at(10, 21), 0xABCD);  // the apex row is empty
  EXPECT_EQ(at(10, 22), 0xABCD);
  EXPECT_EQ(at(9, 12), 0xABCD);
  EXPECT_TRUE(frame.rowsDrawn().empty());  // the 8-bit target is not written

  // Never past row 189, never outside the buffer's rows or columns.
  std::fill(depth.begin(), depth.end(), 0xABCD);
  Vertex t2 = screenVertex(-40 * P, 180 * P), m2 = screenVertex(400 * P, 180 * P), b2 = screenVertex(-40 * P, 230 * P);
  t2.invZ = m2.invZ = b2.invZ = 1.0f / 25600.0f;
  fillPerspective(&t2, &m2, &b2, nullptr, 0);
  EXPECT_NE(at(0, 189), 0xABCD);
  EXPECT_NE(at(319, 182), 0xABCD);
  EXPECT_EQ(at(0, 190), 0xABCD);
  engine3d_SetDepthTarget(depth.data(), 100);
  fillPerspective(&t2, &m2, &b2, nullptr, 0);  // every row beyond the 100 given: nothing
  for (size_t i = 320 * 240; i < depth.size(); i++) ASSERT_EQ(depth[i], 0xABCD);
  engine3d_SetDepthTarget(nullptr, 0);
  fillPerspective(&t, &m, &b, nullptr, 0);
}

TEST_F(RasterTest, EdgeLineIsOnePixelLeftAndClipped) {
  engine3d_BeginFrame(160, 120, 128, frame.pixels, 320, 255);
  Vertex a = screenVertex(20 * P, 100 * P), b = screenVertex(40 * P, 100 * P);
  engine3d_DrawEdge(&a, &b, 200);
  EXPECT_EQ(frame.rowSpan(100), std::make_pair(19, 39));
  EXPECT_EQ(frame.at(19, 100), 200);
  EXPECT_EQ(frame.rowSpan(101), std::make_pair(-1, -1));  // a whole-row y leaves none below

  // Half a pixel down: the intensity splits between the two rows.
  Vertex c = screenVertex(20 * P, 110 * P + 128), d = screenVertex(40 * P, 110 * P + 128);
  engine3d_DrawEdge(&c, &d, 200);
  EXPECT_EQ(frame.at(25, 110), 100);
  EXPECT_EQ(frame.at(25, 111), 100);

  // Additive drawing saturates at the colour limit.
  engine3d_DrawEdge(&a, &b, 200);
  EXPECT_EQ(frame.at(25, 100), 255);

  // Both behind the near plane: nothing. One behind: clipped at the plane and at the strip.
  Frame other;
  engine3d_BeginFrame(160, 120, 128, other.pixels, 320, 255);
  Vertex front = screenVertex(160 * P, 120 * P), back = {}, back2 = {};
  front.vz = 100 * 256;
  front.vx = 0;
  back.vz = -100 * 256;
  back.vx = 50 * 256;
  back.vy = 0;
  back2 = back;
  engine3d_DrawEdge(&back, &back2, 255);
  EXPECT_TRUE(other.rowsDrawn().empty());
  engine3d_DrawEdge(&front, &back, 255);
  std::vector<int> rows = other.rowsDrawn();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(other.rowSpan(120).first, 159);
  EXPECT_EQ(other.rowSpan(120).second, 320 - 1);
  EXPECT_TRUE(other.guardsIntact());
}

TEST_F(RasterTest, EdgeLineClipsByTheVerticesOwnOutcodes) {
  engine3d_BeginFrame(160, 120, 128, frame.pixels, 320, 255);
  // Column 0 is on screen (outcode 0), but the shift puts that end at x = -0.6: the other end
  // lies past the right edge, so the edge is dropped rather than moved back onto x = 0.
  Vertex edge = screenVertex(100, 100 * P), right = screenVertex(400 * P, 100 * P);
  right.outcode = 2;
  engine3d_DrawEdge(&edge, &right, 200);
  EXPECT_TRUE(frame.rowsDrawn().empty());
  // Both ends on screen: the same end is drawn from column 0 without clipping.
  Vertex inside = screenVertex(100 * P, 100 * P);
  engine3d_DrawEdge(&edge, &inside, 200);
  EXPECT_EQ(frame.rowSpan(100), std::make_pair(0, 99));

  // The point made on the near plane is projected around the centre without the shift:
  // t = 0.55, vx = 2304, x = 40960 + trunc(2304 × 12.8) = 70451 (275.2), so the last column
  // is 276; the front end is shifted to 159.
  Frame other;
  engine3d_BeginFrame(160, 120, 128, other.pixels, 320, 255);
  Vertex front = screenVertex(160 * P, 120 * P), back = {};
  front.vz = 100 * 256;
  back.vz = -100 * 256;
  back.vx = 20 * 256;
  engine3d_DrawEdge(&back, &front, 255);
  EXPECT_EQ(other.rowSpan(120), std::make_pair(159, 276));
  EXPECT_EQ(other.rowsDrawn(), std::vector<int>{120});
}
}  // namespace

// The fills with their early exit against the reference forms on random triangles: tiny ones
// inside one row band (the exit), ones just across a band boundary, and larger ones; the whole
// buffer, guards included, must match.
TEST(RasterEarlyExit, FillsMatchTheirReferenceForms) {
  e3d::engineReady();
  struct Fill {
    const char* name;
    FillFn fast, reference;
  };
  const Fill fills[] = {{"flat", fillFlat, fillFlatReference},
                        {"gouraud", fillGouraud, fillGouraudReference},
                        {"textured", fillTextured, fillTexturedReference}};
  struct Size {
    const char* name;
    int32_t spanX, spanY;  // in 24.8
    bool oneBand;          // the three sy inside one row band
  };
  const Size sizes[] = {{"one band", 3 * P, P - 1, true},
                        {"sub-pixel", P / 2, P / 2, false},
                        {"across a boundary", 2 * P, P + 1, false},
                        {"small", 4 * P, 4 * P, false},
                        {"large", 90 * P, 90 * P, false}};
  std::vector<uint8_t> texels(65536);
  for (size_t i = 0; i < texels.size(); i++) texels[i] = (uint8_t)(i * 13 + 1);
  ChunkyBitmap texture = {256, 256, nullptr, nullptr};
  texture.pixels = texels.data();
  Surface surface = {};
  surface.texture = &texture;
  for (uint32_t seed : {11u, 12u, 2024u})
    for (const Fill& fill : fills)
      for (const Size& size : sizes) {
        std::mt19937 rng(seed);
        Frame fast, reference;
        for (int n = 0; n < 300; n++) {
          int32_t x0 = 20 * P + (int32_t)(rng() % (180 * P)), y0 = 20 * P + (int32_t)(rng() % (100 * P));
          if (size.oneBand) y0 &= ~255;
          Vertex v[3];
          for (Vertex& e : v) {
            e = screenVertex(x0 + (int32_t)(rng() % (uint32_t)size.spanX),
                             y0 + (int32_t)(rng() % (uint32_t)size.spanY));
            e.shade = (uint16_t)rng();
            e.u = (int32_t)(rng() % (255 * P));
            e.v = (int32_t)(rng() % (255 * P));
          }
          if (v[1].sy < v[0].sy) std::swap(v[0], v[1]);
          if (v[2].sy < v[1].sy) std::swap(v[1], v[2]);
          if (v[1].sy < v[0].sy) std::swap(v[0], v[1]);
          int32_t colour = (int32_t)(rng() % 255 + 1) * 256;
          engine3d_SetRasterTarget(fast.pixels, 320, 240);
          fill.fast(&v[0], &v[1], &v[2], &surface, colour);
          engine3d_SetRasterTarget(reference.pixels, 320, 240);
          fill.reference(&v[0], &v[1], &v[2], &surface, colour);
        }
        ASSERT_TRUE(fast.memory == reference.memory) << fill.name << " " << size.name << " seed " << seed;
        if (!size.oneBand) {
          EXPECT_FALSE(fast.rowsDrawn().empty()) << fill.name << " " << size.name;
        }
      }
}

// The fills' float truncation against truncToInt: the edges of the int32 range, NaNs,
// infinities, signed zeros, denormals, and random bit patterns over every exponent.
TEST(RasterTrunc, MatchesTruncToInt) {
  const float edges[] = {0.0f, -0.0f, 0.5f, -0.5f, 0.999999f, -0.999999f, 1.0f, -1.0f, 1.5f, -1.5f,
                         2147483520.0f, -2147483520.0f, 2147483648.0f, -2147483648.0f, 4294967296.0f,
                         -4294967296.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                         -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::denorm_min(), 16777217.0f, -8388607.5f};
  for (float v : edges) EXPECT_EQ(rasterTrunc(v), truncToInt(v)) << v;
  for (uint32_t seed : {1u, 77u, 4000u}) {
    std::mt19937 rng(seed);
    for (int i = 0; i < 200000; i++) {
      uint32_t bits = rng();
      float v;
      memcpy(&v, &bits, sizeof v);
      ASSERT_EQ(rasterTrunc(v), truncToInt(v)) << std::hex << bits << " seed " << std::dec << seed;
    }
  }
}
