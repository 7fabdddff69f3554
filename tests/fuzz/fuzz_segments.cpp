// "demo.segments" on arbitrary text, then a save and a composition of the loaded table
// with an fx_idx taken from the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "runtime/compose.h"
#include "runtime/post_vars.h"
#include "runtime/segments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = "/tmp/fuzz_segments_" + std::to_string(getpid()) + "/";
  static Screen screen;
  static bool init = [] {
    endianInit();
    std::string cmd = "mkdir -p " + dir;
    if (system(cmd.c_str()) != 0) return false;
    dataSetBasePath(dir.c_str());
    return screenCreate(&screen);
  }();
  if (!init) return 0;
  float fx = 0;
  if (size >= 4) {
    memcpy(&fx, data, 4);
    data += 4;
    size -= 4;
  }
  FILE* f = fopen((dir + "demo.segments").c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  segReset();
  segRegisterModes();
  segDefaultFill();
  segLoad();  // an unknown name only stops the load here; start-up would exit
  for (const Segment& s : g_segments.segments)
    if (s.fillCount < 0 || s.fillCount > kSegmentSlots) abort();
  fx_segments_save();
  fx_idx.value = fx;
  composeLayers(&screen, 0.0f);
  return 0;
}
