// The bubble: set-up, its shade table, square root and fill against their definitions, what
// each variable does to the picture, determinism, and extreme values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/demotool/sample_bubble_assets.h"
#include "effects/bubble.h"
#include "engine3d/clip.h"
#include "engine3d/noise.h"
#include "engine3d/surface.h"
#include "engine3d_fixtures.h"
#include "foundation/data.h"
#include "images/chunky.h"
#include "runtime/demo.h"
#include "runtime/screen.h"
#include "support/effect_checks.h"

using namespace testsupport;

namespace {
Cvar* const kVars[] = {
    &bubble_camerapos_x,    &bubble_camerapos_y,   &bubble_camerapos_z,   &bubble_mappingscale_x,
    &bubble_mappingscale_y, &bubble_mapping_rot_x, &bubble_mapping_rot_y, &bubble_shadingfactor,
    &bubble_shadingbias,    &bubble_noise_scale,   &bubble_noise_timescale, &bubble_noise_strength,
    &bubble_noise_base,     &bubble_mapping_rotation, &bubble_shiny,      &bubble_shiny_r,
    &bubble_shiny_z};
constexpr int kVarCount = 17;

// Texture kinds written by the fixture.
enum Texture { kNone, kUniform, kPattern };
constexpr uint8_t kUniformTexel = 100;
// Never 0, so that every pixel of the bubble shows against a cleared strip.
uint8_t patternTexel(int u, int v) { return (uint8_t)(1 + ((u * 7 + v * 3) % 254)); }

struct BubbleFixture : ::testing::Test {
  TempDir dir;
  Screen screen{};
  void SetUp() override {
    useAssetTree(dir.path);
    CvarResetRegistry();
    e3d::engineReady();
    captureOutput([] { noiseInit(); });
    demoBuildSqrtTable(g_sqrtTable1024, 1024, 14);
    ASSERT_TRUE(screenCreate(&screen));
  }
  void TearDown() override { CvarResetRegistry(); }
  void writeAssets(Texture texture) {
    writeFile(dir.file(kBubbleMeshName), lobjEncode(sample_bubble::icosphere(3)));
    if (texture == kNone) return;
    std::vector<uint8_t> texels(65536);
    for (int v = 0; v < 256; v++)
      for (int u = 0; u < 256; u++)
        texels[(size_t)(v * 256 + u)] = texture == kUniform ? kUniformTexel : patternTexel(u, v);
    writeFile(dir.file(std::string(kBubbleTextureName) + ".chk"), texels);
  }
  std::string setup(Texture texture = kPattern) {
    writeAssets(texture);
    std::string log = captureOutput([] { bubble_setup(); });
    baseline();
    return log;
  }
  // A still sphere seen from (0, 0, -1000), the sphere map once across it, no shading.
  static void baseline() {
    for (Cvar* v : kVars) v->value = 0;
    bubble_camerapos_z.value = -1000;
    bubble_mappingscale_x.value = bubble_mappingscale_y.value = 1;
    bubble_noise_scale.value = 1.3f;
    bubble_noise_timescale.value = 0.5f;
    bubble_shiny_r.value = 0.4f;
    bubble_shiny_z.value = 1;
  }
  const uint8_t* render(float t = 2.0f) { return renderFromBlack(&screen, bubble_render, t); }
  std::vector<uint8_t> frame(float t = 2.0f) { return frameFromBlack(&screen, bubble_render, t); }
};

// The drawn pixels' outline: per line the first and last drawn column.
struct Silhouette {
  int first[240], last[240];
  explicit Silhouette(const uint8_t* p) {
    for (int y = 0; y < 240; y++) {
      first[y] = last[y] = -1;
      for (int x = 0; x < 320; x++)
        if (p[y * 320 + x]) {
          if (first[y] < 0) first[y] = x;
          last[y] = x;
        }
    }
  }
  // The largest distance of an outline point from a circle of radius r around (cx, cy), and
  // whether any line is drawn at all.
  double offCircle(double cx, double cy, double r, bool* any) const {
    double worst = 0;
    *any = false;
    for (int y = 0; y < 240; y++) {
      if (first[y] < 0) continue;
      *any = true;
      for (int x : {first[y], last[y] + 1}) {
        double d = std::hypot(x - cx, y + 0.5 - cy) - r;
        worst = std::max(worst, std::fabs(d));
      }
    }
    return worst;
  }
};
}  // namespace

TEST_F(BubbleFixture, SetUpRegistersItsVariablesReadsItsFileAndPreparesTheMesh) {
  for (int i = 0; i < kVarCount; i++) EXPECT_STREQ(kVars[i]->text, i == 2 ? "-1000" : "0") << kVars[i]->name;
  writeFile(dir.file("test_bubble.vars"), "bubble_noise_strength 0.25\nbubble_shiny_z 1.5\n");
  writeAssets(kPattern);
  const std::string log = captureOutput([] { bubble_setup(); });
  EXPECT_EQ(log.find("not found"), std::string::npos) << log;
  Cvar* v = CvarFirst();
  for (int i = kVarCount - 1; i >= 0; i--, v = v->next) ASSERT_EQ(v, kVars[i]) << i;
  EXPECT_FLOAT_EQ(bubble_noise_strength.value, 0.25f);
  EXPECT_FLOAT_EQ(bubble_shiny_z.value, 1.5f);
  EXPECT_FLOAT_EQ(bubble_camerapos_z.value, -1000.0f);
  ASSERT_EQ(CvarFileCount(), 1);
  EXPECT_STREQ(CvarFileName(0), "test_bubble.vars");

  // Start-up binds these, in this order.
  const char* const bound[] = {"bubble_camerapos_x", "bubble_camerapos_y", "bubble_camerapos_z",
                               "bubble_shadingfactor", "bubble_shadingbias", "bubble_noise_scale",
                               "bubble_noise_strength", "bubble_mapping_rotation", "bubble_shiny",
                               "bubble_shiny_r", "bubble_shiny_z"};
  ASSERT_EQ(kBubbleBindCount, 11);
  for (int i = 0; i < 11; i++) EXPECT_STREQ(kBubbleBindNames[i], bound[i]);

  Object* o = g_bubbleObject;
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, "bubble.lobj");
  EXPECT_EQ(o->vertexCount, 642);
  EXPECT_EQ(o->faceCount, 1280);
  EXPECT_NEAR(objBoundingRadius(o), 2000.0f, 1.0f);
  ASSERT_NE(g_bubbleTexture, nullptr);
  EXPECT_EQ(g_bubbleTexture->pixels[3 * 256 + 5], patternTexel(5, 3));
  for (const Surface& s : o->surfaces) {
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.clipDraw, clipDrawTexturedGouraud);
    EXPECT_EQ(s.fill, bubbleFillTexturedShaded);
    EXPECT_EQ(s.nearClip, nearClipAll);
    EXPECT_EQ(s.shadeTable, g_bubbleShadeTable);
    EXPECT_EQ(s.texture, g_bubbleTexture);
  }
  // The engine turns the vertex normals (shading mode 7, a mode-2 surface) and calls the
  // bubble's pass in its shading stage.
  EXPECT_EQ(o->needVertexNormals, 1);
  EXPECT_EQ(o->hasFlatLit, 1);
  EXPECT_NE(o->faceShader, nullptr);
}

TEST_F(BubbleFixture, WithoutItsMeshOrTextureTheBubbleDrawsNothing) {
  std::string log = captureOutput([] { bubble_setup(); });
  EXPECT_NE(log.find("Object file lwobj/bubble.lobj not found\n"), std::string::npos) << log;
  EXPECT_EQ(g_bubbleObject, nullptr);
  baseline();
  memset(screen.pixels, 9, 76800);
  bubble_render(&screen, 1.0f);
  for (int i = 0; i < 76800; i++) ASSERT_EQ(screen.pixels[i], 9) << i;

  CvarResetRegistry();
  setup(kNone);
  ASSERT_NE(g_bubbleObject, nullptr);
  EXPECT_EQ(g_bubbleTexture, nullptr);
  const uint8_t* p = render();
  for (int i = 0; i < 76800; i++) ASSERT_EQ(p[i], 0) << i;
}

TEST(BubbleShadeTable, DarkensBelowAndLightensAboveTheNeutralLevel) {
  bubbleBuildShadeTable(g_bubbleShadeTable);
  const uint8_t* t = g_bubbleShadeTable;
  for (int texel = 0; texel < 256; texel++) {
    EXPECT_EQ(t[0 * 256 + texel], 0);
    EXPECT_EQ(t[32 * 256 + texel], texel);
    EXPECT_EQ(t[63 * 256 + texel], 255);
  }
  // Level 16 halves; level 48 goes 16/31 of the way from the texel to white.
  EXPECT_EQ(t[16 * 256 + 200], 100);
  EXPECT_EQ(t[16 * 256 + 201], 100);
  EXPECT_EQ(t[48 * 256 + 100], 100 + 155 * 16 / 31);
  EXPECT_EQ(t[40 * 256 + 0], 255 * 8 / 31);
}

TEST(BubbleSquareRoot, ThroughTheMantissaTable) {
  demoBuildSqrtTable(g_sqrtTable1024, 1024, 14);
  // Mantissas with no bits below the table's nine are exact: 9 is 1.125 × 2³.
  struct Case {
    float x, root;
  } exact[] = {{1, 1}, {4, 2}, {0.25f, 0.5f}, {9, 3}, {2, sqrtf(2)}, {6.25f, 2.5f}};
  for (const Case& c : exact) EXPECT_EQ(bubbleSqrt(c.x), c.root) << c.x;
  // Everywhere else within the 9 bits: a relative error below 2^-9.
  for (float x = 1e-6f; x < 1e9f; x *= 1.0137f)
    ASSERT_NEAR(bubbleSqrt(x) / sqrtf(x), 1.0f, 1.0f / 512) << x;
  EXPECT_EQ(bubbleSqrt(0), 0);
  EXPECT_EQ(bubbleSqrt(-4), 0);
  EXPECT_EQ(bubbleSqrt(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(bubbleSqrt(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

namespace {
// Triangles for the fill: sorted screen vertices (24.8) with texel coordinates.
struct FillCase {
  const char* name;
  int32_t xy[3][2];
  int32_t uv[3][2];
};
const FillCase kFillCases[] = {
    {"long edge right", {{25600, 14080}, {12800, 25600}, {40960, 40960}}, {{0, 0}, {60000, 9000}, {20000, 50000}}},
    {"long edge left", {{20480, 14336}, {51200, 28160}, {23040, 44800}}, {{5000, 0}, {40000, 30000}, {-7000, 62000}}},
    {"flat top", {{10240, 20480}, {61440, 20480}, {30720, 38400}}, {{0, 0}, {65535, 0}, {30000, 65535}}},
    {"flat bottom", {{40000, 13000}, {20000, 47000}, {70000, 47000}}, {{100000, 3000}, {0, 80000}, {-50000, 0}}},
};

struct FillFixture : ::testing::Test {
  std::vector<uint8_t> texels = std::vector<uint8_t>(65536);
  ChunkyBitmap texture{256, 256, nullptr, nullptr};
  Surface surface{};
  e3d::Frame frame, reference;
  void SetUp() override {
    e3d::engineReady();
    bubbleBuildShadeTable(g_bubbleShadeTable);
    for (int i = 0; i < 65536; i++) texels[(size_t)i] = patternTexel(i & 255, i >> 8);
    texture.pixels = texels.data();
    surface.texture = &texture;
    surface.shadeTable = g_bubbleShadeTable;
  }
  static void vertices(const FillCase& c, uint16_t shade, Vertex* v) {
    for (int k = 0; k < 3; k++) {
      v[k] = e3d::screenVertex(c.xy[k][0], c.xy[k][1]);
      v[k].u = c.uv[k][0];
      v[k].v = c.uv[k][1];
      v[k].shade = shade;
    }
  }
};
}  // namespace

// With one shade over the triangle the fill covers exactly the pixels of the textured fill
// and shows each of its texels through that level of the table.
TEST_F(FillFixture, AtOneShadeEveryTexelPassesThroughThatLevel) {
  for (const FillCase& c : kFillCases)
    for (int level : {32, 0, 9, 47, 63}) {
      Vertex v[3], w[3];
      vertices(c, (uint16_t)(level << 10 | 512), v);
      vertices(c, 0, w);
      memset(frame.pixels, 0, 76800);
      memset(reference.pixels, 0, 76800);
      engine3d_SetRasterTarget(frame.pixels, 320, 190);
      bubbleFillTexturedShaded(&v[0], &v[1], &v[2], &surface, 0);
      // The reference: the engine's textured fill (texels are never 0: 0 is "not drawn").
      engine3d_SetRasterTarget(reference.pixels, 320, 190);
      fillTextured(&w[0], &w[1], &w[2], &surface, 0);
      int drawn = 0;
      for (int i = 0; i < 76800; i++) {
        int texel = reference.pixels[i];
        int expected = texel ? g_bubbleShadeTable[level * 256 + texel] : 0;
        drawn += texel != 0;
        ASSERT_EQ(frame.pixels[i], expected) << c.name << " level " << level << " at " << i % 320 << "," << i / 320;
      }
      EXPECT_GT(drawn, 100) << c.name;
      EXPECT_TRUE(frame.guardsIntact());
    }
}

TEST_F(FillFixture, TheShadeIsInterpolatedAcrossTheTriangle) {
  // A uniform texture: the picture shows the levels alone. T (40, 80) black, M (240, 80)
  // white, B (120, 150) at the neutral level.
  std::fill(texels.begin(), texels.end(), (uint8_t)100);
  Vertex v[3];
  vertices(kFillCases[2], 0, v);
  const uint16_t shades[3] = {0, 65535, 32768};
  for (int k = 0; k < 3; k++) v[k].shade = shades[k];
  engine3d_SetRasterTarget(frame.pixels, 320, 190);
  bubbleFillTexturedShaded(&v[0], &v[1], &v[2], &surface, 0);
  // Every pixel within a level of the plane through the three shades at its centre (the
  // spans start at the edge's value, up to a pixel's step away from the centre's).
  int drawn = 0;
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      if (!frame.at(x, y)) continue;
      drawn++;
      double b = (y + 0.5 - 80) / 70.0, a = (x + 0.5 - 40 - 80 * b) / 200.0;
      int level = (int)((a * 65535 + b * 32768) / 1024);
      bool near = false;
      for (int l = std::max(level - 1, 0); l <= std::min(level + 1, 63); l++)
        near |= frame.at(x, y) == g_bubbleShadeTable[l * 256 + 100];
      ASSERT_TRUE(near) << x << "," << y << ": " << (int)frame.at(x, y) << " for level " << level;
    }
  EXPECT_GT(drawn, 6000);
}

TEST_F(FillFixture, NothingIsDrawnOutsideTheViewportOrWithoutTextureOrTable) {
  // A triangle from line 10 to line 230, past both ends of the strip.
  Vertex v[3];
  const FillCase tall = {"tall", {{40960, 2560}, {12800, 30720}, {64000, 58880}}, {{0, 0}, {9000, 9000}, {0, 30000}}};
  vertices(tall, 32 << 10, v);
  engine3d_SetRasterTarget(frame.pixels, 320, 190);
  bubbleFillTexturedShaded(&v[0], &v[1], &v[2], &surface, 0);
  std::vector<int> rows = frame.rowsDrawn();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 50);
  EXPECT_EQ(rows.back(), 189);
  EXPECT_TRUE(frame.guardsIntact());

  memset(frame.pixels, 0, 76800);
  vertices(kFillCases[0], 32 << 10, v);
  Surface bare = surface;
  bare.texture = nullptr;
  bubbleFillTexturedShaded(&v[0], &v[1], &v[2], &bare, 0);
  bare = surface;
  bare.shadeTable = nullptr;
  bubbleFillTexturedShaded(&v[0], &v[1], &v[2], &bare, 0);
  ChunkyBitmap narrow{128, 256, texels.data(), nullptr};
  bare = surface;
  bare.texture = &narrow;
  bubbleFillTexturedShaded(&v[0], &v[1], &v[2], &bare, 0);
  EXPECT_TRUE(frame.rowsDrawn().empty());
}

// What the variables do to the picture. The camera looks at the bubble's centre, which
// projects to (160, 120); 100 units of radius seen from 1000 away span 40 pixels.
TEST_F(BubbleFixture, WithoutNoiseTheBubbleIsASphere) {
  setup(kPattern);
  struct Case {
    const char* name;
    std::function<void()> set;
    double radius;  // of the outline circle; 0: the outline is no circle
  } cases[] = {
      {"still", [] {}, 40},
      {"still at any time or noise setting",
       [] {
         bubble_noise_base.value = 31;
         bubble_noise_scale.value = 3;
         bubble_noise_timescale.value = 2;
       },
       40},
      {"twice as far", [] { bubble_camerapos_z.value = -2000; }, 20},
      {"seen from the side: still centred", [] { bubble_camerapos_x.value = 1000, bubble_camerapos_z.value = 0; }, 40},
      {"seen from above", [] { bubble_camerapos_y.value = 800, bubble_camerapos_z.value = -600; }, 40},
      {"noise", [] { bubble_noise_strength.value = 0.3f; }, 0},
  };
  for (const Case& c : cases) {
    baseline();
    c.set();
    Silhouette outline(render(7.0f));
    bool any = false;
    double off = outline.offCircle(160, 120, c.radius > 0 ? c.radius : 40, &any);
    ASSERT_TRUE(any) << c.name;
    if (c.radius > 0) {
      EXPECT_LT(off, 1.6) << c.name;
    } else {
      EXPECT_GT(off, 3.0) << c.name;
    }
  }
  // Noise sampled at one point for every vertex (scale 0) moves them all alike: a sphere
  // again, of another radius.
  baseline();
  bubble_noise_strength.value = 0.3f;
  bubble_noise_scale.value = 0;
  bubble_noise_base.value = 0.37f;
  Silhouette uniform(render(0.0f));
  const float n = (float)noise3f(0.37f, 0.37f * 0.7f, 0) + 0.5f * (float)noise3f(-0.37f * 0.6f, 0, 0.37f);
  const double radius = 40.0 * (1.0 + 0.3 * n / 512.0);
  ASSERT_GT(std::fabs(radius - 40), 1.5);
  bool any = false;
  EXPECT_LT(uniform.offCircle(160, 120, radius, &any), 1.6);
}

TEST_F(BubbleFixture, ShadingAndMappingVariables) {
  const int centre = 120 * 320 + 160, rimLeft = 120 * 320 + 122;  // 38 pixels left of centre
  // Within a level of the neutral one (the faces around the centre look almost, not quite,
  // straight at the camera).
  auto nearNeutral = [](int p) {
    return p == g_bubbleShadeTable[31 * 256 + kUniformTexel] || p == kUniformTexel ||
           p == g_bubbleShadeTable[33 * 256 + kUniformTexel];
  };
  struct Case {
    const char* name;
    Texture texture;
    std::function<void()> set;
    std::function<void(const uint8_t*)> check;
  } cases[] = {
      {"no mapping scale: the centre texel everywhere", kPattern,
       [] { bubble_mappingscale_x.value = bubble_mappingscale_y.value = 0; },
       [](const uint8_t* p) {
         for (int i = 0; i < 76800; i++) {
           if (p[i]) {
             ASSERT_EQ(p[i], patternTexel(128, 128)) << i;
           }
         }
         EXPECT_EQ(p[centre], patternTexel(128, 128));
       }},
      {"bias -1: black", kPattern, [] { bubble_shadingbias.value = -1; },
       [](const uint8_t* p) {
         for (int i = 0; i < 76800; i++) ASSERT_EQ(p[i], 0) << i;
       }},
      {"bias +1: white", kPattern, [] { bubble_shadingbias.value = 1; },
       [](const uint8_t* p) {
         int white = 0;
         for (int i = 0; i < 76800; i++) {
           if (p[i]) {
             ASSERT_EQ(p[i], 255) << i;
           }
           white += p[i] == 255;
         }
         EXPECT_NEAR(white, 3.1416 * 40 * 40, 150);
       }},
      {"neutral: the texels as they are", kUniform, [] {},
       [=](const uint8_t* p) {
         EXPECT_EQ(p[centre], kUniformTexel);
         EXPECT_EQ(p[rimLeft], kUniformTexel);
       }},
      {"rim light", kUniform, [] { bubble_shadingfactor.value = 1; },
       [=](const uint8_t* p) {
         EXPECT_TRUE(nearNeutral(p[centre])) << (int)p[centre];
         EXPECT_GT(p[rimLeft], 190);
       }},
      {"rim shadow", kUniform, [] { bubble_shadingfactor.value = -1; },
       [=](const uint8_t* p) {
         EXPECT_TRUE(nearNeutral(p[centre])) << (int)p[centre];
         EXPECT_LT(p[rimLeft], 40);
       }},
  };
  for (const Case& c : cases) {
    CvarResetRegistry();
    setup(c.texture);
    c.set();
    SCOPED_TRACE(c.name);
    c.check(render());
  }
}

namespace {
// The brightest pixel's offset from the centre.
struct Peak {
  int value = -1, x = 0, y = 0;
  explicit Peak(const uint8_t* p) {
    for (int i = 0; i < 76800; i++)
      if (p[i] > value) value = p[i], x = i % 320 - 160, y = i / 320 - 120;
  }
  double distance() const { return std::hypot(x, y); }
};
}  // namespace

TEST_F(BubbleFixture, TheGlintSitsUpLeftAndMovesInWithShinyZ) {
  setup(kUniform);
  const std::vector<uint8_t> plain = frame();
  bubble_shiny.value = 1;
  bubble_shiny_r.value = 0;  // no size: no glint
  EXPECT_EQ(frame(), plain);
  bubble_shiny_r.value = 0.4f;
  bubble_shiny_z.value = 0.4f;
  Peak low(render());
  EXPECT_GT(low.value, 200);
  EXPECT_LT(low.x, 0);
  EXPECT_LT(low.y, 0);
  bubble_shiny_z.value = 3;
  Peak high(render());
  EXPECT_LT(high.distance(), low.distance() - 5);
  // Behind the bubble it is not seen.
  bubble_shiny_z.value = -1;
  EXPECT_EQ(frame(), plain);
}

TEST_F(BubbleFixture, TheSurroundingsTurnAboutTheVerticalAndTilt) {
  setup(kPattern);
  const std::vector<uint8_t> still = frame();
  struct Case {
    const char* name;
    float rotation, heading, tilt;
    bool same;
  } cases[] = {
      {"a full turn", 360, 0, 0, true},
      {"half a turn", 180, 0, 0, false},
      {"turn and heading add up", 90, -90, 0, true},
      {"tilted", 0, 0, 30, false},
  };
  for (const Case& c : cases) {
    bubble_mapping_rotation.value = c.rotation;
    bubble_mapping_rot_y.value = c.heading;
    bubble_mapping_rot_x.value = c.tilt;
    std::vector<uint8_t> f = frame();
    if (c.same) {
      // The same reflections, up to rounding in the turned vectors.
      int differing = 0;
      for (size_t i = 0; i < f.size(); i++) differing += f[i] != still[i];
      EXPECT_LT(differing, 60) << c.name;
    } else {
      EXPECT_NE(f, still) << c.name;
    }
  }
}

TEST_F(BubbleFixture, APictureDependsOnTheTimeAndTheVariablesAlone) {
  setup(kPattern);
  bubble_noise_strength.value = 0.3f;
  bubble_shiny.value = 0.8f;
  bubble_shadingfactor.value = 0.5f;
  const std::vector<uint8_t> a = frame(3.0f);
  EXPECT_EQ(frame(3.0f), a);
  const std::vector<uint8_t> b = frame(7.5f);
  EXPECT_NE(b, a);
  EXPECT_EQ(frame(3.0f), a);
  // The time moves the noise only as fast as the time scale says.
  bubble_noise_timescale.value = 0;
  EXPECT_EQ(frame(7.5f), frame(3.0f));
}

// Every variable and the time at absurd values: no fault (the sanitizer build runs this
// too), and nothing outside the strip's lines 50-189 changes.
TEST_F(BubbleFixture, ExtremeValuesNeitherFaultNorDrawOutsideTheStrip) {
  setup(kPattern);
  sweepExtremes(&screen, kVars, kVarCount, [] {
    baseline();
    bubble_noise_strength.value = 0.2f;
  }, bubble_render);
}

namespace {
// Whole frames through `demotool render` over the sample's own mesh and sphere map: segment 6
// is a Clear and the Effect layer. Each frame is pinned by its hash, once looked at as a
// picture, beside what can be said of it without the hash.
struct BubbleFrames : ::testing::Test {
  static TempDir* dir;
  static std::vector<uint8_t> map;
  static void SetUpTestSuite() {
    dir = new TempDir;
    endianInit();
    writeFile(dir->file(kBubbleMeshName), lobjEncode(sample_bubble::icosphere(sample_bubble::kSubdivisions)));
    map = sample_bubble::sphereMap();
    writeFile(dir->file(std::string(kBubbleTextureName) + ".chk"), map);
    writeEffectOnlyTree(dir->path, 6);
  }
  static void TearDownTestSuite() { delete dir; }
  // The 76800 pixels at fx_time t with the sample's static settings and these pins.
  static std::string render(float t, const std::string& pins) {
    char time[64];
    snprintf(time, sizeof time, "--set fx_idx=6.5 --set fx_time=%g ", t);
    return renderFrame(dir->path, time +
                                      std::string("--set bubble_camerapos_z=-1000 --set bubble_mappingscale_x=1 "
                                                  "--set bubble_mappingscale_y=1 --set bubble_noise_scale=1.2 "
                                                  "--set bubble_noise_timescale=0.45 --set bubble_noise_base=17 "
                                                  "--set bubble_shiny_r=0.3 --set bubble_shiny_z=1.2 ") +
                                      pins);
  }
};
TempDir* BubbleFrames::dir = nullptr;
std::vector<uint8_t> BubbleFrames::map;
}  // namespace

TEST_F(BubbleFrames, GoldenFrames) {
  if (!fileExists(demotoolPath())) GTEST_SKIP() << "demotool is not built";
  struct Golden {
    const char* name;
    float t;
    const char* pins;
    uint64_t hash;
  } frames[] = {
      {"a still mirror ball", 0, "", 0xacc70af54c57b3ddull},
      {"liquid, with rim light and glint", 5.5f,
       "--set bubble_noise_strength=0.2 --set bubble_shadingfactor=0.6 --set bubble_shadingbias=-0.1 "
       "--set bubble_shiny=0.9 --set bubble_mapping_rotation=50",
       0x07d1496c889ace65ull},
      {"seen from the side, dark-rimmed", 11,
       "--set bubble_noise_strength=0.3 --set bubble_noise_scale=1.7 --set bubble_camerapos_x=700 "
       "--set bubble_camerapos_y=150 --set bubble_camerapos_z=-430 --set bubble_shadingfactor=-0.9 "
       "--set bubble_shadingbias=0.1 --set bubble_shiny=0.9 --set bubble_shiny_r=0.22",
       0x36120f82e8e14c82ull},
  };
  for (const Golden& g : frames) {
    std::string frame = render(g.t, g.pins);
    ASSERT_EQ(frame.size(), 76800u) << g.name;
    EXPECT_EQ(fnv1a(frame), g.hash) << g.name << std::hex << ": 0x" << fnv1a(frame);
    const uint8_t* p = (const uint8_t*)frame.data();
    // Outside the strip the letterbox; the bubble round the centre of the strip.
    for (int i = 0; i < 52 * 320; i++) ASSERT_EQ(p[i], 0) << g.name << " " << i;
    for (int i = 188 * 320; i < 76800; i++) ASSERT_EQ(p[i], 0) << g.name << " " << i;
    EXPECT_NE(p[120 * 320 + 160], 0) << g.name;
    EXPECT_EQ(p[120 * 320 + 40], 0) << g.name;
  }
  // The still ball: a circle of radius 40, its centre reflecting what lies straight behind
  // the camera (the middle of the sphere map), its upper half the bright sky and its lower
  // half the darker floor.
  std::string still = render(0, "");
  const uint8_t* p = (const uint8_t*)still.data();
  bool any = false;
  EXPECT_LT(Silhouette(p).offCircle(160, 120, 40, &any), 1.6);
  int centre = p[120 * 320 + 160];
  bool fromMiddle = false;
  for (int v = 126; v <= 129; v++)
    for (int u = 126; u <= 129; u++) fromMiddle |= centre == map[(size_t)(v * 256 + u)];
  EXPECT_TRUE(fromMiddle) << centre;
  long upper = 0, lower = 0;
  for (int y = 85; y < 118; y++)
    for (int x = 140; x < 180; x++) upper += p[y * 320 + x], lower += p[(240 - y) * 320 + x];
  EXPECT_GT(upper, lower * 3 / 2);
}
