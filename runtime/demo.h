// The spine: start-up in its fixed order, the frame step and shut-down.
#pragma once

#include <cstddef>

#include "display/display.h"
#include "runtime/clock.h"
#include "runtime/compose.h"
#include "runtime/sqrt_tables.h"

struct DemoOptions {
  const DisplayBackend* backend;  // the window, or the headless display
  bool music;                     // false: silent (-nosound), the clock as it always is
  const char* basePath;           // "resource/" for the demo
  void (*afterBaked)();           // runs right after the baked values of each frame
  bool saveState;                 // write "demo.segments" and "ui_state.ini" at exit
  int windowWidth = 0;            // -window WxH: a normal window of that size
  int windowHeight = 0;
  bool live = false;            // the demo's live authoring: keys, status line, reloads
  const char* sync = nullptr;   // a sync tracker's address ("" for localhost:1338), or null
  bool restartAtEnd = false;    // "-loop": the run starts again at 0 when the music ends
};

// The demo's command line: "-nosound", "-window WxH", "-loop" and "-sync [HOST:PORT]" (any
// letter case, like "-debug"); other arguments are left alone. False, after a line on
// standard error, when -window has no size of that form or -sync's address is malformed.
bool demoParseOptions(int argc, char** argv, DemoOptions* options);

// The effects, one row each in start-up order (field, landscape, landscape2, blobs, bubble,
// city, shadow, dissolve): the set-up runs in step 8, the render becomes the Effect layer's
// entry for the row's fx_idx, the bind list is bound in step 15; the files the set-up loads
// are registered with the row's reload, which loads them again when they change.
struct EffectRow {
  ComposeEffect fx;
  void (*setup)();
  void (*render)(Screen* screen, float fxTime);
  const char* const* bindNames;
  const int* bindCount;
  const char* const* files;  // null-ended, or null
  bool (*reload)(char* why, size_t whySize);
};
extern const EffectRow kEffectRows[kEffectCount];

extern Display* g_display;
extern DemoClock g_demoClock;

// Runs start-up; false when the display could not be opened (main then returns 0). The
// fatal failures end the process here: a bad "demo.segments" line, a missing image list or
// a music failure with exit code 10, a baked file that cannot be read with exit code 0.
// Each failure, the display's included, also writes one line to standard error naming the
// file (and line) and what to do.
bool demoStartup(int argc, char** argv, const DemoOptions& options);
// SIGHUP, SIGINT and SIGTERM end the run as closing the window does: the frame loop stops
// and shut-down saves the state once. Called by the demo before start-up.
void demoStopOnSignals();
// One iteration of the frame loop. With a virtual time the clock is not read. False once
// the window was closed or a stop signal arrived.
bool demoFrameStep(const double* virtualTime = nullptr);
void demoShutdown();

// For tools: connects to the tracker start-up was given and waits until its answers have
// settled (at most a few seconds); true when its tracks drive the frames from now on.
bool demoSyncWait();
// One check of the registered files, as the demo runs one about twice a second.
void demoReloadCheck();
// The timeline's keys, as the window delivers them while the console is hidden.
void demoTimelineKey(int32_t virtualKey);
// The status line: time, frame, segment, paused or looping, frames per second, tracker.
void demoStatusText(char* text, int size);

// Pieces of the frame step, exposed for tools and tests.
double demoTime(const double* virtualTime);
int32_t demoFrameIndex(double t);
void demoLetterbox(Screen* screen);
// Start-up step 12: the 99 glitch images, their palettes released.
void glitchLoadImages();
