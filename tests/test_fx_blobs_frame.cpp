// Golden frames of the blobs segment through the real start-up and frame step: a square
// facing the camera, whose base picture, half-height picture, blobs and merge are worked
// out here from their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "effects/blobs.h"
#include "engine3d/lobj_writer.h"
#include "engine3d/noise.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/demo.h"
#include "support/support.h"

using namespace testsupport;

// Objects and scenes live until the process ends.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {
using Picture = std::vector<uint8_t>;  // 320 × 240

// The square (-1, -1)..(1, 1) at z = 0, wound so that it faces the camera once the set-up
// has reversed the windings.
LobjMesh square() {
  LobjMesh m;
  m.addVertex(-1, -1, 0);
  m.addVertex(-1, 1, 0);
  m.addVertex(1, 1, 0);
  m.addVertex(1, -1, 0);
  m.addFace(0, 2, 1, 0);
  m.addFace(0, 3, 2, 0);
  m.surfaces = {""};
  return m;
}

// Loaded at 100 and brought to radius 100, the corners are at ±70 (100 · 0.7071, truncated).
// The camera at z = -256 with projScale 128 puts them 70 · 128 / 256 = 35 pixels from the
// centre (160, 120): x 125..195 and y 85..155 exactly. All four lie at depth 256, the start
// of the depth range, so their shade is 65535 - 33 and the fill is 255. The fill covers rows
// 86..155 (the row after each edge's top) and columns 125..194.
constexpr int kLeft = 125, kRight = 195, kTop = 86, kBottom = 156;

Picture basePicture() {
  Picture p(76800, 0);
  for (int y = kTop; y < kBottom; y++)
    for (int x = kLeft; x < kRight; x++) p[(size_t)(y * 320 + x)] = 255;
  return p;
}

int level(int d, bool odd) {
  int e = d >= -4 ? 24 * d : -8 * d - 32;
  if (odd) e -= 128;
  return std::clamp(e, 0, 255);
}

// Work lines 25..94 (as a 70 × 320 array) from strip line pairs.
std::vector<int> halfPicture(const Picture& p) {
  std::vector<int> h(70 * 320);
  for (int k = 0; k < 70; k++)
    for (int x = 0; x < 320; x++)
      h[(size_t)(k * 320 + x)] = p[(size_t)((50 + 2 * k) * 320 + x)] / 2 + p[(size_t)((51 + 2 * k) * 320 + x)] / 2;
  return h;
}

// The merge, line by line from the bottom: d = 2c - (pixel 319 bytes back) - (previous c,
// the line's own first pixel for column 0).
void merge(Picture* p, const std::vector<int>& half) {
  for (int r = 139; r >= 0; r--) {
    const int line = 50 + r;
    int prev = (*p)[(size_t)(line * 320)];
    for (int x = 0; x < 320; x++) {
      int c = half[(size_t)((r / 2) * 320 + x)];
      int back = x < 319 ? (*p)[(size_t)((line - 1) * 320 + x + 1)] : (*p)[(size_t)(line * 320)];
      if (c) (*p)[(size_t)(line * 320 + x)] = (uint8_t)level(2 * c - back - prev, r & 1);
      prev = c;
    }
  }
}

// One blob into the half picture, from the sprite's definition (a hemisphere of radius
// min(J >> 7, 50) / 2 at half vertical resolution, max-blended as G + 2h).
void blob(std::vector<int>* half, int F, int G, int x, int y) {
  int J = F * 64;
  if (G < 64) J = J * (G + 64) / 128;
  int x0 = x - J / 2, y0 = y - J / 2;
  if (y0 >= 48640 || x0 >= 81920 || x0 + J < 0 || y0 + J < 12800 || J < 256) return;
  float r = 0.5f * (float)std::min(J / 128, 50);
  int n = (int)(2 * r + 1);
  int col = x0 / 256, line = y0 / 256 / 2 - 25;  // positive positions here
  for (int i = 0; 2 * i < n; i++)
    for (int j = 0; j < n; j++) {
      float dx = (float)j - r, dy = (float)(2 * i) - r;
      if (sqrtf(dx * dx + dy * dy) > r) continue;
      int h = (int)sqrtf(std::max(0.0f, r * r - dx * dx - dy * dy));
      int at = (line + i) * 320 + col + j;  // rows run on into the next line
      if (h == 0 || at < 0 || at >= 70 * 320) continue;  // the merge reads lines 25..94 only
      int& d = (*half)[(size_t)at];
      d = std::max(d, std::min(G + 2 * h, 255));
    }
}

uint32_t stepRandom(uint32_t r) {
  uint32_t k = r & 31;
  return (k ? (r >> k) | (r << (32 - k)) : r) - 1;
}

void letterbox(Picture* p) {
  std::fill(p->begin(), p->begin() + 16640, 0);
  std::fill(p->begin() + 60160, p->begin() + 76160, 0);
}

struct BlobsFrame : ::testing::Test {
  static TempDir* dir;
  static void SetUpTestSuite() {
    dir = new TempDir;
    endianInit();
    writeFile(dir->file("backgrounds/qmr/list.txt"), "");
    writeFile(dir->file("demo.segments"), segmentLines(5, {"Clear", "Effect"}));
    writeFile(dir->file("post.vars"), "fx_idx 5.5\nfx_time 0\n");
    writeFile(dir->file("test_blobs.vars"),
              "cube_camerapos_z -256\ncube_camera_zoom 128\ncube_ssao_basez 64\n"
              "cube_blobnoise_strength 0\n");
    writeFile(dir->file("lwobj/tori.lobj"), lobjEncode(square()));
    static std::string base = dir->path;
    setArgs({});
    DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
    bool ok = false;
    captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
    ASSERT_TRUE(ok);
  }
  Picture frame(double t) {
    demoFrameStep(&t);
    return Picture(g_display->screen.pixels, g_display->screen.pixels + 76800);
  }
};
TempDir* BlobsFrame::dir = nullptr;
}  // namespace

TEST_F(BlobsFrame, ASquareWithoutBlobsBecomesItsLitEdges) {
  cube_blobnoise_strength.value = 0;
  Picture got = frame(0.25);
  // By hand: inside, c = 127 + 127, u = 255 and prev = 254 give d = -1, level 0; on the left
  // edge prev = 0 (d = 253), on the top line u = 0 (d = 254) and in the right column u = 0
  // (d = 254) saturate; the bottom line pairs with a line inside the square and gets d = -1.
  struct Case {
    int line, col, value;
  } cases[] = {{120, 150, 0},   {121, 150, 0},   {120, kLeft, 255}, {121, kLeft, 255},
               {kTop, 150, 255}, {155, 150, 0},  {120, 194, 255},   {121, 194, 255},
               {120, 124, 0},   {120, 195, 0},   {85, 150, 0},      {156, 150, 0}};
  for (const Case& c : cases) EXPECT_EQ(got[(size_t)(c.line * 320 + c.col)], c.value) << c.line << "," << c.col;

  Picture expected = basePicture();
  merge(&expected, halfPicture(expected));
  letterbox(&expected);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(g_frameRandom, (int32_t)stepRandom(stepRandom(12453)));
}

TEST_F(BlobsFrame, BlobsAtTheProjectedCornersJoinTheMerge) {
  cube_blobnoise_strength.value = 1.5f;
  cube_blobnoise_scale1.value = 0.013f;
  cube_blobnoise_scale2.value = 0.011f;
  cube_blobnoise_speed1.value = 0.5f;
  cube_blobnoise_speed2.value = 0.5f;
  // fx_time 0: no rotation and noise z 0. Screen corners (24.8): x 32000 / 49920 for
  // object x -70 / 70, y 39680 / 21760 for object y -70 / 70. Camera x and depth (24.8):
  // vx = ±70 · 256, vz = 256 · 256.
  const float w = 1.5f / 64;
  auto size = [&](int n, float factor) {
    float s = std::max(std::min((float)n * (factor * w), 63.0f), 0.0f);
    return (int)(s * 4.0f);
  };
  Picture base = basePicture();
  std::vector<int> half = halfPicture(base);
  int drawn = 0;
  // Pass 1, vertex 0 at (-70, -70).
  int n0 = noise3f(-70 * 0.013f, -70 * 0.013f, 0.0f);
  if (int F = size(n0, 2.0f)) blob(&half, F, 255, 32000, 39680), drawn++;
  // Pass 2, vertices 2 (70, 70) and 3 (70, -70): (x + vx) >> 8 = 17990 >> 8 = 70, and
  // (y + vz) >> 8 = 65606 >> 8 = 256 or 65466 >> 8 = 255.
  uint32_t r = stepRandom(12453);
  int n2 = noise3f(70 * 0.011f, 256 * 0.011f, 0.0f);
  if (int F = size(n2, 2.0f))
    blob(&half, F, 255, 49920 + ((int)(r & 31) - 16) * 256, 21760 + ((int)((r >> 8) & 31) - 16) * 256), drawn++;
  r = stepRandom(r);
  int n3 = noise3f(70 * 0.011f, 255 * 0.011f, 0.0f);
  if (int F = size(n3, 2.25f))
    blob(&half, F, 255, 49920 + ((int)(r & 31) - 16) * 256, 39680 + ((int)((r >> 8) & 31) - 16) * 256), drawn++;
  ASSERT_GE(drawn, 2) << n0 << " " << n2 << " " << n3;

  Picture expected = base;
  merge(&expected, half);
  letterbox(&expected);
  Picture got = frame(0.5);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(g_frameRandom, (int32_t)r);
}
