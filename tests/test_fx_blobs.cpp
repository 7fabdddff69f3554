// The blobs effect: set-up, the render's stages and the render as a whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/blobs.h"
#include "engine3d/clip.h"
#include "engine3d/noise.h"
#include "engine3d/raster.h"
#include "engine3d_fixtures.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/timer.h"
#include "images/chunky.h"
#include "runtime/screen.h"
#include "support/alloc_count.h"
#include "support/support.h"

using namespace testsupport;

namespace {
Cvar* const kVars[] = {&cube_camerapos_x,      &cube_camerapos_y,      &cube_camerapos_z,
                       &cube_camera_zoom,      &cube_ssao_range,       &cube_ssao_basez,
                       &cube_blobnoise_scale1, &cube_blobnoise_scale2, &cube_blobnoise_speed1,
                       &cube_blobnoise_speed2, &cube_blobnoise_strength, &cube_blob_idx};

// A closed mesh of `rings` × `segments` points on a sphere of radius r (file units), plus
// the two poles; the first vertex is the north pole at (0, r, 0).
LobjMesh sphere(float r, int rings, int segments) {
  LobjMesh m;
  m.addVertex(0, r, 0);
  for (int i = 1; i <= rings; i++)
    for (int j = 0; j < segments; j++) {
      float a = (float)M_PI * i / (rings + 1), b = 2 * (float)M_PI * j / segments;
      m.addVertex(r * sinf(a) * cosf(b), r * cosf(a), r * sinf(a) * sinf(b));
    }
  m.addVertex(0, -r, 0);
  const int south = rings * segments + 1;
  for (int j = 0; j < segments; j++) {
    int j1 = (j + 1) % segments;
    m.addFace(0, 1 + j1, 1 + j, 0);
    for (int i = 0; i + 1 < rings; i++) {
      int a = 1 + i * segments, b = a + segments;
      m.addFace(a + j, a + j1, b + j, j & 1);
      m.addFace(a + j1, b + j1, b + j, j & 1);
    }
    m.addFace(south, 1 + (rings - 1) * segments + j, 1 + (rings - 1) * segments + j1, 0);
  }
  m.surfaces = {"", ""};
  return m;
}

// Four points: the farthest at (2, 0, 0) makes the scale 100 / 200 exactly.
LobjMesh tetra() {
  LobjMesh m;
  m.addVertex(2, 0, 0);
  m.addVertex(0.5f, 0.3f, -0.7f);
  m.addVertex(-1, 1, 0.5f);
  m.addVertex(0, -1, 1);
  m.addFace(0, 1, 2, 0);
  m.addFace(0, 3, 1, 0);
  m.addFace(0, 2, 3, 0);
  m.addFace(1, 3, 2, 0);
  m.surfaces = {""};
  return m;
}

void writeMesh(const TempDir& dir, const char* name, const LobjMesh& mesh) {
  endianInit();
  writeFile(dir.file(std::string("lwobj/") + name), lobjEncode(mesh));
}

// The frame random number's step: rotate right by its low five bits, minus one.
uint32_t stepRandom(uint32_t r) {
  uint32_t k = r & 31;
  uint32_t rotated = k ? (r >> k) | (r << (32 - k)) : r;
  return rotated - 1;
}

// The hemisphere height of sprite radius r at sprite row `row` (source row 2·row), column
// `col`, from its definition: floor(√(r² − dx² − dy²)) inside the circle, else 0.
int sphereHeight(float r, int row, int col) {
  int n = (int)(2 * r + 1);
  if (col >= n || 2 * row >= n) return 0;
  float dx = (float)col - r, dy = (float)(2 * row) - r;
  if (sqrtf(dx * dx + dy * dy) > r) return 0;
  return (int)sqrtf(std::max(0.0f, r * r - dx * dx - dy * dy));
}

// One blob as the drawing defines it, into a buffer whose byte 0 is work line 0, column 0.
void modelBlob(uint8_t* work, int F, int G, int64_t x, int64_t y) {
  int64_t J = F * 64;
  if (G < 64) J = J * (G + 64) / 128;
  int64_t x0 = x - J / 2, y0 = y - J / 2;
  if (y0 >= 48640 || x0 >= 81920 || x0 + J < 0 || y0 + J < 12800 || J < 256) return;
  float r = 0.5f * (float)std::min<int64_t>(J / 128, 50);
  int64_t col = (int64_t)std::floor(x0 / 256.0), line = (int64_t)std::floor(std::floor(y0 / 256.0) / 2);
  int n = (int)(2 * r + 1);
  for (int row = 0; row <= n / 2; row++)
    for (int c = 0; c < n; c++) {
      int h = sphereHeight(r, row, c);
      if (h == 0) continue;
      uint8_t& d = work[(line + row) * 320 + col + c];
      d = (uint8_t)std::max<int>(d, std::min(G + 2 * h, 255));
    }
}

struct BlobsFixture : ::testing::Test {
  TempDir dir;
  Screen screen{};
  void SetUp() override {
    e3d::engineReady();
    noiseInit();
    CvarResetRegistry();
    useAssetTree(dir.path);
    timerDisabled = 1;  // as start-up leaves the profiler
    ASSERT_TRUE(screenCreate(&screen));
  }
  void TearDown() override {
    CvarResetRegistry();
    setArgs({});
    timerDisabled = 0;
  }
  std::string setup() {
    return captureOutput([] { blobs_setup(); });
  }
  // The whole work allocation, guard bands included.
  std::vector<uint8_t> workAll() const {
    return {screen.work - kScreenGuard, screen.work - kScreenGuard + kScreenAlloc};
  }
};
}  // namespace

TEST_F(BlobsFixture, SetupRegistersReadsAndPreparesTheThreeMeshes) {
  writeMesh(dir, "tori.lobj", tetra());
  writeMesh(dir, "bevelbox_tess.lobj", sphere(1, 4, 6));
  writeMesh(dir, "knot.lobj", sphere(3, 5, 8));
  writeFile(dir.file("test_blobs.vars"), "cube_blobnoise_strength 2.5\ncube_camera_zoom 200\n");
  setArgs({"-debug"});
  std::string log = setup();

  Cvar* v = CvarFirst();
  for (int i = 11; i >= 0; i--, v = v->next) ASSERT_EQ(v, kVars[i]) << i;
  EXPECT_EQ(CvarFileCount(), 1);
  EXPECT_STREQ(CvarFileName(0), "test_blobs.vars");
  EXPECT_FLOAT_EQ(cube_blobnoise_strength.value, 2.5f);
  EXPECT_FLOAT_EQ(cube_camera_zoom.value, 200.0f);
  EXPECT_FLOAT_EQ(cube_camerapos_z.value, -1000.0f);

  // The located lines, in slot order (the log shows a message's line break as two blanks).
  size_t tori = log.find("[blobs_setup :  581]\"loading tori....  \"\n");
  size_t cube = log.find("[blobs_setup :  583]\"loading cube...  \"\n");
  size_t knot = log.find("[blobs_setup :  585]\"loading knot...  \"\n");
  ASSERT_NE(tori, std::string::npos) << log;
  ASSERT_NE(cube, std::string::npos);
  ASSERT_NE(knot, std::string::npos);
  EXPECT_LT(tori, cube);
  EXPECT_LT(cube, knot);

  const char* names[] = {"tori.lobj", "bevelbox_tess.lobj", "knot.lobj"};
  for (int k = 0; k < 3; k++) {
    Object* o = g_blobs.meshes[k];
    ASSERT_NE(o, nullptr) << k;
    EXPECT_STREQ(o->name, names[k]);
    EXPECT_EQ(o->shadingMode, 12);
    EXPECT_EQ(o->skipBoxTest, 0) << k;  // even for the four-vertex mesh
    EXPECT_EQ(o->boxTestMode, 1);
    EXPECT_EQ(o->hasSmoothLit, 1);      // flags derived after the modes were set
    EXPECT_EQ(o->needVertexNormals, 1);
    for (const Surface& s : o->surfaces) {
      EXPECT_EQ(s.mode, 3);
      EXPECT_EQ(s.clipDraw, &clipDrawGouraud);
      EXPECT_EQ(s.fill, &fillGouraud);
      EXPECT_EQ(s.nearClip, &nearClipAll);
      EXPECT_EQ(s.doubleSided, 0);
    }
    EXPECT_LE(objBoundingRadius(o), 100.0f);
    EXPECT_GT(objBoundingRadius(o), 99.0f);
  }
  // Loaded at 100 (200, 0, 0 and 50, 30, -70), then halved to radius 100.
  const Object* t = g_blobs.meshes[0];
  EXPECT_EQ(t->vertices[0].x, 100);
  EXPECT_EQ(t->vertices[1].x, 25);
  EXPECT_EQ(t->vertices[1].y, 15);
  EXPECT_EQ(t->vertices[1].z, -35);
  EXPECT_FLOAT_EQ(t->bbox.maxX, 100.0f);
  EXPECT_FLOAT_EQ(t->bbox.minX, -50.0f);
  EXPECT_FLOAT_EQ(t->bbox.minZ, -35.0f);
  EXPECT_FLOAT_EQ(t->bbox.maxZ, 50.0f);
  // Flipped: corners a and c swapped, vertex normals negated.
  std::vector<uint8_t> bytes = lobjEncode(tetra());
  Object* plain = nullptr;
  captureOutput([&] { plain = objLoadV2(bytes.data(), (int32_t)bytes.size(), 100.0f); });
  ASSERT_NE(plain, nullptr);
  for (int f = 0; f < 4; f++) {
    EXPECT_EQ(t->faces[f].a - t->vertices, plain->faces[f].c - plain->vertices) << f;
    EXPECT_EQ(t->faces[f].b - t->vertices, plain->faces[f].b - plain->vertices) << f;
    EXPECT_EQ(t->faces[f].c - t->vertices, plain->faces[f].a - plain->vertices) << f;
  }
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(t->vertices[i].nx, -plain->vertices[i].nx) << i;
    EXPECT_EQ(t->vertices[i].ny, -plain->vertices[i].ny) << i;
    EXPECT_EQ(t->vertices[i].nz, -plain->vertices[i].nz) << i;
  }
  objDestroy(plain);

  // The scene holds a camera and the meshes in slot order; the knot is current.
  Scene* s = g_blobs.scene;
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->camera, nullptr);
  EXPECT_EQ(s->locked, 1);
  EXPECT_EQ(s->objectCount, 3);
  EXPECT_EQ(s->objects, g_blobs.meshes[0]);
  EXPECT_EQ(s->objects->next, g_blobs.meshes[1]);
  EXPECT_EQ(s->objects->next->next, g_blobs.meshes[2]);
  EXPECT_EQ(g_blobs.current, g_blobs.meshes[2]);
}

TEST_F(BlobsFixture, SpriteTableHoldsHemispheresOfHalfPixelRadii) {
  setup();
  EXPECT_EQ(g_blobs.sprites[0], nullptr);
  EXPECT_EQ(g_blobs.sprites[1], nullptr);
  // Radius k / 2: n = k + 1 columns of height, rounded up to a multiple of 4 wide; every
  // second source row, n / 2 + 1 rows.
  struct Case {
    int k, width, height;
  } cases[] = {{2, 4, 2}, {3, 4, 3}, {4, 8, 3}, {17, 20, 10}, {50, 52, 26}};
  for (const Case& c : cases) {
    const ChunkyBitmap* b = g_blobs.sprites[c.k];
    ASSERT_NE(b, nullptr) << c.k;
    EXPECT_EQ(b->width, c.width) << c.k;
    EXPECT_EQ(b->height, c.height) << c.k;
    ASSERT_NE(b->runs, nullptr);
    for (int row = 0; row < b->height; row++)
      for (int col = 0; col < b->width; col++)
        ASSERT_EQ(b->pixels[row * b->width + col], sphereHeight(0.5f * c.k, row, col)) << c.k;
  }
  EXPECT_EQ(g_blobs.sprites[50]->pixels[12 * 52 + 25], 24);  // √(625 − 1)
}

TEST_F(BlobsFixture, MissingAndUnreadableMeshesLeaveTheirSlotsEmpty) {
  writeMesh(dir, "tori.lobj", sphere(1, 3, 5));
  writeFile(dir.file("lwobj/knot.lobj"), std::string("\0\0\0", 3));  // cut short
  std::string log = setup();
  EXPECT_NE(log.find("Object file lwobj/bevelbox_tess.lobj not found\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Object file lwobj/knot.lobj not found"), std::string::npos);
  ASSERT_NE(g_blobs.meshes[0], nullptr);
  EXPECT_EQ(g_blobs.meshes[1], nullptr);
  EXPECT_EQ(g_blobs.meshes[2], nullptr);
  EXPECT_EQ(g_blobs.scene->objectCount, 1);
  EXPECT_EQ(g_blobs.current, g_blobs.meshes[0]);  // the last mesh that loaded

  // An empty slot is never shown: choosing it hides everything and keeps the current mesh.
  Object* tori = g_blobs.meshes[0];
  blobsChooseMesh(1.0f);
  EXPECT_EQ(tori->hidden, 1);
  EXPECT_EQ(g_blobs.current, tori);
  cube_blob_idx.value = 2;
  cube_blobnoise_strength.value = 1;
  blobs_render(&screen, 1.0f);  // draws nothing of the missing knot and does not fail
  EXPECT_EQ(tori->hidden, 1);

  // Without any mesh the scene holds only its camera and the render still runs.
  CvarResetRegistry();
  dataCloseAll();
  captureOutput([] { dataSetBasePath("/nonexistent/"); });
  setup();
  EXPECT_EQ(g_blobs.current, nullptr);
  EXPECT_EQ(g_blobs.scene->objectCount, 0);
  blobs_render(&screen, 1.0f);
  EXPECT_EQ(g_frameRandom, 12453);
}

TEST_F(BlobsFixture, MeshChoiceTruncatesTowardZeroAndKeepsTheSignOfTheRemainder) {
  writeMesh(dir, "tori.lobj", sphere(1, 3, 5));
  writeMesh(dir, "bevelbox_tess.lobj", sphere(1, 3, 6));
  writeMesh(dir, "knot.lobj", sphere(1, 3, 7));
  setup();
  // In sequence: a negative remainder shows nothing and keeps what was current.
  struct Case {
    float index;
    int shown;    // -1: none
    int current;  // slot of the current mesh afterwards
  } cases[] = {{0.0f, 0, 0},  {1.7f, 1, 1},  {2.0f, 2, 2},  {-1.0f, -1, 2}, {-0.9f, 0, 0},
               {3.2f, 0, 0},  {4.99f, 1, 1}, {-2.5f, -1, 1}, {-3.0f, 0, 0},  {-4.0f, -1, 0},
               {5.0f, 2, 2}};
  for (const Case& c : cases) {
    blobsChooseMesh(c.index);
    for (int k = 0; k < 3; k++) EXPECT_EQ(g_blobs.meshes[k]->hidden, k == c.shown ? 0 : 1) << c.index << " " << k;
    EXPECT_EQ(g_blobs.current, g_blobs.meshes[c.current]) << c.index;
  }
}

TEST(BlobsTables, MergeTablesFollowTheirLevelFunction) {
  // E(d) = 24d from d = -4 up, -8d - 32 below; odd lines 128 lower; both clamped to 0..255.
  struct Case {
    int d, even, odd;
  } cases[] = {{-512, 255, 255}, {-160, 255, 255}, {-36, 255, 128}, {-20, 128, 0},
               {-5, 8, 0},       {-4, 0, 0},       {-1, 0, 0},      {0, 0, 0},
               {5, 120, 0},      {6, 144, 16},     {10, 240, 112},  {11, 255, 136},
               {16, 255, 255},   {511, 255, 255}};
  for (const Case& c : cases) {
    EXPECT_EQ(kBlobsMergeEven[c.d + 512], c.even) << c.d;
    EXPECT_EQ(kBlobsMergeOdd[c.d + 512], c.odd) << c.d;
  }
}

TEST_F(BlobsFixture, DownsampleHalvesEachPixelBeforeTheSum) {
  memset(screen.work - kScreenGuard, 0xAB, kScreenAlloc);
  uint8_t* p = screen.pixels;
  // (strip line pair k, column, upper, lower, expected work byte)
  struct Case {
    int k, col, a, b, expected;
  } cases[] = {{0, 0, 255, 255, 254}, {0, 1, 1, 1, 0},    {0, 2, 3, 2, 2},     {0, 3, 0, 255, 127},
               {0, 319, 200, 100, 150}, {34, 160, 17, 18, 17}, {69, 0, 129, 255, 191},
               {69, 319, 254, 3, 128}};
  for (const Case& c : cases) {
    p[(50 + 2 * c.k) * 320 + c.col] = (uint8_t)c.a;
    p[(51 + 2 * c.k) * 320 + c.col] = (uint8_t)c.b;
  }
  blobsDownsample(p, screen.work);
  for (const Case& c : cases) EXPECT_EQ(screen.work[(25 + c.k) * 320 + c.col], c.expected) << c.k << "," << c.col;
  EXPECT_EQ(screen.work[25 * 320 + 4], 0);  // zero strip pixels elsewhere
  EXPECT_EQ(screen.work[24 * 320 + 319], 0xAB);  // lines 25-94 only
  EXPECT_EQ(screen.work[95 * 320], 0xAB);
}

TEST_F(BlobsFixture, BlobSizeBrightnessAndPlacement) {
  setup();
  // (F, G, x, y): J = 64F, shrunk by (G + 64) / 128 below G = 64; sprite min(J >> 7, 50).
  struct Case {
    int F, G, x, y;
    bool drawn;
  } cases[] = {
      {3, 64, 40000, 30000, false},   // J = 192: under a pixel
      {4, 63, 40000, 30000, false},   // J = 256 · 127 >> 7 = 254
      {4, 64, 40000, 30000, false},   // J = 256: sprite 2, whose even rows have height 0
      {6, 64, 40000, 30000, true},    // J = 384: sprite 3
      {100, 32, 40000, 30000, true},  // J = 4800, three quarters: sprite 37
      {100, 64, 40000, 30000, true},  // J = 6400: sprite 50
      {252, 255, 40000, 30000, true}, // J = 16128: sprite 50
      {252, 5, 40000, 30000, true},   // J = 8694 (69/128)
      {60, 250, 40000, 30000, true},  // G + 2h above 255 saturates
      // Edges of the admitted area for J = 384 (x0 = x - 192, y0 = y - 192).
      {6, 64, 40000, 48831, true},  {6, 64, 40000, 48832, false},
      {6, 64, 82111, 30000, true},  {6, 64, 82112, 30000, false},
      {6, 64, -192, 30000, true},   {6, 64, -193, 30000, false},
      {6, 64, 40000, 12608, true},  {6, 64, 40000, 12607, false},
      // Sprites crossing the right edge continue on the next line.
      {160, 200, 80000, 20000, true},
      // The farthest positions admitted for the largest sprite stay inside the guard bands.
      {252, 255, -8064, 4736, true},  {252, 255, -8064, 48639 + 8064, true},
      {252, 255, 81919 + 8064, 4736, true}, {252, 255, 81919 + 8064, 48639 + 8064, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.F << " " << c.G << " " << c.x << " " << c.y);
    // A background with some bytes above what the blob brings: max keeps them.
    std::vector<uint8_t> before(kScreenAlloc);
    for (int i = 0; i < kScreenAlloc; i++) before[i] = (uint8_t)((i * 37) % 97 == 0 ? 250 : (i * 13) % 29);
    memcpy(screen.work - kScreenGuard, before.data(), kScreenAlloc);
    std::vector<uint8_t> expected = before;
    modelBlob(expected.data() + kScreenGuard, c.F, c.G, c.x, c.y);
    blobsDraw(screen.work, c.F, c.G, c.x, c.y);
    ASSERT_EQ(workAll(), expected);
    EXPECT_EQ(workAll() != before, c.drawn);
  }
  // By hand: F = 6, G = 64 at (40000, 30000) is sprite 3 (radius 1.5), whose only heights
  // are 1 at row 1, columns 1 and 2; it starts at column (40000 - 192) >> 8 = 155 of work
  // line (29808 >> 8) >> 1 = 58, so columns 156 and 157 of line 59 become 64 + 2.
  memset(screen.work - kScreenGuard, 0, kScreenAlloc);
  blobsDraw(screen.work, 6, 64, 40000, 30000);
  EXPECT_EQ(screen.work[59 * 320 + 156], 66);
  EXPECT_EQ(screen.work[59 * 320 + 157], 66);
  int written = 0;
  for (uint8_t b : workAll()) written += b != 0;
  EXPECT_EQ(written, 2);
  // Sprite 50 from column 312 (x0 = 80000): its centre, column 25 of row 12 with height
  // √(625 - 1) = 24, lands in column 17 of the following line as 200 + 48.
  memset(screen.work - kScreenGuard, 0, kScreenAlloc);
  blobsDraw(screen.work, 160, 200, 80000 + 5120, 20000);  // J = 10240
  int line = ((20000 - 5120) >> 8) >> 1;
  EXPECT_EQ(screen.work[(line + 13) * 320 + 17], 248);
}

namespace {
// A mesh made by hand: the blob passes read only the vertex fields.
struct HandMesh {
  Object object{};
  std::vector<Vertex> vertices;
  explicit HandMesh(int n) : vertices((size_t)n) {
    for (Vertex& v : vertices) {
      v.inFront = 1;
      v.sx = 160 * 256;
      v.sy = 120 * 256;
      v.shade = 200 << 8;
    }
    object.kind = ITEM_OBJECT;
    object.vertexCount = n;
    object.vertices = vertices.data();
  }
};
}  // namespace

TEST_F(BlobsFixture, BlobPassesPickVerticesSizesAndOffsets) {
  setup();
  cube_blobnoise_scale1.value = 0.5f;
  cube_blobnoise_scale2.value = 0.25f;
  cube_blobnoise_speed1.value = 0.1f;
  cube_blobnoise_speed2.value = 0.2f;
  cube_blobnoise_strength.value = 0.75f;
  const float m = 3.7f, w = 0.75f / 64;
  HandMesh mesh(13);
  for (int i = 0; i < 13; i++) {
    Vertex& v = mesh.vertices[(size_t)i];
    v.x = 37 * i - 200;
    v.y = 11 * i;
    v.vx = i * 1000 - 6000;  // negative sums shift arithmetically
    v.vz = 300 * 256 + 77 * i;
    v.sx = (40 + 20 * i) * 256 + 17;
    v.sy = (60 + 7 * i) * 256;
  }
  // Blob conditions: pass 1 needs G != 0, pass 2 G > 4, both inFront.
  mesh.vertices[4].shade = 0x0080;   // G = 0: no pass-1 blob
  mesh.vertices[8].inFront = 0;
  mesh.vertices[5].shade = 0x04FF;   // G = 4: no pass-2 blob
  mesh.vertices[6].shade = 0x0500;   // G = 5: a pass-2 blob, shrunk
  mesh.vertices[12].shade = 0x0100;  // G = 1: a pass-1 blob, no pass-2 blob

  // Expected draws, worked from the definitions.
  std::vector<uint8_t> expected(kScreenAlloc, 0);
  uint8_t* ew = expected.data() + kScreenGuard;
  auto size = [&](int n, float factor) {
    float s = (float)n * (factor * w);
    s = std::min(s, 63.0f);
    s = std::max(s, 0.0f);
    return (int)(s * 4.0);
  };
  int drawn1 = 0, drawn2 = 0;
  for (int i = 0, j = 0; i < 13; i += 4, j++) {
    const Vertex& v = mesh.vertices[(size_t)i];
    int n = noise3f((float)v.x * 0.5f, (float)v.y * 0.5f, 0.1f * m);
    int F = size(n, (float)(j & 7) * 0.4f + 2.0f), G = v.shade >> 8;
    if (F && G && v.inFront) modelBlob(ew, F, G, v.sx, v.sy), drawn1++;
  }
  uint32_t r = 12453;
  for (int i = 2; i < 13; i++) {
    const Vertex& v = mesh.vertices[(size_t)i];
    int64_t sx = v.x + (int64_t)v.vx, sz = v.y + (int64_t)v.vz;
    int n = noise3f((float)std::floor(sx / 256.0) * 0.25f, (float)std::floor(sz / 256.0) * 0.25f, 0.2f * m);
    int F = size(n, (float)((i - 2) & 7) * 0.25f + 2.0f), G = v.shade >> 8;
    r = stepRandom(r);
    if (F && G > 4 && v.inFront)
      modelBlob(ew, F, G, v.sx + ((int)(r & 31) - 16) * 256, v.sy + ((int)((r >> 8) & 31) - 16) * 256), drawn2++;
  }
  ASSERT_GE(drawn1, 1);  // the case exercises both passes
  ASSERT_GE(drawn2, 3);

  memset(screen.work - kScreenGuard, 0, kScreenAlloc);
  g_frameRandom = 99;
  blobsPasses(&mesh.object, m, screen.work);
  EXPECT_EQ(workAll(), expected);
  EXPECT_EQ(g_frameRandom, (int32_t)r);

  // Strength 0: no blob at all, and the random number still steps once per pass-2 vertex.
  cube_blobnoise_strength.value = 0;
  memset(screen.work - kScreenGuard, 0, kScreenAlloc);
  blobsPasses(&mesh.object, m, screen.work);
  EXPECT_EQ(workAll(), std::vector<uint8_t>(kScreenAlloc, 0));
  EXPECT_EQ(g_frameRandom, (int32_t)r);
}

TEST_F(BlobsFixture, BlobPassesOnTinyMeshesAndNonPositiveNoise) {
  setup();
  cube_blobnoise_strength.value = 10;
  cube_blobnoise_scale1.value = 1;
  cube_blobnoise_speed1.value = 0;
  // Two vertices: pass 2 visits nothing and the random number stays at its restart value.
  HandMesh two(2);
  two.vertices[0].x = 3;  // noise at a lattice point is 0: no blob
  two.vertices[1].x = 1;
  memset(screen.work - kScreenGuard, 0, kScreenAlloc);
  blobsPasses(&two.object, 5.0f, screen.work);
  EXPECT_EQ(g_frameRandom, 12453);
  EXPECT_EQ(workAll(), std::vector<uint8_t>(kScreenAlloc, 0));
  // Negative noise is limited to size 0.
  cube_blobnoise_scale1.value = 0.37f;
  for (int x = 1; x < 60; x++) {
    two.vertices[0].x = x;
    if (noise3f((float)x * 0.37f, 0.0f, 0.0f) < 0) break;
  }
  ASSERT_LT(noise3f((float)two.vertices[0].x * 0.37f, 0.0f, 0.0f), 0);
  blobsPasses(&two.object, 5.0f, screen.work);
  EXPECT_EQ(workAll(), std::vector<uint8_t>(kScreenAlloc, 0));
  // No mesh: only the restart.
  g_frameRandom = 1;
  blobsPasses(nullptr, 5.0f, screen.work);
  EXPECT_EQ(g_frameRandom, 12453);
}

TEST_F(BlobsFixture, MergeGoesBottomUpThroughTheEvenAndOddTables) {
  uint8_t* p = screen.pixels;
  uint8_t* w = screen.work;
  memset(p - kScreenGuard, 0, kScreenAlloc);
  memset(w - kScreenGuard, 0, kScreenAlloc);
  auto px = [&](int line, int col) -> uint8_t& { return p[line * 320 + col]; };
  auto wk = [&](int line, int col) -> uint8_t& { return w[line * 320 + col]; };
  // Strip lines 0 and 1 (screen 50, 51) share work line 25. Column 5: c = 10, previous work
  // byte 7, the byte above-right 3 on both lines: d = 20 - 3 - 7 = 10, 240 even, 112 odd.
  wk(25, 4) = 7;
  wk(25, 5) = 10;
  px(49, 6) = 3;
  px(50, 6) = 3;
  // Line 50 also changes column 6 (c = 9: d = 18 - 0 - 10 = 8, 192); line 51 must still see
  // its old 3 there, as the lines go bottom-up.
  wk(25, 6) = 9;
  // Column 0: prev is the screen pixel itself (9), u = line above, column 1 (2): d = 20 - 2
  // - 9 = 9, 216 on line 50.
  px(50, 0) = 9;
  wk(25, 0) = 10;
  px(49, 1) = 2;
  // Column 319: u is column 0 of the same line as changed (216): d = 200 - 216 - 0 = -16,
  // -8 · -16 - 32 = 96.
  wk(25, 319) = 100;
  // A zero work byte leaves its pixel alone.
  px(120, 100) = 77;
  // The last strip line (189, odd) uses work line 94.
  wk(94, 10) = 6;
  px(188, 11) = 4;  // d = 12 - 4 - 0 = 8: 192 - 128 = 64

  std::vector<uint8_t> before(p, p + 76800);
  blobsMerge(p, w);
  EXPECT_EQ(px(50, 5), 240);
  EXPECT_EQ(px(51, 5), 112);
  EXPECT_EQ(px(50, 6), 192);
  EXPECT_EQ(px(50, 0), 216);
  EXPECT_EQ(px(50, 319), 96);
  EXPECT_EQ(px(120, 100), 77);
  EXPECT_EQ(px(189, 10), 64);
  // Line 51 column 0: prev = its own 0, u = line 50 column 1 before the change (0): d = 20.
  EXPECT_EQ(px(51, 0), 255);
  // Pixels whose work byte is 0, and every line outside the strip, keep their values.
  for (int line = 0; line < 240; line++)
    for (int col = 0; col < 320; col++)
      if (line < 50 || line >= 190 || wk(25 + (line - 50) / 2, col) == 0) {
        ASSERT_EQ(px(line, col), before[(size_t)(line * 320 + col)]) << line << "," << col;
      }
}

TEST_F(BlobsFixture, AnEmptyHalfPictureLeavesTheStripUnchanged) {
  for (int i = 0; i < 76800; i++) screen.pixels[i] = (uint8_t)(i * 7 + i / 320);
  std::vector<uint8_t> before(screen.pixels, screen.pixels + 76800);
  memset(screen.work - kScreenGuard, 0, kScreenAlloc);
  blobsMerge(screen.pixels, screen.work);
  EXPECT_EQ(std::vector<uint8_t>(screen.pixels, screen.pixels + 76800), before);
}

TEST_F(BlobsFixture, RenderSetsTheSceneFromTheVariables) {
  writeMesh(dir, "tori.lobj", sphere(1, 5, 8));
  writeMesh(dir, "bevelbox_tess.lobj", sphere(2, 6, 9));
  writeMesh(dir, "knot.lobj", sphere(1, 7, 10));
  setup();
  cube_blob_idx.value = 1.7f;
  cube_ssao_basez.value = 75;
  cube_ssao_range.value = 1.5f;
  cube_camera_zoom.value = 250;
  cube_camerapos_x.value = 10;
  cube_camerapos_y.value = -20;
  cube_camerapos_z.value = -400;
  cube_blobnoise_strength.value = 0.5f;
  engine3d_SetNearPlane(50.0f);
  const float t = 0.37f;
  blobs_render(&screen, t);

  Object* box = g_blobs.meshes[1];
  EXPECT_EQ(g_blobs.current, box);
  EXPECT_EQ(box->hidden, 0);
  EXPECT_EQ(g_blobs.meshes[0]->hidden, 1);
  EXPECT_EQ(g_blobs.meshes[2]->hidden, 1);
  EXPECT_FLOAT_EQ(box->depthNear, 300.0f);
  EXPECT_FLOAT_EQ(box->depthFar, 300.0f + (box->bbox.maxZ - box->bbox.minZ) * 1.5f);
  const float m = (float)((double)t * 10.0);
  EXPECT_EQ(box->pitch, m);
  EXPECT_EQ(box->heading, m * 3.3f);
  EXPECT_EQ(box->bank, m * -2.1f);
  Camera* c = g_blobs.scene->camera;
  EXPECT_EQ(c->projScale, 250.0f);
  EXPECT_EQ(c->position[0], 10.0f);
  EXPECT_EQ(c->position[1], -20.0f);
  EXPECT_EQ(c->position[2], -400.0f);
  EXPECT_EQ(g_proj.nearDist, 10.0f);
  // The vertices were projected and shaded this frame, and the random number stepped once
  // per pass-2 vertex of the shown mesh.
  EXPECT_EQ(box->vertices[0].inFront, 1);
  EXPECT_GT(box->vertices[0].shade, 0);
  uint32_t r = 12453;
  for (int i = 2; i < box->vertexCount; i++) r = stepRandom(r);
  EXPECT_EQ(g_frameRandom, (int32_t)r);

  // Shown no more (negative index): the passes run on the box's fields as last projected.
  std::vector<int32_t> sx;
  for (int i = 0; i < box->vertexCount; i++) sx.push_back(box->vertices[i].sx);
  cube_blob_idx.value = -1;
  blobs_render(&screen, 0.9f);
  EXPECT_EQ(box->hidden, 1);
  EXPECT_EQ(g_blobs.current, box);
  for (int i = 0; i < box->vertexCount; i++) ASSERT_EQ(box->vertices[i].sx, sx[(size_t)i]);
  EXPECT_EQ(g_frameRandom, (int32_t)r);

  // A zero depth range is one unit long: every vertex beyond it has level 5.
  cube_blob_idx.value = 1;
  cube_ssao_range.value = 0;
  cube_ssao_basez.value = 0;
  blobs_render(&screen, 0.5f);
  for (int i = 0; i < box->vertexCount; i++) ASSERT_EQ(box->vertices[i].shade, 65535 - 64000) << i;
}

TEST_F(BlobsFixture, NothingShownOnABlackStripLeavesItBlack) {
  writeMesh(dir, "tori.lobj", sphere(1, 5, 8));
  setup();
  cube_blob_idx.value = -1;
  cube_blobnoise_strength.value = 0;
  memset(screen.pixels - kScreenGuard, 0, kScreenAlloc);
  blobs_render(&screen, 2.0f);
  EXPECT_EQ(std::vector<uint8_t>(screen.pixels, screen.pixels + 76800), std::vector<uint8_t>(76800, 0));
}

#if defined(DEMO_ALLOC_COUNT)
TEST_F(BlobsFixture, TheRenderAllocatesNothing) {
  writeMesh(dir, "tori.lobj", sphere(1, 12, 24));
  writeMesh(dir, "bevelbox_tess.lobj", sphere(1, 10, 20));
  writeMesh(dir, "knot.lobj", sphere(1, 14, 28));
  setup();
  cube_camerapos_z.value = -450;
  cube_camera_zoom.value = 250;
  cube_ssao_basez.value = 87;
  cube_blobnoise_strength.value = 1;
  blobs_render(&screen, 0.0f);
  allocCountStart();
  for (int k = 0; k < 60; k++) {
    cube_blob_idx.value = (float)(k % 4) - 0.5f;
    blobs_render(&screen, 0.1f * k);
  }
  EXPECT_EQ(allocCountStop(), 0);
}
#endif
