// The ".vars" reader on arbitrary text, against variables of every kind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "vars/cvar.h"

namespace {
const char* const kChoices[] = {"(0)a", "(1)b", nullptr};
Cvar s_a = cvarDefine("a", "0", 0, 1);
Cvar s_c = cvarDefine("c", "0 0 0 0", 0, 1, kCvarColour);
Cvar s_v = cvarDefine("v", "0", 0, 1, kCvarVector);
Cvar s_m = cvarDefine("m", "0", 0, 1, kCvarChoice, 0, 0, 0, 0, kChoices);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = "/tmp/fuzz_vars_" + std::to_string(getpid()) + "/";
  static bool init = [] {
    endianInit();
    std::string cmd = "mkdir -p " + dir;
    if (system(cmd.c_str()) != 0) return false;
    dataSetBasePath(dir.c_str());
    for (Cvar* v : {&s_a, &s_c, &s_v, &s_m}) CvarRegister(v);
    CvarSetSaveOnExit(false);
    return true;
  }();
  if (!init) return 0;
  FILE* f = fopen((dir + "f.vars").c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  if (DataStream* s = dataStreamOpen("f.vars")) {
    CvarReadVariables(s, 0);
    dataStreamClose(s);
  }
  return 0;
}
