// Baked value files of any size and content, played back at arbitrary frame indexes.
// The first input byte chooses whether the rest is used as it is (sizes other than 28800
// are ignored) or cut and repeated to exactly 28800 bytes (loaded); the next four give a
// frame index.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "runtime/baked.h"
#include "vars/bind.h"
#include "vars/cvar.h"

namespace {
Cvar s_scalar = cvarDefine("fz_scalar", "0", 0, 1);
Cvar s_colour = cvarDefine("fz_colour", "0 0 0 0", 0, 1, kCvarColour);
Cvar s_vector = cvarDefine("fz_vector", "0", 0, 1, kCvarVector);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = "/tmp/fuzz_baked_" + std::to_string(getpid()) + "/";
  static bool init = [] {
    endianInit();
    std::string cmd = "mkdir -p " + dir + "qmr_data";
    if (system(cmd.c_str()) != 0) return false;
    dataSetBasePath(dir.c_str());
    for (Cvar* v : {&s_scalar, &s_colour, &s_vector}) {
      CvarRegister(v);
      CvarBind(v);
    }
    return true;
  }();
  if (!init || size < 5) return 0;
  bool exact = data[0] & 1;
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
  for (const char* name : {"fz_scalar.0", "fz_colour.1", "fz_vector.2", "fz_scalar.2"}) {
    FILE* f = fopen((dir + "qmr_data/" + name).c_str(), "wb");
    if (!f) return 0;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  if (bakedLoad() < 0) return 0;
  for (int32_t k : {frame, 0, kBakedFrames - 1, kBakedFrames, -1, INT32_MAX, INT32_MIN}) bakedApply(k);
  return 0;
}
