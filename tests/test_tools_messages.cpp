// What demotool tells its user: the usage and each command's options, errors that name what
// was expected, and what a command writes (or that it writes nothing).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "support/support.h"

using namespace testsupport;

namespace {
// The path is built from DEMO_BINARY_DIR, a string fixed at compile time, so the tests run the
// tool of their own build and not one found on the search path.
std::string demotool() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }

// The help test walks this list, but the text expected for an unknown command spells the same
// names out again. A new command has to be added in both places, in the same order.
const char* const kCommands[] = {"chk",    "city",   "hunk",  "lobj",   "mesh",  "pack",
                                 "render", "sample", "scene", "tracks", "unpack", "video"};

// Each test gets its own temporary directory, and the whole test is skipped, not failed, when the
// tool has not been built.
struct ToolFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    if (!fileExists(demotool())) GTEST_SKIP() << "demotool is not built";
  }
  // Returns the tool's exit status and puts what it printed in out. The arguments are joined on
  // unquoted, so a path with a blank in it would fall apart into two arguments.
  int run(const std::string& args, std::string* out) { return runCommand(demotool() + " " + args, out); }
  // A textured square facing the camera, a 256 x 256 texture of index 40 and a palette
  // whose entry 40 is (200, 10, 30), below dir/res/.
  std::string quadTree() {
    std::vector<uint8_t> bytes = quadLobj();
    writeFile(dir.file("res/quad.lobj"), std::string(bytes.begin(), bytes.end()));
    writeFile(dir.file("res/tex.chk"), std::string(65536, (char)40));
    std::string pal(3076, '\0');
    // The file is 4 bytes followed by 256 * 3 values of 4 bytes, 3076 in all. Entry 40 has its
    // channels at offsets 4 + 120 * 4 = 484, 488 and 492. All four bytes of a value are set to the
    // same number, so the byte order makes no difference.
    for (int c = 0; c < 3; c++) pal.replace((size_t)(4 + (40 * 3 + c) * 4), 4, 4, (char)(c == 0 ? 200 : c == 1 ? 10 : 30));
    writeFile(dir.file("res/tex.pal"), pal);
    writeFile(dir.file("res/backgrounds/qmr/list.txt"), "");  // what start-up needs
    return dir.file("res/");
  }
};
}  // namespace

TEST_F(ToolFixture, HelpListsEveryCommandAndEachCommandItsOptions) {
  // The last form puts a general option in front of the command, which must not hide the command
  // from the tool.
  for (const char* asked : {"help", "--help", "-h", "-debug help"}) {
    std::string out;
    EXPECT_EQ(run(asked, &out), 0) << asked;
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the output begins with the usage line and has nothing before it.
    EXPECT_EQ(out.rfind("usage: demotool COMMAND", 0), 0u) << asked << "\n" << out;
    // The line break and two blanks in front, and the blank behind, make the name count only as an
    // entry of the command list, not as a word inside some description.
    for (const char* c : kCommands) EXPECT_NE(out.find(std::string("\n  ") + c + " "), std::string::npos) << c;
  }
  // The three ways of asking must give identical text, so the checks further down need to look at
  // one of them only.
  for (const char* c : kCommands) {
    SCOPED_TRACE(c);
    std::string byFlag, byHelp, shortFlag;
    EXPECT_EQ(run(std::string(c) + " --help", &byFlag), 0);
    EXPECT_EQ(run(std::string("help ") + c, &byHelp), 0);
    EXPECT_EQ(run(std::string(c) + " -h", &shortFlag), 0);
    EXPECT_EQ(byFlag, byHelp);
    EXPECT_EQ(byFlag, shortFlag);
    EXPECT_EQ(byFlag.rfind(std::string("usage: demotool ") + c, 0), 0u) << byFlag;
    // Every option the usage line names is explained below it.
    std::string usage = byFlag.substr(0, byFlag.find('\n')), rest = byFlag.substr(usage.size());
    std::set<std::string> named;
    // Collects the option names from the usage line: from each "--" the name runs over lower-case
    // letters and hyphens, so "[--png FILE]" would give "--png". A bare "--" has no name behind it
    // and is left out, and the set drops repeats.
    for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
      size_t end = at + 2;
      while (end < usage.size() && (islower((unsigned char)usage[end]) || usage[end] == '-')) end++;
      if (end > at + 2) named.insert(usage.substr(at, end - at));
    }
    for (const std::string& o : named) EXPECT_NE(rest.find("  " + o), std::string::npos) << o << "\n" << byFlag;
    // A command whose usage line names no option would pass the loop above without a single check,
    // so some explanatory text is demanded in any case.
    EXPECT_GT(rest.size(), 40u);
  }
  std::string out;
  // Status 2 stands for a command line that was not understood. Work that was understood but
  // failed gives 1, as the tests below show for an unwritable file and a missing palette.
  EXPECT_EQ(run("nope", &out), 2);
  EXPECT_NE(out.find("unknown command 'nope': one of chk, city, hunk, lobj, mesh, pack, render, "
                     "sample, scene, tracks, unpack, video expected"),
            std::string::npos)
      << out;
  EXPECT_EQ(run("help nope", &out), 2);
  EXPECT_EQ(run("", &out), 2);  // no command: the usage, as an error
  EXPECT_NE(out.find("usage: demotool COMMAND"), std::string::npos);
}

TEST_F(ToolFixture, ErrorsNameWhatWasExpected) {
  std::string tree = quadTree();
  std::string mesh = tree + "quad.lobj";
  // The message is a part of the expected output, and some entries stop before the end of the
  // sentence. For --set there are two stages: "1,2" is malformed for any variable, while "1,2,3"
  // is well formed and is refused only because fx_idx takes one number. That second check needs
  // the variable's type, and those cases pass a resource tree.
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"render --frames abc", "malformed --frames value 'abc': a whole number of frames from 1 to 1000000 expected"},
      {"render --time", "missing value for '--time': seconds (e.g. 12.5) expected"},
      {"render --bogus", "unknown option '--bogus': one of the options of demotool render --help expected"},
      {"render --png f%s.png", "malformed --png pattern 'f%s.png': a file name with at most one integer conversion"},
      {"render --set fx_idx", "malformed --set 'fx_idx': NAME=VALUE (e.g. fx_idx=3) expected"},
      {"render --set fx_idx=1,2", "malformed --set value 'fx_idx=1,2': one number, or three or four for a vector or a colour, separated by commas or blanks"},
      {"render --set fx_idx=1,", "malformed --set value 'fx_idx=1,'"},
      {"render --resource " + tree + " --set fx_idx=1,2,3",
       "--set 'fx_idx=1,2,3' does not fit fx_idx, a number: give one number, e.g. fx_idx=1"},
      {"render --resource " + tree + " --set post_pal_tint1=1,1,1",
       "--set 'post_pal_tint1=1,1,1' does not fit post_pal_tint1, a colour: give R,G,B,A or one number, e.g. post_pal_tint1=1,0.5,0,1"},
      {"render --resource " + tree + " --set nope=1",
       "unknown variable 'nope': the name of a variable (the console's vars lists them) expected"},
      {"video --crf 52 o.mp4", "malformed --crf value '52': a whole number from 0 to 51 expected"},
      {"video", "no output file given 'OUT.mp4': a file name ending in .mp4, .mov or .mkv expected"},
      {"mesh " + mesh + " --shading 3", "malformed --shading value '3': 5 (none), 7 or 10 (facing) or 12 (depth) expected"},
      {"mesh " + mesh + " --surface-mode 2", "malformed --surface-mode value '2': 1 (textured), 3 (Gouraud), 4 (flat), 8 (none) or 10 (depth) expected"},
      {"mesh " + mesh + " --camera 1,2", "malformed --camera value '1,2': X,Y,Z (e.g. 0,0,-1000) expected"},
      {"mesh " + mesh + " " + mesh, "unexpected argument '" + mesh + "': one FILE.lobj and options expected"},
      {"mesh", "no mesh file given: FILE.lobj expected"},
      {"scene --camera x", "malformed --camera value 'x': a camera number from 0 expected"},
      {"scene --bogus", "unknown option '--bogus': one of the options of demotool scene --help expected"},
  };
  // The output is added to each failure message because the cases share one loop, and the
  // arguments tell which of them went wrong.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.args, &out), 2) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
  }
}

TEST_F(ToolFixture, CommandsSayWhatTheyWrite) {
  std::string tree = quadTree();
  std::string out;
  // hunk make names the object it wrote.
  ASSERT_EQ(run("hunk make " + dir.file("s.o"), &out), 0) << out;
  // The size is measured on the written file, so the test checks that the message agrees with the
  // file and does not fix the size itself.
  const std::string size = std::to_string(readFile(dir.file("s.o")).size());
  // The whole output is compared here, not searched, so any extra line from a successful run fails
  // the test.
  EXPECT_EQ(out, "hunk make: " + dir.file("s.o") + ", " + size +
                     " bytes (a unit with one code hunk, its relocations and symbols)\n");
  // lobj import fails into a folder that does not exist, and creates none.
  writeFile(dir.file("in.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // The arguments are in order and only the writing fails, hence status 1 and not 2.
  EXPECT_EQ(run("lobj import " + dir.file("in.obj") + " " + dir.file("nodir/out.lobj"), &out), 1);
  EXPECT_NE(out.find("demotool lobj: cannot write " + dir.file("nodir/out.lobj")), std::string::npos) << out;
  struct stat st;
  // stat has to fail: the folder must still be absent after the refused import.
  EXPECT_NE(stat(dir.file("nodir").c_str(), &st), 0);
  // Without an output option, mesh and render say that nothing is written.
  EXPECT_EQ(run("mesh " + tree + "quad.lobj", &out), 0);
  EXPECT_NE(out.find("demotool mesh: no --raw or --png given, nothing is written"), std::string::npos) << out;
  EXPECT_EQ(run("render --resource " + tree, &out), 0);
  EXPECT_NE(out.find("demotool render: no --raw or --png given, no frame is written"), std::string::npos) << out;
  // A texture with a surface mode that draws none says so (and still renders).
  const std::string raw = dir.file("q.raw");
  // No --surface-mode is given, so the message about mode 4 also pins the mode used without that
  // option. The note is no error, and the status stays 0.
  EXPECT_EQ(run("mesh " + tree + "quad.lobj --resource " + tree + " --texture tex --raw " + raw, &out), 0);
  EXPECT_NE(out.find("demotool mesh: surface mode 4 draws no texture, --texture tex is not shown "
                     "(--surface-mode 1 draws it)"),
            std::string::npos)
      << out;
  // A raw frame is 320 * 240 = 76800 index bytes followed by 256 * 3 = 768 palette bytes, together
  // 77568.
  EXPECT_EQ(readFile(raw).size(), 77568u);
}

// Two runs that differ only in --palette are compared, which separates what the palette changes
// from what the drawing produces.
TEST_F(ToolFixture, MeshShowsATexturedMeshThroughAPalette) {
  std::string tree = quadTree();
  std::string out;
  // The string ends in "--raw ", so the output file name has to be appended first and further
  // options after it.
  const std::string base = "mesh " + tree + "quad.lobj --resource " + tree +
                           " --surface-mode 1 --shading 5 --texture tex --camera 0,0,-300 --raw ";
  ASSERT_EQ(run(base + dir.file("grey.raw"), &out), 0) << out;
  ASSERT_EQ(run(base + dir.file("colour.raw") + " --palette tex", &out), 0) << out;
  std::string grey = readFile(dir.file("grey.raw")), colour = readFile(dir.file("colour.raw"));
  ASSERT_EQ(colour.size(), 77568u);
  // Row 120, column 160 is byte 38560. It holds the texture's own index 40, so shading 5 has not
  // altered it.
  EXPECT_EQ((unsigned char)colour[120 * 320 + 160], 40);  // the square's middle
  // The palette must not touch the picture: the index bytes are the same in both runs, and only
  // the 768 bytes behind them may differ.
  EXPECT_EQ(grey.substr(0, 76800), colour.substr(0, 76800));
  // The raw frame's palette bytes: the grey ramp, or the texture's palette.
  EXPECT_EQ(grey.substr(76800 + 40 * 3, 3), std::string("\x28\x28\x28", 3));
  // Entry 40 starts at 76800 + 120 = 76920. The bytes C8 0A 1E are 200, 10 and 30, the colour that
  // quadTree stored there.
  EXPECT_EQ(colour.substr(76800 + 40 * 3, 3), std::string("\xC8\x0A\x1E", 3));
  // The option takes a bare name and the error shows it with .pal added. A palette that cannot be
  // read ends the command with status 1 instead of falling back to grey.
  EXPECT_EQ(run(base + dir.file("x.raw") + " --palette nothere", &out), 1);
  EXPECT_NE(out.find("cannot read the palette nothere.pal"), std::string::npos) << out;
}
