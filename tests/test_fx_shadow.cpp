// The shadow effect: set-up, the sine table, the wave arithmetic, the face shader, the merge,
// and whole renders of small scenes whose every strip byte follows from the formulas.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

#include "effects/shadow.h"
#include "engine3d/clip.h"
#include "engine3d/scene.h"
#include "engine3d_fixtures.h"
#include "shadow_fixtures.h"
#include "foundation/data.h"
#include "foundation/timer.h"
#include "support/alloc_count.h"

using namespace testsupport;

namespace {
const char kLogoPath[] = "lwobj/ovarn_napis_2.lobj";
const char kBoxesPath[] = "lwobj/radial_boxes_narrow2.lobj";

// Two faces on surfaces 0 and 2 sharing vertex 0 (the later face tags it), plus a vertex of
// no face.
LobjMesh taggedPair() {
  LobjMesh m = shadowFloorTriangle();
  m.addVertex(-2, 0, 1.5f);
  m.addVertex(5, 5, 5);
  m.addFace(0, 3, 2, 2);
  m.surfaces = {"", "", ""};
  return m;
}

Cvar* const kVars[] = {&shadow_objwaverad,  &shadow_objwavespd,  &shadow_objwavestr,
                       &shadow_objwaveheight, &shadow_objwaveheight_spd, &shadow_objwaverad2,
                       &shadow_objwavespd2, &shadow_objwavestr2, &shadow_objwaveheight2,
                       &shadow_objrot_y,    &shadow_objrot_y2,   &shadow_camerapos_x,
                       &shadow_camerapos_y, &shadow_camerapos_z, &shadow_shadowfade,
                       &shadow_darkmode,    &shadow_bgcolor};

struct ShadowFixture : ::testing::Test {
  TempDir dir;
  Screen screen{};
  std::string log;
  void SetUp() override {
    ASSERT_TRUE(screenCreate(&screen));
    screen.first_line = 50;  // as start-up leaves it
    screen.lines = 140;
  }
  void TearDown() override { CvarResetRegistry(); }
  // Writes the meshes given (removing one not given) and runs the set-up in the tree.
  void setup(const LobjMesh* logo, const LobjMesh* boxes, const std::string& vars = "") {
    endianInit();
    dataCloseAll();
    setArgs({});
    CvarResetRegistry();
    for (auto [mesh, path] : {std::pair{logo, kLogoPath}, std::pair{boxes, kBoxesPath}}) {
      if (mesh)
        writeFile(dir.file(path), lobjEncode(*mesh));
      else
        std::remove(dir.file(path).c_str());
    }
    if (!vars.empty()) writeFile(dir.file("test_shadow.vars"), vars);
    log = captureOutput([&] {
      dataSetBasePath(dir.path.c_str());
      shadow_setup();
    });
  }
  void atRest() {
    for (Cvar* v : kVars) v->value = 0;
  }
  uint8_t* strip() { return screen.pixels + kStripOffset; }
  void render(float t = 0) {
    captureOutput([&] { shadow_render(&screen, t); });
  }
  // The camera straight above the origin, every wave at rest.
  void fromAbove(float height = 55) {
    atRest();
    shadow_camerapos_y.value = height;
    shadow_bgcolor.value = 200;
  }
};

TEST_F(ShadowFixture, SetupRegistersLoadsAndPreparesBothObjects) {
  RenderContext* before = e3d::engineReady();
  LobjMesh logo = taggedPair(), boxes = shadowFloorTriangle();
  setup(&logo, &boxes, "shadow_bgcolor 77\n");
  // Registered in order (the registry lists the newest first), one file, its value read.
  Cvar* v = CvarFirst();
  for (int i = 16; i >= 0; i--, v = v->next) ASSERT_EQ(v, kVars[i]) << i;
  EXPECT_EQ(CvarFileCount(), 1);
  EXPECT_STREQ(CvarFileName(0), "test_shadow.vars");
  EXPECT_EQ(shadow_camerapos_z.value, -1000.0f);
  EXPECT_EQ(shadow_bgcolor.value, 77.0f);
  EXPECT_EQ(shadow_shadowfade.value, 0.0f);
  EXPECT_EQ(kShadowBindCount, 13);
  EXPECT_STREQ(kShadowBindNames[0], "shadow_objwavespd");
  EXPECT_STREQ(kShadowBindNames[12], "shadow_darkmode");

  // A context of its own, current, on the strip: the effects set up later render with it.
  ShadowState& s = g_shadow;
  ASSERT_NE(s.context, nullptr);
  EXPECT_NE(s.context, before);
  EXPECT_EQ(g_renderContext, s.context);
  EXPECT_EQ(s.context->height, 140);
  EXPECT_EQ(s.context->centreOffsetY, 50);
  EXPECT_EQ(s.context->colourLimit, 255);
  EXPECT_EQ(g_proj.clipTop, 49);

  // Logo first, boxes second; scaled to radius 1300 and 2000 (truncated coordinates).
  ASSERT_NE(s.logo, nullptr);
  ASSERT_NE(s.boxes, nullptr);
  EXPECT_STREQ(s.logo->name, "ovarn_napis_2.lobj");
  EXPECT_STREQ(s.boxes->name, "radial_boxes_narrow2.lobj");
  EXPECT_NEAR(objBoundingRadius(s.logo), 1300.0f, 2.0f);
  EXPECT_NEAR(objBoundingRadius(s.boxes), 2000.0f, 2.0f);
  ASSERT_EQ(s.scene->objects, s.logo);
  EXPECT_EQ(s.logo->next, s.boxes);
  EXPECT_EQ(s.scene->objectCount, 2);
  EXPECT_EQ(s.scene->locked, 1);
  for (Object* o : {s.logo, s.boxes}) {
    EXPECT_EQ(o->shadingMode, 7);
    for (const Surface& f : o->surfaces) {
      ASSERT_EQ(f.mode, 4);
      ASSERT_EQ(f.fill, fillFlat);
      ASSERT_EQ(f.clipDraw, clipDrawFlat);
      ASSERT_EQ(f.nearClip, nearClipFlat);
      ASSERT_EQ(f.doubleSided, 0);
    }
    EXPECT_EQ(o->hasFlatLit, 1);
    EXPECT_EQ(o->skipBoxTest, 0);  // even below 10 vertices
    EXPECT_EQ(o->boxTestMode, 1);
    ASSERT_NE(o->restPositions, nullptr);
    for (int i = 0; i < o->vertexCount; i++) ASSERT_EQ(o->restPositions[3 * i + 1], o->vertices[i].y);
    for (int i = 0; i < o->faceCount; i++) ASSERT_EQ(o->faces[i].edgeIntensity, 8);
  }
  // The tag is the surface + 1 of the last face using the vertex; 0 for no face.
  const uint8_t tags[5] = {3, 1, 3, 3, 0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(s.logo->vertices[i].surfaceTag, tags[i]) << i;
  // The draw order: a head, then the logo and the boxes with key 0.
  DrawOrderEntry* head = s.scene->drawOrder;
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(head->next->item, s.logo);
  ASSERT_NE(head->next->next, nullptr);
  EXPECT_EQ(head->next->next->item, s.boxes);
  EXPECT_EQ(head->next->next->key, 0);
  EXPECT_EQ(head->next->next->next, nullptr);
}

TEST_F(ShadowFixture, AMissingObjectIsReportedAndLeftOut) {
  LobjMesh mesh = shadowFloorTriangle();
  struct Case {
    bool logo, boxes;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logo * 2 + c.boxes);
    setup(c.logo ? &mesh : nullptr, c.boxes ? &mesh : nullptr);
    for (auto [present, path] : {std::pair{c.logo, kLogoPath}, std::pair{c.boxes, kBoxesPath}}) {
      bool reported = log.find(std::string("Object file ") + path + " not found\n") != std::string::npos;
      EXPECT_EQ(reported, !present) << path;
    }
    EXPECT_EQ(g_shadow.logo != nullptr, c.logo);
    EXPECT_EQ(g_shadow.boxes != nullptr, c.boxes);
    EXPECT_EQ(g_shadow.scene->objectCount, (int)c.logo + (int)c.boxes);
    // Without objects the render returns before the engine: the strip keeps its picture.
    for (int i = 0; i < 44800; i++) strip()[i] = (uint8_t)(i * 13);
    g_renderContext->drawEdges = 0;
    fromAbove();
    render();
    bool untouched = true;
    for (int i = 0; i < 44800; i++) untouched = untouched && strip()[i] == (uint8_t)(i * 13);
    EXPECT_EQ(untouched, !c.logo && !c.boxes);
    EXPECT_EQ(g_renderContext->drawEdges, c.logo || c.boxes ? 1 : 0);
  }
}

TEST(ShadowTables, SineEntries) {
  int16_t sine[kShadowSineEntries];
  shadowBuildSine(sine);
  // trunc(sin(i / 512 · 2π) × 4096): a quarter period is 128 entries; 767 is 2π/512 short
  // of 3π, where sin is sin(π/256) = 0.01227.
  const int expected[][2] = {{0, 0}, {64, 2896}, {128, 4096}, {256, 0}, {384, -4096}, {511, -50}, {767, 50}};
  for (const auto& e : expected) EXPECT_EQ(sine[e[0]], e[1]) << e[0];
}

// Worked by hand (the products and sums in 20.12 written out): s1 = trunc(0.6f × 4096) =
// 2457 and s2 = 1638 for strength 1; at t = 1 and speed 1, q = 333772.09375 exactly, so
// p1 = 333772 (b index 81, sine 3433) and p2 = trunc(q × 0.721) = 240649, whose negative
// shifts arithmetically to -59 (a index 453 + 256 = 709, sine 2713); radius 0.5 gives
// r = 2048 × 81.48733f = 166886.05, f1 = 1668, f2 = 1218.
TEST(ShadowWaves, HeightsAndShadesFollowTheFixedPointMix) {
  int16_t sine[kShadowSineEntries];
  shadowBuildSine(sine);
  LobjMesh m;
  m.addVertex(0, 0, 0);
  m.addFace(0, 0, 0, 0);
  m.surfaces = {""};
  Object* o = e3d::load(m);
  ASSERT_NE(o, nullptr);
  objSnapshotRest(o);
  struct Case {
    float rad, spd, str, height, perSurface, t;
    int x, ry, tag;
    bool logo;
    int y, shade;
  } cases[] = {
      // At rest everything lies on the floor at the brightest shade, 64256 (251.0).
      {0, 0, 0, 0, 0, 0, 100, 100, 0, true, 0, 64256},
      // Strength 1 alone keeps the rest height: shade 64768 - (10 × 900 + 512).
      {0, 0, 1, 0, 0, 0, 0, 10, 0, false, 10, 55256},
      {0, 0, 1, 0, 0, 0, 0, 100, 0, false, 100, 4096},  // never below 16.0
      {0, 0, 1, 0, 0, 0, 0, -50, 0, false, 0, 64256},   // below the floor: clamped
      // Height 0.5 (2048) alone: 2048 × 7 >> 12 = 3; -14336 >> 12 = -4, clamped.
      {0, 0, 0, 0.5f, 0, 0, 0, 7, 0, false, 3, 61556},
      {0, 0, 0, 0.5f, 0, 0, 0, -7, 0, false, 0, 64256},
      // The logo loses trunc(tag × 0.25 × 256) = 64 per surface number; the boxes do not.
      {0, 0, 1, 0, 0.25f, 0, 0, 500, 3, true, 308, 4096},
      {0, 0, 1, 0, 0.25f, 0, 0, 500, 3, false, 500, 4096},
      {0, 0, 1, 0, 0.25f, 0, 0, 500, 0, true, 500, 4096},
      {0, 0, 1, 0, 0.25f, 0, 0, 100, 5, true, 0, 64256},
      // Phase: (1084 + 4096 + 2059) × 20 >> 12 = 35, shade 64768 - 32012 = 32756.
      {0, 1, 1, 0, 0, 1, 0, 20, 0, false, 35, 32756},
      // Space at x = 100: indices 285 (sine -1427) and 40 (1930): (-571 + 4096 + 1157) × 40
      // >> 12 = 45, shade 64768 - 41012.
      {0.5f, 0, 1, 0, 0, 0, 100, 40, 0, false, 45, 23756},
      // Both at x = -1000: indices 411 (-3873) and 186 (3101): (-1549 + 4096 + 1860) × 30
      // >> 12 = 32.
      {0.5f, 1, 1, 0, 0, 1, -1000, 30, 0, false, 32, 35456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    o->vertices[0].x = c.x;
    o->restPositions[1] = c.ry;
    o->vertices[0].surfaceTag = (uint8_t)c.tag;
    shadowWaveObject(o, sine, c.t, {c.rad, c.spd, c.str, c.height, c.perSurface, c.logo});
    EXPECT_EQ(o->vertices[0].y, c.y);
    EXPECT_EQ(o->vertices[0].shade, c.shade);
    EXPECT_EQ(o->vertices[0].x, c.x);
  }
}

TEST(ShadowFaceShader, CameraXShareLessNormalYWithinTheBackground) {
  LobjMesh m = shadowFloorTriangle();
  for (int i = 0; i < 9; i++) m.addFace(0, 2, 1, 0);
  Object* o = e3d::load(m);
  ASSERT_NE(o, nullptr);
  struct Case {
    int16_t n[3];
    int32_t row[3];  // the normal matrix's first row, 19.13
    float bg;
    int colour;
  } cases[] = {
      {{100, 0, 0}, {8192, 0, 0}, 255, 100},
      {{-100, 0, 0}, {8192, 0, 0}, 255, 0},        // negative share: 0
      {{300, 0, 0}, {8192, 0, 0}, 255, 255},       // 256 and more: 255
      {{100, 0, 0}, {4096, 0, 0}, 255, 50},        // the matrix scales the share
      {{0, -200, 0}, {8192, 0, 0}, 255, 200},      // share 0, less -200
      {{0, -200, 0}, {8192, 0, 0}, 120, 120},      // within the background colour
      {{50, 80, 0}, {8192, 0, 0}, 255, 0},         // 50 - 80 is below 0
      {{0, 100, 40}, {0, 8192, 16384}, 255, 80},   // (100 + 80) - 100
      {{0, -255, 0}, {8192, 0, 0}, 0, 0},          // background 0: every face 0
      {{7, 0, -255}, {-8192, 0, -8192}, 255, 248}, // (-7 + 255) with a negative row entry
  };
  const int n = (int)(sizeof cases / sizeof cases[0]);
  ASSERT_EQ(o->faceCount, n);
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    Face& f = o->faces[&c - cases];
    f.nx = c.n[0];
    f.ny = c.n[1];
    f.nz = c.n[2];
    f.colour = 99;
    for (int k = 0; k < 3; k++) o->normalMatrix.m[0][k] = c.row[k];
    o->visibleFaces[0] = &f;
    o->visibleFaces[1] = nullptr;
    shadow_bgcolor.value = c.bg;
    shadowFaceShader(o);
    EXPECT_EQ(f.colour, c.colour);
  }
  // Only the visible faces are coloured.
  EXPECT_EQ(o->faces[n - 1].colour, 248);
  o->visibleFaces[0] = nullptr;
  o->faces[0].colour = 99;
  shadowFaceShader(o);
  EXPECT_EQ(o->faces[0].colour, 99);
}

// The merge on hand-made strips: P the shadow pass (row 140 is line 190, read as the last
// row's column 320), W the base pass.
struct MergeFixture : ::testing::Test {
  Screen screen{};
  uint8_t* P = nullptr;
  uint8_t* W = nullptr;
  void SetUp() override {
    ASSERT_TRUE(screenCreate(&screen));
    P = screen.pixels + kStripOffset;
    W = screen.work + kStripOffset;
  }
  void rows(uint8_t* s, int from, int to, uint8_t (*value)(int r, int x)) {
    for (int r = from; r < to; r++)
      for (int x = 0; x < 320; x++) s[r * 320 + x] = value(r, x);
  }
};

TEST_F(MergeFixture, UniformShadowLandsOneRowUp) {
  rows(P, 0, 141, [](int, int) { return (uint8_t)255; });
  rows(W, 0, 140, [](int r, int) { return (uint8_t)(64 + r); });
  memset(P - 320, 7, 320);
  shadowMerge(P, W, 50);
  // c = 4 × 255 × 64 = 65280 everywhere, never above b: out = W - 63, one row up.
  for (int r = -1; r < 139; r++)
    for (int x = 1; x < 320; x++) ASSERT_EQ(P[r * 320 + x], r + 2) << r << "," << x;
  // Column 0 and the last row keep the shadow pass; so does column 0 of the row above.
  for (int r = 0; r < 140; r++) ASSERT_EQ(P[r * 320], 255) << r;
  for (int x = 0; x < 320; x++) ASSERT_EQ(P[139 * 320 + x], 255) << x;
  EXPECT_EQ(P[-320], 7);
}

TEST_F(MergeFixture, RisingEdgesCastAFringeThatFadesToTheRight) {
  rows(W, 0, 140, [](int, int) { return (uint8_t)255; });
  struct Spot {
    int x, value;
  };
  struct Case {
    uint8_t low, high;  // P left and right of column 100
    int fade;
    std::vector<Spot> spots;
  } cases[] = {
      // A step 0 -> 255 with fade 1000, worked pixel by pixel: at 99 c = 16320, d = 128 and
      // c >> 10 = 15; at 100 c = 48960; from 101 c = 65280 while b climbs 1000 per pixel
      // from 3000: d = 128 until b passes 57088, 113 at 156, 4 at 163, none from 164; at 319
      // column 320 is the next row's column 0 (0): c >> 10 = 47.
      {0, 255, 1000,
       {{1, 255}, {50, 255}, {99, 112}, {100, 80}, {101, 64}, {155, 64}, {156, 79}, {163, 188}, {164, 192},
        {318, 192}, {319, 208}}},
      // A step 254 -> 255: fade 0 acts as 1, so b climbs and the small fringe is gone by
      // column 319 (with a fade of 0 it would stay at 4 and leave 188 there).
      {254, 255, 0, {{50, 192}, {99, 192}, {100, 190}, {101, 189}, {150, 189}, {319, 192}}},
      {254, 255, 1, {{50, 192}, {99, 192}, {100, 190}, {101, 189}, {150, 189}, {319, 192}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    for (int r = 0; r < 141; r++)
      for (int x = 0; x < 320; x++) P[r * 320 + x] = x < 100 ? c.low : c.high;
    shadowMerge(P, W, c.fade);
    for (const Spot& s : c.spots)
      for (int r : {-1, 70, 138}) EXPECT_EQ(P[r * 320 + s.x], s.value) << "x " << s.x << " row " << r;
  }
}

TEST_F(ShadowFixture, FromStraightAboveTheFloorCoversTheStrip) {
  LobjMesh logo = shadowFloorTriangle();
  setup(&logo, nullptr);
  struct Case {
    float dark, bg, fade;
    int inside, leftColumn, lastRow, rightEnd;  // strip bytes expected
  } cases[] = {
      // Lit: the shadow pass is 251 everywhere (shade 64256), the face colour is min(0 - ny,
      // bg) = bg = the work fill, so every merged byte is bg - (4 × 251 × 64 >> 10) = bg - 62;
      // at the right end of the last merged row, column 320 is line 190 (0): c >> 10 = 47.
      {0, 200, 0, 138, 251, 251, 153},
      {0, 255, 300, 193, 251, 251, 208},
      {0, 0, 0, 0, 251, 251, 0},  // a black background: every face black too
      // Dark: 255 - 251 everywhere, the row above untouched.
      {1, 200, 0, 4, 4, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    memset(screen.pixels - kScreenGuard, 0, kScreenAlloc);
    fromAbove();
    shadow_darkmode.value = c.dark;
    shadow_bgcolor.value = c.bg;
    shadow_shadowfade.value = c.fade;
    render(3.0f);
    for (int r = -1; r < 140; r++)
      for (int x = 0; x < 320; x++) {
        int want = c.inside;
        if (r == -1) want = c.dark >= 0.5f || x == 0 ? 0 : c.inside;
        else if (r == 139) want = c.lastRow;
        else if (x == 0) want = c.leftColumn;
        else if (r == 138 && x == 319) want = c.rightEnd;
        ASSERT_EQ(strip()[r * 320 + x], want) << "row " << r << " column " << x;
      }
    EXPECT_EQ(screen.pixels[kStripOffset - 321], 0);  // nothing above the merged row
    // The pass settings the render leaves behind.
    EXPECT_EQ(g_renderContext->drawEdges, 1);
    EXPECT_EQ(g_renderContext->colourLimit, 31);
    EXPECT_EQ(g_proj.nearInt, 50);
    EXPECT_EQ(g_shadow.logo->shadingMode, c.dark >= 0.5f ? 5 : 4);
  }
}

// The base pass redraws the shadow pass's queue; a face cut at the near plane is there as
// pieces, which take their face's colour of this frame, not the one of the frame before.
TEST_F(ShadowFixture, NearPlanePiecesTakeThisFramesColour) {
  LobjMesh logo = shadowFloorTriangle();
  setup(&logo, nullptr);
  atRest();
  shadow_camerapos_y.value = 30;
  shadow_camerapos_z.value = -80;  // the near corners lie about 45 units away
  Scene* scene = g_shadow.scene;
  for (float bg : {40.0f, 90.0f, 17.0f}) {
    SCOPED_TRACE(bg);
    shadow_bgcolor.value = bg;
    render();
    ASSERT_EQ(g_shadow.logo->faces[0].clipStatus, 4);
    ASSERT_GT(scene->queueCount, 0);
    for (int i = 0; i < scene->queueCount; i++) {
      Face* f = queueFace(scene, scene->queue[i]);
      ASSERT_NE(f, &g_shadow.logo->faces[0]);  // only pieces
      EXPECT_EQ(f->colour, (int)bg);
    }
  }
}

TEST_F(ShadowFixture, TheRenderTimesItsFourPassesAndAllocatesNothing) {
  LobjMesh logo = shadowFloorTriangle();
  setup(&logo, &logo);
  fromAbove(300);
  shadow_objwavestr.value = 1;
  render();
  timerReset();
  timerDisabled = 0;
  render();
  timerDisabled = 1;
  for (const char* name : {"shadow_waving", "shadow_shadow_pass", "shadow_base_pass", "shadow_merge"}) {
    TimerNode* node = timerFind(name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(node->count, 1) << name;
  }
  timerReset();
#if defined(DEMO_ALLOC_COUNT)
  for (float dark : {0.0f, 1.0f}) {
    shadow_darkmode.value = dark;
    allocCountStart();
    for (int k = 0; k < 20; k++) shadow_render(&screen, k * 0.1f);
    EXPECT_EQ(allocCountStop(), 0) << dark;
  }
#endif
}
}  // namespace
