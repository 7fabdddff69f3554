/*
 * Splits a NAME=VALUE argument at its first equals sign and fills a pin with the name, the raw
 * text and the parsed numbers, leaving the variable pointer null for a later lookup.
 */
#include "app/demotool/set_option.h"

#include <cstdlib>
#include <cstring>

namespace {
bool parseNumbers(const std::string& text, std::vector<float>* out) {
  const char* p = text.c_str();
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    char* end = nullptr;
    double v = strtod(p, &end);
    // A number must end at a blank or the end, so "1x" fails.
    if (end == p || (*end && *end != ' ' && *end != '\t')) return false;
    out->push_back((float)v);
    p = end;
  }
  return out->size() == 1 || out->size() == 3 || out->size() == 4;
}
}  // namespace

bool renderParseSet(const char* arg, RenderPin* pin, const char** error) {
  const char* eq = strchr(arg, '=');
  if (!eq || eq == arg) {
    *error = "malformed --set (NAME=VALUE expected)";
    return false;
  }
  pin->name.assign(arg, (size_t)(eq - arg));
  pin->text = eq + 1;
  pin->numbers.clear();
  pin->var = nullptr;
  if (!parseNumbers(pin->text, &pin->numbers)) {
    *error = "malformed --set value";
    return false;
  }
  return true;
}
