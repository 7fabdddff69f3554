// The city's frame-file loader on arbitrary bytes, then the render of the first, a middle and
// the last frame it kept, with warp settings taken from the input's first bytes. Seeded with
// the head of the sample tree's "city2.dat" (seed_city.sh).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "effects/city.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/screen.h"
#include "vars/cvar.h"

namespace {
Screen g_screen{};

bool setUp() {
  static char program[] = "fuzz_city";
  static char debug[] = "-debug";
  static char* argv[] = {program, debug, nullptr};
  endianInit();
  logSetArgs(2, argv);
  if (!freopen("/dev/null", "w", stdout)) return false;
  // An empty tree: no scene, no frames; the set-up makes the store and the warp row.
  static std::string dir = "/tmp/fuzz_city_" + std::to_string(getpid()) + "/";
  dataSetBasePath(dir.c_str());
  city_setup();
  return g_cityFrames.store && screenCreate(&g_screen);
}

float fraction(const uint8_t* data, size_t size, size_t at, float scale, float offset) {
  return at < size ? (float)data[at] / 255.0f * scale + offset : offset;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  if (!ready || size > (size_t)INT32_MAX) return 0;
  int32_t frames = cityDecodeFrames(data, (int32_t)size);
  if (frames == 0) return 0;
  // Beyond the variables' ranges too: negative and large curvature and scale.
  city2_warp.value = fraction(data, size, 8, 3.0f, -1.0f);
  city2_warp_scale.value = fraction(data, size, 9, 5.0f, -2.5f);
  for (int32_t k : {0, frames / 2, frames - 1}) {
    city2_time.value = (float)k / kCityFramesPerSecond;
    city_render(&g_screen, fraction(data, size, 10, 200.0f, -20.0f));
  }
  return 0;
}
