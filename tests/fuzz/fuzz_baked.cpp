// Baked value files of any size and content, played back at arbitrary frame indexes.
// The first input byte chooses whether the rest is used as it is (sizes other than 28800
// are ignored) or cut and repeated to exactly 28800 bytes (loaded), and which variable and
// component the one file of this input belongs to; the next four give a frame index.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "runtime/baked.h"
#include "vars/bind.h"
#include "vars/cvar.h"

namespace {
Cvar s_scalar = cvarDefine("fz_scalar", "0", 0, 1);
Cvar s_colour = cvarDefine("fz_colour", "0 0 0 0", 0, 1, kCvarColour);
Cvar s_vector = cvarDefine("fz_vector", "0", 0, 1, kCvarVector);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = fuzz::scratch("fuzz_baked", {"qmr_data"});
  static bool init = [] {
    endianInit();
    fuzz::quiet(true);
    dataSetBasePath(dir.c_str());
    for (Cvar* v : {&s_scalar, &s_colour, &s_vector}) {
      CvarRegister(v);
      CvarBind(v);
    }
    return true;
  }();
  if (!init || size < 5) return 0;
  bool exact = data[0] & 1;
  const int which = (data[0] >> 1) & 3;
  int32_t frame;
  memcpy(&frame, data + 1, 4);
  data += 5;
  size -= 5;
  std::string bytes((const char*)data, size);
  if (exact) {
    if (bytes.empty()) bytes = "x";
    while (bytes.size() < (size_t)kBakedFileSize) bytes += bytes;
    bytes.resize(kBakedFileSize);
  }
  const char* const names[] = {"fz_scalar.0", "fz_colour.1", "fz_vector.2", "fz_scalar.2"};
  for (const char* name : names) unlink((dir + "qmr_data/" + name).c_str());
  if (!fuzz::put(dir + "qmr_data/" + names[which], bytes)) return 0;
  if (bakedLoad() < 0) return 0;
  for (int32_t k : {frame, 0, kBakedFrames - 1, kBakedFrames, -1, INT32_MAX, INT32_MIN}) bakedApply(k);
  return 0;
}
