// The city effect: its variables and scene preparation, the frame file's decompression and
// its faults, the frame choice, both unpacking modes, the bands and scan lines, the warp and
// its sampler, and a render that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/city.h"
#include "engine3d/clip.h"
#include "engine3d/lobj_writer.h"
#include "engine3d/raster.h"
#include "engine3d/scene.h"
#include "foundation/memory.h"
#include "runtime/demo.h"
#include "runtime/screen.h"
#include "support/alloc_count.h"
#include "support/city_chunks.h"
#include "support/support.h"
#include "vars/cvar.h"

using namespace testsupport;

namespace {
using Bytes = std::vector<uint8_t>;

struct Frame {
  uint8_t mode;
  Bytes payload;
};

// The two unused header bytes are not zero here: nothing reads them.
Bytes chunkOf(const Frame& f) { return cityChunk(f.mode, f.payload, 0xAA, 0x55); }

Bytes fileOf(const std::vector<Frame>& frames) {
  Bytes file;
  for (const Frame& f : frames) {
    Bytes c = chunkOf(f);
    file.insert(file.end(), c.begin(), c.end());
  }
  return file;
}

// A frame of one level everywhere, in horizontal runs of 8.
Frame flatFrame(int level) { return {0, Bytes(140 * 40, (uint8_t)(level & 31))}; }

Cvar* const kVars[] = {&city2_zoom, &city2_camera,     &city2_nearz,        &city2_camx,
                       &city2_camy, &city2_camz,       &city2_camax,        &city2_camay,
                       &city2_time, &city2_depth_exp,  &city2_depth_thresh, &city2_warp,
                       &city2_warp_scale};

struct CityFixture : ::testing::Test {
  TempDir dir;
  Screen screen{};
  std::string log;
  void SetUp() override {
    useAssetTree(dir.path);
    CvarResetRegistry();
    ASSERT_TRUE(screenCreate(&screen));
  }
  void TearDown() override {
    CvarResetRegistry();
    setArgs({});
  }
  void setup(bool debug = false) {
    if (debug) setArgs({"-debug"});
    log = captureOutput([] { city_setup(); });
  }
  void writeFrames(const std::vector<Frame>& frames) { writeFile(dir.file("city2.dat"), fileOf(frames)); }
  uint8_t* strip() { return screen.pixels + 16000; }
  uint8_t* work() { return screen.work + 16000; }
};

// ---------------------------------------------------------------- the scene

// A triangle per case, each with vertices of its own, whose normal (C - A) × (B - A) points
// along n.
struct FaceCase {
  int surface;
  float n[3];
  int nx, nz;  // the loaded normal's components
  int colour;  // worked by hand
};
const FaceCase kFaces[] = {
    {0, {0, 0, 1}, 0, 255, 63},     // (255 + 0 + 0 + 0) >> 2
    {0, {0, 0, -1}, 0, -255, 31},   // clamp(-(-255 / 2)) = 127, >> 2
    {0, {-1, 0, 0}, -255, 0, 31},
    {1, {1, 0, 0}, 255, 0, 252},    // 63 << 2
    {2, {0, 0, 1}, 0, 255, 255},    // 63 << 4 = 1008, clamped
    {12, {0, 0, 1}, 0, 255, 255},   // 63 << 24
    {15, {0, 0, 1}, 0, 255, 0},     // 63 << 30 keeps 0xC0000000: negative, clamped to 0
    {16, {0, 0, 1}, 0, 255, 63},    // 63 << (32 mod 32)
    {0, {1, 0, 1}, 180, 180, 90},   // (180 + 180) >> 2
    {0, {-1, 0, -1}, -180, -180, 45},
    {3, {0, 1, 0}, 0, 0, 0},
};

// Corners for a normal along n: A at the origin, B and C with C × B along n.
void addTriangle(LobjMesh* m, const FaceCase& f) {
  int a = m->vertexCount();
  float bx, by, bz, cx, cy, cz;
  if (f.n[1] != 0) {  // (0, 0, 1) × (1, 0, 0) = (0, 1, 0)
    bx = f.n[1];
    by = 0;
    bz = 0;
    cx = 0;
    cy = 0;
    cz = 1;
  } else if (f.n[0] != 0 && f.n[2] != 0) {  // (1, 0, -1) × (0, 1, 0) = (1, 0, 1)
    bx = 0;
    by = f.n[0];
    bz = 0;
    cx = 1;
    cy = 0;
    cz = -1;
  } else if (f.n[0] != 0) {  // (0, 1, 0) × (0, 0, 1) = (1, 0, 0)
    bx = 0;
    by = 0;
    bz = f.n[0];
    cx = 0;
    cy = 1;
    cz = 0;
  } else {  // (1, 0, 0) × (0, 1, 0) = (0, 0, 1)
    bx = 0;
    by = f.n[2];
    bz = 0;
    cx = 1;
    cy = 0;
    cz = 0;
  }
  m->addVertex(0, 0, 0);
  m->addVertex(bx, by, bz);
  m->addVertex(cx, cy, cz);
  m->addFace(a, a + 1, a + 2, f.surface);
}

Bytes facesMesh() {
  LobjMesh m;
  for (const FaceCase& f : kFaces) addTriangle(&m, f);
  m.surfaces.assign(17, "");
  return lobjEncode(m);
}

void writeScene(const TempDir& dir) {
  writeFile(dir.file("scenes/city2/objects/faces.lob"), facesMesh());
  writeFile(dir.file("scenes/city2/objects/pomieszczenie.lob"), facesMesh());
  writeFile(dir.file("scenes/city2/budynki_scena.lws"),
            "LWSC\n3\n\nLoadObject Objects/faces.lwo\n\nLoadObject Objects/pomieszczenie.lwo\n\n");
}
}  // namespace

TEST_F(CityFixture, SetupRegistersTheThirteenVariablesAndReadsTheirFile) {
  writeFile(dir.file("test_engine_city.vars"), "city2_warp 0.25\ncity2_time 3.5\ncity2_zoom 300\n");
  setup();
  Cvar* v = CvarFirst();  // newest first
  for (int i = 12; i >= 0; i--, v = v->next) ASSERT_EQ(v, kVars[i]) << i;
  EXPECT_EQ(v, nullptr);
  EXPECT_FLOAT_EQ(city2_warp.value, 0.25f);
  EXPECT_FLOAT_EQ(city2_time.value, 3.5f);
  EXPECT_FLOAT_EQ(city2_zoom.value, 300.0f);
  EXPECT_FLOAT_EQ(city2_nearz.value, 200.0f);
  EXPECT_FLOAT_EQ(city2_warp_scale.value, 0.0f);
  EXPECT_EQ(CvarFileCount(), 1);
  EXPECT_STREQ(CvarFileName(0), "test_engine_city.vars");
  // The bind list: the three animated ones, in order.
  ASSERT_EQ(kCityBindCount, 3);
  const char* const bound[] = {"city2_time", "city2_warp", "city2_warp_scale"};
  for (int i = 0; i < 3; i++) EXPECT_STREQ(kCityBindNames[i], bound[i]);
  // Start-up's row for fx_idx 1.
  const EffectRow* row = nullptr;
  for (const EffectRow& r : kEffectRows)
    if (r.fx == kFxCity) row = &r;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->setup, &city_setup);
  EXPECT_EQ(row->render, &city_render);
  EXPECT_EQ(row->bindNames, kCityBindNames);
}

TEST_F(CityFixture, SetupPreparesTheSceneForFramesThatAreNotDrawn) {
  writeScene(dir);
  setup();
  Scene* s = g_cityScene;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->locked, 1);
  // Draw order: the room (key 1) before the other object (key 0).
  ASSERT_NE(s->drawOrder, nullptr);
  DrawOrderEntry* first = s->drawOrder->next;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_STREQ(first->item->name, "pomieszczenie.lob");
  EXPECT_EQ(first->key, 1);
  EXPECT_STREQ(first->next->item->name, "faces.lob");
  EXPECT_EQ(first->next->key, 0);
  EXPECT_EQ(first->next->next, nullptr);
  for (Object* o = s->objects; o; o = (Object*)o->next) {
    EXPECT_EQ(o->shadingMode, 5);
    for (const Surface& f : o->surfaces) {
      EXPECT_EQ(f.mode, 10);
      EXPECT_EQ(f.clipDraw, &clipDrawPerspective);
      EXPECT_EQ(f.nearClip, &nearClipPerspective);
      EXPECT_EQ(f.fill, &fillNone);
      EXPECT_EQ(f.texture, nullptr);
      EXPECT_EQ(f.doubleSided, 0);
    }
    EXPECT_EQ(o->needInverseZ, 1);  // mode 10
    // The ramp: lo 0, hi 256, exponent 3.4; (i / 255)^3.4 × 65536 × 256 >> 16 worked by
    // hand, and 256 stored in 8 bits from index 255 on.
    EXPECT_EQ(o->shadeRampKey, 0);
    EXPECT_FLOAT_EQ(o->shadeRampExponent, 3.4f);
    const int ramp[][2] = {{0, 0}, {64, 2}, {128, 24}, {200, 112}, {254, 252}, {255, 0}, {511, 0}};
    for (auto [i, value] : ramp) EXPECT_EQ(o->shadeRamp[i], value) << i;
    ASSERT_EQ(o->faceCount, (int)(sizeof kFaces / sizeof kFaces[0]));
    for (int i = 0; i < o->faceCount; i++) {
      const Face& f = o->faces[i];
      ASSERT_EQ(f.nx, kFaces[i].nx) << i;
      ASSERT_EQ(f.nz, kFaces[i].nz) << i;
      EXPECT_EQ(f.colour, kFaces[i].colour) << "face " << i << " surface " << kFaces[i].surface;
    }
  }
}

TEST_F(CityFixture, AMissingSceneSkipsTheSceneStepsAndTheFramesStillLoad) {
  writeFrames({flatFrame(3), flatFrame(4)});
  setup();
  EXPECT_EQ(g_cityScene, nullptr);
  EXPECT_EQ(g_cityFrames.count, 2);
  writeFile(dir.file("scenes/city2/budynki_scena.lws"), "LWSC\n2\n");  // a bad header
  setup();
  EXPECT_EQ(g_cityScene, nullptr);
  EXPECT_EQ(g_cityFrames.count, 2);
}

// ---------------------------------------------------------------- decompression

TEST_F(CityFixture, FramesAreStoredBackToBackAsModeAndPayload) {
  const std::vector<Frame> frames = {{1, {0x25, 0x26, 0x27}}, {0, Bytes(700, 0x41)}, {7, {}}};
  writeFrames(frames);
  setup(true);
  ASSERT_EQ(g_cityFrames.count, 3);
  int32_t o = 0;
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(g_cityFrames.frames[k], g_cityFrames.store + o) << k;
    EXPECT_EQ(g_cityFrames.lengths[k], (int32_t)frames[k].payload.size()) << k;
    EXPECT_EQ(g_cityFrames.store[o], frames[k].mode) << k;
    EXPECT_EQ(Bytes(g_cityFrames.store + o + 1, g_cityFrames.store + o + 1 + frames[k].payload.size()),
              frames[k].payload)
        << k;
    o += (int32_t)frames[k].payload.size() + 1;
  }
  EXPECT_NE(log.find("[city2_precalc : "), std::string::npos) << log;
  EXPECT_NE(log.find("decompressed frames:3"), std::string::npos) << log;
  EXPECT_EQ(log.find("decoding stopped"), std::string::npos) << log;
}

TEST_F(CityFixture, AMissingFileGivesNoFramesAndTheEffectDrawsNothing) {
  setup(true);
  EXPECT_EQ(g_cityFrames.count, 0);
  EXPECT_NE(log.find("decompressed frames:0"), std::string::npos) << log;
  memset(strip(), 77, 320 * 140);
  city2_time.value = 3;
  city_render(&screen, 1.0f);
  for (int i = 0; i < 320 * 140; i++) ASSERT_EQ(strip()[i], 77) << i;
}

TEST_F(CityFixture, AMalformedFileKeepsTheFramesBeforeTheBadChunk) {
  const Bytes good = fileOf({flatFrame(1), flatFrame(2)});
  const Bytes third = chunkOf(flatFrame(3));
  auto with = [&](const Bytes& tail, const Bytes& more = {}) {
    Bytes f = good;
    f.insert(f.end(), tail.begin(), tail.end());
    f.insert(f.end(), more.begin(), more.end());
    return f;
  };
  Bytes badSum = third;
  badSum[4 + 3] ^= 1;  // the first frequency's low byte
  Bytes cut(third.begin(), third.end() - 3);  // a stream cut short, its length word made to fit
  uint32_t n = (uint32_t)cut.size() - 4;
  for (int b = 0; b < 4; b++) cut[b] = (uint8_t)(n >> (24 - 8 * b));
  Bytes pastEnd(third.begin(), third.end() - 1);  // the length word promises one byte more
  Bytes tiny = {0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8};  // shorter than a stream's header
  struct Case {
    const char* what;
    Bytes file;
    int frames;
    size_t at;  // the bad chunk's byte
    const char* reason;
  };
  const size_t third0 = good.size();
  const Case cases[] = {
      {"length past the end", with(pastEnd), 2, third0, "its length runs past the end of the file"},
      {"three bytes of a length word", with({0, 0, 1}), 2, third0, "its length runs past the end of the file"},
      {"frequencies off", with(badSum), 2, third0, "its frequencies do not sum to 16384"},
      {"stream cut short", with(cut), 2, third0, "its stream runs out of bytes"},
      {"stream shorter than its header", with(tiny), 2, third0, "its stream runs out of bytes"},
      {"the first chunk", badSum, 0, 0, "its frequencies do not sum to 16384"},
      {"a good one after a bad one", with(badSum, good), 2, third0, "its frequencies do not sum"},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("city2.dat"), c.file);
    setup(true);
    EXPECT_EQ(g_cityFrames.count, c.frames) << c.what;
    const std::string line = "chunk " + std::to_string(c.frames) + " at byte " + std::to_string(c.at) + ": " + c.reason;
    EXPECT_NE(log.find(line), std::string::npos) << c.what << "\n" << log;
    size_t first = log.find("decoding stopped");
    EXPECT_NE(first, std::string::npos) << c.what;
    EXPECT_EQ(log.find("decoding stopped", first + 1), std::string::npos) << c.what;
    EXPECT_NE(log.find("decompressed frames:" + std::to_string(c.frames)), std::string::npos) << c.what;
    CvarResetRegistry();
  }
}

TEST_F(CityFixture, TheStoreAndTheFrameTableBoundTheFrames) {
  // 96 payloads of 65535 bytes fill 6291456 bytes but for 96 bytes; the 97th does not fit.
  std::vector<Frame> big(97, {0, Bytes(65535, 0x20)});
  writeFrames(big);
  setup(true);
  EXPECT_EQ(g_cityFrames.count, 96);
  EXPECT_NE(log.find("chunk 96 at byte "), std::string::npos) << log;
  EXPECT_NE(log.find("its frame does not fit the frame store"), std::string::npos) << log;
  CvarResetRegistry();
  // 561 chunks: the table keeps 560.
  writeFrames(std::vector<Frame>(561, {1, {0x21}}));
  setup(true);
  EXPECT_EQ(g_cityFrames.count, 560);
  EXPECT_NE(log.find("chunk 560 at byte "), std::string::npos) << log;
  EXPECT_NE(log.find("the frame table holds 560 frames"), std::string::npos) << log;
}

// ---------------------------------------------------------------- the frame and its pixels

TEST_F(CityFixture, TheTimeChoosesTheFrameWithinTheDecodedOnes) {
  struct Case {
    float time;
    int32_t frames, index;
  };
  const Case cases[] = {
      {0, 560, 0},     {1.5f, 560, 30}, {0.05f, 560, 1},  {27.96f, 560, 559}, {28, 560, 559},
      {30, 560, 559},  {-2, 560, 0},    {5, 10, 9},       {0.2f, 10, 4},      {3, 0, -1},
      {NAN, 560, 0},   {1e30f, 560, 559},
  };
  const int32_t saved = g_cityFrames.count;
  for (const Case& c : cases) {
    g_cityFrames.count = c.frames;
    EXPECT_EQ(cityFrameIndex(c.time), c.index) << c.time << " of " << c.frames;
  }
  g_cityFrames.count = saved;
}

TEST_F(CityFixture, VerticalRunsFillSixteenColumnsABlock) {
  // Column 0: 17 runs of 8 (count bits 0) of level 5, then a run of 7 of level 9 that
  // passes pixel 140; every other column: 18 runs of 8 of its column number & 31, the last
  // one passing too.
  Bytes p(17, 5);
  p.push_back(7 << 5 | 9);
  for (int x = 1; x < 320; x++)
    for (int i = 0; i < 18; i++) p.push_back((uint8_t)(x & 31));
  Bytes frame = {1};
  frame.insert(frame.end(), p.begin(), p.end());
  cityUnpack(frame.data(), (int32_t)p.size(), screen.pixels);
  for (int r = 0; r < 140; r++) {
    ASSERT_EQ(strip()[r * 320], r < 136 ? 20 : 36) << r;
    for (int x = 1; x < 320; x++) ASSERT_EQ(strip()[r * 320 + x], (x & 31) * 4) << r << "," << x;
  }
}

TEST_F(CityFixture, HorizontalRunsFillRowsAndAShortPayloadLeavesZeros) {
  // Row r: runs of 3 of level (r & 31), the last passing pixel 320 (107 runs).
  Bytes p;
  for (int r = 0; r < 140; r++)
    for (int i = 0; i < 107; i++) p.push_back((uint8_t)(3 << 5 | (r & 31)));
  Bytes frame = {0};
  frame.insert(frame.end(), p.begin(), p.end());
  memset(screen.pixels + 15999, 99, 1);
  memset(screen.pixels + 60800, 99, 320);
  cityUnpack(frame.data(), (int32_t)p.size(), screen.pixels);
  for (int r = 0; r < 140; r++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(strip()[r * 320 + x], (r & 31) * 4) << r << "," << x;
  EXPECT_EQ(screen.pixels[15999], 99);  // nothing before the strip
  EXPECT_EQ(screen.pixels[60800], 99);  // nor after it
  // Only two bytes: two runs of 8 in row 0, then nothing but zeros.
  const uint8_t shortFrame[] = {0, 12, 13};
  cityUnpack(shortFrame, 2, screen.pixels);
  for (int x = 0; x < 320 * 140; x++) ASSERT_EQ(strip()[x], x < 8 ? 48 : x < 16 ? 52 : 0) << x;
}

namespace {
// The band level of strip row r at time t, as the effect defines it.
int32_t bandLevel(int r, float t) {
  int a = 27 * r, b = 7 * r;
  float s = (float)(0.5 * std::sin((double)((float)a + 5.0f * t)) + 0.5) * 127.0f +
            (float)(0.5 * std::sin((double)((float)b + 3.0f * t)) + 0.5) * 127.0f;
  if (r % 2 == 1) s -= 500.0f;
  return (int32_t)((double)s * 0.125);
}
int clamp127(int v) { return v < 0 ? 0 : v > 127 ? 127 : v; }
uint32_t rotr(uint32_t x, uint32_t n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }
}  // namespace

TEST_F(CityFixture, BandsLightEvenRowsAndNoiseDarkensOddOnes) {
  for (float t : {0.0f, 0.7f, 12.3f}) {
    for (int i = 0; i < 320 * 140; i++) strip()[i] = (uint8_t)((i * 7 + i / 320) % 125);
    const int32_t start = 0x1234 + (int32_t)(t * 100);
    g_frameRandom = start;
    cityBands(&screen, t);
    uint32_t r = (uint32_t)start;
    for (int row = 0; row < 140; row++) {
      int32_t v = bandLevel(row, t);
      for (int x = 0; x < 320; x++) {
        int p = strip()[row * 320 + x], want;
        if (row % 2 == 0) {
          want = clamp127(p + v);
        } else {
          r = rotr(r, r & 31) - 1;  // stepped once per pixel of every odd row
          want = clamp127(p - (int)(r & 31) + v);
        }
        ASSERT_EQ(work()[row * 320 + x], want) << t << ": " << row << "," << x;
      }
    }
    EXPECT_EQ((uint32_t)g_frameRandom, r) << t;  // 70 odd rows × 320 steps
  }
  // At time 0, row 0: both sines 0, s = 63.5 + 63.5 = 127, v = 15.
  EXPECT_EQ(bandLevel(0, 0), 15);
}

TEST_F(CityFixture, SamplerInterpolatesBothPairsInOneProduct) {
  // work rows 120/121 (strip row 70 and 71), columns 10/11; results worked by hand.
  struct Case {
    int a, b, c, d;
    uint32_t fu, fv;
    int result;
  };
  const Case cases[] = {
      {10, 20, 30, 40, 8, 8, 50},   // T' = 0xA001E + 0x50005: T 15, B 35, 2 × (15 + 10)
      {20, 10, 40, 30, 8, 8, 50},   // diff 0xFFF6FFF6: T 4111, B 35, 2 × (4111 - 2038) & 255
      {10, 20, 40, 30, 8, 8, 50},   // T 15, B 35
      {0, 1, 16, 0, 15, 0, 2},      // T' = 16 + 0x1DFF1 = 0x1E001: the low half carries, T 1
      {0, 0, 0, 255, 15, 0, 0},     // T 0 (B 239 unused with fv 0)
      {0, 0, 0, 255, 15, 8, 238},   // 2 × (0 + (239 × 8 >> 4))
      {127, 127, 127, 127, 0, 0, 254},
      {100, 0, 0, 0, 0, 15, 12},    // B - T = -100: -1500 >> 4 = -94 (arithmetic), 2 × 6
  };
  for (const Case& c : cases) {
    uint8_t* w = screen.work + 120 * 320 + 10;
    w[0] = (uint8_t)c.a;
    w[1] = (uint8_t)c.b;
    w[320] = (uint8_t)c.c;
    w[321] = (uint8_t)c.d;
    uint32_t u = (10u << 12) | (c.fu << 8), v = (70u << 12) | (c.fv << 8);
    EXPECT_EQ(citySample(screen.work, u, v), c.result) << c.a << " " << c.b << " " << c.c << " "
                                                       << c.d << " fu " << c.fu << " fv " << c.fv;
  }
}

namespace {
void fillWork(Screen* s) {
  for (int i = 0; i < 320 * 142; i++) s->work[16000 + i] = (uint8_t)((i * 13 + i / 320 * 5) % 128);
}
}  // namespace

TEST_F(CityFixture, WarpWithoutCurvatureAtScaleOneDoublesEveryPixel) {
  setup();  // the warp row is made at set-up
  fillWork(&screen);
  city2_warp.value = 0;
  city2_warp_scale.value = 1;
  cityWarp(&screen);
  for (int i = 0; i < 320 * 140; i++) ASSERT_EQ(strip()[i], (2 * work()[i]) & 255) << i;
}

TEST_F(CityFixture, WarpAtScaleZeroShowsTwoColours) {
  setup();  // the warp row is made at set-up
  fillWork(&screen);
  city2_warp.value = 0.6f;
  city2_warp_scale.value = 0;
  cityWarp(&screen);
  const int left = 2 * work()[70 * 320 + 160], right = 2 * work()[70 * 320 + 159];
  ASSERT_NE(left, right);
  for (int r = 0; r < 140; r++)
    for (int c = 0; c < 320; c++) ASSERT_EQ(strip()[r * 320 + c], c < 160 ? left : right) << r << "," << c;
}

TEST_F(CityFixture, WarpCoordinatesFollowTheCurvatureAndScale) {
  setup();  // the warp row is made at set-up
  fillWork(&screen);
  struct Case {
    const char* what;
    float w, z;
    int row, col;
    uint32_t u, v;  // worked by hand; the pixel is S(u, v)
  };
  const Case cases[] = {
      // z 0.5: Q 0.5, step 2048, u0 = 655360 - 327680; K 2048, v = 2048 A + 286720.
      {"half scale", 0, 0.5f, 71, 1, 327680 + 2048, 2048 + 286720},
      {"half scale, mirrored", 0, 0.5f, 71, 318, 319 * 4096 - (327680 + 2048), 2048 + 286720},
      // w 0.5, z 1, row 0 (A -70): Q = 1 + 0.5 = 1.5, step 6144, u0 = -327680, out of the
      // picture at column 0: (0, 0).
      {"curved corner", 0.5f, 1, 0, 0, 0, 0},
      {"curved corner, mirrored", 0.5f, 1, 0, 319, 319 * 4096, 0},
      // Column 159 of row 0: u = -327680 + 159 × 6144 = 649216; K[159] = trunc((1 / 51200 +
      // 1) × 4096) = 4096, v = 4096 × -70 + 286720 = 0.
      {"curved top middle", 0.5f, 1, 0, 159, 649216, 0},
      {"curved top middle, mirrored", 0.5f, 1, 0, 160, 319 * 4096 - 649216, 0},
      // Row 70 (A 0) keeps Q 1: the middle row maps onto itself.
      {"curved middle row", 0.5f, 1, 70, 37, 37 * 4096, 70 * 4096},
      // z -0.999, row 70: step -4091, u0 = trunc(655360 + 654704.6) = 1310064, between
      // 319 and 320 × 4096: its mirror would be negative and is held at 0.
      {"mirror held at 0", 0, -0.999f, 70, 319, 0, 70 * 4096},
      {"beside it", 0, -0.999f, 70, 0, 1310064, 70 * 4096},
  };
  for (const Case& c : cases) {
    city2_warp.value = c.w;
    city2_warp_scale.value = c.z;
    cityWarp(&screen);
    EXPECT_EQ(strip()[c.row * 320 + c.col], citySample(screen.work, c.u, c.v)) << c.what;
  }
}

TEST_F(CityFixture, TheRenderAllocatesNothing) {
#if defined(DEMO_ALLOC_COUNT)
  writeFrames({flatFrame(3), {1, Bytes(20 * 16 * 18, 0x0A)}});
  setup();
  city2_warp.value = 0.3f;
  city2_warp_scale.value = 0.8f;
  city2_time.value = 0;
  city_render(&screen, 0.0f);
  allocCountStart();
  for (int k = 0; k < 20; k++) {
    city2_time.value = (float)(k % 2) * 0.05f;
    city_render(&screen, (float)k / 30.0f);
  }
  EXPECT_EQ(allocCountStop(), 0);
#else
  GTEST_SKIP() << "the allocation counter is left out of sanitizer builds";
#endif
}
