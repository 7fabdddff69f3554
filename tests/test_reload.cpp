// Reloads during a headless run: a picture, a variable file, the segments, a mesh and baked
// values change on disk; each change shows at the next check, and a file that is cut off or
// malformed keeps the data loaded before. Every reload says so in one log line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "effects/blobs.h"
#include "effects/dissolve.h"
#include "engine3d/lobj_writer.h"
#include "engine3d/records.h"
#include "foundation/log.h"
#include "images/bckimg.h"
#include "runtime/demo.h"
#include "runtime/post_vars.h"
#include "runtime/segments.h"
#include "support/support.h"
#include "tools/reload.h"
#include "tools/resource.h"
#include "vars/cvar.h"

extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

using namespace testsupport;

namespace {
std::string picture(uint8_t value, size_t size = 44800) { return std::string(size, (char)value); }

std::string bakedTrack(int32_t value) {
  std::string bytes;
  for (int k = 0; k < 7200; k++)
    for (int b = 0; b < 4; b++) bytes += (char)((uint32_t)value >> (8 * b));
  return bytes;
}

// A bush of n triangles in a row.
std::vector<uint8_t> mesh(int triangles) {
  LobjMesh m;
  m.surfaces.push_back("");
  for (int i = 0; i < triangles; i++) {
    m.addVertex(10.0f * i, 0, 0);
    m.addVertex(10.0f * i + 5, 10, 0);
    m.addVertex(10.0f * i, 10, 0);
    m.addFace(3 * i, 3 * i + 1, 3 * i + 2, 0);
  }
  return lobjEncode(m);
}

struct ReloadFixture : ::testing::Test {
  static TempDir* dir;
  static std::string base;
  static void SetUpTestSuite() {
    dir = new TempDir;
    base = dir->path;
    writeFile(dir->file("backgrounds/qmr/list.txt"), "0 backgrounds/qmr/pic\n");
    writeFile(dir->file("backgrounds/qmr/pic.chk"), picture(7));
    writeFile(dir->file("demo.segments"), segmentLines(0, {"Front image1"}));
    writeFile(dir->file("post.vars"), "fx_idx 0.5\npost_glow_strength 0.5\npost_glitch_speed 2\n");
    writeFile(dir->file("backimage.vars"), "bckimg_ft_txt 0\nbckimg_ft_mode 0\n");
    writeFile(dir->file("qmr_data/fx_time.0"), bakedTrack(12345));
    writeFile(dir->file("lwobj/krzak_1.lobj"), mesh(1));
    ASSERT_TRUE(startHeadlessDemo(base, true));
  }
  // One check; what it logged.
  static std::string check() {
    return captureOutput([] { demoReloadCheck(); });
  }
  static uint8_t shownPixel() {
    double t = 0.5;
    demoFrameStep(&t);
    return g_display->screen.pixels[kScreenWidth * 60 + 10];
  }
  // Writes a file so that it differs from the last state seen even within one clock tick.
  static void rewrite(const std::string& name, const std::string& bytes) {
    writeFile(dir->file(name), bytes);
    struct stat st;
    stat(dir->file(name).c_str(), &st);
    static long tick = 0;
    timespec times[2] = {{st.st_mtim.tv_sec + 1000 + ++tick, 0}, {st.st_mtim.tv_sec + 1000 + tick, 0}};
    utimensat(AT_FDCWD, dir->file(name).c_str(), times, 0);
  }
};
TempDir* ReloadFixture::dir = nullptr;
std::string ReloadFixture::base;
}  // namespace

TEST_F(ReloadFixture, NothingChangedExaminesNothing) {
  EXPECT_EQ(check(), "");
  EXPECT_EQ(reloadExamined(), 0);
  EXPECT_EQ(shownPixel(), 7);
  // Start-up registered what it loaded, beside the image list and the 68k source.
  for (const char* name : {"post.vars", "backimage.vars", "demo.segments", "qmr_data/fx_time.0",
                           "qmr_data", "backgrounds/qmr/pic.chk", "lwobj/krzak_1.lobj"}) {
    bool found = false;
    for (Resource* r = g_resources; r; r = r->next) found = found || strcmp(r->name, name) == 0;
    EXPECT_TRUE(found) << name;
  }
}

TEST_F(ReloadFixture, APictureShowsAtTheNextCheckAndACutOffOneIsRefused) {
  rewrite("backgrounds/qmr/pic.chk", picture(9));
  EXPECT_EQ(check(), "[Reload]: reloaded backgrounds/qmr/pic.chk\n");
  EXPECT_EQ(shownPixel(), 9);
  rewrite("backgrounds/qmr/pic.chk", picture(11, 30000));
  EXPECT_EQ(check(), "[Reload]: backgrounds/qmr/pic.chk not reloaded, kept the previous data: "
                     "backgrounds/qmr/pic.chk: 30000 bytes, the size of no chunky image\n");
  EXPECT_EQ(shownPixel(), 9);
  // The picture and a palette that appears beside it: one table, rebuilt once.
  rewrite("backgrounds/qmr/pic.chk", picture(13));
  EXPECT_EQ(check(), "[Reload]: reloaded backgrounds/qmr/pic.chk\n");
  rewrite("backgrounds/qmr/pic.chk", picture(14));
  rewrite("backgrounds/qmr/list.txt", "0 backgrounds/qmr/pic\n; the same list\n");
  EXPECT_EQ(check(), "[Reload]: reloaded backgrounds/qmr/list.txt\n");
  EXPECT_EQ(shownPixel(), 14);
}

TEST_F(ReloadFixture, AVariableFileKeepsWhatTheConsoleSetWhereTheFileDidNotChange) {
  CvarSetFromText("post_glitch_speed", "7");
  CvarSetFromText("post_glow_strength", "3");
  rewrite("post.vars", "fx_idx 0.5\npost_glow_strength 0.25\npost_glitch_speed 2\n");
  EXPECT_EQ(check(), "[Reload]: reloaded post.vars\n");
  EXPECT_FLOAT_EQ(post_glow_strength.value, 0.25f);  // its line changed
  EXPECT_FLOAT_EQ(post_glitch_speed.value, 7.0f);    // its line did not
  // A malformed line keeps every value.
  rewrite("post.vars", "fx_idx 0.5\npost_glow_strength 0.9\npost_pal_base1 1 2\n");
  EXPECT_EQ(check(), "[Reload]: post.vars not reloaded, kept the previous data: line 3 is not a "
                     "variable setting: post_pal_base1 1 2\n");
  EXPECT_FLOAT_EQ(post_glow_strength.value, 0.25f);
  // Compared with the file as last taken: only the glitch speed's line changed now.
  CvarSetFromText("post_glow_strength", "4");
  rewrite("post.vars", "fx_idx 0.5\npost_glow_strength 0.25\npost_glitch_speed 5\n\n");
  EXPECT_EQ(check(), "[Reload]: reloaded post.vars\n");
  EXPECT_FLOAT_EQ(post_glow_strength.value, 4.0f);
  EXPECT_FLOAT_EQ(post_glitch_speed.value, 5.0f);
}

TEST_F(ReloadFixture, SegmentsReloadWholeOrNotAtAll) {
  rewrite("demo.segments", segmentLines(0, {"Clear"}));
  EXPECT_EQ(check(), "[Reload]: reloaded demo.segments\n");
  EXPECT_EQ(shownPixel(), 0);
  EXPECT_STREQ(g_segments.segments[0].modes[0]->name, "Clear");
  EXPECT_STREQ(g_segments.segments[1].modes[0]->name, "Background");  // the defaults
  rewrite("demo.segments", "0:1:Front image1\n0:1:Glo");
  EXPECT_EQ(check(), "[Reload]: demo.segments not reloaded, kept the previous data: line 2 names "
                     "no layer mode: 'Glo'\n");
  EXPECT_STREQ(g_segments.segments[0].modes[0]->name, "Clear");
  rewrite("demo.segments", segmentLines(0, {"Front image1"}));
  EXPECT_EQ(check(), "[Reload]: reloaded demo.segments\n");
  EXPECT_NE(shownPixel(), 0);
}

// The bush is the dissolve's and the second landscape's: each reloads it, each says so.
TEST_F(ReloadFixture, AMeshIsReplacedOnlyByAWholeOne) {
  ASSERT_NE(g_dissolveObject, nullptr);
  EXPECT_EQ(g_dissolveObject->vertexCount, 3);
  std::vector<uint8_t> three = mesh(3);
  rewrite("lwobj/krzak_1.lobj", std::string(three.begin(), three.end()));
  EXPECT_EQ(check(), "[Reload]: reloaded lwobj/krzak_1.lobj\n"
                     "[Reload]: reloaded lwobj/krzak_1.lobj\n");
  ASSERT_NE(g_dissolveObject, nullptr);
  EXPECT_EQ(g_dissolveObject->vertexCount, 9);
  EXPECT_NE(g_dissolveScene, nullptr);
  rewrite("lwobj/krzak_1.lobj", std::string(three.begin(), three.begin() + 40));
  const std::string refused =
      "[Reload]: lwobj/krzak_1.lobj not reloaded, kept the previous data: 40 bytes the object reader refuses\n";
  EXPECT_EQ(check(), refused + refused);
  EXPECT_EQ(g_dissolveObject->vertexCount, 9);
}

TEST_F(ReloadFixture, BakedValuesAndAFileThatAppears) {
  shownPixel();
  EXPECT_FLOAT_EQ(fx_time.value, 1.2345f);
  rewrite("qmr_data/fx_time.0", bakedTrack(-20000));
  EXPECT_EQ(check(), "[Reload]: reloaded qmr_data/fx_time.0\n");
  shownPixel();
  EXPECT_FLOAT_EQ(fx_time.value, -2.0f);
  rewrite("qmr_data/fx_time.0", bakedTrack(5).substr(0, 100));
  EXPECT_EQ(check(), "[Reload]: qmr_data/fx_time.0 not reloaded, kept the previous data: 100 bytes, "
                     "not 28800\n");
  shownPixel();
  EXPECT_FLOAT_EQ(fx_time.value, -2.0f);
  // A track for a bound variable that had none is taken, and is watched from then on.
  EXPECT_EQ(post_glitch_speed.baked[0], nullptr);
  writeFile(dir->file("qmr_data/post_glitch_speed.0"), bakedTrack(30000));
  EXPECT_EQ(check(), "[Reload]: reloaded qmr_data\n");
  shownPixel();
  EXPECT_FLOAT_EQ(post_glitch_speed.value, 3.0f);
  rewrite("qmr_data/post_glitch_speed.0", bakedTrack(40000));
  EXPECT_EQ(check(), "[Reload]: reloaded qmr_data/post_glitch_speed.0\n");
  shownPixel();
  EXPECT_FLOAT_EQ(post_glitch_speed.value, 4.0f);
  // Files that are none of ours change nothing and say nothing.
  writeFile(dir->file("qmr_data/notes.txt"), "x");
  writeFile(dir->file("frame0000.png"), "x");
  EXPECT_EQ(check(), "");
}

TEST_F(ReloadFixture, AFileThatGoesAwayKeepsItsDataAndComesBack) {
  std::string text = readFile(dir->file("backimage.vars"));
  remove(dir->file("backimage.vars").c_str());
  EXPECT_EQ(check(), "[Reload]: backimage.vars not reloaded, kept the previous data: missing\n");
  EXPECT_EQ(check(), "");
  writeFile(dir->file("backimage.vars"), text + "bckimg_ft_x 4\n");
  EXPECT_EQ(check(), "[Reload]: reloaded backimage.vars\n");
  EXPECT_FLOAT_EQ(g_bckimgLayers[1].x.value, 4.0f);
}

// Without inotify every check examines every resource, and finds the same changes.
TEST_F(ReloadFixture, WithoutWatchesEveryCheckExaminesEverything) {
  reloadStop();
  int registered = 0;
  for (Resource* r = g_resources; r; r = r->next) registered++;
  EXPECT_EQ(check(), "");
  EXPECT_EQ(reloadExamined(), registered);
  rewrite("backimage.vars", "bckimg_ft_x 6\n");
  EXPECT_EQ(check(), "[Reload]: reloaded backimage.vars\n");
  EXPECT_FLOAT_EQ(g_bckimgLayers[1].x.value, 6.0f);
  EXPECT_TRUE(reloadStart());
  EXPECT_EQ(check(), "");
  EXPECT_EQ(reloadExamined(), 0);
}

// A file start-up looked for and did not find is taken when it appears.
TEST_F(ReloadFixture, AFileThatWasNotThereIsTakenWhenItAppears) {
  EXPECT_FALSE(fileExists(dir->file("test_blobs.vars")));
  writeFile(dir->file("test_blobs.vars"), "cube_blobnoise_scale1 3.5\n");
  EXPECT_EQ(check(), "");  // its folder changed: from now on the file is watched
  EXPECT_EQ(check(), "[Reload]: reloaded test_blobs.vars\n");
  EXPECT_FLOAT_EQ(cube_blobnoise_scale1.value, 3.5f);
  rewrite("test_blobs.vars", "cube_blobnoise_scale1 4.5\n");
  EXPECT_EQ(check(), "[Reload]: reloaded test_blobs.vars\n");
  EXPECT_FLOAT_EQ(cube_blobnoise_scale1.value, 4.5f);
}
