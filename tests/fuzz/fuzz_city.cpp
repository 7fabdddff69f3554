// The city's frame-file loader on arbitrary bytes, then the unpacking of one of the frames
// it kept (the first input byte chooses which), which reads the decoded runs. The bands and
// the warp after it read no file (their variables are swept in the extreme-value test), so
// they are left out to keep each input quick. Seeded with chunks of the sample tree's
// "city2.dat" (scripts/fuzz-seeds.sh).
#include <cstdint>

#include "effects/city.h"
#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "runtime/screen.h"

namespace {
Screen g_screen{};

bool setUp() {
  endianInit();
  fuzz::quiet(true);
  // An empty tree: no scene, no frames; the set-up makes the store and the warp row.
  dataSetBasePath(fuzz::scratch("fuzz_city").c_str());
  city_setup();
  return g_cityFrames.store && screenCreate(&g_screen);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  if (!ready || size == 0 || size > (size_t)INT32_MAX) return 0;
  int32_t frames = cityDecodeFrames(data, (int32_t)size);
  if (frames == 0) return 0;
  const int32_t k = data[0] % frames;
  cityUnpack(g_cityFrames.frames[k], g_cityFrames.lengths[k], g_screen.pixels);
  return 0;
}
