/*
 * Checks how the table of segments and their layer modes is filled with defaults, overlaid from
 * demo.segments and written back. The table and the mode list are global, so the fixture rebuilds
 * both before each test: reset, register the modes, fill the defaults. Tests then load a text and
 * inspect the slots, or save and compare the file. The changed flag links the two halves: the
 * default fill sets it when it alters the table, and a save writes only while it is set, then
 * clears it. Several log messages are compared word for word.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "runtime/segments.h"
#include "support/support.h"

using namespace testsupport;

namespace {
// The order of the default slots, which is not the order of the mode table: Front image1 is entry
// 3 there but slot 8 here.
const char* const kDefaultOrder[12] = {"Background", "Effect",      "Blur",        "EdgeDetect",
                                       "CompressPal", "Glow",       "Pixelize",    "Glitch",
                                       "Front image1", "Front image2", "Front image3",
                                       "Front image4"};

struct SegmentsFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    useAssetTree(dir.path);
    segReset();
    segRegisterModes();
    segDefaultFill();
  }
  // Loads a "demo.segments" of this text; returns the load's result and its log.
  int load(const std::string& text, std::string* log = nullptr) {
    writeFile(dir.file("demo.segments"), text);
    int result = 0;
    std::string out = captureOutput([&] { result = segLoad(); });
    if (log) *log = out;
    return result;
  }
  std::string slotName(int segment, int slot) {
    const LayerModeEntry* m = g_segments.segments[segment].modes[slot];
    return m ? m->name : "<none>";
  }
  // Loaded lines overwrite slots from 0 upwards without shifting the rest, so after n lines the
  // defaults from slot n on are still in their own places. Slots 12 to 15 have no default and stay
  // null.
  void expectDefault(int segment, int fromSlot) {
    for (int k = fromSlot; k < 12; k++) {
      EXPECT_EQ(slotName(segment, k), kDefaultOrder[k]) << segment << ":" << k;
      EXPECT_EQ(g_segments.segments[segment].flags[k], 1) << segment << ":" << k;
    }
    for (int k = 12; k < 16; k++) EXPECT_EQ(g_segments.segments[segment].modes[k], nullptr);
  }
  std::string save() {
    captureOutput([] { fx_segments_save(); });
    return readFile(dir.file("demo.segments"));
  }
};
}  // namespace

TEST_F(SegmentsFixture, ModeTableAndLookup) {
  // This is the highest index of a named mode, not a count; the entry with the empty name follows
  // at 15. Lookup is exact in case and trailing spaces.
  EXPECT_EQ(g_layerModeMax, 14);
  struct Case {
    const char* name;
    int32_t index;
  } cases[] = {{"None", 0},          {"Clear", 1},       {"Background", 2}, {"Front image1", 3},
               {"Front image4", 6},  {"Effect", 7},      {"Glow", 10},      {"Glitch", 11},
               {"Aberration", 13},   {"CompressPal", 14}, {"", 15},         {"glow", -1},
               {"Front image5", -1}, {"Glow ", -1}};
  for (const Case& c : cases) EXPECT_EQ(segFindMode(c.name), c.index) << c.name;
}

TEST_F(SegmentsFixture, NoFileKeepsTheDefaultsInEverySegment) {
  EXPECT_TRUE(g_segments.changed);
  EXPECT_EQ(captureOutput([] { EXPECT_EQ(segLoad(), 0); }), "");
  for (int s = 0; s < kSegmentCount; s++) expectDefault(s, 0);
  // A second default fill over an unchanged table changes nothing.
  g_segments.changed = false;
  segDefaultFill();
  EXPECT_FALSE(g_segments.changed);
}

TEST_F(SegmentsFixture, LinesReplaceSlotsInFileOrder) {
  // A line reads segment:flag:name and takes the next slot of its segment, starting at 0. Lines
  // without a number or colon are passed over and do not fail the load.
  ASSERT_EQ(load("0:0:Glow\n"
                 "3:Effect\n"           // no flag: enabled
                 "2:1:\n"               // empty name: the 16th entry
                 "4:256:Clear\r\n"
                 "junk line\n"          // no number
                 "5\n"                  // no colon
                 "6:1:Glitch"),         // last line without a break
            0);
  EXPECT_EQ(slotName(0, 0), "Glow");
  EXPECT_EQ(g_segments.segments[0].flags[0], 0);
  expectDefault(0, 1);
  EXPECT_EQ(slotName(3, 0), "Effect");
  EXPECT_EQ(g_segments.segments[3].flags[0], 1);
  EXPECT_EQ(g_segments.segments[2].modes[0], &g_layerModes[15]);
  // The flag is kept as a number, not reduced to 0 or 1.
  EXPECT_EQ(g_segments.segments[4].flags[0], 256);
  EXPECT_EQ(slotName(4, 0), "Clear");
  EXPECT_EQ(slotName(6, 0), "Glitch");
  for (int s : {1, 5, 7, 31}) expectDefault(s, 0);
}

// The loader reports; ending the program is start-up's (see test_frame).
TEST_F(SegmentsFixture, UnknownModeNameIsReportedAndTheLoadFails) {
  setArgs({"-debug"});
  std::string log;
  EXPECT_EQ(load("0:1:Glow\n0:1:glow\n", &log), -1);
  EXPECT_EQ(log, "[fx_segments_load :  179]\"Failed to setup layer name:glow  \"\n");
  captureOutput([] { EXPECT_EQ(fx_segments_load(), -1); });
}

TEST_F(SegmentsFixture, AFailedLoadTellsTheFileLineAndTheName) {
  struct Case {
    std::string text;
    int line;
    const char* name;
  } cases[] = {
      {"0:1:glow\n", 1, "glow"},
      {"0:1:Glow\n\n5:1:Blur\r\n7:0:Front Image1\n0:1:Glow\n", 4, "Front Image1"},
      {"no colon\n0:1:Glow\n3:1:Bad", 3, "Bad"},  // the last line without its line feed
      // A line longer than the reader's 511 characters comes in two pieces of one line.
      {"0:1:Glow\n" + std::string(600, ' ') + "0:1:Clear\n0:1:Nope\n", 3, "Nope"},
  };
  for (const Case& c : cases) {
    SegLoadFailure failure = {0, ""};
    writeFile(dir.file("demo.segments"), c.text);
    captureOutput([&] { EXPECT_EQ(segLoad(&failure), -1) << c.text; });
    EXPECT_EQ(failure.line, c.line) << c.text;
    EXPECT_STREQ(failure.name, c.name) << c.text;
  }
}

TEST_F(SegmentsFixture, LinesOutsideTheTableAreSkipped) {
  setArgs({"-debug"});
  std::string text;
  // Seventeen lines for 16 slots: the first 12 replace defaults, four fill the empty slots and the
  // last is refused.
  for (int i = 0; i < 17; i++) text += "1:1:Clear\n";
  text += "32:1:Glow\n-1:1:Glow\n99999999999:1:Glow\n";
  std::string log;
  ASSERT_EQ(load(text, &log), 0);
  for (int k = 0; k < 16; k++) EXPECT_EQ(slotName(1, k), "Clear");
  EXPECT_NE(log.find("Segment 1 already holds 16 slots, line <1:1:Clear> skipped"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Segment 32 of line <32:1:Glow> is outside 0-31"), std::string::npos) << log;
  EXPECT_NE(log.find("Segment -1 of line"), std::string::npos);
  for (int s = 2; s < kSegmentCount; s++) expectDefault(s, 0);
}

TEST_F(SegmentsFixture, SaveWritesLoadedSlotsThenTheDefaults) {
  ASSERT_EQ(load("0:0:Glow\n0:1:Clear\n0:256:Effect\n2:1:\n"), 0);
  std::string saved = save();
  std::string seg0 = "0:0:Glow\n0:1:Clear\n0:256:Effect\n";
  // Three loaded lines took slots 0 to 2, so the defaults go on at slot 3, EdgeDetect, each with
  // flag 1.
  for (int k = 3; k < 12; k++) seg0 += std::string("0:1:") + kDefaultOrder[k] + "\n";
  EXPECT_EQ(saved.substr(0, seg0.size()), seg0);
  EXPECT_NE(saved.find("\n2:1:\n2:1:Effect\n"), std::string::npos);
  EXPECT_EQ(saved.substr(saved.size() - 18), "31:1:Front image4\n");
  size_t lines = 0;
  for (char c : saved) lines += c == '\n';
  // Empty slots are not written: each of the 32 segments gives 12 lines, 384 in all.
  EXPECT_EQ(lines, 32u * 12u);
  EXPECT_FALSE(g_segments.changed);
  // Read back, the same table is written again.
  segReset();
  segRegisterModes();
  segDefaultFill();
  ASSERT_EQ(load(saved), 0);
  EXPECT_EQ(save(), saved);
}

TEST_F(SegmentsFixture, SaveHappensOnlyWhenChangedAndIsLogged) {
  setArgs({"-debug"});
  std::string log = captureOutput([] { fx_segments_save(); });
  // The default fill in SetUp left the table changed, so this first save writes. It clears the
  // flag, and the second save leaves the replaced file alone.
  EXPECT_EQ(log, "[fx_segments_save :  116]\"Saved segments definition to demo.segments  \"\n");
  writeFile(dir.file("demo.segments"), "kept");
  EXPECT_EQ(captureOutput([] { fx_segments_save(); }), "");
  EXPECT_EQ(readFile(dir.file("demo.segments")), "kept");
}

TEST_F(SegmentsFixture, UnwritableTargetWritesNothingAndClearsTheFlag) {
  captureOutput([] { dataSetBasePath("/nonexistent-dir/"); });
  EXPECT_EQ(captureOutput([] { fx_segments_save(); }), "");
  // The flag is cleared although nothing was written, so a later save does not try again until the
  // table changes.
  EXPECT_FALSE(g_segments.changed);
}
