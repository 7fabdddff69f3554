// The demo clock: the one source of demo time. It turns readings of a time source (the
// performance counter in the demo, a virtual clock in tests) into the demo time t and
// carries the timeline controls: pause, seek, the loop of a stretch and the restart when
// the music ends. Untouched, it runs free: t = now - base, as read at start-up's end.
//
// t is kept as (anchor time + (now - anchor reading)). A seek, a pause or a resume moves
// the anchor; before any of them the anchor time is 0 and the anchor reading the base, so
// the free-running time is bit for bit now - base.
#pragma once

#include <cstdint>

constexpr double kClockRowsPerSecond = 30.0;

// What follows the clock (the music): told where the clock jumped and when it stops.
struct ClockFollower {
  void (*seek)(double t);
  void (*pause)(bool paused);
};

struct DemoClock {
  bool started;
  double anchorReading;  // time-source reading at the last anchor
  double anchorTime;     // demo time at that reading
  double last;           // the latest reading
  bool paused;
  bool looping;
  double loopBegin, loopEnd;  // demo times; the loop plays [begin, end)
  double end;                 // seeks hold within [0, end]; 0 when unknown
  bool restartAtEnd;          // "-loop": the run starts again at 0 when t reaches end
  ClockFollower follower;
  // Frames per second over the last whole second.
  double fpsSince;
  int32_t fpsFrames;
  float fps;
};

// Starts the clock at the reading now: t = 0 there.
void clockStart(DemoClock* clock, double now);
// The demo time at reading now; restarts a loop or the run where it has run past its end.
double clockRead(DemoClock* clock, double now);
// The demo time at reading now without moving anything.
double clockPeek(const DemoClock* clock, double now);
// Jumps to t, held within [0, end]; a jump out of a loop's stretch ends the loop.
void clockSeek(DemoClock* clock, double now, double t);
void clockSeekBy(DemoClock* clock, double now, double seconds);
void clockSetPaused(DemoClock* clock, double now, bool paused);
// Loops [begin, end) (end held at the clock's end), or ends the loop when one is running.
void clockToggleLoop(DemoClock* clock, double now, double begin, double end);
// Counts one presented frame at reading now.
void clockCountFrame(DemoClock* clock, double now);

// The frame index of a demo time: t narrowed to single precision, times 30.0 in double,
// truncated; the row of the same time without the truncation.
int32_t clockFrameIndex(double t);
double clockRow(double t);
// The earliest demo time whose frame index is frame (frame >= 0), so that a seek to a
// row shows exactly that row.
double clockFrameTime(int32_t frame);

// The stretch of frames around frame over which segmentAt gives the same segment, within
// 0..frames-1: *first and *last inclusive.
void clockSegmentStretch(int32_t frame, int32_t frames, int32_t (*segmentAt)(int32_t frame),
                         int32_t* first, int32_t* last);
