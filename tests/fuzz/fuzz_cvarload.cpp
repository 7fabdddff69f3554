// CvarLoad over several variable files: the input holds up to three files separated by
// lines "%%file", read in list order after a fourth that does not exist, against variables
// of every kind, as start-up reads its eleven.
#include <cstdint>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "vars/cvar.h"

namespace {
const char* const kFiles[] = {"one.vars", "two.vars", "three.vars"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir;
  static bool ready = [] {
    endianInit();
    fuzz::quiet(true);
    dir = fuzz::scratch("fuzz_cvarload");
    dataSetBasePath(dir.c_str());
    fuzz::registerVariables();
    CvarSetSaveOnExit(false);
    CvarAddFile("missing.vars");
    for (const char* f : kFiles) CvarAddFile(f);
    return true;
  }();
  (void)ready;
  if (size > 1 << 16) return 0;
  const std::vector<std::string> parts = fuzz::split(std::string((const char*)data, size), "%%file", 3);
  for (size_t i = 0; i < 3; i++)
    if (!fuzz::put(dir + kFiles[i], i < parts.size() ? parts[i] : std::string())) return 0;
  CvarLoad();
  return 0;
}
