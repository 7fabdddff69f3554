// demotool chk: converters between PNG files and chunky images (".chk" pixels and ".pal"
// palette). An indexed PNG keeps its indexes and palette, a grey one maps grey levels to the
// grey ramp, and a true-colour one is reduced to 256 colours with libimagequant.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/png_import.h"
#include "app/demotool/tool.h"
#include "foundation/safe_write.h"
#include "images/chunky.h"
#include "runtime/palette.h"

namespace {
int fail(const char* format, const char* a, const std::string& b = "") {
  fprintf(stderr, "demotool chk: ");
  fprintf(stderr, format, a, b.c_str());
  fprintf(stderr, "\n");
  return 1;
}

bool pngWriteIndexed(const char* path, int width, int height, const uint8_t* pixels,
                     const uint8_t palette[256][3]) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  SafeFile out;
  if (!info || !safeOpen(&out, path)) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    safeFail(&out);
    return false;
  }
  png_init_io(png, out.file);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color entries[256];
  for (int i = 0; i < 256; i++) entries[i] = {palette[i][0], palette[i][1], palette[i][2]};
  png_set_PLTE(png, info, entries, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; y++) png_write_row(png, pixels + (size_t)y * (size_t)width);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return safeCommit(&out);
}

int chkImport(const char* in, const char* base) {
  std::string bytes, error;
  if (!toolReadInput(in, &bytes, &error)) return fail("%s %s", in, error);
  PngImport image;
  if (!pngImport((const uint8_t*)bytes.data(), bytes.size(), &image, &error)) return fail("%s %s", in, error);
  const size_t n = image.indices.size();
  const char* how = image.kind == kPngIndexed ? "indexed" : image.kind == kPngGrey ? "grey" : "quantised";
  Palette palette{};
  palette.count = 256;
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) palette.rgb[i][c] = (uint32_t)image.palette[i][c] << 24;
  uint8_t pal[kPalFileSize];
  chkPaletteWrite(&palette, pal);
  const std::string chkName = std::string(base) + ".chk", palName = std::string(base) + ".pal";
  if (!safeWriteFile(chkName.c_str(), image.indices.data(), n)) return fail("cannot write %s%s", chkName.c_str());
  if (!safeWriteFile(palName.c_str(), pal, sizeof pal)) return fail("cannot write %s%s", palName.c_str());
  printf("chk import: %s -> %s, %s (%dx%d, %s, %d colours)\n", in, chkName.c_str(), palName.c_str(),
         image.width, image.height, how, image.colours);
  return 0;
}

int chkExport(const char* base, const char* out) {
  const std::string chkName = std::string(base) + ".chk", palName = std::string(base) + ".pal";
  std::string pixels, pal, error;
  if (!toolReadInput(chkName, &pixels, &error)) return fail("%s %s", chkName.c_str(), error);
  const ChunkyPreset* preset =
      pixels.size() <= 0x7fffffff ? chkPresetForSize((int32_t)pixels.size()) : nullptr;
  if (!preset)
    return fail("%s has %s bytes, which matches no chunky image size", chkName.c_str(),
                std::to_string(pixels.size()));
  // The loader's rules: a missing or short palette leaves the grey ramp where it holds nothing.
  Palette* palette = palCreate();
  if (toolReadInput(palName, &pal, &error)) {
    pal.resize(pal.size() + 4, 0);
    chkPaletteRead(palette, (const uint8_t*)pal.data(), (int32_t)(pal.size() - 4));
  }
  uint8_t rgb[256][3];
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) rgb[i][c] = (uint8_t)(palette->rgb[i][c] >> 24);
  palDestroy(palette);
  if (!pngWriteIndexed(out, preset->width, preset->height, (const uint8_t*)pixels.data(), rgb))
    return fail("cannot write %s%s", out);
  printf("chk export: %s -> %s (%dx%d)\n", base, out, preset->width, preset->height);
  return 0;
}

int runChk(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "import") == 0) return chkImport(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "export") == 0) return chkExport(argv[2], argv[3]);
  fprintf(stderr,
          "usage: demotool chk import IN.png OUT_BASENAME\n"
          "       demotool chk export BASENAME OUT.png\n");
  return 2;
}

ToolRegistrar chkCommand({"chk",
                          "chk import IN.png OUT_BASENAME | chk export BASENAME OUT.png  "
                          "convert between PNG and chunky images",
                          runChk});
}  // namespace
