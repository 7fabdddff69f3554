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

std::string frameName(const char* pattern, int frame) {
  char buffer[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(buffer, sizeof buffer, pattern, frame);
#pragma GCC diagnostic pop
  return buffer;
}

int runRender(int argc, char** argv) {
  HeadlessRun run = {"render", "resource/", {}, false};
  auto fail = [&](const char* what, const char* value) { return headlessFail(&run, what, value); };
  std::vector<double> times;
  int frames = 1;
  double fps = 30.0, start = 0.0;
  const char* raw = nullptr;
  const char* png = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strcasecmp(a, "-debug") == 0) continue;
    auto value = [&](const char* option) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)option;
      return argv[++i];
    };
    int shared = headlessOption(&run, argc, argv, &i);
    if (shared < 0) return 2;
    if (shared > 0) continue;
    const char* v = nullptr;
    if (!strcmp(a, "--time")) {
      double t;
      if (!(v = value(a))) return fail("missing value for", a);
      if (!toolParseDouble(v, &t)) return fail("malformed --time value", v);
      times.push_back(t);
    } else if (!strcmp(a, "--frames")) {
      if (!(v = value(a))) return fail("missing value for", a);
      char* end = nullptr;
      long n = strtol(v, &end, 10);
      if (end == v || *end || n < 1 || n > 1000000) return fail("malformed --frames value", v);
      frames = (int)n;
    } else if (!strcmp(a, "--fps")) {
      if (!(v = value(a))) return fail("missing value for", a);
      if (!toolParseDouble(v, &fps) || !(fps > 0)) return fail("malformed --fps value", v);
    } else if (!strcmp(a, "--start")) {
      if (!(v = value(a))) return fail("missing value for", a);
      if (!toolParseDouble(v, &start)) return fail("malformed --start value", v);
    } else if (!strcmp(a, "--raw")) {
      if (!(v = value(a))) return fail("missing value for", a);
      if (!validPattern(v)) return fail("malformed --raw pattern", v);
      raw = v;
    } else if (!strcmp(a, "--save-state")) {
      run.saveState = true;
    } else if (!strcmp(a, "--sync")) {
      // The address is optional: the next argument, unless it is another option.
      run.sync = "";
      if (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) {
        char host[256];
        int port;
        if (!syncParseAddress(argv[i + 1], host, sizeof host, &port))
          return fail("malformed --sync address (HOST:PORT expected)", argv[i + 1]);
        run.sync = argv[++i];
      }
    } else if (!strcmp(a, "--png")) {
      if (!(v = value(a))) return fail("missing value for", a);
      if (!validPattern(v)) return fail("malformed --png pattern", v);
      png = v;
    } else {
      return fail("unknown option", a);
    }
  }
  if (times.empty())
    for (int k = 0; k < frames; k++) times.push_back(start + k / fps);
  int exitCode = 0;
  if (!headlessStart(&run, argc, argv, &exitCode)) return exitCode;
  for (size_t k = 0; k < times.size(); k++) {
    headlessFrame(times[k]);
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
  demoShutdown();
  return 0;
}

ToolRegistrar renderCommand({"render",
                             "render [--resource DIR] [--set NAME=VALUE]... [--time T]... [--frames N] "
                             "[--fps F] [--start T0] [--raw PATTERN] [--png PATTERN] [--save-state] [--sync [HOST:PORT]]",
                             runRender});
}  // namespace
