// The spine's live authoring, called from the start-up and the frame step of demo.cpp: the
// timeline keys and the status line, the registration and reload of every file start-up
// loads, and the sync tracker.
#pragma once

#include <cstdint>

struct DemoOptions;
struct Screen;

// At the end of start-up: registers the files, wires the clock's follower, the keys and
// the status line for the demo, prepares the tracker.
void liveStartup(const DemoOptions& options);
// Before the demo time is read (the demo only): the reload check when due, the tracker's
// news and what it asks of the clock.
void liveBeforeTime(double now);
// Before step 2: while the clock stands, every frame starts from what the first frame that
// stood found, so that the picture holds still: the shared generator, the glows' dither
// generators and the Screen's contents, which all carry over from frame to frame.
void liveHoldFrame(Screen* screen);
// Step 3 with a tracker: its values at the frame's row into the variables; false when the
// baked values are to play.
bool liveDrive(double t, int32_t frame);
// After the present: what the status line shows.
void liveAfterFrame(double t, int32_t frame, double now);
// At shut-down: a save the tracker asked for is finished, the connection closed.
void liveShutdown();
