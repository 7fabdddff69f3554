// The ".chk" / ".pal" loader on arbitrary bytes: the first byte picks a preset size (or the
// raw length of what follows), the next two split the rest between pixels and palette. A
// loaded image then goes through every encoder and drawing routine.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "images/bckimg.h"
#include "images/rle.h"
#include "runtime/screen.h"

namespace {
void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = "/tmp/fuzz_chk_" + std::to_string(getpid()) + "/";
  static Screen screen;
  static bool init = [] {
    endianInit();
    std::string cmd = "mkdir -p " + dir;
    if (system(cmd.c_str()) != 0 || !screenCreate(&screen)) return false;
    dataSetBasePath(dir.c_str());
    return true;
  }();
  if (!init || size < 3) return 0;
  const uint8_t* rest = data + 3;
  const size_t restSize = size - 3;
  const size_t split = ((size_t)data[1] << 8 | data[2]) % (restSize + 1);
  // Pixels: a preset's size filled by repeating the fuzz bytes, or the bytes as they are.
  std::vector<uint8_t> pixels;
  const int preset = data[0] % 18;
  if (preset < 17) {
    pixels.resize((size_t)kChunkyPresets[preset].size);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = split ? rest[i % split] : (uint8_t)i;
  } else {
    pixels.assign(rest, rest + split);
  }
  writeFile(dir + "f.chk", pixels.data(), pixels.size());
  writeFile(dir + "f.pal", rest + split, restSize - split);
  ChunkyImage* image = chkLoad("f");
  if (!image) return 0;
  ChunkyBitmap* b = image->bitmap;
  uint8_t* strip = screenStrip(&screen);
  const int32_t offset = (int32_t)(data[1] % 64) - 32;
  if (uint8_t* runs = rle_encode(b->pixels, b->width, b->height)) memFree(runs);
  if (uint8_t* runs = rle_encode_mask(b->pixels, b->pixels, b->width, b->height)) {
    rleDrawMasked(strip, offset * 5, runs, b->width, b->height);  // wide ones stay in the Screen
    memFree(runs);
  }
  chkAnalyzeRLE(b);
  rleDrawTransparent(b, offset * 9, offset * 4, strip, 320, 140);
  for (int mode = 0; mode < 7; mode++) chkBlit(b, offset * 11, -offset * 3, strip, 320, 140, mode);
  chkShiftColours(image);
  chkDestroy(image);
  return 0;
}
