// The headless run behind `demotool render` and `demotool video`: the real start-up on the
// headless display over a resource tree, variables pinned from the command line, and the
// frame step on a virtual clock.
#pragma once

#include <string>
#include <vector>

struct Cvar;

struct HeadlessPin {
  std::string name;
  std::vector<float> numbers;  // one value, or three or four components
  std::string text;
  Cvar* var;
};

struct HeadlessRun {
  const char* command;   // names the tool in messages
  std::string resource;  // the asset base path, "resource/" unless --resource
  std::vector<HeadlessPin> pins;
  bool saveState;  // the demo's exit saves into the tree; tools leave it as found
  const char* sync = nullptr;  // a sync tracker's address ("" for the default), or none
};

// "demotool COMMAND: WHAT 'VALUE'" (and ": EXPECTED expected") on standard error; returns
// the usage exit code 2.
int headlessFail(const HeadlessRun* run, const char* what, const char* value,
                 const char* expected = nullptr);
// Takes the shared options at argv[*i] (--resource DIR, --set NAME=VALUE): 1 when taken
// (*i then at its value), 0 when argv[*i] is another option, -1 after a message.
int headlessOption(HeadlessRun* run, int argc, char** argv, int* i);
// Runs start-up (with a sync tracker: connects and waits until its answers have settled)
// and resolves the pins: true when frames can be stepped; otherwise
// *exitCode is 0 (no display) or 2 (a pin that names no variable or does not fit it).
bool headlessStart(HeadlessRun* run, int argc, char** argv, int* exitCode);
// One frame step at virtual time t, the pins held against the baked tracks. Afterwards the
// Screen holds the frame and the display's output image the window's picture of it.
void headlessFrame(double t);
