// demotool render: the real start-up and frame step on a virtual clock, headless.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/set_option.h"
#include "app/demotool/tool.h"
#include "display/display.h"
#include "runtime/demo.h"
#include "runtime/palette.h"
#include "vars/cvar.h"

namespace {
std::vector<RenderPin> g_pins;

int fail(const char* what, const char* value) {
  fprintf(stderr, "demotool render: %s '%s'\n", what, value);
  return 2;
}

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

// Pins win over the baked tracks: values are set directly, without touching the text.
void applyPins() {
  for (RenderPin& p : g_pins) {
    if (p.numbers.size() == 1) {
      p.var->value = p.numbers[0];
    } else {
      for (size_t i = 0; i < p.numbers.size(); i++) p.var->comp[i] = p.numbers[i];
      if (p.numbers.size() == 3) p.var->comp[3] = 1.0f;
    }
  }
}

int runRender(int argc, char** argv) {
  std::string resource = "resource/";
  std::vector<double> times;
  int frames = 1;
  double fps = 30.0, start = 0.0;
  const char* raw = nullptr;
  const char* png = nullptr;
  bool saveState = false;
  g_pins.clear();
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strcasecmp(a, "-debug") == 0) continue;
    auto value = [&](const char* option) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)option;
      return argv[++i];
    };
    const char* v = nullptr;
    if (!strcmp(a, "--resource")) {
      if (!(v = value(a))) return fail("missing value for", a);
      if (!*v) return fail("empty value for", a);
      resource = v;
    } else if (!strcmp(a, "--set")) {
      if (!(v = value(a))) return fail("missing value for", a);
      RenderPin pin;
      const char* error = nullptr;
      if (!renderParseSet(v, &pin, &error)) return fail(error, v);
      g_pins.push_back(pin);
    } else if (!strcmp(a, "--time")) {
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
      saveState = true;
    } else if (!strcmp(a, "--png")) {
      if (!(v = value(a))) return fail("missing value for", a);
      if (!validPattern(v)) return fail("malformed --png pattern", v);
      png = v;
    } else {
      return fail("unknown option", a);
    }
  }
  if (resource.empty() || resource.back() != '/') resource += '/';
  if (times.empty())
    for (int k = 0; k < frames; k++) times.push_back(start + k / fps);

  static std::string base;
  base = resource;
  // The resource tree is left as found unless --save-state asks for the demo's exit saves.
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), applyPins, saveState};
  if (!demoStartup(argc, argv, options)) return 0;
  for (RenderPin& p : g_pins) {
    p.var = CvarFind(p.name.c_str());
    if (!p.var) return fail("unknown variable", p.name.c_str());
    size_t n = p.numbers.size();
    if ((n == 3 && p.var->kind != kCvarVector) || (n == 4 && p.var->kind != kCvarColour))
      return fail("value does not fit the variable's kind", p.name.c_str());
    if (n == 1) CvarSetFromText(p.name.c_str(), p.text.c_str());
  }
  applyPins();
  for (size_t k = 0; k < times.size(); k++) {
    double t = times[k];
    demoFrameStep(&t);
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
                             "[--fps F] [--start T0] [--raw PATTERN] [--png PATTERN] [--save-state]",
                             runRender});
}  // namespace
