// The image list loader on arbitrary text, over a tree holding pictures of every kind, and
// every layer drawing whatever the list produced.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "images/bckimg.h"
#include "runtime/screen.h"

namespace {
void writeBytes(const std::string& path, size_t size, uint8_t (*fn)(size_t)) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  for (size_t i = 0; i < size; i++) fputc(fn(i), f);
  fclose(f);
}

bool makeTree(const std::string& dir) {
  std::string cmd = "mkdir -p " + dir;
  if (system(cmd.c_str()) != 0) return false;
  writeBytes(dir + "a.chk", 44800, [](size_t i) { return (uint8_t)(i * 7); });
  writeBytes(dir + "a.pal", 3076, [](size_t i) { return (uint8_t)i; });
  writeBytes(dir + "m.chk", 44800, [](size_t i) { return (uint8_t)((i % 13) * 20); });
  writeBytes(dir + "s.chk", 1024, [](size_t i) { return (uint8_t)(i % 3); });
  writeBytes(dir + "s.pal", 100, [](size_t i) { return (uint8_t)i; });
  writeBytes(dir + "w.chk", 230400, [](size_t i) { return (uint8_t)(i % 5 ? 0 : 9); });
  writeBytes(dir + "odd.chk", 5, [](size_t) { return (uint8_t)1; });
  writeBytes(dir + "x_RLE_.chk", 4096, [](size_t i) { return (uint8_t)(i % 11 < 6 ? 0 : i); });
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = "/tmp/fuzz_image_list_" + std::to_string(getpid()) + "/";
  static Screen screen;
  static bool init = [] {
    endianInit();
    if (!makeTree(dir) || !screenCreate(&screen)) return false;
    dataSetBasePath(dir.c_str());
    return true;
  }();
  if (!init) return 0;
  FILE* f = fopen((dir + "list.txt").c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  g_backgroundImages = bckimg::load("list.txt");
  const int32_t count = g_backgroundImages ? g_backgroundImages->count : 0;
  const float positions[][2] = {{0, 0}, {-10, -7}, {300, 130}, {-500, 20}, {5, -200}};
  for (int32_t index = 0; index < count && index < 64; index++) {
    for (int layer = 0; layer < kBckimgLayers; layer++) {
      BckimgLayer& l = g_bckimgLayers[layer];
      l.txt.value = (float)index;
      l.x.value = positions[(index + layer) % 5][0];
      l.y.value = positions[(index + layer) % 5][1];
      l.mode.value = (float)((index + layer) % 7);
      bckimgDrawLayerIndex(layer, screenStrip(&screen));
    }
  }
  imageTableFree(g_backgroundImages);
  g_backgroundImages = nullptr;
  return 0;
}
