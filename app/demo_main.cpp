/*
 * Runs the demo: options, signal handling, start-up, frame steps until one returns false, and then
 * shutdown.
 */
#include "runtime/demo.h"

int main(int argc, char** argv) {
  DemoOptions options = {&kSdlBackend, true, "resource/", nullptr, true};
  options.live = true;
  if (!demoParseOptions(argc, argv, &options)) return 2;
  demoStopOnSignals();
  if (!demoStartup(argc, argv, options)) return 0;
  while (demoFrameStep()) {
  }
  demoShutdown();
  return 0;
}
