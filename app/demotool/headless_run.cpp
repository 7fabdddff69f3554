/*
 * Turns shared command-line options into a running demo without a window. headlessOption collects
 * the resource folder and the pins as text and numbers, headlessStart starts the demo, looks up
 * each pin's variable and applies the values, and headlessFrame then steps frames at times the
 * caller chooses. The calls must come in that order, because variables are looked up only after
 * start-up. The HeadlessRun carries the state between them and must outlive the start-up that
 * borrows its strings.
 */
#include "app/demotool/headless_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/demotool/tool.h"
#include "display/display.h"
#include "runtime/demo.h"
#include "vars/cvar.h"
#include "vars/hold.h"

namespace {
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Numbers separated by blanks or commas (as mesh takes its triples): one, three or four.
bool parseNumbers(const std::string& text, std::vector<float>* out) {
  const char* p = text.c_str();
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    char* end = nullptr;
    double v = strtod(p, &end);
    // A number must end at a separator or the end of the text, so "1x" is refused.
    if (end == p || (*end && !isSeparator(*end))) return false;
    out->push_back((float)v);
    p = end;
    while (*p == ' ' || *p == '\t') p++;
    // Steps over one comma. In "1,,2" the second comma then reaches strtod, which finds no number,
    // and the text is refused.
    if (*p == ',' && !*++p) return false;  // a trailing comma
  }
  return out->size() == 1 || out->size() == 3 || out->size() == 4;
}

const char* kindName(int32_t kind) {
  switch (kind) {
    case kCvarColour: return "a colour";
    case kCvarVector: return "a vector";
    case kCvarChoice: return "a choice";
    default: return "a number";
  }
}

// What a pin on a variable of this kind looks like.
std::string expected(const Cvar* v) {
  std::string name = v->name;
  switch (v->kind) {
    case kCvarColour: return "R,G,B,A or one number, e.g. " + name + "=1,0.5,0,1";
    case kCvarVector: return "X,Y,Z or one number, e.g. " + name + "=0,0,-1000";
    default: return "one number, e.g. " + name + "=1";
  }
}

// Pins are set once and held, so the per-frame drivers leave them as they are (a single
// number on a colour or a vector sets its value, which no driver writes).
void applyPins(HeadlessRun* run) {
  // Needs var set in each pin, so headlessStart calls this after its lookup loop.
  for (HeadlessPin& p : run->pins) {
    const bool components = p.numbers.size() > 1;
    if (!components) {
      p.var->value = p.numbers[0];
    } else {
      for (size_t i = 0; i < p.numbers.size(); i++) p.var->comp[i] = p.numbers[i];
      // Three numbers leave the fourth component open, and it is set to 1.
      if (p.numbers.size() == 3) p.var->comp[3] = 1.0f;
    }
    // Holds the variable only when the pin wrote the part its track writes. One number on a
    // variable whose track writes components is set but not held, so the track goes on driving the
    // components.
    if (components == CvarTrackWritesComponents(p.var)) CvarHold(p.var);
  }
}
}  // namespace

int headlessFail(const HeadlessRun* run, const char* what, const char* value,
                 const char* expected) {
  return toolFail(run->command, what, value, expected);
}

int headlessOption(HeadlessRun* run, int argc, char** argv, int* i) {
  const char* a = argv[*i];
  if (strcmp(a, "--resource") != 0 && strcmp(a, "--set") != 0) return 0;
  const bool resource = !strcmp(a, "--resource");
  const char* expected = resource ? "a resource folder" : "NAME=VALUE (e.g. fx_idx=3)";
  // The comma replaces the exit code from headlessFail with -1, the value that tells the caller to
  // stop.
  if (*i + 1 >= argc) return headlessFail(run, "missing value for", a, expected), -1;
  const char* v = argv[++*i];
  if (resource) {
    if (!*v) return headlessFail(run, "empty value for", a, expected), -1;
    run->resource = v;
    return 1;
  }
  const char* eq = strchr(v, '=');
  // The first '=' splits name from value, and one at the very start would leave the name empty.
  if (!eq || eq == v) return headlessFail(run, "malformed --set", v, expected), -1;
  HeadlessPin pin;
  pin.name.assign(v, (size_t)(eq - v));
  pin.text = eq + 1;
  pin.var = nullptr;
  if (!parseNumbers(pin.text, &pin.numbers))
    return headlessFail(run, "malformed --set value", v,
                        "one number, or three or four for a vector or a colour, separated by "
                        "commas or blanks (e.g. post_pal_tint1=1,0.5,0,1)"),
           -1;
  run->pins.push_back(pin);
  return 1;
}

bool headlessStart(HeadlessRun* run, int argc, char** argv, int* exitCode) {
  if (run->resource.empty() || run->resource.back() != '/') run->resource += '/';
  // The options borrow the string's characters, so run->resource must not change while the demo
  // may still read them.
  DemoOptions options = {&kHeadlessBackend, false, run->resource.c_str(), nullptr,
                         run->saveState};
  options.sync = run->sync;
  *exitCode = 0;
  if (!demoStartup(argc, argv, options)) return false;
  if (run->sync) demoSyncWait();
  for (HeadlessPin& p : run->pins) {
    p.var = CvarFind(p.name.c_str());
    if (!p.var)
      return (*exitCode = headlessFail(run, "unknown variable", p.name.c_str(),
                                       "the name of a variable (the console's vars lists them)")),
             false;
    size_t n = p.numbers.size();
    // One number fits any kind, three need a vector and four a colour: "1,0.5,0" on a colour is
    // refused.
    if ((n == 3 && p.var->kind != kCvarVector) || (n == 4 && p.var->kind != kCvarColour)) {
      fprintf(stderr, "demotool %s: --set '%s=%s' does not fit %s, %s: give %s\n", run->command,
              p.name.c_str(), p.text.c_str(), p.name.c_str(), kindName(p.var->kind),
              expected(p.var).c_str());
      return (*exitCode = 2), false;
    }
    if (n == 1) CvarSetFromText(p.name.c_str(), p.text.c_str());
  }
  applyPins(run);
  return true;
}

// The address of t hands the step its time, in place of the call without arguments that main uses.
void headlessFrame(double t) { demoFrameStep(&t); }
