// The image list loader on arbitrary text, over a tree holding small pictures of every kind
// under the sample list's names and a few short ones, and the layers drawing whatever the
// list produced (each index once, in a layer and mode of its own).
#include <cstdint>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "images/bckimg.h"
#include "runtime/screen.h"

namespace {
// Content depends only on the byte's offset, so the tree is identical in every process and a
// failing input can be replayed.
std::string bytes(size_t size, uint8_t (*fn)(size_t)) {
  std::string b(size, '\0');
  for (size_t i = 0; i < size; i++) b[i] = (char)fn(i);
  return b;
}

bool makeTree(const std::string& dir) {
  const std::string q = dir + "backgrounds/qmr/";
  const std::string palette = bytes(3076, [](size_t i) { return (uint8_t)i; });
  const std::string picture = bytes(4096, [](size_t i) { return (uint8_t)(i * 7); });
  // Thirteen levels from 0 to 240 in steps of 20, so the largest, 12 * 20, still fits a byte.
  const std::string mask = bytes(4096, [](size_t i) { return (uint8_t)((i % 13) * 20); });
  // Each group of 11 bytes starts with six zeros, then five bytes take their offset's low byte:
  // offsets 6 to 10 hold 6 to 10.
  const std::string runs = bytes(4096, [](size_t i) { return (uint8_t)(i % 11 < 6 ? 0 : i); });
  bool ok = true;
  for (const char* name : {"dusk", "circuit", "orb", "stripes", "rings"})
    ok = ok && fuzz::put(q + name + ".chk", picture) && fuzz::put(q + name + ".pal", palette);
  ok = ok && fuzz::put(q + "rings_mask.chk", mask) && fuzz::put(q + "logo_RLE_.chk", runs);
  ok = ok && fuzz::put(dir + "a.chk", bytes(1024, [](size_t i) { return (uint8_t)(i % 3); }));
  ok = ok && fuzz::put(dir + "a.pal", bytes(100, [](size_t i) { return (uint8_t)i; }));
  ok = ok && fuzz::put(dir + "w.chk", bytes(14400, [](size_t i) { return (uint8_t)(i % 5 ? 0 : 9); }));
  ok = ok && fuzz::put(dir + "odd.chk", bytes(5, [](size_t) { return (uint8_t)1; }));
  return ok;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = fuzz::scratch("fuzz_image_list", {"backgrounds/qmr"});
  static Screen screen;
  // The tree is written once per process. If that fails, init stays false and every input returns
  // early, with no second try.
  static bool init = [] {
    endianInit();
    fuzz::quiet(true);
    if (!makeTree(dir) || !screenCreate(&screen)) return false;
    dataSetBasePath(dir.c_str());
    return true;
  }();
  if (!init || size > 1 << 14) return 0;
  if (!fuzz::put(dir + "list.txt", data, size)) return 0;
  // The draw call below takes only a layer and a strip, so the table has to reach it through this
  // global.
  g_backgroundImages = bckimg::load("list.txt");
  const int32_t count = g_backgroundImages ? g_backgroundImages->count : 0;
  const float positions[][2] = {{0, 0}, {-10, -7}, {300, 130}, {-500, 20}, {5, -200}};
  // The cap of 64 bounds the drawing time when the list is long.
  for (int32_t index = 0; index < count && index < 64; index++) {
    const int layer = index % kBckimgLayers;
    BckimgLayer& l = g_bckimgLayers[layer];
    // Positions repeat every 5 indexes and modes every 7, so 35 indexes in a row cover each
    // pairing once; index 12 draws at {300, 130} in mode 5.
    l.txt.value = (float)index;
    l.x.value = positions[index % 5][0];
    l.y.value = positions[index % 5][1];
    l.mode.value = (float)(index % 7);
    bckimgDrawLayerIndex(layer, screenStrip(&screen));
  }
  imageTableFree(g_backgroundImages);
  // Cleared because the table it pointed to has just been freed.
  g_backgroundImages = nullptr;
  return 0;
}
