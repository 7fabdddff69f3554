// The ".chk" / ".pal" loader on arbitrary bytes, and what is done with a loaded picture.
// The first byte picks one of the presets up to 128 × 128 (or the raw length of what
// follows) and, for a picture of up to 128 × 128, one of the routines that read its pixels:
// the run encoder, the mask encoder with its drawing, the transparency analysis with its
// drawing, or the blit in one of its modes. The next two bytes split the rest between
// pixels and palette. One routine per input keeps each input quick.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "images/bckimg.h"
#include "images/rle.h"
#include "runtime/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = fuzz::scratch("fuzz_chk");
  static Screen screen;
  static bool init = [] {
    endianInit();
    fuzz::quiet(false);
    if (!screenCreate(&screen)) return false;
    dataSetBasePath(dir.c_str());
    return true;
  }();
  if (!init || size < 3) return 0;
  const uint8_t* rest = data + 3;
  const size_t restSize = size - 3;
  const size_t split = ((size_t)data[1] << 8 | data[2]) % (restSize + 1);
  // Pixels: a preset's size filled by repeating the fuzz bytes, or the bytes as they are.
  std::vector<uint8_t> pixels;
  const int preset = data[0] % 9;
  if (preset < 8) {
    pixels.resize((size_t)kChunkyPresets[preset].size);
    for (size_t i = 0; i < pixels.size(); i += split ? split : 1) {
      if (split) memcpy(&pixels[i], rest, std::min(split, pixels.size() - i));
      else pixels[i] = (uint8_t)i;
    }
  } else {
    pixels.assign(rest, rest + split);
  }
  if (!fuzz::put(dir + "f.chk", pixels.data(), pixels.size()) ||
      !fuzz::put(dir + "f.pal", rest + split, restSize - split))
    return 0;
  ChunkyImage* image = chkLoad("f");
  if (!image) return 0;
  ChunkyBitmap* b = image->bitmap;
  uint8_t* strip = screenStrip(&screen);
  const int32_t offset = (int32_t)(data[1] % 64) - 32;
  if (b->width * b->height <= 128 * 128) {
    switch (data[0] / 9 % 4) {
      case 0:
        if (uint8_t* runs = rle_encode(b->pixels, b->width, b->height)) memFree(runs);
        break;
      case 1:
        if (uint8_t* runs = rle_encode_mask(b->pixels, b->pixels, b->width, b->height)) {
          rleDrawMasked(strip, offset * 5, runs, b->width, b->height);  // wide ones stay in the Screen
          memFree(runs);
        }
        break;
      case 2:
        chkAnalyzeRLE(b);
        rleDrawTransparent(b, offset * 9, offset * 4, strip, 320, 140);
        break;
      default:
        chkBlit(b, offset * 11, -offset * 3, strip, 320, 140, data[2] % 7);
        chkShiftColours(image);
        break;
    }
  }
  chkDestroy(image);
  return 0;
}
