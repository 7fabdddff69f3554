#include <dirent.h>
#include <png.h>

#include <cctype>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "foundation/data.h"
#include "foundation/safe_write.h"
#include "runtime/palette.h"

namespace {
// libpng reports nothing: its errors end the write through the error point, its warnings
// are dropped.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}
}  // namespace

int captureWritePng(const uint8_t* pixels, int width, int height, int stride,
                    const Palette* palette, const char* path) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Allocated before the error point so that nothing set after setjmp needs to survive it.
  png_bytep row = png && info ? (png_bytep)malloc((size_t)width * 3) : nullptr;
  // The file is made last: a capture that cannot start leaves nothing behind, silently.
  SafeFile out;
  if (!row || !safeOpen(&out, path)) {
    free(row);
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return 0;
  }
  if (setjmp(png_jmpbuf(png))) {
    free(row);
    png_destroy_write_struct(&png, &info);
    safeFail(&out);
    return 0;
  }
  png_init_io(png, out.file);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; y++) {
    const uint8_t* src = pixels + (size_t)y * (size_t)stride;
    for (int x = 0; x < width; x++) {
      const uint32_t* e = palette->rgb[src[x]];
      row[3 * x + 0] = (png_byte)(e[0] >> 24);
      row[3 * x + 1] = (png_byte)(e[1] >> 24);
      row[3 * x + 2] = (png_byte)(e[2] >> 24);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  free(row);
  png_destroy_write_struct(&png, &info);
  // Data the stream only buffered is written here; a full disk shows up now, not as success.
  return safeCommit(&out) ? 1 : 0;
}

int32_t captureNextNumber(const char* folder) {
  DIR* dir = opendir(folder[0] ? folder : ".");
  if (!dir) return 0;
  int32_t next = 0;
  while (const dirent* e = readdir(dir)) {
    const char* p = e->d_name;
    if (strncmp(p, "frame", 5) != 0 || !isdigit((unsigned char)p[5])) continue;
    char* end = nullptr;
    long n = strtol(p + 5, &end, 10);
    if (strcmp(end, ".png") != 0 || n >= INT32_MAX) continue;
    if (n + 1 > next) next = (int32_t)(n + 1);
  }
  closedir(dir);
  return next;
}

void captureFrame(Display* display) {
  if (!display->capture->numbered) {
    display->capture->counter = captureNextNumber(dataBasePath());
    display->capture->numbered = true;
  }
  char name[1024];
  snprintf(name, sizeof name, "frame%04d.png", display->capture->counter);
  display->capture->counter++;
  const Palette* palette = display->capture->palette;
  if (!palette) return;
  const Screen& s = display->screen;
  captureWritePng(screenStrip(&s), s.width, s.lines, s.width, palette, dataFullPath(name));
}
