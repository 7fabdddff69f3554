/*
 * Exercises the variable registry from registration through parsing, loading and saving, and
 * finishes with the set the runtime registers itself. The variables are file-scope objects linked
 * into one global registry, so CvarFixture empties that registry, clears each variable's source
 * and registers them again before a test runs. loadFile writes a text into the temporary folder,
 * adds the name and loads with the output captured, which lets a test compare the values and the
 * log together. Saving works in the opposite direction: a variable's source index decides which
 * file receives it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "runtime/post_vars.h"
#include "support/support.h"
#include "vars/cvar.h"

using namespace testsupport;

namespace {
// The null pointer ends the list, because cvarDefine is given no count.
const char* const kChoices[] = {"(0)A", "(1)B", nullptr};

Cvar s_tex = cvarDefine("tex_idx", "0", -1, 10);
Cvar s_depth = cvarDefine("tex_depth", "-1000", -1000, 1000);
Cvar s_colour = cvarDefine("tex_colour", "0 0 0 0", 0, 1, kCvarColour, 1, 1, 1, 1);
Cvar s_pos = cvarDefine("tex_pos", "0", -1000, 1000, kCvarVector, 5, 6, 7, 9);
Cvar s_mode = cvarDefine("tex_mode", "1", 0, 1, kCvarChoice, 0, 0, 0, 0, kChoices);
// A variable named "#" shows that a line starting with that character is an ordinary assignment
// and not a remark.
Cvar s_hash = cvarDefine("#", "0", 0, 1);

struct CvarFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    useAssetTree(dir.path);
    CvarResetRegistry();
    for (Cvar* v : {&s_tex, &s_depth, &s_colour, &s_pos, &s_mode, &s_hash}) {
      // Minus one means that no file has set the variable. The objects outlive a test, so an index
      // left by an earlier load has to be cleared by hand.
      v->source = -1;
      CvarRegister(v);
    }
  }
  void TearDown() override { CvarResetRegistry(); }
  // Loads one file and returns the log it produced.
  std::string loadFile(const std::string& name, const std::string& text) {
    writeFile(dir.file(name), text);
    // The bare name is enough here because SetUp made the temporary folder the asset tree.
    CvarAddFile(name.c_str());
    return captureOutput([] { CvarLoad(); });
  }
};
}  // namespace

TEST_F(CvarFixture, RegistrationParsesTheDefaultAndRefusesDuplicates) {
  EXPECT_EQ(s_depth.value, -1000.0f);
  EXPECT_EQ(s_mode.value, 1.0f);
  EXPECT_EQ(s_colour.comp[0], 1.0f);  // a colour's default text is not parsed
  EXPECT_EQ(CvarFirst(), &s_hash);    // newest first
  // The duplicate lives on the stack. Since it is refused, the registry keeps no pointer to it
  // once the test returns.
  Cvar dup = cvarDefine("tex_idx", "5", 0, 1);
  EXPECT_EQ(captureOutput([&] { CvarRegister(&dup); }),
            "[Cvar]: Cant register variable tex_idx, allready defined\n");
  EXPECT_EQ(CvarFind("tex_idx"), &s_tex);
  // Lookup respects case, unlike names in an archive.
  EXPECT_EQ(CvarFind("TEX_IDX"), nullptr);
  EXPECT_EQ(captureOutput([] { CvarSetFromText("nope", "1"); }), "[Cvar]: Variable nope not found\n");
}

// Parsing skips leading blanks, takes the longest decimal number and ignores the rest: "  4e2x"
// reads 4e2, stops at x and gives 400. An exponent without digits is dropped, so "1e" is 1.
// Hexadecimal and "inf", which strtod would accept, give 0 here, as does text with no digits.
TEST_F(CvarFixture, NumbersAreTheDecimalPrefix) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {{"12.5", 12.5f}, {"-3", -3.0f}, {"  4e2x", 400.0f}, {"abc", 0.0f},
               {".5", 0.5f},    {"0x10", 0.0f}, {"inf", 0.0f},    {"+7.", 7.0f},
               {"1e", 1.0f},    {"-", 0.0f},    {"", 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(CvarParseNumber(c.text), c.value) << c.text;
}

TEST_F(CvarFixture, EveryLineFormOfAVariableFile) {
  // The odd starting value proves that the three-number form writes the fourth component too,
  // setting it to 1.
  s_pos.comp[3] = 42;
  std::string log = loadFile("a.vars",
                             "tex_idx 3.5\n"
                             "tex_colour 0.2 0.4 0.6 1\r\n"
                             "tex_pos 1 2 3   \n"
                             "tex_mode\t0\n"
                             "# 1\n"
                             "\n"
                             "tex_depth 1 2\n"           // three words
                             "tex_idx 1 2 3 4 5 6\n"     // seven words
                             "tex_idx 1 2 3\n"           // vector form on a scalar
                             "missing 1 2 3 4\n"         // colour form, unknown
                             "tex_colour 0.5\n"          // one number on a colour
                             "unknown 5");               // last line without a break
  EXPECT_EQ(s_tex.value, 3.5f);
  EXPECT_STREQ(s_tex.text, "3.5");
  EXPECT_EQ(s_colour.comp[0], 0.2f);
  EXPECT_EQ(s_colour.comp[3], 1.0f);
  // A single number on a colour goes to value and leaves the components from the earlier five-word
  // line alone.
  EXPECT_EQ(s_colour.value, 0.5f);
  EXPECT_EQ(s_pos.comp[2], 3.0f);
  EXPECT_EQ(s_pos.comp[3], 1.0f);
  EXPECT_EQ(s_mode.value, 0.0f);
  EXPECT_EQ(s_hash.value, 1.0f);
  EXPECT_EQ(s_depth.value, -1000.0f);
  // The source is the index of the file that set the variable. The only line for tex_depth was
  // rejected, so its source stays at -1.
  EXPECT_EQ(s_tex.source, 0);
  EXPECT_EQ(s_depth.source, -1);
  EXPECT_NE(log.find("[Cvar]: Variable unknown not found\n"), std::string::npos);
  // Without -debug each invalid line and the load itself leave one empty line.
  size_t breaks = 0;
  for (char c : log) breaks += c == '\n';
  // One break comes from the "unknown" message, five from the rejected lines (the empty one, three
  // words, seven words, three numbers on a scalar, the unknown colour) and one from the load.
  EXPECT_EQ(breaks, 1u + 5u + 1u) << log;
}

TEST_F(CvarFixture, InvalidLinesAreTracedWithTheLineAndFile) {
  setArgs({"-debug"});
  std::string log = loadFile("b.vars", "\ntex_idx 1 2 3\n");
  // The rejected text is quoted with its own line break, so for an empty line the break follows
  // the colon directly.
  EXPECT_NE(log.find("]\"Invalid variable in file:\n, source:b.vars  \"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("]\"Invalid variable in file:tex_idx 1 2 3\n, source:b.vars  \"\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[CvarLoad : "), std::string::npos);
  EXPECT_NE(log.find("\"Loading variables for source file <b.vars>  \""), std::string::npos);
  // A missing file is announced all the same.
  CvarAddFile("gone.vars");
  log = captureOutput([] { CvarLoad(); });
  EXPECT_NE(log.find("<gone.vars>"), std::string::npos);
}

TEST_F(CvarFixture, LongLinesSplitAt256Characters) {
  // The name and the blanks take 7 + 248 = 255 characters, which makes the "5" number 256, the
  // last one of the first piece. The 43 letters and the break form the second.
  std::string line = "tex_idx" + std::string(248, ' ') + "5" + std::string(43, 'y') + "\n";
  ASSERT_EQ(line.size(), 300u);
  setArgs({"-debug"});
  std::string log = loadFile("c.vars", line);
  // The first 256 characters are a two-word line, the remaining 44 a one-word line.
  EXPECT_EQ(s_tex.value, 5.0f);
  EXPECT_NE(log.find("in file:" + std::string(43, 'y') + "\n, source"), std::string::npos) << log;
}

TEST_F(CvarFixture, SavedFilesReadBackToTheSameValues) {
  loadFile("first.vars", "tex_idx -12.5\n");
  loadFile("second.vars", "tex_colour 0.25 0.5 0.75 1\ntex_mode 1\ntex_pos 1 2 3\n");
  // Within a file the newest registration comes first. Variables without a source follow those
  // that belong to the first file, which is why "#" and tex_depth stand after tex_idx although
  // they were registered later.
  CvarSaveAll();
  // Variables that no file set land in the first file.
  EXPECT_EQ(readFile(dir.file("first.vars")),
            "tex_idx -12.500000\n"
            "# 0.000000\n"
            "tex_depth -1000.000000\n");
  EXPECT_EQ(readFile(dir.file("second.vars")),
            "tex_mode 1.000000\n"
            "tex_pos 1.000000 2.000000 3.000000\n"
            "tex_colour 0.250000 0.500000 0.750000 1.000000\n");
  // Both values are spoiled in memory first, so the checks below can pass only if the load
  // restores them from the saved file.
  s_colour.comp[1] = 0;
  s_mode.value = 0;
  captureOutput([] { CvarLoad(); });
  EXPECT_EQ(s_colour.comp[1], 0.5f);
  EXPECT_EQ(s_mode.value, 1.0f);
}

TEST_F(CvarFixture, UnwritableFilesAreReportedAndSkipped) {
  loadFile("ok.vars", "tex_idx 1\n");
  // The folder does not exist, so the file cannot be opened for writing. The exact match on the
  // log also shows that ok.vars is saved without a message.
  CvarAddFile("nodir/x.vars");
  std::string log = captureOutput([] { CvarSaveAll(); });
  EXPECT_EQ(log, "failed to open file nodir/x.vars for cvar writing\n");
  EXPECT_TRUE(fileExists(dir.file("ok.vars")));
}

TEST_F(CvarFixture, ArchiveFilesAreReadFirst) {
  writeFile(dir.file("arch.dat"), buildArchive({{"z.vars", "tex_idx 9\n"}}));
  // The same name holds 9 in the archive and 1 on disk, so the value tells which copy was read.
  writeFile(dir.file("z.vars"), "tex_idx 1\n");
  ASSERT_NE(dataOpenArchive(dir.file("arch.dat").c_str()), nullptr);
  CvarAddFile("z.vars");
  captureOutput([] { CvarLoad(); });
  EXPECT_EQ(s_tex.value, 9.0f);
  // The fixture's TearDown resets only the registry. An archive left open would be searched before
  // the disk in later tests.
  dataCloseAll();
}

// This works on the program's own variables without the fixture, so it has to empty the registry
// at both ends itself.
TEST(RuntimeVars, RegisteredInOrderWithKindsAndChoices) {
  CvarResetRegistry();
  postVarsRegister();
  const char* order[] = {"post_pal_base1", "post_pal_base2", "post_pal_base3", "post_pal_tint1",
                         "post_pal_mode", "post_pal_mono32", "post_compress", "post_glow",
                         "post_glow_32", "post_glow_blur_h", "post_glow_strength",
                         "post_glow_threshold", "post_glitch_speed", "post_glitch_brightness",
                         "post_glitch_tinted", "post_glitch_xstrength", "post_glitch_ystrength",
                         "background_mode", "foreground_mode", "fx_idx", "fx_time"};
  Cvar* v = CvarFirst();
  // The list runs from newest to oldest, so the 21 names are compared from index 20 down to 0.
  for (int i = 20; i >= 0; i--, v = v->next) {
    // A list that is too short must stop the test here, because the next line dereferences v.
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, order[i]);
  }
  EXPECT_EQ(post_pal_base2.kind, kCvarColour);
  EXPECT_EQ(post_pal_base2.comp[0], 1.0f);
  EXPECT_EQ(post_pal_base1.comp[0], 0.0f);
  EXPECT_EQ(post_pal_mode.kind, kCvarChoice);
  EXPECT_STREQ(post_pal_mode.choices[11], "(11)Image Layer4 Tint");
  EXPECT_EQ(post_pal_mode.choices[12], nullptr);
  EXPECT_EQ(post_glitch_brightness.max, 512.0f);
  // Registering the set also adds the file it is loaded from.
  EXPECT_EQ(CvarFileCount(), 1);
  EXPECT_STREQ(CvarFileName(0), "post.vars");
  CvarResetRegistry();
}
