/*
 * Derives demo time from one anchor, a reading paired with a time, instead of summing frame steps.
 * Jumps go through anchor, which also tells the follower; pausing and resuming rewrite the pair in
 * place and report only the pause. Reading, seeking and pausing start the clock on first use. The
 * remaining functions count frames, convert between times and rows, and find the frames of one
 * segment.
 */
#include "runtime/clock.h"

#include <cmath>

namespace {
void anchor(DemoClock* c, double now, double t) {
  c->anchorReading = now;
  c->anchorTime = t;
  if (c->follower.seek) c->follower.seek(t);
}

double held(const DemoClock* c, double t) {
  if (t < 0) return 0;
  if (c->end > 0 && t > c->end) return c->end;
  return t;
}
}  // namespace

void clockStart(DemoClock* c, double now) {
  c->started = true;
  c->anchorReading = now;
  c->anchorTime = 0.0;
  c->last = now;
  c->fpsSince = now;
  c->fpsFrames = 0;
}

double clockPeek(const DemoClock* c, double now) {
  if (!c->started) return 0.0;
  if (c->paused) return c->anchorTime;
  return c->anchorTime + (now - c->anchorReading);
}

double clockRead(DemoClock* c, double now) {
  if (!c->started) clockStart(c, now);
  c->last = now;
  double t = clockPeek(c, now);
  // A running loop is tested before the run's end, and any overshoot is dropped.
  if (c->looping && t >= c->loopEnd) {
    t = c->loopBegin;
    anchor(c, now, t);
  } else if (c->restartAtEnd && c->end > 0 && t >= c->end) {
    t = 0.0;
    anchor(c, now, t);
  }
  return t;
}

void clockSeek(DemoClock* c, double now, double t) {
  if (!c->started) clockStart(c, now);
  t = held(c, t);
  // The stretch excludes its end, so a seek exactly to loopEnd ends the loop too; otherwise the
  // next read would jump back to loopBegin.
  if (c->looping && (t < c->loopBegin || t >= c->loopEnd)) c->looping = false;
  anchor(c, now, t);
}

void clockSeekBy(DemoClock* c, double now, double seconds) {
  clockSeek(c, now, clockPeek(c, now) + seconds);
}

void clockSetPaused(DemoClock* c, double now, bool paused) {
  if (!c->started) clockStart(c, now);
  if (paused == c->paused) return;
  if (paused) c->anchorTime = clockPeek(c, now);
  // Moving the reading leaves the pause out of demo time: paused at reading 105 with t = 5 and
  // resumed at 120, the clock gives 6 at 121.
  c->anchorReading = now;
  c->paused = paused;
  if (c->follower.pause) c->follower.pause(paused);
}

void clockToggleLoop(DemoClock* c, double now, double begin, double end) {
  if (c->looping) {
    c->looping = false;
    return;
  }
  if (c->end > 0 && end > c->end) end = c->end;
  // The negated form also refuses a NaN.
  if (!(end > begin)) return;
  c->loopBegin = begin;
  c->loopEnd = end;
  c->looping = true;
  double t = clockPeek(c, now);
  if (t < begin || t >= end) anchor(c, now, begin);
}

void clockCountFrame(DemoClock* c, double now) {
  c->fpsFrames++;
  double span = now - c->fpsSince;
  if (span >= 1.0) {
    c->fps = (float)(c->fpsFrames / span);
    c->fpsFrames = 0;
    c->fpsSince = now;
  }
}

int32_t clockFrameIndex(double t) { return (int32_t)clockRow(t); }

double clockRow(double t) { return (double)(float)t * kClockRowsPerSecond; }

double clockFrameTime(int32_t frame) {
  if (frame <= 0) return 0.0;
  // The frame's own time, narrowed as the index narrows it, then moved to the earliest
  // single-precision time that still gives the frame.
  float f = (float)(frame / kClockRowsPerSecond);
  while ((double)f * kClockRowsPerSecond < frame) f = std::nextafter(f, INFINITY);
  // Rounding can leave f above the earliest time, so it steps down while the next lower value
  // still reaches the frame.
  for (float before = std::nextafter(f, 0.0f); (double)before * kClockRowsPerSecond >= frame;
       before = std::nextafter(f, 0.0f))
    f = before;
  return (double)f;
}

void clockSegmentStretch(int32_t frame, int32_t frames, int32_t (*segmentAt)(int32_t frame),
                         int32_t* first, int32_t* last) {
  if (frame < 0) frame = 0;
  if (frame > frames - 1) frame = frames - 1;
  // Only adjoining frames are joined; the same segment number further away is not included. frames
  // must be at least 1.
  const int32_t segment = segmentAt(frame);
  int32_t a = frame, b = frame;
  while (a > 0 && segmentAt(a - 1) == segment) a--;
  while (b < frames - 1 && segmentAt(b + 1) == segment) b++;
  *first = a;
  *last = b;
}
