/*
 * Checks that composing a frame runs the layers of the chosen segment in slot order, and that
 * flags, mode values and out-of-range indices select or suppress the right ones. The fixture puts
 * recording functions into the global hook table, so a test reads the order of calls from one
 * shared list and the effect on the image from the screen's bytes. Segments, variables and glow
 * state are globals too, so they are set up again before each test. A test first fills the screen
 * and sets slots and variables, then composes, then compares. Glow is compared with a second
 * screen blurred by a direct call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/compose.h"
#include "runtime/glow.h"
#include "runtime/post_vars.h"
#include "runtime/segments.h"
#include "vars/cvar.h"

namespace {
// Every hook call, in order, with its argument.
std::vector<std::string> s_calls;

void recTunnel(Screen*) { s_calls.push_back("tunnel"); }
void recImage(Screen*, int32_t layer) { s_calls.push_back("image" + std::to_string(layer)); }
// The time is cut to a whole number, so 42.5 is recorded as "glitch@42" and the fraction goes
// unchecked.
void recGlitch(Screen*, float t) { s_calls.push_back("glitch@" + std::to_string((int)t)); }
template <int N>
void recEffect(Screen* s, float t) {
  s_calls.push_back("fx" + std::to_string(N) + "@" + std::to_string((int)t));
  // Leaves a mark in the first strip byte that names the effect: effect 0 writes 100, effect 7
  // writes 107.
  screenStrip(s)[0] = (uint8_t)(100 + N);
}

struct ComposeFixture : ::testing::Test {
  Screen screen;
  void SetUp() override {
    ASSERT_TRUE(screenCreate(&screen));
    segReset();
    segRegisterModes();
    segDefaultFill();
    s_calls.clear();
    g_composeHooks = {recTunnel, recImage, recGlitch,
                      {recEffect<0>, recEffect<1>, recEffect<2>, recEffect<3>, recEffect<4>,
                       recEffect<5>, recEffect<6>, recEffect<7>}};
    // With fx_idx at 0, segment 0 is the one composed, which is why most tests only set slots
    // there.
    for (Cvar* v : {&fx_idx, &background_mode, &post_glow, &post_compress, &post_glow_strength,
                    &post_glow_blur_h, &post_glow_32, &post_glow_threshold})
      v->value = 0;
    glowResetState();
  }
  void TearDown() override { g_composeHooks = {}; }
  // Each pair is an index into g_layerModes and a flag word. Slots beyond the list get a null mode
  // and flag 0, so nothing of the default fill survives in that segment.
  void setSlots(int segment, std::vector<std::pair<int, int32_t>> slots) {
    Segment& s = g_segments.segments[segment];
    for (int k = 0; k < kSegmentSlots; k++) {
      s.modes[k] = k < (int)slots.size() ? &g_layerModes[slots[k].first] : nullptr;
      s.flags[k] = k < (int)slots.size() ? slots[k].second : 0;
    }
  }
  void fill(uint8_t v) { memset(screen.pixels, v, 76800); }
};
}  // namespace

TEST_F(ComposeFixture, DefaultSegmentCallsItsLayersInSlotOrder) {
  fx_idx.value = 5.9f;  // segment 5, effect 5
  background_mode.value = 2;
  composeLayers(&screen, 42.5f);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"tunnel", "fx5@42", "glitch@42", "image1", "image2",
                                               "image3", "image4"}));
}

TEST_F(ComposeFixture, BackgroundModes) {
  struct Case {
    float mode;
    std::vector<std::string> calls;
    bool cleared;
  } cases[] = {{0, {}, false}, {1, {}, true}, {1.99f, {}, true}, {2, {"tunnel"}, false},
               {3, {"image0"}, false}, {4, {}, false}, {-1, {}, false}};
  setSlots(0, {{kModeBackground, 1}});
  for (const Case& c : cases) {
    s_calls.clear();
    // The 9 is written again for each case, so a 0 found afterwards can only come from this case's
    // clear.
    fill(9);
    background_mode.value = c.mode;
    composeLayers(&screen, 0);
    EXPECT_EQ(s_calls, c.calls) << c.mode;
    // The clear covers the whole image, not only the strip.
    EXPECT_EQ(screen.pixels[0], c.cleared ? 0 : 9) << c.mode;
    EXPECT_EQ(screen.pixels[76799], c.cleared ? 0 : 9) << c.mode;
    EXPECT_EQ(screen.pixels[76800], 0);  // the guard below is never cleared by a layer
  }
}

TEST_F(ComposeFixture, EffectTableAndSegmentRange) {
  // The index is truncated, so 7.5 still calls effect 7, while 8 is one past the eight recorders
  // and calls nothing.
  struct Case {
    float fx;
    std::vector<std::string> calls;
  } cases[] = {{0, {"fx0@3"}},  {7, {"fx7@3"}}, {7.5f, {"fx7@3"}}, {8, {}},
               {31, {}},        {32, {}},       {-1, {}},          {1e12f, {}}};
  for (const Case& c : cases) {
    s_calls.clear();
    fx_idx.value = c.fx;
    int s = (int)c.fx;
    // Segment s (when it exists) holds a single Effect slot, after an Effect that is off.
    if (s >= 0 && s < kSegmentCount) setSlots(s, {{kModeEffect, 0}, {kModeEffect, 1}});
    composeLayers(&screen, 3.0f);
    EXPECT_EQ(s_calls, c.calls) << c.fx;
  }
  // A missing effect draws nothing.
  g_composeHooks.effects[2] = nullptr;
  fx_idx.value = 2;
  setSlots(2, {{kModeEffect, 1}});
  s_calls.clear();
  composeLayers(&screen, 0);
  EXPECT_TRUE(s_calls.empty());
}

TEST_F(ComposeFixture, FlagsUseTheLowByteAndSlot15IsNeverRendered) {
  fill(7);
  std::vector<std::pair<int, int32_t>> slots(16, {kModeNone, 1});
  slots[0] = {kModeClear, 256};   // low 8 bits zero: off
  slots[1] = {kModeEffect, 257};  // low 8 bits 1: on
  slots[2] = {15, 1};             // the empty mode renders nothing
  // This Clear is enabled by its flag, so only its position in slot 15 can keep it from running.
  slots[15] = {kModeClear, 1};
  setSlots(0, slots);
  composeLayers(&screen, 0);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"fx0@0"}));
  EXPECT_EQ(screen.pixels[0], 7);
  // Without registered modes nothing is rendered at all.
  g_layerModeMax = -1;
  s_calls.clear();
  // Slot 1 still holds the enabled Effect from above, so an empty list here is due to the limit of
  // -1.
  composeLayers(&screen, 0);
  EXPECT_TRUE(s_calls.empty());
}

TEST_F(ComposeFixture, GlowIsToldThePreviousEnabledMode) {
  post_glow.value = 1;
  post_glow_strength.value = 2;
  post_glow_blur_h.value = 150;
  post_glow_threshold.value = 20;
  auto picture = [](Screen* s) {
    // Starts two rows of 320 above the strip. The shifted term keeps the pattern from repeating
    // every 256 bytes: i = 0 gives 0, but i = 512 gives 3584 + 1, which is 1 as a byte.
    for (int i = -640; i < 320 * 142; i++) screenStrip(s)[i] = (uint8_t)(i * 7 + (i >> 9));
  };
  // Expected results from direct calls: after compression, or the standard blur.
  Screen direct;
  ASSERT_TRUE(screenCreate(&direct));
  struct Case {
    std::vector<std::pair<int, int32_t>> slots;
    bool afterCompress;
  } cases[] = {
      {{{kModeGlow, 1}, {kModeGlitch, 1}}, false},                       // first: -1
      {{{kModeCompressPal, 1}, {kModeGlow, 1}}, true},                   // right after
      {{{kModeCompressPal, 1}, {kModeEffect, 0}, {kModeGlow, 1}}, true}, // a disabled slot between
      {{{kModeCompressPal, 1}, {kModeNone, 1}, {kModeGlow, 1}}, false},  // None counts as a mode
  };
  for (const Case& c : cases) {
    post_compress.value = 0;  // the CompressPal slot itself changes nothing here
    picture(&screen);
    picture(&direct);
    setSlots(0, c.slots);
    glowResetState();
    // The 150 and 20 repeat post_glow_blur_h and post_glow_threshold set above; change them
    // together.
    glowBlur(screenStrip(&direct), c.afterCompress ? kBlurAfterCompress : kBlurStandard, 150, 32, 20);
    // Resets again so that the composed blur starts from the same state as the direct one.
    glowResetState();
    composeLayers(&screen, 0);
    // Compares the 76800 image bytes and 640 more on either side, so a stray write just outside
    // the image also fails.
    EXPECT_EQ(memcmp(screen.pixels - 640, direct.pixels - 640, 76800 + 1280), 0) << c.afterCompress;
  }
}

TEST_F(ComposeFixture, CompressPalAndClearAct) {
  post_compress.value = 1;
  fill(255);
  setSlots(0, {{kModeCompressPal, 1}});
  composeLayers(&screen, 0);
  EXPECT_EQ(screenStrip(&screen)[0], 31);
  EXPECT_EQ(screen.pixels[0], 255);  // outside the strip
  setSlots(0, {{kModeCompressPal, 1}, {kModeClear, 1}});
  composeLayers(&screen, 0);
  EXPECT_EQ(screenStrip(&screen)[100], 0);
}

TEST_F(ComposeFixture, SegmentWithoutAClearDrawsOverThePreviousFrame) {
  fill(33);
  setSlots(0, {{kModeEffect, 1}});
  composeLayers(&screen, 0);
  // Effect 0 writes 100 + 0 into byte 0 only, so byte 1 must still hold the 33 of the fill.
  EXPECT_EQ(screenStrip(&screen)[0], 100);
  EXPECT_EQ(screenStrip(&screen)[1], 33);
}
