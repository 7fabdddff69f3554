/*
 * Checks what binding a variable does: it names the variable's channels, marks them as bound and
 * takes uiOpen from ui_state.ini. The first CvarBind loads that file into hash tables, later ones
 * reuse them, and uiStateSave or process exit writes them back. Tables, registry and variable
 * records are global, so the fixture resets all three around a test. The remaining tests pin the
 * start-up bind lists, the hash and the order of the saved lines, which follows the hash buckets
 * and not the file read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "effects/tunnel.h"
#include "foundation/data.h"
#include "runtime/post_vars.h"
#include "support/support.h"
#include "runtime/demo.h"
#include "vars/bind.h"
#include "vars/cvar.h"
#include "vars/ui_state.h"

using namespace testsupport;

namespace {
// Longer than 63 characters, to reach the limit on channel names.
Cvar s_long = cvarDefine("averyveryveryveryveryveryveryveryveryveryverylongname_with_tail_xyz",
                         "0 0 0 0", 0, 1, kCvarColour);
Cvar s_plain = cvarDefine("plain", "0", 0, 1);
Cvar s_vec = cvarDefine("obj_pos_a", "0", 0, 1, kCvarVector);
Cvar s_unregistered = cvarDefine("bckimg_bk_sc", "1", 0, 1);

// The tests' own copy of the hash, used to predict buckets. The cast through signed char
// sign-extends: byte E9 enters the xor as FFFFFFE9.
uint32_t djb(const std::string& s) {
  uint32_t h = 5381;
  for (char c : s) h = (h * 33) ^ (uint32_t)(int32_t)(signed char)c;
  return h;
}

struct BindFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    dataCloseAll();
    CvarResetRegistry();
    setArgs({});
    captureOutput([&] { dataSetBasePath(dir.path.c_str()); });
    // Drops the loaded state, so that the first CvarBind of each test reads its own ui_state.ini.
    uiStateRelease();
    postVarsRegister();
    for (Cvar* v : {&s_long, &s_plain, &s_vec}) CvarRegister(v);
    for (Cvar* v : {&post_pal_base1, &fx_time, &post_pal_mode, &post_glow, &s_long, &s_plain,
                    &s_vec, &s_unregistered}) {
      // The records are static; without clearing them, names and channels from an earlier test
      // could satisfy this one's checks.
      memset(v->channel, 0, sizeof v->channel);
      memset(v->channelName, 0, sizeof v->channelName);
      // Binding writes 0 or 1, so -1 shows a variable that was not bound.
      v->uiOpen = -1;
    }
  }
  void TearDown() override {
    uiStateRelease();
    CvarResetRegistry();
  }
};
}  // namespace

TEST_F(BindFixture, TrackNamesPerKindFromTheGroupForm) {
  // The first underscore becomes a colon and later ones stay. A colour gets the suffixes _r, _g
  // and _b, a vector _x, _y and _z, and a scalar none.
  struct Case {
    Cvar* var;
    std::vector<std::string> names;
  } cases[] = {
      {&post_pal_base1, {"post:pal_base1_r", "post:pal_base1_g", "post:pal_base1_b"}},
      {&s_vec, {"obj:pos_a_x", "obj:pos_a_y", "obj:pos_a_z"}},
      {&fx_time, {"fx:time"}},
      {&post_pal_mode, {"post:pal_mode"}},
      {&s_plain, {"plain"}},
      {&s_unregistered, {"bckimg:bk_sc"}},  // the record is bound whether registered or not
  };
  for (const Case& c : cases) {
    CvarBind(c.var);
    for (int i = 0; i < 3; i++) {
      // Slots beyond the variable's own count must still hold the zeros from SetUp.
      bool named = i < (int)c.names.size();
      EXPECT_STREQ(c.var->channelName[i], named ? c.names[i].c_str() : "") << c.var->name << i;
      EXPECT_EQ(c.var->channel[i], named ? (int32_t)0xDEADBEEF : 0) << c.var->name << i;
    }
  }
  // Names are cut to 63 characters.
  CvarBind(&s_long);
  // The cut comes after the suffix is added, so the "_r" is lost here.
  EXPECT_EQ(std::string(s_long.channelName[0]),
            std::string("averyveryveryveryveryveryveryveryveryveryverylongname:with_tail_xyz_r").substr(0, 63));
}

TEST_F(BindFixture, UiOpenFollowsTheStateFileLoadedAtTheFirstBinding) {
  writeFile(dir.file("ui_state.ini"), "CVAR:post_glow 0\n"
                                      "CVAR:fx_time 5\n"
                                      "CVAR:plain 3\n"
                                      "CVAR:plain 0\n"  // the second number wins
                                      "GROUP:post 0\n"  // groups do not decide uiOpen
                                      "CVAR:broken\n"
                                      "UI:filter glow\n");
  // Together with the check after the binding, this shows that CvarBind itself triggers the load.
  EXPECT_FALSE(uiStateLoaded());
  CvarBind(&post_glow);
  EXPECT_TRUE(uiStateLoaded());
  // Later bindings do not read the file again.
  writeFile(dir.file("ui_state.ini"), "CVAR:fx_time 0\nCVAR:post_pal_mode 0\n");
  // The rewritten file would close fx_time and post_pal_mode; both come out open below, so the
  // tables of the first load are still in use.
  for (Cvar* v : {&fx_time, &s_plain, &post_pal_mode, &s_vec}) CvarBind(v);
  EXPECT_EQ(post_glow.uiOpen, 0);
  EXPECT_EQ(fx_time.uiOpen, 1);        // listed with 5
  EXPECT_EQ(s_plain.uiOpen, 0);
  EXPECT_EQ(post_pal_mode.uiOpen, 1);  // not listed
  EXPECT_EQ(s_vec.uiOpen, 1);
  // A CVAR line without a number leaves no entry.
  EXPECT_EQ(uiStateFind("broken"), nullptr);
  ASSERT_NE(uiStateFindGroup("post"), nullptr);
  EXPECT_STREQ(g_uiState.filter, "glow");
}

TEST_F(BindFixture, StartUpListsBindExactlyTheRegisteredNames) {
  EXPECT_EQ(kPostBindCount, 20);
  EXPECT_EQ(kTunnelBindCount, 4);
  EXPECT_STREQ(kPostBindNames[0], "fx_idx");
  EXPECT_STREQ(kPostBindNames[19], "post_glow_blur_h");
  EXPECT_STREQ(kTunnelBindNames[0], "simpletunnel_texture_idx");
  EXPECT_STREQ(kTunnelBindNames[3], "simpletunnel_split_period");
  std::vector<std::string> all(kPostBindNames, kPostBindNames + kPostBindCount);
  all.insert(all.end(), kTunnelBindNames, kTunnelBindNames + kTunnelBindCount);
  // The effect rows, in start-up order, bind 84 names from field_camerapos_x to
  // box_facescalepointthreshold.
  const size_t firstEffect = all.size();
  for (const EffectRow& row : kEffectRows)
    all.insert(all.end(), row.bindNames, row.bindNames + *row.bindCount);
  EXPECT_EQ(all.size() - firstEffect, 84u);
  EXPECT_EQ(all[firstEffect], "field_camerapos_x");
  EXPECT_EQ(all.back(), "box_facescalepointthreshold");
  // Sorting brings duplicates next to each other for adjacent_find; a copy is sorted because all
  // has to keep its start-up order.
  std::vector<std::string> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // Of the frame-level variables every one but post_glitch_tinted is bound; names that are
  // not registered (effects not set up) are skipped.
  for (Cvar* v = CvarFirst(); v; v = v->next) v->channel[0] = 0;
  EXPECT_FALSE(CvarBindName("simpletunnel_angle"));
  CvarBindNames(kPostBindNames, kPostBindCount);
  CvarBindNames(kTunnelBindNames, kTunnelBindCount);
  for (const EffectRow& row : kEffectRows) CvarBindNames(row.bindNames, *row.bindCount);
  // Fails in both directions: for a listed variable left unbound and for a bound one that is not
  // listed. Only registered variables are visited.
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    bool listed = std::find(all.begin(), all.end(), v->name) != all.end();
    EXPECT_EQ(v->channel[0] != 0, listed) << v->name;
  }
  EXPECT_EQ(post_glitch_tinted.channel[0], 0);
}

TEST_F(BindFixture, MissingStateFileGivesEmptyTablesAndTheFilterLine) {
  CvarBind(&post_glow);
  EXPECT_EQ(post_glow.uiOpen, 1);
  uiStateSave();
  // An empty filter still writes its line, with the space after the keyword.
  EXPECT_EQ(readFile(dir.file("ui_state.ini")), "UI:filter \n");
}

TEST_F(BindFixture, SaveWritesBucketOrderAndFilterLast) {
  // Two names in one bucket: the later one is the head of the bucket.
  std::string a = "v0", b;
  // Tries v1, v2 and so on until one shares v0's bucket out of 1024; b stays empty until then,
  // which keeps the loop running.
  for (int i = 1; b.empty(); i++) {
    std::string c = "v" + std::to_string(i);
    if ((djb(c) & 1023) == (djb(a) & 1023)) b = c;
  }
  std::vector<std::string> names = {"post_glow", "fx_idx", "zeta", a, b};
  std::string text = "UI:filter\n";  // no value: the filter stays as it was
  // The value is the position in names, so a carries 3 and b carries 4, as the swap below relies
  // on.
  for (size_t i = 0; i < names.size(); i++) text += "CVAR:" + names[i] + " " + std::to_string(i) + "\n";
  text += "GROUP:post 1\nGROUP:fx 0\nUI:filter pal\nUI:other x\nnoise\n";
  writeFile(dir.file("ui_state.ini"), text);
  uiStateLoad();
  std::vector<std::pair<uint32_t, std::string>> order;
  for (size_t i = 0; i < names.size(); i++)
    order.push_back({djb(names[i]) & 1023, "CVAR:" + names[i] + " " + std::to_string(i) + "\n"});
  // The stable sort leaves a before b in their shared bucket, the reverse of the saved order; the
  // two lines are swapped afterwards.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  // Within the shared bucket the head (b, read last) comes first.
  std::string expected;
  for (auto& o : order) expected += o.second;
  size_t at = expected.find("CVAR:" + a + " ");
  size_t bt = expected.find("CVAR:" + b + " ");
  std::string lineA = "CVAR:" + a + " 3\n", lineB = "CVAR:" + b + " 4\n";
  ASSERT_LT(at, bt);
  // The later line is replaced first: the lines may differ in length, and replacing the earlier
  // one would shift bt.
  expected.replace(bt, lineB.size(), lineA);
  expected.replace(at, lineA.size(), lineB);
  // Groups are ordered by bucket too, but come after all the variables.
  std::string groups = (djb("post") & 1023) < (djb("fx") & 1023) ? "GROUP:post 1\nGROUP:fx 0\n"
                                                                 : "GROUP:fx 0\nGROUP:post 1\n";
  uiStateSave();
  // The unknown UI key and the noise line are not written back.
  EXPECT_EQ(readFile(dir.file("ui_state.ini")), expected + groups + "UI:filter pal\n");
}

TEST_F(BindFixture, HashTakesCharactersAsSignedBytes) {
  struct Case {
    const char* name;
    // The empty name gives the start value 5381. For "a", 5381 * 33 = 177573 (0x2B5A5), and xor
    // with 0x61 gives 0x2B5C4.
    uint32_t hash;
  } cases[] = {{"", 5381u}, {"a", 0x2B5C4u}, {"post_glow", 0xEFA86D91u}, {"\xe9", 0xFFFD4A4Cu}};
  for (const Case& c : cases) EXPECT_EQ(uiStateHash(c.name), c.hash) << c.name;
  // The bucket decides the saved order: "\xe9" lands in bucket 588 (332 if the byte were
  // taken unsigned), after "a" in bucket 452, whatever the order in the file.
  writeFile(dir.file("ui_state.ini"), "CVAR:\xe9 1\nCVAR:a 2\n");
  uiStateLoad();
  ASSERT_NE(uiStateFind("\xe9"), nullptr);
  uiStateSave();
  EXPECT_EQ(readFile(dir.file("ui_state.ini")), "CVAR:a 2\nCVAR:\xe9 1\nUI:filter \n");
}

TEST_F(BindFixture, StateFileIsWrittenAtExit) {
  writeFile(dir.file("ui_state.ini"), "CVAR:post_glow 0\nGROUP:post 2\n");
  std::string path = dir.file("ui_state.ini");
  // The block runs in a child process. It removes the file after the binding has loaded it, so the
  // file read below can only have been written during exit. exit does not destroy the child's
  // local objects, so the scratch directory stays for the parent.
  EXPECT_EXIT(
      {
        CvarBind(&post_glow);
        remove(path.c_str());
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile(path), "CVAR:post_glow 0\nGROUP:post 2\nUI:filter \n");
}

TEST_F(BindFixture, UnwritableStateFileIsSkippedSilently) {
  CvarBind(&post_glow);
  // The path changes only after the binding, so the load used the scratch directory and just the
  // save meets the missing one.
  captureOutput([] { dataSetBasePath("/nonexistent-dir/"); });
  EXPECT_EQ(captureOutput([] { uiStateSave(); }), "");
}
