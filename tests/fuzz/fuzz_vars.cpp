// The ".vars" reader on arbitrary text, against variables of every kind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "vars/cvar.h"

namespace {
const char* const kChoices[] = {"(0)a", "(1)b", nullptr};
Cvar s_a = cvarDefine("a", "0", 0, 1);
Cvar s_c = cvarDefine("c", "0 0 0 0", 0, 1, kCvarColour);
Cvar s_v = cvarDefine("v", "0", 0, 1, kCvarVector);
Cvar s_m = cvarDefine("m", "0", 0, 1, kCvarChoice, 0, 0, 0, 0, kChoices);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = fuzz::scratch("fuzz_vars");
  static bool init = [] {
    endianInit();
    fuzz::quiet(true);
    dataSetBasePath(dir.c_str());
    for (Cvar* v : {&s_a, &s_c, &s_v, &s_m}) CvarRegister(v);
    CvarSetSaveOnExit(false);
    return true;
  }();
  if (!init) return 0;
  if (!fuzz::put(dir + "f.vars", data, size)) return 0;
  if (DataStream* s = dataStreamOpen("f.vars")) {
    CvarReadVariables(s, 0);
    dataStreamClose(s);
  }
  return 0;
}
