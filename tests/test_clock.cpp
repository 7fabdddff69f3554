// The demo clock on a virtual time source: free running, pause, seeks, loops, the restart
// at the end, and what each does to the frame index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runtime/clock.h"

namespace {
// What the music would have been told, in order.
std::string g_followed;
void followSeek(double t) { g_followed += "seek " + std::to_string(t) + "\n"; }
void followPause(bool paused) { g_followed += paused ? "pause\n" : "play\n"; }

struct ClockFixture : ::testing::Test {
  DemoClock clock = {};
  void SetUp() override {
    g_followed.clear();
    clock.follower = {followSeek, followPause};
  }
  // Frame index of the time read at now.
  int32_t frameAt(double now) { return clockFrameIndex(clockRead(&clock, now)); }
};
}  // namespace

TEST_F(ClockFixture, FreeRunningIsNowMinusTheBase) {
  const double base = 81234.56789;
  clockStart(&clock, base);
  for (double now : {base, base + 0.7, base + 13.25, base + 250.001}) {
    double t = clockRead(&clock, now);
    EXPECT_EQ(t, now - base);  // bit for bit
  }
  // Past the end without -loop the time keeps growing, as it always has.
  clock.end = 100;
  EXPECT_EQ(clockRead(&clock, base + 150), 150.0);
  EXPECT_EQ(g_followed, "");
}

TEST_F(ClockFixture, PauseHoldsTheTimeAndTheMusic) {
  clockStart(&clock, 10.0);
  EXPECT_EQ(clockRead(&clock, 12.0), 2.0);
  clockSetPaused(&clock, 12.5, true);
  clockSetPaused(&clock, 12.6, true);  // twice is once
  for (double now : {12.5, 13.0, 60.0}) EXPECT_EQ(clockRead(&clock, now), 2.5) << now;
  EXPECT_EQ(frameAt(99.0), 75);
  clockSetPaused(&clock, 60.0, false);
  EXPECT_EQ(clockRead(&clock, 61.0), 3.5);
  EXPECT_EQ(g_followed, "pause\nplay\n");
}

TEST_F(ClockFixture, SeeksLandOnTheirTimeAndHoldAtTheEnds) {
  clock.end = 100.0;
  clockStart(&clock, 0.0);
  struct Case {
    double now;
    double seekBy;  // NAN: an absolute seek to `to`
    double to;
    double expected;  // time read right after, at the same reading
    int32_t frame;
  } cases[] = {
      {5.0, NAN, 10.0, 10.0, 300},  {5.5, -1.0, 0, 9.5, 285},    {6.0, 10.0, 0, 20.0, 600},
      {6.0, -30.0, 0, 0.0, 0},      {6.5, NAN, -4.0, 0.0, 0},    {7.0, NAN, 250.0, 100.0, 3000},
      {7.0, 10.0, 0, 100.0, 3000},  {8.0, NAN, 0.7, 0.7, 20},
  };
  for (const Case& c : cases) {
    if (std::isnan(c.seekBy)) clockSeek(&clock, c.now, c.to);
    else clockSeekBy(&clock, c.now, c.seekBy);
    double t = clockRead(&clock, c.now);
    EXPECT_EQ(t, c.expected) << c.now << " " << c.to;
    EXPECT_EQ(clockFrameIndex(t), c.frame) << c.now;
  }
  // The time goes on from the last seek.
  EXPECT_DOUBLE_EQ(clockRead(&clock, 9.0), 1.7);
  EXPECT_EQ(g_followed,
            "seek 10.000000\nseek 9.500000\nseek 20.000000\nseek 0.000000\nseek 0.000000\n"
            "seek 100.000000\nseek 100.000000\nseek 0.700000\n");
}

TEST_F(ClockFixture, SeekingWhilePausedShowsTheNewTimeAndResumesFromIt) {
  clockStart(&clock, 0.0);
  clockSetPaused(&clock, 4.0, true);
  clockSeekBy(&clock, 5.0, 10.0);
  EXPECT_EQ(clockRead(&clock, 6.0), 14.0);
  EXPECT_EQ(clockRead(&clock, 9.0), 14.0);
  clockSetPaused(&clock, 9.0, false);
  EXPECT_EQ(clockRead(&clock, 9.5), 14.5);
  EXPECT_EQ(g_followed, "pause\nseek 14.000000\nplay\n");
}

TEST_F(ClockFixture, LoopRestartsItsStretchUntilToggledOff) {
  clock.end = 60.0;
  clockStart(&clock, 0.0);
  EXPECT_EQ(clockRead(&clock, 2.5), 2.5);
  clockToggleLoop(&clock, 2.5, 2.0, 3.0);
  EXPECT_TRUE(clock.looping);
  EXPECT_EQ(clockRead(&clock, 2.9), 2.9);
  EXPECT_EQ(clockRead(&clock, 3.1), 2.0);  // past the end: back to its start
  EXPECT_EQ(frameAt(3.1), 60);
  EXPECT_EQ(clockRead(&clock, 3.6), 2.5);
  // A seek inside the stretch keeps the loop, one outside ends it.
  clockSeek(&clock, 3.6, 2.2);
  EXPECT_TRUE(clock.looping);
  clockSeekBy(&clock, 3.6, 1.0);
  EXPECT_FALSE(clock.looping);
  EXPECT_DOUBLE_EQ(clockRead(&clock, 5.0), 4.6);
  // L again ends a loop; a loop whose stretch lies elsewhere starts at its beginning.
  clockToggleLoop(&clock, 5.0, 10.0, 12.0);
  EXPECT_EQ(clockRead(&clock, 5.0), 10.0);
  clockToggleLoop(&clock, 5.5, 0, 0);
  EXPECT_FALSE(clock.looping);
  EXPECT_EQ(clockRead(&clock, 7.5), 12.5);
  // A stretch past the end loops up to the end; an empty one does not loop.
  clockToggleLoop(&clock, 7.5, 50.0, 240.0);
  EXPECT_EQ(clock.loopEnd, 60.0);
  clockToggleLoop(&clock, 7.5, 0, 0);
  clockToggleLoop(&clock, 7.5, 5.0, 5.0);
  EXPECT_FALSE(clock.looping);
  // Paused inside a loop, the time stands.
  clockToggleLoop(&clock, 8.0, 20.0, 21.0);
  clockSetPaused(&clock, 8.5, true);
  EXPECT_EQ(clockRead(&clock, 30.0), 20.5);
  EXPECT_EQ(g_followed,
            "seek 2.000000\nseek 2.200000\nseek 3.200000\nseek 10.000000\nseek 50.000000\n"
            "seek 20.000000\npause\n");
}

TEST_F(ClockFixture, RestartAtTheEndOfTheMusic) {
  clock.end = 10.0;
  clock.restartAtEnd = true;
  clockStart(&clock, 100.0);
  EXPECT_EQ(clockRead(&clock, 109.5), 9.5);
  EXPECT_EQ(clockRead(&clock, 110.25), 0.0);
  EXPECT_EQ(frameAt(110.25), 0);
  EXPECT_EQ(clockRead(&clock, 111.25), 1.0);
  EXPECT_EQ(g_followed, "seek 0.000000\n");
}

TEST_F(ClockFixture, FramesPerSecondOfTheLastWholeSecond) {
  clockStart(&clock, 0.0);
  for (int k = 1; k <= 60; k++) clockCountFrame(&clock, k / 60.0);
  EXPECT_FLOAT_EQ(clock.fps, 60.0f);
  for (int k = 1; k <= 25; k++) clockCountFrame(&clock, 1.0 + k / 25.0);
  EXPECT_FLOAT_EQ(clock.fps, 25.0f);
}

// A seek to a row must show that row: 21 / 30 narrows to 0.699999988, which is frame 20.
TEST(ClockFrames, FrameTimeIsTheEarliestTimeOfItsFrame) {
  EXPECT_EQ(clockFrameIndex(21 / 30.0), 20);
  EXPECT_GT(clockFrameTime(21), 0.7);
  EXPECT_EQ(clockFrameTime(0), 0.0);
  EXPECT_EQ(clockFrameTime(30), 1.0);
  EXPECT_EQ(clockFrameTime(-5), 0.0);
  for (int32_t f = 1; f <= 7300; f++) {
    double t = clockFrameTime(f);
    ASSERT_EQ(clockFrameIndex(t), f) << f;
    ASSERT_EQ((double)(float)t, t) << f;
    ASSERT_EQ(clockFrameIndex(std::nextafter((float)t, 0.0f)), f - 1) << f;
  }
  EXPECT_DOUBLE_EQ(clockRow(2.5), 75.0);
  EXPECT_EQ(clockRow(0.7), (double)0.7f * 30.0);
}

namespace {
int32_t g_segments[12];
int32_t segmentAt(int32_t frame) { return g_segments[frame]; }
}  // namespace

TEST(ClockFrames, SegmentStretchAroundAFrame) {
  const int32_t segments[12] = {0, 0, 3, 3, 3, 1, 1, 3, 3, 2, 2, 2};
  memcpy(g_segments, segments, sizeof g_segments);
  struct Case {
    int32_t frame, first, last;
  } cases[] = {{0, 0, 1}, {1, 0, 1}, {3, 2, 4}, {4, 2, 4}, {5, 5, 6},
               {7, 7, 8}, {11, 9, 11}, {40, 9, 11}, {-3, 0, 1}};
  for (const Case& c : cases) {
    int32_t first = -1, last = -1;
    clockSegmentStretch(c.frame, 12, segmentAt, &first, &last);
    EXPECT_EQ(first, c.first) << c.frame;
    EXPECT_EQ(last, c.last) << c.frame;
  }
}
