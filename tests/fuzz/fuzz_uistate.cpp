// "ui_state.ini" on arbitrary text: load, the lookups binding makes, and the save.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/data.h"
#include "fuzz_support.h"
#include "vars/bind.h"
#include "vars/cvar.h"
#include "vars/ui_state.h"

namespace {
// File-scope objects, because CvarBind is handed the same two variables for every input. The first
// is named like one of the sample's variables, the second is a colour, so both kinds go through
// the lookup.
Cvar s_a = cvarDefine("post_glow", "0", 0, 1);
Cvar s_b = cvarDefine("x", "0", 0, 1, kCvarColour);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = fuzz::scratch("fuzz_uistate");
  static bool init = [] {
    fuzz::quiet(true);
    dataSetBasePath(dir.c_str());
    return true;
  }();
  if (!init) return 0;
  if (!fuzz::put(dir + "ui_state.ini", data, size)) return 0;
  uiStateLoad();
  CvarBind(&s_a);
  CvarBind(&s_b);
  if (strlen(g_uiState.filter) > 255) abort();
  // The raw input has no terminating zero; the copy supplies one, and c_str() readers stop at the
  // first zero byte inside it.
  std::string text((const char*)data, size);
  uiStateFind(text.c_str());
  uiStateFindGroup(text.c_str());
  uiStateSave();
  return 0;
}
