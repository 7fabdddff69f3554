// The console's `save`: only changed variable files are written, in the reader's form, and
// reading them back gives the values that were saved.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/data.h"
#include "runtime/baked.h"
#include "support/support.h"
#include "vars/console.h"
#include "vars/cvar.h"
#include "vars/cvar_save.h"
#include "vars/hold.h"

using namespace testsupport;

namespace {
Cvar s_one = cvarDefine("sa_one", "0", 0, 10);
Cvar s_colour = cvarDefine("sa_colour", "0 0 0 0", 0, 1, kCvarColour);
Cvar s_driven = cvarDefine("sb_driven", "0", 0, 10);
Cvar s_home = cvarDefine("sb_home", "1", 0, 10);  // in no file

const char kA[] = "sa_one 2\nsa_colour 0.1 0.2 0.3 1\n";
const char kB[] = "sb_driven 5\n";

struct SaveFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    useAssetTree(dir.path);
    writeFile(dir.file("a.vars"), kA);
    writeFile(dir.file("b.vars"), kB);
    start();
    consoleReset();
  }
  void TearDown() override {
    free(s_driven.baked[0]);
    s_driven.baked[0] = nullptr;
    s_driven.channel[0] = 0;
    CvarResetRegistry();
  }
  // As start-up does: each set-up registers, adds its file and loads; then the snapshot.
  static void start() {
    CvarResetRegistry();
    for (Cvar* v : {&s_one, &s_colour, &s_driven, &s_home}) {
      v->source = -1;
      v->value = 0;
      memset(v->comp, 0, sizeof v->comp);
    }
    captureOutput([] {
      CvarRegister(&s_one);
      CvarRegister(&s_colour);
      CvarAddFile("a.vars");
      CvarLoad();
      CvarRegister(&s_driven);
      CvarRegister(&s_home);
      CvarAddFile("b.vars");
      CvarLoad();
    });
    CvarSnapshotFiles();
  }
  // sb_driven follows a track whose every frame holds 0.7.
  static void drive() {
    s_driven.channel[0] = 1;
    int32_t* t = (int32_t*)malloc(sizeof(int32_t) * kBakedFrames);
    for (int32_t k = 0; k < kBakedFrames; k++) t[k] = 7000;
    s_driven.baked[0] = t;
    bakedApply(3);
  }
  std::string console(const char* typed) {
    consoleSetLine(typed);
    int at = g_console.lineIndex;
    consoleExecute();
    std::string out;
    for (int i = at + 1; i < g_console.lineIndex; i++) out += std::string(g_console.lines[i]) + "\n";
    return out;
  }
};
}  // namespace

TEST_F(SaveFixture, NothingChangedWritesNothing) {
  drive();  // the playback changes values, not what the files hold
  EXPECT_EQ(s_driven.value, 7000 * 0.0001f);
  EXPECT_FALSE(CvarFileChanged(0));
  EXPECT_FALSE(CvarFileChanged(1));
  EXPECT_EQ(console("save"), "no variable file changed, nothing written\n");
  EXPECT_EQ(readFile(dir.file("a.vars")), kA);
  EXPECT_EQ(readFile(dir.file("b.vars")), kB);
  // A value set back to what the file holds is no change either.
  console("sa_one 3");
  console("sa_one 2");
  EXPECT_FALSE(CvarFileChanged(0));
}

TEST_F(SaveFixture, ChangedFilesAreWrittenInTheReadersFormAndReadBack) {
  drive();
  struct Step {
    const char* typed;
    const char* a;  // null: a.vars as it was
    const char* b;
  } steps[] = {
      // Newest registered first, as the writer of the whole set orders them.
      {"sa_one 3", "sa_colour 0.100000 0.200000 0.300000 1.000000\nsa_one 3.000000\n", nullptr},
      // A variable no file set goes to its set-up's file; the driven one keeps its file value.
      {"sb_home 4.5", nullptr, "sb_home 4.500000\nsb_driven 5.000000\n"},
      // Held at a value typed by hand, a driven variable is saved with it.
      {"sb_driven -12.5", nullptr, "sb_home 4.500000\nsb_driven -12.500000\n"},
      {"sa_colour 1 0.5 0 1", "sa_colour 1.000000 0.500000 0.000000 1.000000\nsa_one 3.000000\n",
       nullptr},
  };
  std::string a = kA, b = kB;
  for (const Step& s : steps) {
    console(s.typed);
    if (s.a) a = s.a;
    if (s.b) b = s.b;
    std::string said = console("save");
    EXPECT_EQ(said, std::string(s.a ? "saved a.vars\n" : "") + (s.b ? "saved b.vars\n" : ""))
        << s.typed;
    EXPECT_EQ(readFile(dir.file("a.vars")), a) << s.typed;
    EXPECT_EQ(readFile(dir.file("b.vars")), b) << s.typed;
    EXPECT_FALSE(CvarFileChanged(0));
    EXPECT_FALSE(CvarFileChanged(1));
  }
  // Released, the driven variable's file value is the one saved last.
  console("release sb_driven");
  EXPECT_FALSE(CvarFileChanged(1));
  // What was written reads back as it was set.
  start();
  EXPECT_EQ(s_one.value, 3.0f);
  EXPECT_EQ(s_home.value, 4.5f);
  EXPECT_EQ(s_home.source, 1);
  EXPECT_EQ(s_driven.value, -12.5f);
  EXPECT_EQ(s_colour.comp[0], 1.0f);
  EXPECT_EQ(s_colour.comp[1], 0.5f);
  EXPECT_EQ(s_colour.comp[3], 1.0f);
}

TEST_F(SaveFixture, AFileThatCannotBeWrittenKeepsTheChangePending) {
  console("sa_one 7");
  captureOutput([] { dataSetBasePath("no/such/folder/"); });
  EXPECT_EQ(console("save"), "cannot write a.vars, the previous file is kept\n");
  EXPECT_TRUE(CvarFileChanged(0));
  captureOutput([&] { dataSetBasePath(dir.path.c_str()); });
  EXPECT_EQ(console("save"), "saved a.vars\n");
  EXPECT_EQ(readFile(dir.file("a.vars")), "sa_colour 0.100000 0.200000 0.300000 1.000000\nsa_one 7.000000\n");
  // The write went through a temporary file: nothing else is left in the folder.
  std::vector<std::string> names;
  DIR* d = opendir(dir.path.c_str());
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.vars", "b.vars"}));
}
