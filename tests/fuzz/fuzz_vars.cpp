// The ".vars" reader on arbitrary text, against variables of every kind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "vars/cvar.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = fuzz::scratch("fuzz_vars");
  // The initialiser of a function-local static runs on the first input only, so these variables
  // are registered once for the whole process, while the registered values carry over from one
  // input to the next.
  static bool init = [] {
    endianInit();
    fuzz::quiet(true);
    dataSetBasePath(dir.c_str());
    fuzz::registerVariables();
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
