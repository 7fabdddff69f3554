// The console's line and value parsing on arbitrary text: each line typed key by key (the
// back-quote, Backspace, Tab and every other code included) and run with Enter, over
// variables of every kind; and each line as the argument of demotool render's --set, set as
// start-up sets a pin (a single number also as the variable's text).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/demotool/headless_run.h"
#include "fuzz_support.h"
#include "vars/console.h"
#include "vars/cvar.h"

namespace {

// The line as `--set LINE`, parsed as render and video parse it; a pin for a variable of a
// fitting kind is set as start-up then sets it.
void pin(const std::string& line) {
  HeadlessRun run = {"render", "resource/", {}, false};
  std::string arg = line;
  char option[] = "--set";
  char* argv[] = {option, arg.data(), nullptr};
  int i = 0;
  if (headlessOption(&run, 2, argv, &i) != 1) return;
  if (run.pins.size() != 1 || i != 1) abort();
  const HeadlessPin& p = run.pins[0];
  Cvar* v = CvarFind(p.name.c_str());
  if (!v) return;
  const size_t n = p.numbers.size();
  if (n == 1) {
    CvarSetFromText(p.name.c_str(), p.text.c_str());
    v->value = p.numbers[0];
  } else if ((n == 3 && v->kind == kCvarVector) || (n == 4 && v->kind == kCvarColour)) {
    for (size_t k = 0; k < n; k++) v->comp[k] = p.numbers[k];
  } else if (n != 3 && n != 4) {
    abort();
  }
}

void checkConsole() {
  if (g_console.lineIndex < 0 || g_console.lineIndex >= kConsoleLines) abort();
  if (g_console.cursor < 0 || g_console.cursor > kConsoleMaxChars) abort();
  for (const auto& line : g_console.lines)
    if (!memchr(line, 0, sizeof line)) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    fuzz::quiet(false);
    fuzz::registerVariables();
    return true;
  }();
  (void)ready;
  if (size > 1 << 14) return 0;
  consoleReset();
  consoleHandleKey(96);
  const std::string text((const char*)data, size);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    for (unsigned char c : line) consoleHandleKey(c == '\r' ? 8 : (int32_t)c);
    consoleHandleKey(13);
    checkConsole();
    pin(line);
    at = end + 1;
  }
  return 0;
}
