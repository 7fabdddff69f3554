// `demotool city bake|info|decode` on a small scene, and golden city frames through
// `demotool render` checked against the effect's formulas worked here on a synthetic frame file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effects/city.h"
#include "engine3d/lobj_writer.h"
#include "engine3d/noise.h"
#include "foundation/memory.h"
#include "runtime/screen.h"
#include "support/city_chunks.h"
#include "support/support.h"

using namespace testsupport;

namespace {
using Bytes = std::vector<uint8_t>;

std::string demotool() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }
// Lets the fixture skip its tests instead of failing them when the tool was not built beside them.
bool haveDemotool() {
  struct stat st;
  return stat(demotool().c_str(), &st) == 0;
}


// ---------------------------------------------------------------- a small scene

// A 10-unit box seen from inside and out: both windings.
Bytes boxMesh() {
  LobjMesh m;
  // The bits of i pick the corner: bit 0 the x side, bit 1 the height, bit 2 the z side, so vertex
  // 5 is (5, 0, 5).
  for (int i = 0; i < 8; i++) m.addVertex(i & 1 ? 5.0f : -5.0f, i & 2 ? 10.0f : 0.0f, i & 4 ? 5.0f : -5.0f);
  // Corners run round the edge of each side, so (0, 1, 2) and (0, 2, 3) of a row split it into two
  // triangles without overlap.
  const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& q : quads)
    for (int flip = 0; flip < 2; flip++) {
      // Swapping the last two corners reverses the winding; six sides, two triangles and two
      // windings give 24 faces.
      m.addFace(q[0], flip ? q[2] : q[1], flip ? q[1] : q[2], 0);
      m.addFace(q[0], flip ? q[3] : q[2], flip ? q[2] : q[3], 0);
    }
  m.surfaces = {""};
  return lobjEncode(m);
}

// Keys are given as (time, value) pairs, but the text carries the value first and the time second.
std::string channel(int c, const std::vector<std::pair<double, double>>& keys) {
  std::string s = "Channel " + std::to_string(c) + "\n{ Envelope\n  " + std::to_string(keys.size()) + "\n";
  for (auto [t, v] : keys) s += "  Key " + std::to_string(v) + " " + std::to_string(t) + " 0 0 0 0 0 0 0\n";
  return s + "  Behaviors 1 1\n}\n";
}

// The box, and a camera backing away from it along -z over a second (the scene scale is 50).
void writeSceneTree(const std::string& dir) {
  writeFile(dir + "scenes/city2/objects/box.lob", boxMesh());
  // The count after NumChannels has to match the nine channel() blocks that follow; channel 2
  // alone has two keys and makes the camera move.
  std::string camera = "AddCamera\nCameraName Flight\nCameraMotion\nNumChannels 9\n" +
                       channel(0, {{0, 0}}) + channel(1, {{0, 0.1}}) +
                       channel(2, {{0, -15}, {1, -25}}) + channel(3, {{0, 0}}) +
                       channel(4, {{0, 0}}) + channel(5, {{0, 0}}) + channel(6, {{0, 1}}) +
                       channel(7, {{0, 1}}) + channel(8, {{0, 1}}) + "\nZoomFactor 1.5\n\n";
  // The camera block goes in twice. The failure test depends on that number: its --camera 2 must
  // name a camera the scene does not have, counting from 0.
  writeFile(dir + "scenes/city2/budynki_scena.lws",
            "LWSC\n3\n\nLoadObject Objects/box.lwo\n\n" + camera + camera);
}

bool anyTemporary(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  // A folder that cannot be opened counts as holding no temporary files, so callers should check
  // by other means that it exists.
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d))
    if (strstr(e->d_name, ".tmp")) found = true;
  closedir(d);
  return found;
}

// The bytes a payload of the given mode needs to fill its 140 × 320 pixels, or -1 when a
// run passes the end of its column or row (this encoder never lets one).
int payloadBytes(const uint8_t* p, int size, bool vertical) {
  // In vertical mode a line is a column of 140 pixels, otherwise it is a row of 320.
  int lines = vertical ? 320 : 140, n = vertical ? 140 : 320, used = 0;
  for (int l = 0; l < lines; l++)
    for (int filled = 0; filled < n;) {
      // A payload that ends before its last line is full also gives -1.
      if (used >= size) return -1;
      // The top three bits hold the run length and 0 stands for 8: 0x45 is a run of 2 at level 5,
      // 0x05 a run of 8 at the same level.
      int count = p[used++] >> 5;
      filled += count ? count : 8;
      if (filled > n) return -1;
    }
  return used;
}

struct CityTool : ::testing::Test {
  TempDir dir;
  std::string output;
  // A skip here also keeps the test body from running, so the tests need no check of their own.
  void SetUp() override {
    if (!haveDemotool()) GTEST_SKIP() << "demotool is not built here";
    endianInit();
    writeSceneTree(dir.path + "tree/");
  }
  // Returns the exit code and leaves the printed text in output, so a check on the text belongs
  // before the next call.
  int city(const std::string& args) { return runCommand(demotool() + " city " + args, &output); }
};
}  // namespace

TEST_F(CityTool, BakeWritesFramesTheEffectDecodes) {
  const std::string out = dir.file("out/city2.dat");
  ASSERT_EQ(city("bake --resource " + dir.path + "tree --frames 6 --fps 5 " + out), 1) << output;
  EXPECT_NE(output.find("cannot write"), std::string::npos) << output;  // no folder "out"
  ASSERT_EQ(city("bake --resource " + dir.path + "tree --frames 6 --fps 5 " + dir.file("city2.dat")), 0)
      << output;
  EXPECT_NE(output.find("city bake: 6 frames"), std::string::npos) << output;
  EXPECT_FALSE(anyTemporary(dir.path));
  std::string file = readFile(dir.file("city2.dat"));
  const uint8_t* bytes = (const uint8_t*)file.data();
  std::vector<Bytes> pictures;
  std::vector<uint8_t> frame(65537);
  int32_t p = 0;
  for (int k = 0; k < 6; k++) {
    CityChunk c;
    // This has to be an ASSERT: the step to the next chunk uses c.coded, which means nothing after
    // a failed decode.
    ASSERT_EQ(cityDecodeChunk(bytes, (int32_t)file.size(), p, frame.data(), (int32_t)frame.size(), &c),
              kCityChunkOk)
        << k;
    // The payload starts after the first byte of the decoded frame. Equality proves that the runs
    // fill the picture exactly, with no byte missing or left over, and also rules out the -1
    // result.
    EXPECT_EQ(payloadBytes(frame.data() + 1, c.length, c.mode != 0), c.length) << k;
    Bytes image(76800, 0);
    cityUnpack(frame.data(), c.length, image.data());
    pictures.emplace_back(image.begin() + 16000, image.begin() + 16000 + 44800);
    // Pixels are levels 0 to 31 times four.
    for (uint8_t v : pictures.back()) ASSERT_EQ(v % 4, 0);
    // A chunk takes four bytes more in the file than its coded size.
    p += c.coded + 4;
  }
  // Landing exactly on the end shows that nothing follows the sixth chunk.
  EXPECT_EQ(p, (int32_t)file.size());
  EXPECT_NE(pictures[0], pictures[5]);  // the camera moved
  // The box is lit and the space round it dark.
  int lit = 0;
  for (uint8_t v : pictures[0]) lit += v > 0;
  EXPECT_GT(lit, 1000);
  EXPECT_LT(lit, 44800);
}

TEST_F(CityTool, InfoAndDecodeLookIntoAFile) {
  const std::string dat = dir.file("city2.dat");
  ASSERT_EQ(city("bake --resource " + dir.path + "tree --frames 3 " + dat), 0) << output;
  ASSERT_EQ(city("info " + dat), 0) << output;
  EXPECT_NE(output.find("frames       3 ("), std::string::npos) << output;
  // Three pictures of 320 × 140 pixels: 3 × 44800 = 134400.
  EXPECT_NE(output.find("pixels       134400 bytes"), std::string::npos) << output;
  EXPECT_NE(output.find("coded        " + std::to_string(readFile(dat).size()) + " bytes"),
            std::string::npos)
      << output;
  ASSERT_EQ(city("decode " + dat + " " + dir.file("png")), 0) << output;
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the three
  // characters from offset 1.
  for (const char* name : {"frame0000.png", "frame0001.png", "frame0002.png"})
    EXPECT_EQ(readFile(dir.file(std::string("png/") + name)).substr(1, 3), "PNG") << name;
  EXPECT_FALSE(fileExists(dir.file("png/frame0003.png")));
  EXPECT_FALSE(anyTemporary(dir.file("png/")));
  // A second chunk that runs past the end: info and decode report it and fail.
  std::string cut = readFile(dat);
  CityChunk c;
  std::vector<uint8_t> frame(65537);
  ASSERT_EQ(cityDecodeChunk((const uint8_t*)cut.data(), (int32_t)cut.size(), 0, frame.data(), 65537, &c),
            kCityChunkOk);
  // Keeps the first chunk whole and 100 bytes of the second, so the second one's length is
  // readable but its data is cut short.
  cut.resize((size_t)c.coded + 4 + 100);
  writeFile(dir.file("cut.dat"), cut);
  EXPECT_EQ(city("info " + dir.file("cut.dat")), 1);
  EXPECT_NE(output.find("chunk 1 at byte " + std::to_string(c.coded + 4) +
                        ": its length runs past the end of the file"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("frames       1 ("), std::string::npos) << output;
  EXPECT_EQ(city("decode " + dir.file("cut.dat") + " " + dir.file("png2")), 1);
  // Frames ahead of the damaged chunk are still written although the command fails.
  EXPECT_TRUE(fileExists(dir.file("png2/frame0000.png")));
}

TEST_F(CityTool, FailuresExitWithTheirCodesAndLeaveTheOutputAlone) {
  const std::string dat = dir.file("keep.dat");
  writeFile(dat, "old");
  struct Case {
    std::string args;
    int code;
    const char* message;
  };
  // Code 1 stands for work that failed, such as a scene, camera or file that is not there; code 2
  // for a command line that is itself wrong.
  const Case cases[] = {
      {"bake --resource " + dir.path + "none " + dat, 1, "did not load"},
      {"bake --resource " + dir.path + "tree --camera 2 " + dat, 1, "no camera 2"},
      {"bake --frames 0 " + dat, 2, "malformed --frames value"},
      {"bake --frames 561 " + dat, 2, "malformed --frames value"},
      {"bake --fps -1 " + dat, 2, "malformed --fps value"},
      {"bake --bogus 1 " + dat, 2, "unknown option '--bogus'"},
      {"bake --frames", 2, "missing value for '--frames'"},
      {"bake", 2, "usage: demotool city bake"},
      {"bake a.dat b.dat", 2, "more than one output file"},
      {"info", 2, "usage:"},
      {"info " + dir.file("missing.dat"), 1, "cannot read"},
      {"shuffle", 2, "unknown sub-command 'shuffle'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(city(c.args), c.code) << c.args << "\n" << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.args << "\n" << output;
  }
  // None of the failed bakes may have replaced or emptied the file that was there before.
  EXPECT_EQ(readFile(dat), "old");
  EXPECT_FALSE(anyTemporary(dir.path));
}

// ---------------------------------------------------------------- golden frames

namespace {
// Levels 0..31 of three synthetic pictures.
int level(int k, int x, int r) {
  switch (k) {
    case 0: return (x / 7 + r / 5) & 31;
    case 1: return (x * x / 97 + r) & 31;
    // The division binds tighter than the mask, so the quotient is what wraps: at (0, 0) it is
    // 30500 / 300 = 101, and 101 & 31 = 5.
    default: return ((x - 160) * (x - 160) + (r - 70) * (r - 70)) / 300 & 31;
  }
}

// Run-length payload of picture k in a mode, runs of at most 8 that end with each line.
Bytes payload(int k, bool vertical) {
  Bytes out;
  int lines = vertical ? 320 : 140, n = vertical ? 140 : 320;
  for (int l = 0; l < lines; l++) {
    for (int i = 0; i < n;) {
      int v = vertical ? level(k, l, i) : level(k, i, l), run = 1;
      while (i + run < n && run < 8 && (vertical ? level(k, l, i + run) : level(k, i + run, l)) == v) run++;
      // Three bits cannot hold 8, so a full run is stored as 0. A run of 3 at level 9 becomes 3 ×
      // 32 + 9 = 105.
      out.push_back((uint8_t)((run == 8 ? 0 : run) << 5 | v));
      i += run;
    }
  }
  return out;
}

Bytes chunk(int k, bool vertical) { return cityChunk(vertical ? 1 : 0, payload(k, vertical)); }

// The effect worked from its definition: bands and scan lines into work, then the warp.
Bytes expectedStrip(int k, float t, float w, float z, int32_t random) {
  std::vector<int> pixel(320 * 140);
  for (int r = 0; r < 140; r++)
    for (int x = 0; x < 320; x++) pixel[r * 320 + x] = 4 * level(k, x, r);
  std::vector<uint8_t> work(320 * 142, 0);  // the strip and the two lines after it
  uint32_t R = (uint32_t)random;
  for (int r = 0; r < 140; r++) {
    float s = (float)(0.5 * sin((double)(27 * r + 5 * t)) + 0.5) * 127 +
              (float)(0.5 * sin((double)(7 * r + 3 * t)) + 0.5) * 127;
    if (r & 1) s -= 500;
    // The two sines add up to 0 to 254, so even rows are brightened by 0 to 31, while odd rows,
    // 500 lower, are darkened by 30 to 62.
    int v = (int)(s * 0.125);
    for (int x = 0; x < 320; x++) {
      int q = pixel[r * 320 + x] + v;
      if (r & 1) {
        uint32_t n = R & 31;
        // Rotates right by the low five bits, then subtracts one; a count of 0 is handled apart
        // because a shift by 32 is undefined. R carries over from pixel to pixel and from one odd
        // row to the next, so the loop order is part of the result. From R = 1 it becomes
        // 0x7FFFFFFF, which darkens the pixel by 31.
        R = (n ? (R >> n) | (R << (32 - n)) : R) - 1;
        q -= (int)(R & 31);
      }
      // The limit of 127 leaves room for the doubling in S.
      work[r * 320 + x] = (uint8_t)(q < 0 ? 0 : q > 127 ? 127 : q);
    }
  }
  // Samples work between four pixels. u and v carry 12 fraction bits, of which the upper four are
  // used as weights in sixteenths.
  auto S = [&](uint32_t u, uint32_t v) {
    uint32_t col = u >> 12, row = v >> 12, fu = (u >> 8) & 15, fv = (v >> 8) & 15;
    int a = work[row * 320 + col], b = work[row * 320 + col + 1];
    int c = work[(row + 1) * 320 + col], d = work[(row + 1) * 320 + col + 1];
    // Upper and lower pixel share one word, so a single multiplication blends both rows across.
    // With a, b, c, d = 10, 20, 30, 40 and both weights 8, T is 15, B is 35 and the result is 2 ×
    // 25 = 50.
    uint32_t top = (uint32_t)a << 16 | (uint32_t)c;
    uint32_t diff = ((uint32_t)(b - a) << 16) ^ ((uint32_t)(d - c) & 0xFFFF);
    uint32_t tt = top + ((diff * fu) >> 4);
    int T = (int32_t)tt >> 16, B = (int)(tt & 255);
    // The unsigned shift above leaves T too large by 4096 when b is darker than a. That is a
    // multiple of 256, so this mask removes it; a plain signed blend would not reproduce the
    // intermediate values.
    return (uint8_t)((2 * (T + (((B - T) * (int)fv) >> 4))) & 255);
  };
  int K[160];
  // Vertical stretch for each column of the left half, with 12 fraction bits: (1 + w) × z at the
  // outer edge, falling towards z at the middle.
  for (int i = 0; i < 160; i++) K[i] = (int)(((double)(float)((i - 160) * (i - 160) * (w / 25600)) + 1.0) * z * 4096);
  Bytes out(320 * 140);
  for (int r = 0; r < 140; r++) {
    int A = r - 70;
    float Q = (float)(((double)(float)(A * w * A / 4900) + 1.0) * z);
    // 655360 is column 160 in this scale, so the stretch keeps the middle of the line in place.
    // With w = 0 and z = 1, u0 is 0 and step 4096, and each pixel samples itself.
    int step = (int)(Q * 4096), u0 = (int)(655360 - Q * 160 * 4096);
    for (int c = 0; c < 160; c++) {
      uint32_t u = (uint32_t)(u0 + c * step), v = (uint32_t)(K[c] * A + 70 * 4096);
      // Negative coordinates turn into huge unsigned ones, so one comparison catches both sides. A
      // point outside the picture takes the pixel at its top left corner.
      if (!(u < 320u * 4096 && v < 140u * 4096)) u = v = 0;
      out[r * 320 + c] = S(u, v);
      // The right half reuses the left half's coordinates mirrored: u at column 10.5 reads 308.5.
      // Past column 319 the subtraction would wrap, so 0 is used.
      out[r * 320 + 319 - c] = S(u > 319u * 4096 ? 0 : 319u * 4096 - u, v);
    }
  }
  return out;
}
}  // namespace

TEST_F(CityTool, GoldenFramesThroughTheFrameStep) {
  std::string tree = dir.path + "golden/";
  Bytes file;
  for (int k = 0; k < 3; k++) {
    // Pictures 0 and 2 are stored by columns and picture 1 by rows, so the cases cover both modes.
    Bytes c = chunk(k, k != 1);
    file.insert(file.end(), c.begin(), c.end());
  }
  writeFile(tree + "city2.dat", file);
  writeFile(tree + "backgrounds/qmr/list.txt", "");
  std::string segments = "1:1:Effect\n";
  for (int i = 1; i < 12; i++) segments += "1:0:None\n";
  writeFile(tree + "demo.segments", segments);
  // The frame random number the effect starts from: the noise tables' final generator
  // state stepped once by the first frame.
  noiseInit();
  randomStep(&g_random);
  // Each case starts a new process and renders one frame, so the same number holds for all of
  // them.
  const int32_t random = (int32_t)(g_random.z & 0x7fff);
  struct Case {
    float time, warp, scale, fxTime;
    int frame;
  };
  // The frame is the time × 20 rounded down and held to the last picture: 0.07 gives 1.4 and so
  // frame 1.
  const Case cases[] = {
      {0, 0, 1, 0, 0},           // the picture doubled, bands and scan lines only
      {1.5f, 0.4f, 0.8f, 3.25f, 2},  // frame 30 is past the third: the last one
      {0.07f, 1, 2, 100, 1},     // horizontal, strongest curvature, doubled in size
      {0.05f, 0.25f, 0, 7, 1},   // two colours
  };
  for (const Case& c : cases) {
    char args[512];
    snprintf(args, sizeof args,
             " render --resource %s --time 0 --set fx_idx=1 --set city2_time=%g --set city2_warp=%g"
             " --set city2_warp_scale=%g --set fx_time=%g --raw %s",
             tree.c_str(), c.time, c.warp, c.scale, c.fxTime, dir.file("g.raw").c_str());
    ASSERT_EQ(runCommand(demotool() + args, &output), 0) << output;
    std::string raw = readFile(dir.file("g.raw"));
    // The 76800 pixels come first, followed by 768 further bytes that are not compared.
    ASSERT_EQ(raw.size(), 77568u);
    Bytes want = expectedStrip(c.frame, c.fxTime, c.warp, c.scale, random);
    // Lines 52-187 of the strip are shown; the letterbox clears the others.
    for (int r = 2; r < 138; r++)
      for (int x = 0; x < 320; x++)
        ASSERT_EQ((uint8_t)raw[16000 + r * 320 + x], want[r * 320 + x])
            << "time " << c.time << " warp " << c.warp << " scale " << c.scale << " at " << x << "," << r;
  }
}
