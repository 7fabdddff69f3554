// Holding variables against their drivers, on its own and through the baked playback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/baked.h"
#include "vars/cvar.h"
#include "vars/hold.h"

namespace {
Cvar s_driven = cvarDefine("hold_driven", "0", 0, 1);
Cvar s_other = cvarDefine("hold_other", "0", 0, 1);
Cvar s_colour = cvarDefine("hold_colour", "0 0 0 0", 0, 1, kCvarColour);
// SetUp gives it a channel but no track: it is not driven, yet it counts as following, so the two
// questions get different answers for it.
Cvar s_vectorNoTrack = cvarDefine("hold_vector", "0", 0, 1, kCvarVector);
// The reverse case: SetUp gives it a track but does not set its channel to 1, and it is neither
// driven nor following.
Cvar s_unbound = cvarDefine("hold_unbound", "0", 0, 1);

// Every frame k holds k (so the value is k / 10000).
int32_t* track() {
  // Taken from malloc because SetUp hands the previous test's tracks to free.
  int32_t* t = (int32_t*)malloc(sizeof(int32_t) * kBakedFrames);
  for (int32_t k = 0; k < kBakedFrames; k++) t[k] = k;
  return t;
}

struct HoldFixture : ::testing::Test {
  void SetUp() override {
    CvarResetRegistry();
    for (Cvar* v : {&s_driven, &s_other, &s_colour, &s_vectorNoTrack, &s_unbound}) {
      CvarRegister(v);
      // The variables are statics that outlive a test, so tracks left by the last one are freed
      // and cleared before new ones go in.
      for (int32_t*& b : v->baked) {
        free(b);
        b = nullptr;
      }
    }
    for (Cvar* v : {&s_driven, &s_other, &s_colour, &s_vectorNoTrack}) v->channel[0] = 1;
    s_driven.baked[0] = track();
    s_other.baked[0] = track();
    s_colour.baked[1] = track();  // a colour is driven through any of its three tracks
    s_unbound.baked[0] = track();
  }
  void TearDown() override { CvarResetRegistry(); }
};
}  // namespace

TEST_F(HoldFixture, WhoIsDrivenAndWhoFollowsItsTrack) {
  struct Case {
    Cvar* v;
    bool driven;
  } cases[] = {{&s_driven, true}, {&s_other, true}, {&s_colour, true},
               {&s_vectorNoTrack, false}, {&s_unbound, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(CvarDriven(c.v), c.driven) << c.v->name;
    EXPECT_EQ(CvarTrackWritesComponents(c.v), c.v == &s_colour || c.v == &s_vectorNoTrack);
    EXPECT_EQ(CvarFollowsTrack(c.v), c.v != &s_unbound) << c.v->name;
    CvarHold(c.v);
    EXPECT_TRUE(CvarHeld(c.v));
    EXPECT_FALSE(CvarFollowsTrack(c.v)) << c.v->name;
    EXPECT_EQ(CvarDriven(c.v), c.driven) << c.v->name;  // held or not, it has a track
  }
}

TEST_F(HoldFixture, AHeldVariableKeepsItsValueUntilReleased) {
  bakedApply(100);
  // Frame 100 holds 100, so the value is 0.01; the exact comparison relies on the same float
  // multiplication on both sides.
  EXPECT_EQ(s_driven.value, 100.0f * 0.0001f);
  s_driven.value = 7.0f;
  s_colour.comp[1] = 0.5f;
  CvarHold(&s_driven);
  CvarHold(&s_colour);
  // Frame 200 would write 0.02 over both values if the holds were ignored.
  bakedApply(200);
  EXPECT_EQ(s_driven.value, 7.0f);
  EXPECT_EQ(s_colour.comp[1], 0.5f);
  EXPECT_EQ(s_other.value, 200.0f * 0.0001f);  // the others still follow
  EXPECT_TRUE(CvarRelease(&s_driven));
  EXPECT_FALSE(CvarRelease(&s_driven));  // released already
  EXPECT_FALSE(CvarRelease(&s_unbound));
  bakedApply(300);
  EXPECT_EQ(s_driven.value, 300.0f * 0.0001f);
  EXPECT_EQ(s_colour.comp[1], 0.5f);  // still held
}

TEST_F(HoldFixture, ReleaseAllCountsAndFreesEveryHold) {
  EXPECT_EQ(CvarReleaseAll(), 0);
  for (Cvar* v : {&s_driven, &s_other, &s_colour}) CvarHold(v);
  CvarHold(&s_driven);  // holding twice is one hold
  EXPECT_EQ(CvarReleaseAll(), 3);
  for (Cvar* v = CvarFirst(); v; v = v->next) EXPECT_FALSE(CvarHeld(v)) << v->name;
  bakedApply(5);
  // The colour's track sits in baked[1], so frame 5 reaches comp[1] once the hold is gone.
  EXPECT_EQ(s_colour.comp[1], 5.0f * 0.0001f);
}

TEST_F(HoldFixture, RegisteringStartsUnheld) {
  CvarHold(&s_driven);
  // The hold is placed before the reset, so a flag that survived registration would show up below.
  CvarResetRegistry();
  CvarRegister(&s_driven);
  EXPECT_FALSE(CvarHeld(&s_driven));
}
