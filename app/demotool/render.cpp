// demotool render: the real start-up and frame step on a virtual clock, headless.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/headless_run.h"
#include "app/demotool/tool.h"
#include "display/display.h"
#include "runtime/demo.h"
#include "runtime/palette.h"
#include "vars/sync.h"

namespace {
// A printf pattern with at most one integer conversion.
bool validPattern(const char* pattern) {
  // Walks the pattern as printf would. "%%" is a literal percent sign and is not counted; flags,
  // width and precision are skipped. '*' and length modifiers such as 'l' are refused, because
  // just one plain int is passed along. A pattern without a conversion is valid and gives each
  // frame the same name.
  int conversions = 0;
  for (const char* p = pattern; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && strchr("0123456789-+ #.", *p)) p++;
    if (!*p || !strchr("diuxX", *p)) return false;
    conversions++;
  }
  return conversions <= 1;
}

// The pattern must have passed validPattern, since it goes to snprintf as the format. Names longer
// than 4095 characters are cut off.
std::string frameName(const char* pattern, int frame) {
  char buffer[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(buffer, sizeof buffer, pattern, frame);
#pragma GCC diagnostic pop
  return buffer;
}

constexpr const char* kPatternExpected = "a file name with at most one integer conversion (e.g. f%04d.png)";

int runRender(int argc, char** argv) {
  HeadlessRun run = {"render", "resource/", {}, false};
  auto fail = [&](const char* what, const char* value, const char* expected = nullptr) {
    return headlessFail(&run, what, value, expected);
  };
  std::vector<double> times;
  int frames = 1;
  double fps = 30.0, start = 0.0;
  const char* raw = nullptr;
  const char* png = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strcasecmp(a, "-debug") == 0) continue;
    // Negative means the option was recognised as wrong and ends the run with 2, positive means it
    // was handled, and 0 leaves it to the tests below. It gets i by address so that it can step
    // over a value.
    int shared = headlessOption(&run, argc, argv, &i);
    if (shared < 0) return 2;
    if (shared > 0) continue;
    if (!strcmp(a, "--save-state")) {
      run.saveState = true;
      continue;
    }
    if (!strcmp(a, "--sync")) {
      // The address is optional: the next argument, unless it is another option.
      run.sync = "";
      if (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) {
        char host[256];
        int port;
        // Parsed only to reject a bad address early; the run keeps the text itself.
        if (!syncParseAddress(argv[i + 1], host, sizeof host, &port))
          return fail("malformed --sync address", argv[i + 1], "HOST:PORT, HOST or :PORT");
        run.sync = argv[++i];
      }
      continue;
    }
    // Doubles as the list of options that take a value: an argument without an expected text here
    // is unknown. The same text completes the messages for a missing or malformed value.
    const char* expected = !strcmp(a, "--time") || !strcmp(a, "--start") ? "seconds (e.g. 12.5)"
                           : !strcmp(a, "--frames") ? "a whole number of frames from 1 to 1000000"
                           : !strcmp(a, "--fps")    ? "frames per second above 0 (e.g. 60)"
                           : !strcmp(a, "--raw") || !strcmp(a, "--png") ? kPatternExpected
                                                                       : nullptr;
    if (!expected) return fail("unknown option", a, "one of the options of demotool render --help");
    if (i + 1 >= argc) return fail("missing value for", a, expected);
    // Taken whatever it looks like, so a negative start time is not mistaken for an option.
    const char* v = argv[++i];
    std::string malformed = std::string("malformed ") + a + (strcmp(a, "--raw") && strcmp(a, "--png")
                                                                  ? " value" : " pattern");
    bool ok = true;
    if (!strcmp(a, "--time")) {
      double t;
      ok = toolParseDouble(v, &t);
      if (ok) times.push_back(t);
    } else if (!strcmp(a, "--frames")) {
      ok = toolParseInt(v, &frames, 1, 1000000);
    } else if (!strcmp(a, "--fps")) {
      // fps must be above 0 because the frame times below are divided by it.
      ok = toolParseDouble(v, &fps) && fps > 0;
    } else if (!strcmp(a, "--start")) {
      ok = toolParseDouble(v, &start);
    } else {
      // Only --raw and --png are left at this point.
      ok = validPattern(v);
      (!strcmp(a, "--raw") ? raw : png) = v;
    }
    if (!ok) return fail(malformed.c_str(), v, expected);
  }
  if (!raw && !png)
    fprintf(stderr, "demotool render: no --raw or --png given, no frame is written\n");
  // Used only when no --time was given. Each time is computed from k instead of by adding up
  // steps, so rounding errors do not accumulate: 3 frames at 30 fps from 2 give 2, 2.0333 and
  // 2.0667.
  if (times.empty())
    for (int k = 0; k < frames; k++) times.push_back(start + k / fps);
  int exitCode = 0;
  // On failure the start-up has put the code to return into exitCode.
  if (!headlessStart(&run, argc, argv, &exitCode)) return exitCode;
  // Frames run in the order the times were given, without sorting. File names carry the position
  // k, not the time, so --time 12.5 alone writes frame 0.
  for (size_t k = 0; k < times.size(); k++) {
    headlessFrame(times[k]);
    // Must follow the frame step, as it reads the screen and palette that step leaves behind. The
    // PNG below is made from the same two, so both outputs show the same frame.
    if (raw && !toolWriteRawFrame(frameName(raw, (int)k).c_str(), g_display->screen.pixels,
                                   g_currentPalette)) {
      fprintf(stderr, "demotool render: cannot write %s\n", frameName(raw, (int)k).c_str());
      return 1;
    }
    if (png) {
      std::string path = frameName(png, (int)k);
      if (!toolWriteStripPng(path.c_str(), g_display->screen.pixels, g_currentPalette)) {
        fprintf(stderr, "demotool render: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  // Comes after the last frame has been written, because the output above still reads the
  // display's screen.
  demoShutdown();
  return 0;
}

// A namespace-scope object, so the command is set up during static initialisation and nothing in
// this file has to call it.
ToolRegistrar renderCommand(
    {"render",
     "render [--resource DIR] [--set NAME=VALUE]... [--time T]... [--frames N] "
     "[--fps F] [--start T0] [--raw PATTERN] [--png PATTERN] [--save-state] [--sync [HOST:PORT]]",
     runRender,
     "Runs the demo's start-up and frame step headless on a virtual clock and writes frames.\n"
     "  --resource DIR      the resource tree (default resource/)\n"
     "  --set NAME=VALUE    holds a variable at VALUE over its baked track: one number, or\n"
     "                      X,Y,Z for a vector and R,G,B,A for a colour (commas or blanks)\n"
     "  --time T            a frame at T seconds; repeat for more (overrides the next three)\n"
     "  --frames N          N frames (default 1) at T0 + k / F\n"
     "  --fps F             frames per second of that series (default 30)\n"
     "  --start T0          the series' first time in seconds (default 0)\n"
     "  --raw PATTERN       per frame the 76800 pixel bytes and the 768 palette bytes\n"
     "  --png PATTERN       per frame the visible 320 x 140 strip as a PNG\n"
     "                      (a PATTERN takes the frame number through one %d, e.g. f%04d.png)\n"
     "  --save-state        write demo.segments and ui_state.ini at exit, as the demo does\n"
     "  --sync [HOST:PORT]  the values of a sync tracker's tracks at each frame's row (default\n"
     "                      localhost:1338), once its answers have settled\n"});
}  // namespace
