#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "images/bckimg.h"
#include "runtime/compose.h"
#include "runtime/demo.h"
#include "runtime/palette.h"
#include "runtime/screen.h"
#include "support/support.h"

using namespace testsupport;

// Marsaglia's xorshift96 from its published seeds; the outputs were worked out apart from
// this code (the recurrence evaluated step by step in another language).
TEST(Random, Xorshift96StepsFromAKnownState) {
  RandomState s = {123456789u, 362436069u, 521288629u};
  EXPECT_EQ(randomStep(&s), 0x5eada3d7u);
  EXPECT_EQ(s.x, 362436069u);  // the words move down by one
  EXPECT_EQ(s.y, 521288629u);
  EXPECT_EQ(randomStep(&s), 0x873a69bcu);
  EXPECT_EQ(randomStep(&s), 0xb711ccd3u);
  for (int i = 3; i < 99; i++) randomStep(&s);
  EXPECT_EQ(randomStep(&s), 0xf6cdf4cau);  // the 100th
}

TEST(Frame, DemoTimeToFrameIndexTruncates) {
  struct Case {
    double t;
    int32_t frame;
  } cases[] = {{0.0, 0},     {1.0 / 30.0, 1}, {0.999, 29}, {1.0, 30},
               {239.99, 7199}, {-0.01, 0},
               // single(0.7) = 0.699999988; times 30.0 in double is just below 21.
               {0.7, 20},     {1.4, 41},       {0.9, 26},  {2.0, 60}};
  for (const Case& c : cases) EXPECT_EQ(demoFrameIndex(c.t), c.frame) << c.t;
}

TEST(Frame, LetterboxClearsLines0To51And188To237) {
  Screen s;
  ASSERT_TRUE(screenCreate(&s));
  memset(s.pixels - kScreenGuard, 0x55, kScreenAlloc);
  demoLetterbox(&s);
  for (int line = -32; line < 272; line++) {
    bool cleared = (line >= 0 && line <= 51) || (line >= 188 && line <= 237);
    for (int x = 0; x < 320; x += 53)
      ASSERT_EQ(s.pixels[line * 320 + x], cleared ? 0 : 0x55) << "line " << line;
  }
  EXPECT_EQ(s.pixels[16639], 0);
  EXPECT_EQ(s.pixels[16640], 0x55);
  EXPECT_EQ(s.pixels[60159], 0x55);
  EXPECT_EQ(s.pixels[60160], 0);
  EXPECT_EQ(s.pixels[76159], 0);
  EXPECT_EQ(s.pixels[76160], 0x55);
}

TEST(Frame, ScreenHasGuardBandsAndTheStripOffset) {
  Screen s;
  ASSERT_TRUE(screenCreate(&s));
  EXPECT_EQ((s.pixels - kScreenGuard) + kScreenAlloc, s.pixels + 76800 + 10240);
  EXPECT_EQ(screenStrip(&s), s.pixels + 16000);
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.first_line, 50);
  EXPECT_EQ(s.lines, 140);
  EXPECT_EQ((uintptr_t)s.pixels % 16, 0u);
}

TEST(Frame, SquareRootTablesHoldMantissas) {
  int32_t t[256];
  demoBuildSqrtTable(t, 256, 16);
  EXPECT_EQ(t[0], 0);                // sqrt(1.0) = 1.0: empty mantissa
  EXPECT_EQ(t[128], 0x3504F3);       // sqrt(2.0) = 1.41421354
  float f;
  uint32_t bits = 0x3f800000u | (5u << 16);
  memcpy(&f, &bits, 4);
  float r = sqrtf(f);
  memcpy(&bits, &r, 4);
  EXPECT_EQ(t[5], (int32_t)(bits & 0x7FFFFF));
}

namespace {
bool refuseOpen(int*, int*) { return false; }
bool noMessage(WindowMessage*) { return false; }
void nothing() {}
void noDraw(const uint32_t*, int, int, float, int) {}
const DisplayBackend kRefusingBackend = {"refusing", refuseOpen, noMessage, nothing,
                                         noDraw, nothing, nothing};
}  // namespace

// Start-up's first step runs in its order; a display that does not open ends start-up
// before anything is loaded.
TEST(Frame, StartupStopsWhenTheDisplayFails) {
  TempDir dir;
  static std::string base;
  base = dir.path;
  writeFile(dir.file("backgrounds/qmr/list.txt"), "");
  setArgs({"-debug"});
  DemoOptions options = {&kRefusingBackend, false, base.c_str(), nullptr, false};
  bool ok = true;
  std::string out = captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "Running in little endian mode\n"
                 "[initfsqrt :   56](\"Initializing...\\n\")\n"
                 "[dataSetBasePath :  843]\"New base path for assets:<" + base + ">  \"\n"
                 "failed to open display\n");
  EXPECT_EQ(g_display, nullptr);
  setArgs({});
}

// The whole frame step, headless, on a virtual clock.
TEST(Frame, StepPublishesTheRandomNumberAndClearsTheLetterbox) {
  TempDir dir;
  static std::string base;
  base = dir.path;
  writeFile(dir.file("backgrounds/qmr/list.txt"), "");  // start-up needs the image list
  setArgs({});
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
  bool ok = false;
  g_composeHooks = {};
  g_palImageLookup = nullptr;
  captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  ASSERT_TRUE(ok);
  // Start-up is the one place that wires the compositor's entries and the palette's source;
  // each effect entry is its row's render (none for an effect not built yet).
  EXPECT_NE(g_composeHooks.tunnel, nullptr);
  EXPECT_NE(g_composeHooks.imageLayer, nullptr);
  EXPECT_NE(g_composeHooks.glitch, nullptr);
  EXPECT_EQ(g_palImageLookup, bckimgPalette);
  for (const EffectRow& row : kEffectRows) EXPECT_EQ(g_composeHooks.effects[row.fx], row.render) << row.fx;
  EXPECT_EQ(g_display->screen.first_line, 50);
  EXPECT_EQ(g_display->screen.lines, 140);
  RandomState before = g_random;
  memset(g_display->screen.pixels, 7, 76800);
  double t = 0.5;
  EXPECT_TRUE(demoFrameStep(&t));
  randomStep(&before);
  EXPECT_EQ(g_random.z, before.z);
  EXPECT_EQ(g_frameRandom, (int32_t)(before.z & 0x7fff));
  EXPECT_EQ(g_display->screen.pixels[51 * 320], 0);
  EXPECT_EQ(g_display->screen.pixels[52 * 320], 7);
  EXPECT_EQ(g_display->screen.pixels[238 * 320], 7);
  // The capture palette is the current palette; the display table has the +1 rule.
  EXPECT_EQ(g_display->capture->palette, g_currentPalette);
  EXPECT_EQ(g_display->colourTable[7][1], 8);
  EXPECT_EQ(g_display->capture->image[52 * 320], 0xFF080808u);
  EXPECT_EQ(g_display->capture->image[0], 0xFF000000u);
  // A second open fails.
  EXPECT_EQ(displayOpen(&kHeadlessBackend), nullptr);
}

// The loaders report; start-up turns their failures into the process's exit code and one
// line on standard error that names the file (and line) and what to do. Each case runs in a
// fresh process: the display opens once per process.
TEST(Frame, StartupEndsTheProcessOnFatalLoads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enum Tree { kNoTree, kNoList, kListIsFolder, kWhole };
  struct Case {
    const char* name;
    Tree tree;
    const char* segments;   // null: no "demo.segments"
    bool refuseDisplay;
    const char* audio;      // null: silent; else the audio driver, music started
    const char* music;      // null: no music file; else its bytes
    int code;               // 99: start-up returned
    const char* log;        // in standard output
    const char* error;      // standard error, a regular expression
  } cases[] = {
      {"no resource tree", kNoTree, nullptr, false, nullptr, nullptr, 10, "Running in little endian mode",
       "^[^\n]*nothere/backgrounds/qmr/list.txt not found: run the demo from the folder that "
       "holds [^\n]*nothere/\n$"},
      {"missing image list", kNoList, nullptr, false, nullptr, nullptr, 10, "Failed to load list file",
       "backgrounds/qmr/list.txt not found: the tree needs its image list \\(an empty file will "
       "do; demotool sample DIR writes a whole tree\\)\n$"},
      {"image list that is a directory", kListIsFolder, nullptr, false, nullptr, nullptr, 10,
       "Failed to load list file", "backgrounds/qmr/list.txt is a folder: the image list must be a file\n$"},
      // (The whole log of an unknown layer mode: test_timeline.)
      {"unknown layer mode", kWhole, "0:1:Background\n\n0:1:background\n0:1:Glow\n", false, nullptr,
       nullptr, 10, "",
       "demo.segments line 3: no layer mode is named \"background\": use one of None, Clear, "
       "Background, Front image1, Front image2, Front image3, Front image4, Effect, EdgeDetect, "
       "Blur, Glow, Glitch, Pixelize, Aberration, CompressPal \\(letter case counts\\)\n$"},
      {"no window", kWhole, nullptr, true, nullptr, nullptr, 99, "failed to open display",
       "^the window could not be opened: start the demo in a desktop session\n$"},
      {"no audio device", kWhole, nullptr, false, "no_such_driver", "", 10,
       "Failed to initialize BASS\n",
       "^no audio device could be opened \\([^\n]*\\): run with -nosound to play the demo silent\n$"},
      {"no music file", kWhole, nullptr, false, "dummy", nullptr, 10,
       "Failed to initialize BASS stream from music/zd2017_3.mp3",
       "music/zd2017_3.mp3 not found: put the soundtrack there, or run with -nosound\n$"},
      {"music that is no mp3", kWhole, nullptr, false, "dummy", "not a track at all", 10,
       "Failed to initialize BASS stream from music/zd2017_3.mp3",
       "music/zd2017_3.mp3 could not be played \\([^\n]*\\): replace it with an mp3 file, or run "
       "with -nosound\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    static std::string base;
    base = c.tree == kNoTree ? dir.file("nothere/") : dir.path;
    if (c.segments) writeFile(dir.file("demo.segments"), c.segments);
    if (c.tree == kWhole) writeFile(dir.file("backgrounds/qmr/list.txt"), "");
    if (c.tree == kListIsFolder) {
      writeFile(dir.file("backgrounds/qmr/other.txt"), "");
      mkdir(dir.file("backgrounds/qmr/list.txt").c_str(), 0755);
    }
    if (c.music) writeFile(dir.file("music/zd2017_3.mp3"), c.music);
    // The child process is the test program run again: it names the log by its parent.
    auto logName = [&](long parent) {
      return std::string(DEMO_BINARY_DIR) + "/startup-exit-" + std::to_string(parent) + ".txt";
    };
    const std::string out = logName((long)getpid());
    auto startup = [&] {
      setArgs({"-debug"});
      if (!freopen(logName((long)getppid()).c_str(), "w", stdout)) abort();
      if (c.audio) setenv("SDL_AUDIODRIVER", c.audio, 1);
      DemoOptions options = {c.refuseDisplay ? &kRefusingBackend : &kHeadlessBackend, c.audio != nullptr,
                             base.c_str(), nullptr, false};
      demoStartup(logArgc(), logArgv(), options);
      exit(99);
    };
    EXPECT_EXIT(startup(), ::testing::ExitedWithCode(c.code), c.error);
    EXPECT_NE(readFile(out).find(c.log), std::string::npos) << readFile(out);
    remove(out.c_str());
  }
  setArgs({});
}

TEST(Frame, CommandLineOptions) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool music;
    int width, height;
  } cases[] = {
      {{}, true, true, 0, 0},
      {{"-debug", "extra"}, true, true, 0, 0},  // what no option names is left alone
      {{"-nosound"}, true, false, 0, 0},
      {{"-NoSound", "-window", "1280x720"}, true, false, 1280, 720},
      {{"-window", "640X360", "-debug"}, true, true, 640, 360},
      {{"-window"}, false, true, 0, 0},
      {{"-window", "1280"}, false, true, 0, 0},
      {{"-window", "1280x"}, false, true, 0, 0},
      {{"-window", "0x720"}, false, true, 0, 0},
      {{"-window", "1280x720x"}, false, true, 0, 0},
      {{"-window", "-nosound"}, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"demo"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    DemoOptions options = {&kHeadlessBackend, true, "resource/", nullptr, true};
    bool ok = demoParseOptions((int)argv.size(), argv.data(), &options);
    EXPECT_EQ(ok, c.ok) << words.size();
    if (!ok) continue;
    EXPECT_EQ(options.music, c.music);
    EXPECT_EQ(options.windowWidth, c.width);
    EXPECT_EQ(options.windowHeight, c.height);
  }
}
