// The sample city scene through `demotool scene`: three frames of the flight, byte for byte,
// and the tool's failure exits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "support/support.h"

using testsupport::readFile;
using testsupport::runCommand;
using testsupport::TempDir;

namespace {

std::string demotool() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }

bool haveDemotool() {
  struct stat st;
  return stat(demotool().c_str(), &st) == 0;
}


// Texel values of the sample textures: facade 96..111, dark windows 40..47, lit windows
// 220..227, bricks 120..135 and joints 180.
bool facadeOrWindow(int v) {
  return (v >= 96 && v <= 111) || (v >= 40 && v <= 47) || (v >= 220 && v <= 227);
}
bool brick(int v) { return (v >= 120 && v <= 135) || v == 180; }

struct Spot {
  int x, y, value;
  bool (*texel)(int);  // the texture the pixel shows, or null for a shaded surface
};

struct Golden {
  const char* time;
  uint64_t hash;
  Spot spots[3];
};

// Checked by eye on the PNG output of the same frames (flight start behind the brick house,
// the tall windowed house close up at 4.5 s, the brick house filling the view at 9 s), and
// each spot against the texture it lies on.
const Golden kGolden[] = {
    {"0", 0x37212ab858149f77ull, {{160, 120, 135, brick}, {250, 70, 220, facadeOrWindow},
                                  {160, 180, 188, nullptr}}},
    {"4.5", 0xa00736fa7cf47557ull, {{160, 60, 226, facadeOrWindow}, {250, 70, 44, facadeOrWindow},
                                    {160, 120, 111, facadeOrWindow}}},
    {"9", 0xed3314f25a32dbfdull, {{160, 120, 127, brick}, {20, 100, 97, facadeOrWindow},
                                  {300, 100, 96, facadeOrWindow}}},
};

struct SceneTool : ::testing::Test {
  TempDir dir;
  std::string output;
  void SetUp() override {
    if (!haveDemotool()) GTEST_SKIP() << "demotool is not built here";
    ASSERT_EQ(runCommand(demotool() + " sample " + dir.path + "tree", &output), 0) << output;
  }
  int scene(const std::string& args) {
    return runCommand(demotool() + " scene --resource " + dir.path + "tree " + args, &output);
  }
};

TEST_F(SceneTool, GoldenFramesOfTheFlight) {
  for (const Golden& g : kGolden) {
    std::string raw = dir.file(std::string("t") + g.time + ".raw");
    ASSERT_EQ(scene(std::string("--time ") + g.time + " --raw " + raw), 0) << output;
    std::string frame = readFile(raw);
    ASSERT_EQ(frame.size(), 77568u);
    for (int i = 0; i < 320 * 50; i++) ASSERT_EQ(frame[(size_t)i], 0) << "letterbox " << i;
    for (int i = 320 * 190; i < 76800; i++) ASSERT_EQ(frame[(size_t)i], 0) << "letterbox " << i;
    for (int i = 0; i < 768; i++) ASSERT_EQ((uint8_t)frame[76800 + (size_t)i], i / 3);
    for (const Spot& s : g.spots) {
      int v = (uint8_t)frame[(size_t)(s.y * 320 + s.x)];
      EXPECT_EQ(v, s.value) << g.time << " at " << s.x << "," << s.y;
      if (s.texel) {
        EXPECT_TRUE(s.texel(v)) << g.time << " at " << s.x << "," << s.y;
      }
    }
    EXPECT_EQ(testsupport::fnv1a(frame), g.hash) << "frame at " << g.time << " changed";
  }
  // The PNG of the strip comes out too.
  std::string png = dir.file("t.png");
  ASSERT_EQ(scene("--time 4.5 --png " + png), 0) << output;
  EXPECT_EQ(readFile(png).substr(1, 3), "PNG");
}

TEST_F(SceneTool, CamerasAndTimesChangeTheFrame) {
  ASSERT_EQ(scene("--camera 0 --time 3 --raw " + dir.file("c0.raw")), 0) << output;
  ASSERT_EQ(scene("--camera 1 --time 3 --raw " + dir.file("c1.raw")), 0) << output;
  ASSERT_EQ(scene("--time 3 --raw " + dir.file("own.raw")), 0) << output;
  EXPECT_NE(readFile(dir.file("c0.raw")), readFile(dir.file("c1.raw")));
  EXPECT_EQ(readFile(dir.file("c1.raw")), readFile(dir.file("own.raw")));  // the last camera
}

TEST_F(SceneTool, FailuresExitWithTheirCodes) {
  struct Case {
    const char* args;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"--time soon", 2, "malformed --time value 'soon'"},
      {"--scale 0", 2, "malformed --scale value '0'"},
      {"--camera 2", 2, "no camera 2"},
      {"--camera -1", 2, "malformed --camera value"},
      {"--bogus 1", 2, "unknown option '--bogus'"},
      {"--time", 2, "missing value for '--time'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scene(c.args), c.code) << c.args << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.args << output;
  }
  std::string lws = dir.path + "tree/scenes/city2/budynki_scena.lws";
  testsupport::writeFile(lws, "LWSC\n2\n");
  EXPECT_EQ(scene(""), 1);
  EXPECT_NE(output.find("did not load"), std::string::npos) << output;
}

}  // namespace
