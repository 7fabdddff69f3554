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
#include "fuzz_support.h"
#include "runtime/compose.h"
#include "runtime/post_vars.h"
#include "runtime/segments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = fuzz::scratch("fuzz_segments");
  static Screen screen;
  static bool init = [] {
    endianInit();
    fuzz::quiet(true);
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
  if (!fuzz::put(dir + "demo.segments", data, size)) return 0;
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
