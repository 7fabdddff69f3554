// Golden frames: sample meshes rendered through `demotool mesh`, compared byte for byte.
//
// The expected hashes were taken once the pictures had been looked at (the PNGs of the same
// runs) and the pixel checks below held; a changed shift or rounding anywhere in the engine
// changes them.
#include <gtest/gtest.h>

#include <set>

#include "engine3d/lobj_writer.h"
#include "support/support.h"

namespace {

struct Golden {
  const char* name;
  const char* args;
  uint64_t hash;
};

const Golden kGolden[] = {
    {"flat", "lwobj/knot.lobj --radius 100 --rotate 30,20,0 --camera 0,0,-250", 0x6842839277367b54ull},
    {"gouraud", "lwobj/tori.lobj --radius 100 --rotate 30,20,0 --surface-mode 3 --shading 12 --camera 0,0,-250",
     0xedd1af0ff051bcc1ull},
    {"textured",
     "lwobj/bevelbox_tess.lobj --radius 100 --rotate 25,35,0 --surface-mode 1 --shading 5 "
     "--texture tex/checker --camera 0,0,-300",
     0x12f7c87f440dc454ull},
    {"edges", "lwobj/radial_boxes_narrow2.lobj --radius 100 --rotate 20,10,0 --edges --camera 0,0,-250",
     0xbef6a00af7d1dae5ull},
    {"screen-clipped", "lwobj/ovarn_napis_2.lobj --radius 100 --rotate 10,25,0 --camera 0,0,-90",
     0x9b2bdb36ead52229ull},
    {"near-clipped",
     "lwobj/tori.lobj --radius 100 --rotate 0,90,0 --surface-mode 3 --shading 12 --camera 0,0,-30 --near 10",
     0xd31511e5ebd7828full},
    {"inverse-depth", "lwobj/bevelbox_tess.lobj --radius 100 --rotate 25,35,0 --surface-mode 10 --shading 5 --camera 0,0,-300",
     0x0ab3903a51ee5a37ull},
};

struct GoldenFrames : ::testing::Test {
  static testsupport::TempDir* dir;
  static std::string tool;
  static void SetUpTestSuite() {
    tool = std::string(DEMO_BINARY_DIR) + "/demotool";
    dir = new testsupport::TempDir;
    std::string out;
    ASSERT_EQ(testsupport::runCommand(tool + " sample " + dir->path + "res", &out), 0) << out;
    // A 256 × 256 checker texture: 8 × 8 squares of 0 or 200, plus a ramp within each square.
    std::string texels(65536, 0);
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 256; x++)
        texels[(size_t)(y * 256 + x)] = (char)(((x / 32 + y / 32) % 2) * 200 + (x % 32) / 4);
    testsupport::writeFile(dir->path + "res/tex/checker.chk", texels);
  }
  static void TearDownTestSuite() { delete dir; }
};
testsupport::TempDir* GoldenFrames::dir = nullptr;
std::string GoldenFrames::tool;

TEST_F(GoldenFrames, MeshRendersMatch) {
  if (!testsupport::fileExists(tool)) GTEST_SKIP() << "demotool is not built";
  std::string res = dir->path + "res/";
  for (const Golden& g : kGolden) {
    std::string raw = dir->path + g.name + ".raw";
    std::string cmd = tool + " mesh " + res + g.args + " --resource " + res + " --raw " + raw;
    std::string out;
    ASSERT_EQ(testsupport::runCommand(cmd, &out), 0) << g.name << "\n" << out;
    std::string bytes = testsupport::readFile(raw);
    ASSERT_EQ(bytes.size(), 77568u) << g.name;
    // The grey ramp after the pixels; nothing outside the strip's 140 lines.
    for (int i = 0; i < 256; i++) ASSERT_EQ((unsigned char)bytes[(size_t)(76800 + 3 * i + 1)], i);
    for (int i = 0; i < 76800; i++)
      if (i < 16000 || i >= 60800) {
        ASSERT_EQ(bytes[(size_t)i], 0) << g.name << " pixel " << i;
      }
    std::set<int> values;
    for (int i = 16000; i < 60800; i++) values.insert((unsigned char)bytes[(size_t)i]);
    if (std::string(g.name) == "textured") {
      for (int v : values) EXPECT_TRUE(v < 8 || (v >= 200 && v < 208)) << v;  // texels only
    }
    if (std::string(g.name) == "flat") {
      for (int v : values) EXPECT_TRUE(v == 0 || (v >= 8 && v <= 250)) << v;  // the ramp's range
    }
    if (std::string(g.name) == "gouraud" || std::string(g.name) == "near-clipped") {
      for (int v : values) EXPECT_TRUE(v == 0 || v >= 5) << v;  // depth levels 255 down to 5
    }
    EXPECT_EQ(testsupport::fnv1a(bytes), g.hash) << g.name << std::hex << " got 0x" << testsupport::fnv1a(bytes);
  }
}

// A textured square whose file coordinates put the texture upright on screen, drawn with a
// texture of four quadrants (10 top left, 20 top right, 30 bottom left, 40 bottom right) at
// two sizes: the 128 × 128 one is widened and its coordinates follow, so the same quadrants
// land in the same places.
TEST_F(GoldenFrames, TextureSizesMapAlike) {
  if (!testsupport::fileExists(tool)) GTEST_SKIP() << "demotool is not built";
  std::vector<uint8_t> bytes = testsupport::quadLobj();
  std::string res = dir->path + "res/";
  testsupport::writeFile(res + "quad.lobj", std::string(bytes.begin(), bytes.end()));
  for (int size : {256, 128}) {
    std::string texels((size_t)(size * size), 0);
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++)
        texels[(size_t)(y * size + x)] = (char)(10 + 10 * (x >= size / 2) + 20 * (y >= size / 2));
    std::string name = "tex/quadrants" + std::to_string(size);
    testsupport::writeFile(res + name + ".chk", texels);
    std::string raw = dir->path + "quad.raw";
    std::string out;
    ASSERT_EQ(testsupport::runCommand(tool + " mesh " + res + "quad.lobj --surface-mode 1 --shading 5 --texture " +
                                          name + " --camera 0,0,-300 --resource " + res + " --raw " + raw,
                                      &out),
              0)
        << out;
    std::string frame = testsupport::readFile(raw);
    ASSERT_EQ(frame.size(), 77568u);
    // The square spans about 43 pixels each side of (160, 120).
    const int samples[4][3] = {{139, 99, 10}, {181, 99, 20}, {139, 141, 30}, {181, 141, 40}};
    for (const auto& p : samples)
      EXPECT_EQ((unsigned char)frame[(size_t)(p[1] * 320 + p[0])], p[2]) << size << " at " << p[0] << "," << p[1];
  }
}

TEST_F(GoldenFrames, BadArgumentsAndBadMeshes) {
  if (!testsupport::fileExists(tool)) GTEST_SKIP() << "demotool is not built";
  std::string out;
  std::string mesh = dir->path + "res/lwobj/knot.lobj";
  EXPECT_EQ(testsupport::runCommand(tool + " mesh", &out), 2);
  EXPECT_EQ(testsupport::runCommand(tool + " mesh " + mesh + " --surface-mode 7", &out), 2);
  EXPECT_NE(out.find("malformed --surface-mode value '7'"), std::string::npos) << out;
  EXPECT_EQ(testsupport::runCommand(tool + " mesh " + mesh + " --rotate 1,2", &out), 2);
  EXPECT_EQ(testsupport::runCommand(tool + " mesh " + mesh + " --bogus 1", &out), 2);
  std::string broken = dir->path + "broken.lobj";
  testsupport::writeFile(broken, std::string("LOBJ\0\0\0\0\0\0\0\x09", 12));
  EXPECT_EQ(testsupport::runCommand(tool + " mesh " + broken, &out), 1);
  EXPECT_NE(out.find("is not a loadable .lobj mesh"), std::string::npos) << out;
  EXPECT_EQ(testsupport::runCommand(tool + " mesh " + dir->path + "missing.lobj", &out), 1);
}
}  // namespace
