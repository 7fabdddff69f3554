// The dissolve effect: set-up, the per-face stages against hand-worked numbers, the queue
// walk against the engine's own flat drawing, and the render's rotation and camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "effects/dissolve.h"
#include "engine3d/clip.h"
#include "engine3d/surface.h"
#include "engine3d_fixtures.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/timer.h"
#include "runtime/demo.h"
#include "runtime/screen.h"
#include "vars/bind.h"

using namespace testsupport;

namespace {
Cvar* const kVars[] = {&box_camerapos_x,      &box_camerapos_y,       &box_camerapos_z,
                       &box_dissolvesplit,    &box_dissolverange,     &box_dissolvestrength,
                       &box_dissolveglowrange, &box_facescalepointthreshold};

struct Settings {
  float split, range, glowRange, strength, threshold;
};

void applySettings(const Settings& s) {
  box_dissolvesplit.value = s.split;
  box_dissolverange.value = s.range;
  box_dissolveglowrange.value = s.glowRange;
  box_dissolvestrength.value = s.strength;
  box_facescalepointthreshold.value = s.threshold;
}

// A sphere of rings × segments quads around the origin, radius 1 (file units).
LobjMesh sphere(int rings, int segments) {
  LobjMesh m;
  for (int r = 0; r <= rings; r++)
    for (int s = 0; s < segments; s++) {
      double a = M_PI * r / rings, b = 2 * M_PI * s / segments;
      m.addVertex((float)(sin(a) * cos(b)), (float)cos(a), (float)(sin(a) * sin(b)));
    }
  for (int r = 0; r < rings; r++)
    for (int s = 0; s < segments; s++) {
      int s1 = (s + 1) % segments;
      int a = r * segments + s, b = r * segments + s1, c = (r + 1) * segments + s1,
          d = (r + 1) * segments + s;
      // Outward faces: the engine draws (c - a) × (b - a) facing the viewer.
      m.addFace(a, c, b, 0);
      m.addFace(a, d, c, 0);
    }
  m.surfaces = {"", ""};
  return m;
}

// The plain log without the empty lines the located-log sites leave without "-debug".
std::string withoutBlankLines(std::string log) {
  for (size_t at; (at = log.find("\n\n")) != std::string::npos;) log.erase(at, 1);
  return log;
}

void writeMesh(const TempDir& dir, const LobjMesh& mesh) {
  endianInit();
  std::vector<uint8_t> bytes = lobjEncode(mesh);
  writeFile(dir.file("lwobj/krzak_1.lobj"), bytes);
}

struct DissolveFixture : ::testing::Test {
  TempDir dir;
  e3d::Frame frame, reference;
  void SetUp() override {
    useAssetTree(dir.path);
    setArgs({});
    CvarResetRegistry();
    e3d::engineReady();
    engine3d_SetRasterTarget(frame.pixels, 320, 190);
  }
  void TearDown() override { CvarResetRegistry(); }
  std::string setup() {
    return captureOutput([] { dissolve_setup(); });
  }
  // Fills reference as the plain flat fill of the triangle would.
  void fillReference(Vertex* t, Vertex* m, Vertex* b, int colour) {
    engine3d_SetRasterTarget(reference.pixels, 320, 190);
    fillFlat(t, m, b, nullptr, colour << 8);
    engine3d_SetRasterTarget(frame.pixels, 320, 190);
  }
  bool framesEqual() const { return frame.memory == reference.memory; }
};

// One face with its view-space x equal to its screen x, so d(x) = x - split: the front sits
// at screen column split.
struct TestFace {
  Vertex v[3];
  Face face{};
  Surface surface{};
  TestFace(const int32_t (&xy)[3][2], uint8_t colour = 100) {
    for (int i = 0; i < 3; i++) {
      v[i] = e3d::screenVertex(xy[i][0], xy[i][1]);
      v[i].vx = xy[i][0];
    }
    face.a = &v[0];
    face.b = &v[1];
    face.c = &v[2];
    face.colour = colour;
    surfaceSetMode(&surface, 8);
  }
};

// T (100, 70), M (160, 100), B (110, 130) in pixels.
const int32_t kFace[3][2] = {{25600, 17920}, {40960, 25600}, {28160, 33280}};
}  // namespace

TEST_F(DissolveFixture, SetUpRegistersReadsItsFileAndPreparesTheBush) {
  // The defaults (only this test reads a file that sets these variables).
  const char* const defaults[8] = {"0", "0", "-1000", "0", "0", "0", "0", "0"};
  for (int i = 0; i < 8; i++) EXPECT_STREQ(kVars[i]->text, defaults[i]) << kVars[i]->name;
  writeFile(dir.file("test_console.vars"), "box_dissolverange 42\nbox_camerapos_z -300\n");
  writeMesh(dir, e3d::square(1.0f));
  const std::string log = setup();
  EXPECT_NE(withoutBlankLines(log).find("load object\nload object done\nresite\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("not found"), std::string::npos);

  // The registry lists the newest first; defaults, ranges and the file's values.
  struct Expect {
    float min, max, value;
  } expect[] = {{-1000, 1000, 0}, {-1000, 1000, 0}, {-1000, 1000, -300}, {-300, 300, 0},
                {0, 1000, 42},    {0, 4096, 0},     {0, 300, 0},         {0, 256, 0}};
  Cvar* v = CvarFirst();
  for (int i = 7; i >= 0; i--, v = v->next) {
    ASSERT_EQ(v, kVars[i]) << i;
    EXPECT_EQ(v->kind, kCvarScalar);
    EXPECT_FLOAT_EQ(v->min, expect[i].min) << v->name;
    EXPECT_FLOAT_EQ(v->max, expect[i].max) << v->name;
    EXPECT_FLOAT_EQ(v->value, expect[i].value) << v->name;
  }
  ASSERT_EQ(CvarFileCount(), 1);
  EXPECT_STREQ(CvarFileName(0), "test_console.vars");
  // Start-up binds exactly these, in the last effect row.
  ASSERT_EQ(kDissolveBindCount, 8);
  for (int i = 0; i < 8; i++) EXPECT_STREQ(kDissolveBindNames[i], kVars[i]->name);
  EXPECT_EQ(kEffectRows[kEffectCount - 1].bindNames, kDissolveBindNames);

  Object* o = g_dissolveObject;
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, "krzak_1.lobj");
  EXPECT_FLOAT_EQ(o->loadScale, 1000.0f);
  // ±1 at load scale 1000, brought to radius 100: trunc(1000 × 100 / 1414.2) = 70.
  EXPECT_EQ(o->vertices[0].x, -70);
  EXPECT_EQ(o->vertices[2].y, 70);
  EXPECT_EQ(o->shadingMode, 7);
  for (const Surface& s : o->surfaces) {
    EXPECT_EQ(s.mode, 8);
    EXPECT_EQ(s.clipDraw, clipDrawFlat);
    EXPECT_EQ(s.fill, fillNone);
    EXPECT_EQ(s.nearClip, nearClipFlat);
    EXPECT_EQ(s.doubleSided, 0);
  }
  // Four vertices would skip the box test; the set-up asks for it all the same.
  EXPECT_EQ(o->skipBoxTest, 0);
  EXPECT_EQ(o->boxTestMode, 1);
  EXPECT_EQ(o->needFaceNormals, 1);
  EXPECT_EQ(o->hasFlatLit, 1);
  EXPECT_EQ(o->hasSmoothLit, 0);
  ASSERT_NE(g_dissolveScene, nullptr);
  EXPECT_TRUE(g_dissolveScene->locked);
  EXPECT_EQ(g_dissolveScene->objects, o);
}

TEST_F(DissolveFixture, AMissingOrBrokenMeshLeavesTheEffectDrawingNothing) {
  struct Case {
    const char* name;
    const char* file;  // null: no file
    const char* log;   // the plain log of the set-up
  } cases[] = {
      {"missing", nullptr,
       "load object\nObject file lwobj/krzak_1.lobj not found\nload object done\nresite\n"},
      // The loader refuses it (on the located log).
      {"broken", "not a mesh", "load object\nload object done\nresite\n"},
  };
  for (const Case& c : cases) {
    CvarResetRegistry();
    if (c.file) writeFile(dir.file("lwobj/krzak_1.lobj"), c.file);
    EXPECT_NE(withoutBlankLines(setup()).find(c.log), std::string::npos) << c.name;
    EXPECT_EQ(g_dissolveObject, nullptr) << c.name;
    EXPECT_EQ(g_dissolveScene, nullptr) << c.name;
    Screen screen{};
    ASSERT_TRUE(screenCreate(&screen));
    memset(screen.pixels, 7, 76800);
    dissolve_render(&screen, 3.0f);
    for (int i = 0; i < 76800; i++) ASSERT_EQ(screen.pixels[i], 7) << c.name << " " << i;
  }
}

TEST_F(DissolveFixture, PerFrameValuesFromTheVariables) {
  struct Case {
    Settings s;
    int32_t split, range, glow, glowScale, threshold;
  } cases[] = {
      {{1.5f, 60, 0, 0, 255.9f}, 384, 15360, 0, 4096, 255},  // a glow range of 0 counts as 1
      {{-0.5f, 0.001f, 300, 0, 0}, -128, 0, 76800, 13, 0},   // 4096 / 300 = 13.65
      // 0.1 in single precision is a little above 0.1: 4096 / 0.100000001 = 40959.9994.
      {{0, 1, 0.1f, 0, 256}, 0, 256, 25, 40959, 256},
  };
  for (const Case& c : cases) {
    applySettings(c.s);
    DissolveParams p = dissolveParams();
    EXPECT_EQ(p.split, c.split);
    EXPECT_EQ(p.range, c.range);
    EXPECT_EQ(p.glow, c.glow);
    EXPECT_EQ(p.glowScale, c.glowScale);
    EXPECT_EQ(p.pointThreshold, c.threshold);
    EXPECT_EQ(p.invRange, (float)(1.0 / c.range));  // infinite for a range of 0
  }
}

TEST_F(DissolveFixture, LatticePointsMatchHandWorkedValues) {
  struct Case {
    const char* name;
    int32_t t[2], m[2], b[2];
    int32_t x[10], y[10];
  } cases[] = {
      // Point 1 = T + ((M - T) × 21845 >> 16): 15360 × 21845 >> 16 = 5119, so 30719, not
      // 30720; point 4 starts row 2 at B + ((T - B) × 43690 >> 16) = 28160 - 1707.
      {"small",
       {25600, 17920},
       {40960, 25600},
       {28160, 33280},
       {25600, 30719, 35839, 40960, 26453, 31573, 36693, 27306, 32426, 28160},
       {17920, 20479, 23039, 25600, 23040, 25600, 28160, 28160, 30720, 33280}},
      // T - B spans 156 pixels: (T - B) × 43690 is 1.75e9 × ... beyond 32 bits.
      {"wide",
       {0, 12800},
       {81920, 20000},
       {-40000, 48000},
       {0, 27306, 54612, 81920, -13334, 13972, 41278, -26667, 639, -40000},
       {12800, 15199, 17599, 20000, 24533, 26933, 29333, 36266, 38666, 48000}},
  };
  for (const Case& c : cases) {
    Vertex t = e3d::screenVertex(c.t[0], c.t[1]), m = e3d::screenVertex(c.m[0], c.m[1]),
           b = e3d::screenVertex(c.b[0], c.b[1]);
    DissolveLattice l;
    dissolveLattice(&t, &m, &b, &l);
    for (int i = 0; i < 10; i++) {
      EXPECT_EQ(l.x[i], c.x[i]) << c.name << " point " << i;
      EXPECT_EQ(l.y[i], c.y[i]) << c.name << " point " << i;
    }
  }
}

TEST_F(DissolveFixture, GlowRisesTowardsTheFront) {
  struct Case {
    float glowRange;
    int64_t d;
    int32_t glow;
  } cases[] = {
      {40, -10240, 0},    // -d = glow: outside the band
      {40, -10239, 0},    // (1 × 102) >> 12
      {40, -5000, 130},   // (5240 × 102) >> 12 = 130.5
      {40, -1, 254},      // (10239 × 102) >> 12 = 254.97
      {0, -1, 0},         // no band
      {0.1f, -1, 239},    // glow 25, scale 40959: (24 × 40959) >> 12 = 239.99
      {-5, -1, 0},        // a negative band glows nowhere
  };
  for (const Case& c : cases) {
    applySettings({0, 0, c.glowRange, 0, 0});
    EXPECT_EQ(dissolveGlowValue(c.d, dissolveParams()), c.glow) << c.glowRange << " " << c.d;
  }
}

TEST_F(DissolveFixture, FacesBeforeOrPastTheBandAreWholeOrGone) {
  // Split in pixels puts the front at that column; the face spans columns 100-160.
  struct Case {
    const char* name;
    Settings s;
    uint8_t colour;
    int expected;  // the whole face's colour, -1 for nothing drawn
  } cases[] = {
      {"far right", {300, 0, 0, 0, 0}, 100, 100},
      // d(maxX) = -256: whole, glowing by T's d = -15616: (9984 × 40) >> 12 = 97.
      {"in the glow band", {161, 0, 100, 0, 0}, 100, 197},
      {"saturating", {161, 0, 100, 0, 0}, 200, 255},
      // Every point has d >= 25600, twice the band of 12800: f >= 2.
      {"wholly past the band", {0, 50, 0, 0, 0}, 100, -1},
      // M at d = 256 in a band of 256000 gives f = 0.001, not breaking; T intact and
      // glowing by (10496 × 40) >> 12 = 102 lends the whole face its glow.
      {"touching the front", {159, 1000, 100, 0, 0}, 100, 202},
      // No band: a hard front. T intact, the rest gone, nothing breaks.
      {"hard front", {130, 0, 0, 4096, 0}, 100, 100},
      // T exactly on the hard front (d = 0) is gone as well.
      {"hard front at T", {100, 0, 0, 4096, 0}, 100, -1},
  };
  for (const Case& c : cases) {
    memset(frame.pixels, 0, 76800);
    memset(reference.pixels, 0, 76800);
    TestFace f(kFace, c.colour);
    applySettings(c.s);
    dissolveDrawFace(frame.pixels, &f.face, &f.surface, false, dissolveParams());
    if (c.expected >= 0) fillReference(&f.v[0], &f.v[1], &f.v[2], c.expected);
    EXPECT_TRUE(framesEqual()) << c.name;
    EXPECT_EQ(f.face.colour, c.colour) << c.name;  // only clipped faces carry their colour
  }
}

// What the reference picture of a broken face holds, in drawing order: a filled fragment
// (three corners, 24.8) or a single pixel (column and row in corners[0]).
struct Draw {
  int32_t corners[3][2];
  bool pixel;
  int colour;
};

void drawReference(DissolveFixture* fx, const std::vector<Draw>& draws) {
  for (const Draw& d : draws) {
    if (d.pixel) {
      fx->reference.pixels[d.corners[0][1] * 320 + d.corners[0][0]] = (uint8_t)d.colour;
      continue;
    }
    Vertex v[3];
    for (int k = 0; k < 3; k++) v[k] = e3d::screenVertex(d.corners[k][0], d.corners[k][1]);
    std::sort(v, v + 3, [](const Vertex& a, const Vertex& b) { return a.sy < b.sy; });
    fx->fillReference(&v[0], &v[1], &v[2], d.colour);
  }
}

// The face above with the front at column 120 and a band of 256 pixels, so f = (x - 30720) /
// 65536 exactly: points 0, 1, 4, 7, 9 are intact (point 1 at d = -1), 2, 3, 5, 6, 8 break.
// With a glow band of 10 pixels only point 1 glows: (2559 × 409) >> 12 = 255. Fragments are
// drawn in table order: (0,1,4) (1,5,4) (1,2,5) [2,6,5] [2,3,6] (4,5,7) [5,8,7] [5,6,8] (7,8,9);
// those whose first point is intact keep size 256 and are filled whole.
TEST_F(DissolveFixture, FragmentsMatchHandWorkedPictures) {
  const Draw full[5] = {
      {{{25600, 17920}, {30719, 20479}, {26453, 23040}}, false, 100},  // (0, 1, 4)
      {{{30719, 20479}, {31573, 25600}, {26453, 23040}}, false, 255},  // (1, 5, 4)
      {{{30719, 20479}, {35839, 23039}, {31573, 25600}}, false, 255},  // (1, 2, 5)
      {{{26453, 23040}, {31573, 25600}, {27306, 28160}}, false, 100},  // (4, 5, 7)
      {{{27306, 28160}, {32426, 30720}, {28160, 33280}}, false, 100},  // (7, 8, 9)
  };
  struct Case {
    const char* name;
    float strength, threshold;
    Draw broken[4];  // (2, 6, 5), (2, 3, 6), (5, 8, 7), (5, 6, 8)
  } cases[] = {
      // Point threshold 256: the broken ones become single pixels at their drifted centres,
      // e.g. (2, 6, 5): cx = (104105 × 85) >> 8 = 34566, drift trunc(f³ × 256 × 2048) = 249,
      // column (34566 + 249) >> 8 = 135, row (76799 × 85) >> 16 = 99.
      {"points",
       2048,
       256,
       {{{{135, 99}}, true, 255}, {{{148, 99}}, true, 255}, {{{118, 109}}, true, 255},
        {{{130, 109}}, true, 255}}},
      // Shrunk about their centres: f = 5119 / 65536 gives size 236, so corner 2 of (2, 3, 6)
      // moves to ((35839 - 37682) × 236 >> 8) + 37682 = 35982; no drift at strength 0.
      {"shrinking",
       0,
       0,
       {{{{35739, 23231}, {36526, 27952}, {31806, 25592}}, false, 255},
        {{{35982, 23231}, {40703, 25592}, {36770, 27952}}, false, 255},
        {{{31553, 25638}, {32393, 30678}, {27353, 28158}}, false, 255},
        {{{31602, 25638}, {36642, 28158}, {32441, 30678}}, false, 255}}},
      // The same fragments drifted right by 249 and 1 (points 2 and 5).
      {"drifting",
       2048,
       0,
       {{{{35988, 23231}, {36775, 27952}, {32055, 25592}}, false, 255},
        {{{36231, 23231}, {40952, 25592}, {37019, 27952}}, false, 255},
        {{{31554, 25638}, {32394, 30678}, {27354, 28158}}, false, 255},
        {{{31603, 25638}, {36643, 28158}, {32442, 30678}}, false, 255}}},
  };
  for (const Case& c : cases) {
    memset(frame.pixels, 0, 76800);
    memset(reference.pixels, 0, 76800);
    TestFace f(kFace);
    applySettings({120, 256, 10, c.strength, c.threshold});
    dissolveDrawFace(frame.pixels, &f.face, &f.surface, false, dissolveParams());
    drawReference(this, {full[0], full[1], full[2], c.broken[0], c.broken[1], full[3], c.broken[2],
                         c.broken[3], full[4]});
    EXPECT_TRUE(framesEqual()) << c.name;
  }
}

// Every point breaks: the front one pixel left of the face, a band of 256 pixels, so every
// fragment (all points at d >= 0) takes colour 255.
TEST_F(DissolveFixture, FragmentsReachingPastTheStripAreSkippedWhole) {
  struct Case {
    const char* name;
    int32_t dx, dy;
    float strength, threshold;
    std::vector<Draw> draws;
  } cases[] = {
      // Moved up so that T is at y 12700: fragment (0, 1, 4) shrinks to a top corner at
      // y 12709, above line 50, and is left out; the rest are drawn.
      {"top edge",
       0,
       12700 - 17920,
       0,
       0,
       {{{{30616, 15463}, {31400, 20164}, {26700, 17814}}, false, 255},
        {{{30871, 15463}, {35571, 17813}, {31655, 20164}}, false, 255},
        {{{35635, 18216}, {36352, 22517}, {32052, 20367}}, false, 255},
        {{{36134, 18216}, {40435, 20367}, {36851, 22517}}, false, 255},
        {{{26489, 17868}, {31509, 20378}, {27326, 22888}}, false, 255},
        {{{31450, 20621}, {32219, 25241}, {27599, 22931}}, false, 255},
        {{{31754, 20621}, {36374, 22931}, {32524, 25241}}, false, 255},
        {{{27364, 23016}, {32324, 25496}, {28191, 27976}}, false, 255}}},
      // Moved right so that M is at x 81800: point 2 (d = 10495, f = 0.16014) drifts its
      // fragments by trunc(f³ × 256 × 4096) = 4306, which takes (2, 3, 6)'s corner at M to
      // ((81800 - 78363) × 215 >> 8) + 4306 + 78363 = 85555, past column 319.
      {"right edge",
       81800 - 40960,
       0,
       4096,
       0,
       {{{{66446, 17929}, {71545, 20478}, {67296, 23029}}, false, 255},
        {{{72021, 20681}, {72805, 25382}, {68105, 23032}}, false, 255},
        {{{72276, 20681}, {76976, 23031}, {73060, 25382}}, false, 255},
        {{{80755, 23432}, {81472, 27733}, {77172, 25583}}, false, 255},
        {{{67331, 23088}, {72351, 25598}, {68167, 28108}}, false, 255},
        {{{73174, 25839}, {73944, 30459}, {69324, 28149}}, false, 255},
        {{{73479, 25839}, {78099, 28149}, {74248, 30459}}, false, 255},
        {{{68227, 28236}, {73187, 30716}, {69054, 33196}}, false, 255}}},
      // As single pixels (threshold 256) the same fragment's centre lands past column 319.
      {"right edge, pixels",
       81800 - 40960,
       0,
       4096,
       256,
       {{{{266, 79}}, true, 255},
        {{{276, 89}}, true, 255},
        {{{288, 89}}, true, 255},
        {{{310, 99}}, true, 255},
        {{{269, 99}}, true, 255},
        {{{280, 109}}, true, 255},
        {{{293, 109}}, true, 255},
        {{{273, 119}}, true, 255}}},
  };
  for (const Case& c : cases) {
    const int32_t moved[3][2] = {{kFace[0][0] + c.dx, kFace[0][1] + c.dy},
                                 {kFace[1][0] + c.dx, kFace[1][1] + c.dy},
                                 {kFace[2][0] + c.dx, kFace[2][1] + c.dy}};
    TestFace f(moved);
    applySettings({(float)(moved[0][0] - 256) / 256.0f, 256, 0, c.strength, c.threshold});
    memset(frame.pixels, 0, 76800);
    memset(reference.pixels, 0, 76800);
    dissolveDrawFace(frame.pixels, &f.face, &f.surface, false, dissolveParams());
    drawReference(this, c.draws);
    EXPECT_TRUE(framesEqual()) << c.name;
  }
}

TEST_F(DissolveFixture, AClippedWholeFaceGoesThroughClipDrawWithTheFlatFill) {
  // Crossing the left edge; the front at column 41 leaves the face whole, glowing by T's
  // d = -2560 - 10496: ((15360 - 13056) × 68) >> 12 = 38.
  const int32_t xy[3][2] = {{-2560, 17920}, {10240, 25600}, {2560, 33280}};
  TestFace f(xy);
  f.v[0].outcode = 1;
  f.face.outcode = 1;
  applySettings({41, 0, 60, 0, 0});
  memset(frame.pixels, 0, 76800);
  dissolveDrawFace(frame.pixels, &f.face, &f.surface, true, dissolveParams());
  EXPECT_EQ(f.face.colour, 138);
  EXPECT_EQ(f.surface.fill, fillNone);
  EXPECT_EQ(f.surface.clipDraw, clipDrawFlat);

  TestFace g(xy, 138);
  g.v[0].outcode = 1;
  g.face.outcode = 1;
  surfaceSetMode(&g.surface, 4);
  memset(reference.pixels, 0, 76800);
  engine3d_SetRasterTarget(reference.pixels, 320, 190);
  clipDrawFlat(&g.face, &g.surface);
  EXPECT_TRUE(framesEqual());
  EXPECT_EQ(frame.at(0, 80), 138);  // clipped at column 0, not skipped
}

namespace {
// The set-up over a sphere of 480 faces, with the render's target and a reference Screen.
struct DissolveSceneFixture : DissolveFixture {
  Screen screen{}, plain{};
  void SetUp() override {
    DissolveFixture::SetUp();
    writeMesh(dir, sphere(12, 20));
    setup();
    ASSERT_NE(g_dissolveScene, nullptr);
    ASSERT_TRUE(screenCreate(&screen));
    ASSERT_TRUE(screenCreate(&plain));
  }
  void camera(float x, float y, float z) {
    box_camerapos_x.value = x;
    box_camerapos_y.value = y;
    box_camerapos_z.value = z;
  }
  // The scene as it stands drawn by the engine itself with flat (mode 4) surfaces.
  void drawPlain() {
    Scene* s = g_dissolveScene;
    for (Surface& surface : g_dissolveObject->surfaces) surfaceSetMode(&surface, 4);
    s->singleSurface = 0;
    memset(plain.pixels, 0, 76800);
    DoObjects(plain.pixels, s);
    for (Surface& surface : g_dissolveObject->surfaces) surfaceSetMode(&surface, 8);
  }
  int clippedEntries() const {
    int n = 0;
    for (int i = 0; i < g_dissolveScene->queueCount; i++) n += queueClipped(g_dissolveScene->queue[i]);
    return n;
  }
};
}  // namespace

TEST_F(DissolveSceneFixture, RenderTumblesTheObjectBeforeTheCamera) {
  camera(12, -34, -560);
  timerReset();
  timerDisabled = 0;
  dissolve_render(&screen, 10.0f);
  timerDisabled = 1;
  // The engine pass and the effect's own walk are timed apart.
  for (const char* name : {"render_dissolve_main", "render_dissolve_extra"}) {
    TimerNode* node = timerFind(name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(node->count, 1) << name;
  }
  timerReset();
  Object* o = g_dissolveObject;
  EXPECT_EQ(o->pitch, 10.0f);
  EXPECT_EQ(o->heading, 10.0f * 3.3f);
  EXPECT_EQ(o->bank, 10.0f * -2.1f);
  const float* p = g_dissolveScene->camera->position;
  EXPECT_EQ(p[0], 12.0f);
  EXPECT_EQ(p[1], -34.0f);
  EXPECT_EQ(p[2], -560.0f);
  EXPECT_EQ(g_proj.nearDist, 20.0f);
  EXPECT_EQ(g_dissolveScene->singleSurface, 1);
}

// With the front far right of the object nothing glows or breaks: the picture is the object
// drawn flat in its shaded colours, in the engine's far-to-near order, clipped faces included.
TEST_F(DissolveSceneFixture, FarRightOfTheFrontTheObjectIsPlainFlatShaded) {
  struct Case {
    const char* name;
    float x, y, z, t;
    bool clipped, nearPlane;  // the frame must have entries of these kinds
  } cases[] = {
      {"whole on screen", 0, 0, -400, 0, false, false},
      {"across the strip's edges", 20, -10, -140, 7.5f, true, false},
      {"through the near plane", 30, -20, -110, 12.5f, true, true},
  };
  for (const Case& c : cases) {
    camera(c.x, c.y, c.z);
    applySettings({300, 50, 0, 100, 0});
    memset(screen.pixels, 0, 76800);
    dissolve_render(&screen, c.t);
    EXPECT_EQ(clippedEntries() > 0, c.clipped) << c.name;
    EXPECT_EQ(g_dissolveScene->clipFacePool[0].a != nullptr, c.nearPlane) << c.name;
    drawPlain();
    EXPECT_EQ(memcmp(screen.pixels, plain.pixels, 76800), 0) << c.name;
    std::set<int> colours(screen.pixels, screen.pixels + 76800);
    EXPECT_GT(colours.size(), 4u) << c.name;  // a shaded picture, not a blank one
  }
}

TEST_F(DissolveSceneFixture, FarLeftOfTheFrontNothingIsLeft) {
  camera(0, 0, -300);
  applySettings({-300, 20, 50, 100, 0});
  memset(screen.pixels, 0, 76800);
  dissolve_render(&screen, 4.0f);
  EXPECT_GT(g_dissolveScene->queueCount, 100);
  for (int i = 0; i < 76800; i++) ASSERT_EQ(screen.pixels[i], 0) << i;
}

TEST_F(DissolveSceneFixture, AnEmptyQueueDrawsNothingOfTheLastFrame) {
  applySettings({300, 0, 0, 0, 0});
  camera(0, 0, -400);
  dissolve_render(&screen, 1.0f);
  ASSERT_GT(g_dissolveScene->queueCount, 100);
  // Behind the camera the object is culled and the engine leaves the old entries in place.
  camera(0, 0, 400);
  memset(screen.pixels, 0, 76800);
  dissolve_render(&screen, 1.0f);
  EXPECT_EQ(g_dissolveScene->queueCount, 0);
  for (int i = 0; i < 76800; i++) ASSERT_EQ(screen.pixels[i], 0) << i;
}

namespace {
// Whole frames through `demotool render`: segment 4 is a Clear and the Effect layer, the mesh
// a square of side 2 at load scale 1000, facing the camera at (0, 0, -1000), at effect time
// 0 (no rotation). Worked by hand: the corners (±70 after scaling to radius 100) lie at
// view x ±17920 and depth 256000, so the projection factor is 1024 / 256000 and
// trunc(573440 × 0.004) = 2293: screen x 38667 and 43253, y 28427 and 33013. Both faces
// are seen square on; their normals, made at load from the ±1000 corners, come out as 254
// (255 × k in single precision truncates), so |d| = 254 and the default ramp gives
// 8 + ((64514 × 242) >> 16) = 246. The flat fill covers
// rows 112-128 ((28427 >> 8) + 1 to 33013 >> 8) and columns 151-167; the diagonal runs from
// 11010227 (16.16) down by 65616 per row, face (0, 1, 2) left of it, face (0, 2, 3) right.
struct DissolveFrames : ::testing::Test {
  static TempDir* dir;
  static std::string tool;
  static void SetUpTestSuite() {
    tool = std::string(DEMO_BINARY_DIR) + "/demotool";
    dir = new TempDir;
    writeMesh(*dir, e3d::square(1.0f));
    std::string segments = "4:1:Clear\n4:1:Effect\n";
    for (int k = 2; k < 12; k++) segments += "4:0:None\n";
    writeFile(dir->file("demo.segments"), segments);
    writeFile(dir->file("backgrounds/qmr/list.txt"), "");
  }
  static void TearDownTestSuite() { delete dir; }
  // The 76800 pixels of the frame at time 0 with these variables pinned.
  static std::string render(const std::string& pins) {
    std::string raw = dir->file("frame.raw"), out;
    std::string cmd = tool + " render --resource " + dir->path + " --time 0 --raw " + raw +
                      " --set fx_idx=4.5 --set fx_time=0 " + pins;
    EXPECT_EQ(runCommand(cmd, &out), 0) << out;
    return readFile(raw).substr(0, 76800);
  }
  static int diagonal(int row) { return (11010227 - 65616 * (row - 112)) >> 16; }
};
TempDir* DissolveFrames::dir = nullptr;
std::string DissolveFrames::tool;
}  // namespace

TEST_F(DissolveFrames, WholeSquaresInTheirShadedAndGlowingColours) {
  if (!fileExists(tool)) GTEST_SKIP() << "demotool is not built";
  struct Case {
    const char* name;
    const char* pins;
    int left, right;  // colours of the two faces
  } cases[] = {
      {"far right", "--set box_dissolvesplit=300", 246, 246},
      // Front at 0: d(maxX) = -17920 + 4586 < 0, so both stay whole. Face (0, 1, 2) has T at
      // d = -17920, outside a glow band of 15360; face (0, 2, 3) has T at d = -13334:
      // ((15360 - 13334) × 68) >> 12 = 33, and 246 + 33 saturates.
      {"glowing", "--set box_dissolvesplit=0 --set box_dissolveglowrange=60", 246, 255},
  };
  for (const Case& c : cases) {
    std::string frame = render(c.pins);
    ASSERT_EQ(frame.size(), 76800u) << c.name;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) {
        int expected = 0;
        if (y >= 112 && y <= 128 && x >= 151 && x <= 167) expected = x < diagonal(y) ? c.left : c.right;
        ASSERT_EQ((uint8_t)frame[(size_t)(y * 320 + x)], expected) << c.name << " " << x << "," << y;
      }
  }
}

// The front at the square's left edge (split -70: d = x - 38667), a band of 256 pixels and
// point threshold 256: every lattice point but those on the left edge breaks, and each of its
// fragments becomes one pixel (colour 255, as every point at or past the front glows fully).
// Points on the left edge sit at d = 0: factor 0, size 256, so their fragments are filled at
// full size. E.g. face (0, 1, 2)'s fragment (1, 5, 4): centre x (119057 × 85) >> 8 = 39530,
// f = 1528 / 65536, drift trunc(f³ × 256 × 4096) = 13, column 154, row (88337 × 85) >> 16 = 114.
TEST_F(DissolveFrames, ABreakingSquareTurnsToDust) {
  if (!fileExists(tool)) GTEST_SKIP() << "demotool is not built";
  std::string frame = render(
      "--set box_dissolvesplit=-70 --set box_dissolverange=256 --set box_dissolvestrength=4096 "
      "--set box_facescalepointthreshold=256");
  ASSERT_EQ(frame.size(), 76800u);
  e3d::Frame expected;
  engine3d_SetRasterTarget(expected.pixels, 320, 190);
  const int32_t fills[3][3][2] = {{{38667, 28427}, {40195, 28427}, {38667, 29955}},
                                  {{38667, 29955}, {40195, 29955}, {38667, 31484}},
                                  {{38667, 31484}, {40195, 31484}, {38667, 33013}}};
  for (const auto& f : fills) {
    Vertex v[3];
    for (int k = 0; k < 3; k++) v[k] = e3d::screenVertex(f[k][0], f[k][1]);
    fillFlat(&v[0], &v[1], &v[2], nullptr, 255 << 8);
  }
  const int pixels[][2] = {{154, 114}, {158, 112}, {160, 114}, {164, 112}, {154, 120}, {158, 118},
                           {167, 114}, {164, 118}, {160, 120}, {158, 124}, {154, 126}, {167, 120},
                           {164, 124}, {160, 126}, {167, 126}};
  for (const auto& p : pixels) expected.pixels[p[1] * 320 + p[0]] = 255;
  for (int i = 0; i < 76800; i++)
    ASSERT_EQ((uint8_t)frame[(size_t)i], expected.pixels[i]) << i % 320 << "," << i / 320;
}

TEST_F(DissolveFrames, PastTheBandNothingIsLeft) {
  if (!fileExists(tool)) GTEST_SKIP() << "demotool is not built";
  // Every point at d >= 58880, many times a band of 2560.
  std::string frame = render("--set box_dissolvesplit=-300 --set box_dissolverange=10");
  ASSERT_EQ(frame, std::string(76800, '\0'));
}
