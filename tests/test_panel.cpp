// The tweak panel's model without a window: grouping, ranges, the filter, the open flags
// through "ui_state.ini", edits and holds of driven variables, and segment edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/data.h"
#include "runtime/baked.h"
#include "runtime/compose.h"
#include "runtime/panel.h"
#include "runtime/post_vars.h"
#include "runtime/segments.h"
#include "support/support.h"
#include "vars/bind.h"
#include "vars/cvar.h"
#include "vars/hold.h"
#include "vars/ui_state.h"

using namespace testsupport;

namespace {
// The null pointer ends the list; panelChoiceCount is expected to count the three names before it.
const char* const kChoices[] = {"(0)One", "(1)Two", "(2)Three", nullptr};

// Registered in this order by the fixture: groups interleave.
Cvar s_tunnelAngle = cvarDefine("tunnel_angle", "0", 0, 255);
Cvar s_camX = cvarDefine("cam_x", "0", -1000, 1000);
Cvar s_tunnelShift = cvarDefine("tunnel_shift", "0", 0, 16);
Cvar s_solo = cvarDefine("solo", "1", 0, 1);
Cvar s_camPos = cvarDefine("cam_pos", "0", -10, 10, kCvarVector, 1, 2, 3, 1);
Cvar s_lead = cvarDefine("_lead", "0", 0, 1);
Cvar s_tunnelMode = cvarDefine("tunnel_mode_sel", "0", 0, 2, kCvarChoice, 0, 0, 0, 0, kChoices);
Cvar s_camTint = cvarDefine("cam_tint", "0 0 0 0", 0, 255, kCvarColour, 0.1f, 0.2f, 0.3f, 0.4f);
// The tunnel and cam variables alternate here, so a model that merely cut the list into runs would
// fail the grouping test.
Cvar* const kRegistration[] = {&s_tunnelAngle, &s_camX, &s_tunnelShift, &s_solo,
                               &s_camPos,      &s_lead, &s_tunnelMode,  &s_camTint};

// The UI state's bucket of a name, worked out here from the hash's definition.
uint32_t bucketOf(const std::string& s) {
  // For "a" the hash is (5381 * 33) ^ 97, whose low ten bits are 421 ^ 97 = 452, so the bucket is
  // 452 of 1024.
  uint32_t h = 5381;
  // Going through signed char sign-extends bytes above 127 the same way on platforms where plain
  // char is unsigned.
  for (char c : s) h = (h * 33) ^ (uint32_t)(int32_t)(signed char)c;
  return h & 1023;
}

// Gives each test an empty asset directory, an unloaded UI state, a reset panel and the eight
// variables freshly registered. The panel model is not built here, so a test can write
// "ui_state.ini" first and have panelBuild read it.
struct PanelFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    useAssetTree(dir.path);
    CvarResetRegistry();
    uiStateRelease();
    // With the exit save off, a state file is written only where a test calls uiStateSave.
    uiStateSetSaveAtExit(false);
    panelReset();
    for (Cvar* v : kRegistration) {
      // The variables are file-scope objects, so a hold, a channel or a track pointer from the
      // previous test would otherwise carry over.
      CvarRelease(v);
      memset(v->channel, 0, sizeof v->channel);
      memset(v->baked, 0, sizeof v->baked);
      // -1 marks the flag as not yet decided; panelBuild replaces it with 0 or 1 from the UI
      // state.
      v->uiOpen = -1;
      CvarRegister(v);
    }
  }
  void TearDown() override {
    CvarReleaseAll();
    uiStateRelease();
    CvarResetRegistry();
    panelReset();
  }
  // Returns a pointer into g_panel, to be looked up again after a rebuild, and null for an unknown
  // name, which the callers here dereference without a check.
  const PanelGroup* group(const std::string& name) {
    for (int g = 0; g < g_panel.groupCount; g++)
      if (name == g_panel.groups[g].name) return &g_panel.groups[g];
    return nullptr;
  }
};

TEST_F(PanelFixture, GroupsAndTheirVariablesInRegistrationOrder) {
  EXPECT_TRUE(panelToggle());  // the first showing builds the model
  struct Expected {
    const char* group;
    std::vector<std::string> names;
  } expected[] = {
      {"tunnel", {"tunnel_angle", "tunnel_shift", "tunnel_mode_sel"}},
      {"cam", {"cam_x", "cam_pos", "cam_tint"}},
      {"solo", {"solo"}},
      {"_lead", {"_lead"}},
  };
  // Groups come in the order their first variable was registered: tunnel_angle, cam_x, solo,
  // _lead.
  ASSERT_EQ(g_panel.groupCount, 4);
  EXPECT_EQ(g_panel.varCount, 8);
  for (int g = 0; g < 4; g++) {
    const PanelGroup& pg = g_panel.groups[g];
    EXPECT_STREQ(pg.name, expected[g].group);
    std::vector<std::string> names;
    // A group is a slice of g_panel.vars given by first and count, so its variables lie next to
    // each other although their registration interleaves.
    for (int i = 0; i < pg.count; i++) names.push_back(g_panel.vars[pg.first + i]->name);
    EXPECT_EQ(names, expected[g].names) << pg.name;
  }
  EXPECT_FALSE(panelToggle());
  EXPECT_FALSE(g_panel.visible);

  char name[kPanelGroupNameSize];
  std::string longName = std::string(80, 'g') + "_x";
  struct Case {
    // The group is the text before the first underscore, unless that underscore opens the name or
    // there is none; then the whole name is the group. Of the 80 letters in longName, 63 are kept.
    std::string name, group;
  } cases[] = {{"post_glow_strength", "post"}, {"fx_idx", "fx"}, {"plain", "plain"},
               {"_lead_more", "_lead_more"}, {"a__b", "a"}, {longName, std::string(63, 'g')}};
  for (const Case& c : cases) {
    panelGroupName(c.name.c_str(), name);
    EXPECT_EQ(name, c.group) << c.name;
  }
}

TEST_F(PanelFixture, RangesAndChoices) {
  // These four are never registered, as panelRange and panelChoiceCount work from the variable
  // alone.
  Cvar flat = cvarDefine("flat", "0", 5, 5);
  Cvar reversed = cvarDefine("reversed", "0", 10, -10);
  Cvar open = cvarDefine("open", "0", -INFINITY, 1);
  Cvar noList = cvarDefine("nolist", "0", 0, 3, kCvarChoice);
  struct Case {
    const Cvar* var;
    float min, max;
    bool valid;
    int32_t choices;
  } cases[] = {
      {&s_camX, -1000, 1000, true, 0},   {&s_camPos, -10, 10, true, 0},
      {&s_camTint, 0, 1, true, 0},       // colour components are fractions, whatever the range
      {&s_tunnelMode, 0, 2, true, 3},    {&noList, 0, 3, true, 0},
      {&flat, 5, 5, false, 0},           {&reversed, 10, -10, false, 0},
      {&open, -INFINITY, 1, false, 0},
  };
  for (const Case& c : cases) {
    PanelRange r = panelRange(c.var);
    EXPECT_EQ(r.valid, c.valid) << c.var->name;
    // The bounds are compared only for a valid range; for the others nothing is promised beyond
    // the valid flag.
    if (c.valid) {
      EXPECT_EQ(r.min, c.min) << c.var->name;
      EXPECT_EQ(r.max, c.max) << c.var->name;
    }
    // noList is of the choice kind but has no names, so it counts 0 choices and still has a usable
    // range of 0 to 3.
    EXPECT_EQ(panelChoiceCount(c.var), c.choices) << c.var->name;
  }
}

TEST_F(PanelFixture, FilterShowsNamesContainingItsText) {
  struct Case {
    const char* name;
    const char* filter;
    bool shown;
  } cases[] = {
      {"post_glow_strength", "", true},      {"post_glow_strength", "glow", true},
      {"post_glow_strength", "GLOW_S", true}, {"post_glow_strength", "strengthx", false},
      {"post_glow", "post_glow", true},      {"post_glow", "post_glow_", false},
      {"cube_blob_idx", "b_i", true},        {"a", "ab", false},
      {"aab", "ab", true},                   // a partial match before the real one
  };
  // Matching ignores case and looks anywhere in the name, underscores included; an empty filter
  // shows everything.
  for (const Case& c : cases)
    EXPECT_EQ(panelMatches(c.name, c.filter), c.shown) << c.name << " / " << c.filter;

  // The counts below are taken per group, so the model must exist before group() is called.
  panelBuild();
  struct Count {
    const char* filter;
    int32_t tunnel, cam, solo;
  } counts[] = {{"", 3, 3, 1}, {"a", 1, 3, 0}, {"_", 3, 3, 0}, {"zzz", 0, 0, 0}};
  // For "a" only tunnel_angle matches in its group, while each cam name holds one. For "_" solo is
  // the only one of the three groups left without a match.
  for (const Count& c : counts) {
    panelSetFilter(c.filter);
    EXPECT_EQ(panelShownCount(*group("tunnel"), g_uiState.filter), c.tunnel) << c.filter;
    EXPECT_EQ(panelShownCount(*group("cam"), g_uiState.filter), c.cam) << c.filter;
    EXPECT_EQ(panelShownCount(*group("solo"), g_uiState.filter), c.solo) << c.filter;
  }
  // One word: the state file keeps the filter as one, of at most 255 characters.
  panelSetFilter("cam more");
  EXPECT_STREQ(g_uiState.filter, "cam");
  // 300 characters go in and 255 stay, with no write past the end of the stored filter.
  panelSetFilter(std::string(300, 'f').c_str());
  EXPECT_EQ(std::string(g_uiState.filter), std::string(255, 'f'));
}

TEST_F(PanelFixture, OpenFlagsAndFilterRoundTripThroughTheStateFile) {
  // Covers both values of a flag, a flag of 7 that must count as open, and leaves solo, _lead and
  // most variables without an entry to show their defaults.
  writeFile(dir.file("ui_state.ini"),
            "GROUP:tunnel 1\nGROUP:cam 0\nCVAR:tunnel_shift 0\nCVAR:cam_x 7\nUI:filter ta\n");
  panelBuild();  // loads the file: the first use of the UI state
  struct Open {
    const char* group;
    bool open;
  } groups[] = {{"tunnel", true}, {"cam", false}, {"solo", false}, {"_lead", false}};
  // A group without an entry starts closed, unlike a variable without one, which starts open.
  for (const Open& o : groups) EXPECT_EQ(group(o.group)->open, o.open) << o.group;
  for (Cvar* v : kRegistration)
    EXPECT_EQ(v->uiOpen, v == &s_tunnelShift ? 0 : 1) << v->name;
  EXPECT_STREQ(g_uiState.filter, "ta");

  // group() hands out const pointers for reading, so the two edits have to cast that away.
  panelSetGroupOpen(const_cast<PanelGroup*>(group("cam")), true);
  panelSetGroupOpen(const_cast<PanelGroup*>(group("tunnel")), false);
  // The file had no line for tunnel_angle, so this edit adds an entry, the newest of the three
  // variables.
  panelSetVarOpen(&s_tunnelAngle, false);
  panelSetVarOpen(&s_tunnelShift, true);
  panelSetFilter("cam");
  uiStateSave();

  // Entries bucket by bucket (a bucket's newest entry first), groups after variables, the
  // filter last. tunnel_shift and cam_x came from the file, tunnel_angle is new.
  struct Entry {
    std::string line;
    uint32_t bucket;
    // Counted separately for variables and groups, as the two are written as separate runs of
    // lines.
    int age;  // insertion order
  };
  // Rebuilds the order of the saved lines: buckets ascending and, within one bucket, the later
  // insertion first. Deriving it from bucketOf keeps the expectation right even if two names share
  // a bucket.
  auto ordered = [](std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.bucket != b.bucket ? a.bucket < b.bucket : a.age > b.age;
    });
    std::string text;
    for (const Entry& e : entries) text += e.line + "\n";
    return text;
  };
  // cam_x was never edited, so its line keeps the 7 it was read with instead of becoming 1.
  std::string expected =
      ordered({{"CVAR:tunnel_shift 1", bucketOf("tunnel_shift"), 0},
               {"CVAR:cam_x 7", bucketOf("cam_x"), 1},
               {"CVAR:tunnel_angle 0", bucketOf("tunnel_angle"), 2}}) +
      ordered({{"GROUP:tunnel 0", bucketOf("tunnel"), 0}, {"GROUP:cam 1", bucketOf("cam"), 1}}) +
      "UI:filter cam\n";
  EXPECT_EQ(readFile(dir.file("ui_state.ini")), expected);

  // The next run opens the panel as it was left.
  uiStateRelease();
  // Together with the release above and the -1 flags below, this stands in for a new run: the
  // flags checked next can only have come from the saved file.
  panelReset();
  for (Cvar* v : kRegistration) v->uiOpen = -1;
  panelBuild();
  EXPECT_FALSE(group("tunnel")->open);
  EXPECT_TRUE(group("cam")->open);
  EXPECT_FALSE(group("solo")->open);
  for (Cvar* v : kRegistration)
    EXPECT_EQ(v->uiOpen, v == &s_tunnelAngle ? 0 : 1) << v->name;
  EXPECT_STREQ(g_uiState.filter, "cam");

  // The file read again during the run (a reload): the shown panel follows it.
  writeFile(dir.file("ui_state.ini"), "GROUP:solo 1\nCVAR:cam_pos 0\n");
  // Loading replaces the state instead of merging into it: cam and tunnel_angle have no line in
  // the new file, so cam falls back to closed and tunnel_angle to open.
  uiStateLoad();
  // Copies the loaded flags into the model already built, without a panelBuild.
  panelFollowUiState();
  EXPECT_FALSE(group("cam")->open);
  EXPECT_TRUE(group("solo")->open);
  for (Cvar* v : kRegistration) EXPECT_EQ(v->uiOpen, v == &s_camPos ? 0 : 1) << v->name;
}

TEST_F(PanelFixture, EditsSetTextAndValueAsTheConsoleDoes) {
  struct Case {
    float value;
    const char* text;  // the shortest decimal that reads back as the same float
  } cases[] = {{0.1f, "0.1"},   {42.5f, "42.5"}, {-1000.0f, "-1000"}, {128.0f, "128"},
               {1e-5f, "1e-05"}, {0.3333333f, "0.3333333"}, {3.4028235e38f, "3.4028235e+38"}};
  for (const Case& c : cases) {
    panelSetScalar(&s_camX, c.value);
    EXPECT_STREQ(s_camX.text, c.text);
    EXPECT_EQ(s_camX.value, c.value) << c.text;
    // The text must parse back to the identical float, or a saved and reloaded variable would
    // drift.
    EXPECT_EQ(CvarParseNumber(s_camX.text), c.value) << c.text;
  }
  panelSetScalar(&s_camX, NAN);  // nothing a variable file could hold: ignored
  EXPECT_STREQ(s_camX.text, "3.4028235e+38");

  // A choice is stored as its index, both in the text and in the value, not as its name.
  panelSetChoice(&s_tunnelMode, 2);
  EXPECT_STREQ(s_tunnelMode.text, "2");
  EXPECT_EQ(s_tunnelMode.value, 2.0f);

  const float comp[4] = {0.5f, 0.25f, 0.75f, 0.0f};
  panelSetComponents(&s_camTint, comp);
  EXPECT_EQ(std::vector<float>(s_camTint.comp, s_camTint.comp + 4),
            (std::vector<float>{0.5f, 0.25f, 0.75f, 0.0f}));
  // A 7 here and a 0 in comp[3] make the outcome clear: the expected 1 is neither the old
  // component nor the one passed in.
  s_camPos.comp[3] = 7;
  panelSetComponents(&s_camPos, comp);  // a vector's fourth component stays 1
  EXPECT_EQ(std::vector<float>(s_camPos.comp, s_camPos.comp + 4),
            (std::vector<float>{0.5f, 0.25f, 0.75f, 1.0f}));
  float before = s_solo.comp[0];
  panelSetComponents(&s_solo, comp);  // a scalar has no components to edit
  EXPECT_EQ(s_solo.comp[0], before);
  // The edits above went to variables without a driver, and such an edit must not leave a hold
  // behind.
  for (Cvar* v : kRegistration) EXPECT_FALSE(panelHeld(v)) << v->name;  // none is driven
}

TEST_F(PanelFixture, DriversAndTheHoldOfAnEditedDrivenVariable) {
  // Static because the variables still point into it when the test returns; the next SetUp clears
  // those pointers.
  static int32_t track[3][kBakedFrames];
  for (int f = 0; f < kBakedFrames; f++)
    for (int j = 0; j < 3; j++) track[j][f] = (f + j) * 10000;  // frame f: f + j
  struct Case {
    Cvar* var;
    // A channel and a baked track are both needed for a driver: either one alone gives
    // kDriverNone. A vector or colour counts as driven by a track in a later slot, as slots 1 and
    // 2 show.
    bool bound;
    int bakedSlot;  // -1 for none
    PanelDriver driver;
  } cases[] = {
      {&s_camX, false, -1, kDriverNone},   {&s_camX, true, -1, kDriverNone},
      {&s_camX, false, 0, kDriverNone},    {&s_camX, true, 0, kDriverBaked},
      {&s_camX, true, 1, kDriverNone},     // a scalar is driven by its first track only
      {&s_camTint, true, 2, kDriverBaked}, {&s_camPos, true, 1, kDriverBaked},
  };
  for (const Case& c : cases) {
    memset(c.var->baked, 0, sizeof c.var->baked);
    c.var->channel[0] = c.bound ? kSyncNoDevice : 0;
    if (c.bakedSlot >= 0) c.var->baked[c.bakedSlot] = track[c.bakedSlot];
    EXPECT_EQ(panelDriver(c.var), c.driver) << c.var->name << " " << c.bound << c.bakedSlot;
    // s_camX appears in several cases, so its track and channel must be cleared before the next
    // one.
    memset(c.var->baked, 0, sizeof c.var->baked);
    c.var->channel[0] = 0;
  }

  s_camX.channel[0] = kSyncNoDevice;
  s_camX.baked[0] = track[0];
  // Track 0 holds 50000 at frame 5, and baked values are scaled by 10000, giving 5.
  bakedApply(5);
  EXPECT_EQ(s_camX.value, 5.0f);
  // Editing a driven variable also puts a hold on it; without the hold the next bakedApply would
  // overwrite 42.5 with 6.
  panelSetScalar(&s_camX, 42.5f);
  EXPECT_TRUE(panelHeld(&s_camX));
  bakedApply(6);
  EXPECT_EQ(s_camX.value, 42.5f);  // held at the edited value
  panelRelease(&s_camX);
  EXPECT_FALSE(panelHeld(&s_camX));
  bakedApply(7);
  EXPECT_EQ(s_camX.value, 7.0f);

  s_camPos.channel[0] = kSyncNoDevice;
  for (int j = 0; j < 3; j++) s_camPos.baked[j] = track[j];
  const float comp[4] = {-1, -2, -3, 0};
  panelSetComponents(&s_camPos, comp);
  // Frame 9 would write 9, 10 and 11, so the edited values survive only through the hold.
  bakedApply(9);
  EXPECT_EQ(std::vector<float>(s_camPos.comp, s_camPos.comp + 3),
            (std::vector<float>{-1, -2, -3}));
  panelRelease(&s_camPos);
  // The same frame is applied again after the release and now gets through, one track per
  // component.
  bakedApply(9);
  EXPECT_EQ(std::vector<float>(s_camPos.comp, s_camPos.comp + 3),
            (std::vector<float>{9, 10, 11}));
}

// Segment edits: the compositor shows them from the next composition, the save-now button
// and the exit save write them.
struct PanelSegmentsFixture : ::testing::Test {
  TempDir dir;
  Screen screen;
  // Static because the hook is a plain function with no fixture object to count in;
  // tunnelsPerFrame zeroes it before each use.
  static int s_tunnels;
  static void countTunnel(Screen*) { s_tunnels++; }
  void SetUp() override {
    useAssetTree(dir.path);
    ASSERT_TRUE(screenCreate(&screen));
    // The table is emptied, the modes registered and only then the default slots filled; the
    // reload test repeats this same order.
    segReset();
    segRegisterModes();
    segDefaultFill();
    // Cleared after the setup so that a true flag later can only come from an edit made by the
    // test.
    g_segments.changed = false;
    panelReset();
    g_composeHooks = {};
    g_composeHooks.tunnel = countTunnel;
    // With this mode the Background layer calls the tunnel hook, so counting hook calls counts how
    // often that layer is drawn.
    background_mode.value = 2;
    fx_idx.value = 3;
  }
  void TearDown() override {
    g_composeHooks = {};
    background_mode.value = 0;
    fx_idx.value = 0;
  }
  // Composes once and returns the number of background draws for the segment fx_idx selects: 1
  // with the default slots, 0 once slot 0 is off.
  int tunnelsPerFrame() {
    s_tunnels = 0;
    composeLayers(&screen, 0);
    return s_tunnels;
  }
  // The whole file: every segment's default slots, segment 3's as given.
  static std::string fileWith(const std::vector<std::string>& segment3) {
    // Default slots 0 to 11 in order. Each becomes a line of segment, on flag and mode name, such
    // as "4:1:Blur".
    const char* const kDefault[12] = {"Background",   "Effect",       "Blur",
                                      "EdgeDetect",   "CompressPal",  "Glow",
                                      "Pixelize",     "Glitch",       "Front image1",
                                      "Front image2", "Front image3", "Front image4"};
    std::string text;
    for (int s = 0; s < kSegmentCount; s++) {
      // Segment 3 may have more or fewer lines than the others, so its lines are passed in whole.
      if (s == 3) {
        for (const std::string& line : segment3) text += line + "\n";
        continue;
      }
      for (const char* name : kDefault) text += std::to_string(s) + ":1:" + name + "\n";
    }
    return text;
  }
};
int PanelSegmentsFixture::s_tunnels = 0;

TEST_F(PanelSegmentsFixture, AnEditReachesTheCompositorAndTheFile) {
  EXPECT_EQ(panelCurrentSegment(), 3);
  EXPECT_EQ(tunnelsPerFrame(), 1);
  // Only the flag changes: the slot keeps its mode, which is why the file later holds
  // "3:0:Background" and not a missing line.
  ASSERT_TRUE(panelSetSlot(3, 0, kModeBackground, 0));  // switched off
  EXPECT_TRUE(g_segments.changed);
  EXPECT_TRUE(g_panel.segmentsEdited);
  EXPECT_EQ(tunnelsPerFrame(), 0);
  ASSERT_TRUE(panelSetSlot(3, 5, kModeBackground, 1));  // Glow's slot draws the background
  // The draw comes from slot 5 now, as slot 0 is still off.
  EXPECT_EQ(tunnelsPerFrame(), 1);
  // Segment 4 was not edited and draws its background from its default slot 0.
  fx_idx.value = 4;  // another segment keeps its own slots
  EXPECT_EQ(tunnelsPerFrame(), 1);
  fx_idx.value = 3;

  std::string log = captureOutput([] { EXPECT_TRUE(panelSaveSegments()); });
  std::vector<std::string> segment3 = {"3:0:Background", "3:1:Effect",       "3:1:Blur",
                                       "3:1:EdgeDetect", "3:1:CompressPal",  "3:1:Background",
                                       "3:1:Pixelize",   "3:1:Glitch",       "3:1:Front image1",
                                       "3:1:Front image2", "3:1:Front image3", "3:1:Front image4"};
  EXPECT_EQ(readFile(dir.file("demo.segments")), fileWith(segment3));
  // A successful save clears both the table's flag and the panel's.
  EXPECT_FALSE(g_segments.changed);
  EXPECT_FALSE(g_panel.segmentsEdited);
  std::string names;
  // ls -A also lists names starting with a dot, so a hidden leftover would show up in the
  // comparison.
  EXPECT_EQ(runCommand("ls -A '" + dir.path + "'", &names), 0);
  EXPECT_EQ(names, "demo.segments\n");  // no temporary file left beside it

  // The empty 16th mode is written with its empty name, and the exit save writes edits made
  // after a save-now.
  ASSERT_TRUE(panelSetSlot(3, 12, 15, 1));
  ASSERT_TRUE(panelSetSlot(3, 1, kModeNone, 1));
  // Still only slot 5 draws the background; neither kModeNone nor the unnamed mode adds a tunnel
  // call.
  EXPECT_EQ(tunnelsPerFrame(), 1);
  fx_segments_save();
  segment3[1] = "3:1:None";
  // Slot 12 lies beyond the twelve defaults, so segment 3 now has a thirteenth line, ending right
  // after the second colon.
  segment3.push_back("3:1:");
  EXPECT_EQ(readFile(dir.file("demo.segments")), fileWith(segment3));

  // Reading the file back gives the edited table.
  segReset();
  // Back to the defaults first, so the edits checked below can only have come from the file.
  segRegisterModes();
  segDefaultFill();
  ASSERT_EQ(segLoad(), 0);
  EXPECT_EQ(segModeIndex(g_segments.segments[3].modes[5]), kModeBackground);
  // The empty name read from "3:1:" has to resolve to mode 15 again, not to kModeNone.
  EXPECT_EQ(segModeIndex(g_segments.segments[3].modes[12]), 15);
  EXPECT_EQ(g_segments.segments[3].flags[0], 0);
}

TEST_F(PanelSegmentsFixture, EditsOutsideTheTableAndAFailedSave) {
  struct Case {
    // Each case is one step outside a single limit: segments run 0 to 31, slots and modes 0 to 15.
    int32_t segment, slot, mode;
  } cases[] = {{-1, 0, 0}, {32, 0, 0}, {0, -1, 0}, {0, 16, 0}, {0, 0, -1}, {0, 0, 16}};
  for (const Case& c : cases)
    EXPECT_FALSE(panelSetSlot(c.segment, c.slot, c.mode, 1)) << c.segment << ":" << c.slot;
  // A refused edit must not mark anything as changed, or the exit save would write a file for
  // nothing.
  EXPECT_FALSE(g_segments.changed);
  EXPECT_FALSE(g_panel.segmentsEdited);

  struct Current {
    float fxIdx;
    int32_t segment;
  } currents[] = {{0, 0}, {-0.5f, 0}, {31.99f, 31}, {32, -1}, {-1, -1}, {NAN, 0}};
  // fx_idx is truncated toward zero, so -0.5 is segment 0 and 31.99 is segment 31. Values from 32
  // up or from -1 down give -1 for no segment, and NaN gives 0.
  for (const Current& c : currents) {
    fx_idx.value = c.fxIdx;
    EXPECT_EQ(panelCurrentSegment(), c.segment) << c.fxIdx;
  }

  ASSERT_TRUE(panelSetSlot(0, 0, kModeClear, 1));
  // The edit is valid, but the asset directory now points to a place that does not exist, so the
  // file cannot be created.
  useAssetTree(dir.path + "missing/");
  EXPECT_FALSE(panelSaveSegments());
  EXPECT_TRUE(g_panel.segmentsEdited);  // still to be written
  EXPECT_TRUE(g_segments.changed);
}
}  // namespace
