#include "app/demotool/headless_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "runtime/demo.h"
#include "vars/cvar.h"

namespace {
HeadlessRun* g_run = nullptr;

bool parseNumbers(const std::string& text, std::vector<float>* out) {
  const char* p = text.c_str();
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    char* end = nullptr;
    double v = strtod(p, &end);
    if (end == p || (*end && *end != ' ' && *end != '\t')) return false;
    out->push_back((float)v);
    p = end;
  }
  return out->size() == 1 || out->size() == 3 || out->size() == 4;
}

// Pins win over the baked tracks: values are set directly, without touching the text.
void applyPins() {
  for (HeadlessPin& p : g_run->pins) {
    if (p.numbers.size() == 1) {
      p.var->value = p.numbers[0];
    } else {
      for (size_t i = 0; i < p.numbers.size(); i++) p.var->comp[i] = p.numbers[i];
      if (p.numbers.size() == 3) p.var->comp[3] = 1.0f;
    }
  }
}
}  // namespace

int headlessFail(const HeadlessRun* run, const char* what, const char* value) {
  fprintf(stderr, "demotool %s: %s '%s'\n", run->command, what, value);
  return 2;
}

int headlessOption(HeadlessRun* run, int argc, char** argv, int* i) {
  const char* a = argv[*i];
  if (strcmp(a, "--resource") != 0 && strcmp(a, "--set") != 0) return 0;
  if (*i + 1 >= argc) return headlessFail(run, "missing value for", a), -1;
  const char* v = argv[++*i];
  if (!strcmp(a, "--resource")) {
    if (!*v) return headlessFail(run, "empty value for", a), -1;
    run->resource = v;
    return 1;
  }
  const char* eq = strchr(v, '=');
  if (!eq || eq == v) return headlessFail(run, "malformed --set (NAME=VALUE expected)", v), -1;
  HeadlessPin pin;
  pin.name.assign(v, (size_t)(eq - v));
  pin.text = eq + 1;
  pin.var = nullptr;
  if (!parseNumbers(pin.text, &pin.numbers)) return headlessFail(run, "malformed --set value", v), -1;
  run->pins.push_back(pin);
  return 1;
}

bool headlessStart(HeadlessRun* run, int argc, char** argv, int* exitCode) {
  if (run->resource.empty() || run->resource.back() != '/') run->resource += '/';
  g_run = run;
  DemoOptions options = {&kHeadlessBackend, false, run->resource.c_str(), applyPins,
                         run->saveState};
  options.sync = run->sync;
  *exitCode = 0;
  if (!demoStartup(argc, argv, options)) return false;
  if (run->sync) demoSyncWait();
  for (HeadlessPin& p : run->pins) {
    p.var = CvarFind(p.name.c_str());
    if (!p.var) return (*exitCode = headlessFail(run, "unknown variable", p.name.c_str())), false;
    size_t n = p.numbers.size();
    if ((n == 3 && p.var->kind != kCvarVector) || (n == 4 && p.var->kind != kCvarColour))
      return (*exitCode = headlessFail(run, "value does not fit the variable's kind", p.name.c_str())),
             false;
    if (n == 1) CvarSetFromText(p.name.c_str(), p.text.c_str());
  }
  applyPins();
  return true;
}

void headlessFrame(double t) { demoFrameStep(&t); }
