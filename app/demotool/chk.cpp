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
// Both strings go to the format, so it needs two %s; with b left out the second prints nothing.
// The result 1 is the exit code that the callers hand on.
int fail(const char* format, const char* a, const std::string& b = "") {
  fprintf(stderr, "demotool chk: ");
  fprintf(stderr, format, a, b.c_str());
  fprintf(stderr, "\n");
  return 1;
}

// Rows are read back to back with no padding, so pixels must hold width * height bytes, one
// palette index each.
bool pngWriteIndexed(const char* path, int width, int height, const uint8_t* pixels,
                     const uint8_t palette[256][3]) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  SafeFile out;
  if (!info || !safeOpen(&out, path)) {
    // Either create call or the open may have failed, so info is passed only when it exists.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  // With no error handler given, libpng reports an error by jumping back here, so the jump point
  // must be set before the calls below. png and info keep their values across the jump because
  // nothing assigns them while the picture is written.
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
  // png_init_io leaves the FILE with its owner, so destroying the libpng structures does not close
  // it and safeCommit still has it to finish.
  return safeCommit(&out);
}

bool writeChunky(const std::string& base, const std::vector<uint8_t>& pixels,
                 const uint8_t palette[256][3]) {
  Palette pal{};
  pal.count = 256;
  // A component's 8-bit value sits in the top byte of 32: 128 becomes 0x80000000, and chkExport
  // shifts right by 24 to get 128 back.
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) pal.rgb[i][c] = (uint32_t)palette[i][c] << 24;
  uint8_t bytes[kPalFileSize];
  chkPaletteWrite(&pal, bytes);
  const std::string chkName = base + ".chk", palName = base + ".pal";
  // fail yields 1, which a bool function would turn into true; the comma drops it and returns
  // false.
  if (!safeWriteFile(chkName.c_str(), pixels.data(), pixels.size())) return fail("cannot write %s%s", chkName.c_str()), false;
  if (!safeWriteFile(palName.c_str(), bytes, sizeof bytes)) return fail("cannot write %s%s", palName.c_str()), false;
  return true;
}

// The pointers are borrowed from argv. chkImport needs in and base set, which runImport checks
// first.
struct ImportRequest {
  const char* in;
  const char* base;
  bool layout;       // --layout 32x8
  const char* mask;  // --mask OUT_BASENAME
};

int chkImport(const ImportRequest& r) {
  std::string error;
  FILE* f = toolOpenInput(r.in, &error);
  if (!f) return fail("%s %s", r.in, error);
  PngImport image;
  const bool ok = pngImport(f, {r.layout, r.mask != nullptr, 0}, &image, &error);
  // Closing before ok is looked at releases the file after a failed import too.
  fclose(f);
  if (!ok) return fail("%s %s", r.in, error);
  if (!writeChunky(r.base, image.indices, image.palette)) return 1;
  printf("chk import: %s -> %s.chk, %s.pal (%dx%d, %s, %d colours%s)\n", r.in, r.base, r.base,
         image.width, image.height, image.how.c_str(), image.colours, image.note.c_str());
  if (r.mask) {
    uint8_t grey[256][3];
    // In this ramp index and grey level are the same, so a mask value of 200 shows as grey 200.
    for (int i = 0; i < 256; i++) grey[i][0] = grey[i][1] = grey[i][2] = (uint8_t)i;
    if (!writeChunky(r.mask, image.mask, grey)) return 1;
    printf("chk import: the alpha channel -> %s.chk, %s.pal (opaque where 128 or more)\n", r.mask,
           r.mask);
  }
  return 0;
}

int chkExport(const char* given, const char* out) {
  // The base name, or the pixel file's own name.
  std::string base = given;
  // The size test leaves a bare ".chk" alone, which would otherwise give an empty base;
  // "strip.chk" becomes "strip".
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".chk") == 0) base.resize(base.size() - 4);
  const std::string chkName = base + ".chk", palName = base + ".pal";
  std::string pixels, pal, error;
  if (!toolReadInput(chkName, &pixels, &error)) return fail("%s %s", chkName.c_str(), error);
  // The byte count alone picks the dimensions: at one byte a pixel, 320x140 is 44800 bytes. Sizes
  // past the signed 32-bit range are refused before the cast could change them.
  const ChunkyPreset* preset =
      pixels.size() <= 0x7fffffff ? chkPresetForSize((int32_t)pixels.size()) : nullptr;
  if (!preset)
    return fail("%s has %s bytes, which matches no chunky image size", chkName.c_str(),
                std::to_string(pixels.size()));
  // The loader's rules: a missing or short palette leaves the grey ramp where it holds nothing.
  Palette* palette = palCreate();
  if (toolReadInput(palName, &pal, &error)) {
    // Four zero bytes follow the data while the length passed on stays the file's own: a 10-byte
    // file lies in a 14-byte buffer and is announced as 10.
    pal.resize(pal.size() + 4, 0);
    chkPaletteRead(palette, (const uint8_t*)pal.data(), (int32_t)(pal.size() - 4));
  }
  uint8_t rgb[256][3];
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) rgb[i][c] = (uint8_t)(palette->rgb[i][c] >> 24);
  // The colours are already in rgb, so freeing here serves both returns below.
  palDestroy(palette);
  if (!pngWriteIndexed(out, preset->width, preset->height, (const uint8_t*)pixels.data(), rgb))
    return fail("cannot write %s%s", out);
  printf("chk export: %s -> %s (%dx%d)\n", base.c_str(), out, preset->width, preset->height);
  return 0;
}

int usage() {
  fprintf(stderr,
          "usage: demotool chk import IN.png OUT_BASENAME [--layout 32x8] [--mask MASK_BASENAME]\n"
          "       demotool chk export BASENAME[.chk] OUT.png\n");
  return 2;
}

// Options and names may be mixed in any order; the first name becomes the input and the second the
// output base.
int runImport(int argc, char** argv) {
  ImportRequest r = {nullptr, nullptr, false, nullptr};
  for (int i = 2; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "--layout")) {
      if (i + 1 >= argc) return toolFail("chk", "missing value for", a, "32x8");
      if (strcmp(argv[++i], "32x8") != 0) return toolFail("chk", "unknown --layout", argv[i], "32x8");
      r.layout = true;
    } else if (!strcmp(a, "--mask")) {
      if (i + 1 >= argc) return toolFail("chk", "missing value for", a, "the mask's base name");
      r.mask = argv[++i];
    } else if (a[0] == '-' && a[1] == '-') {
      return toolFail("chk", "unknown option", a, "--layout 32x8 or --mask MASK_BASENAME");
    } else if (!r.in) {
      // A name with a single leading dash also lands here, since two dashes mark an option.
      r.in = a;
    } else if (!r.base) {
      r.base = a;
    } else {
      return toolFail("chk", "unexpected argument", a, "IN.png and OUT_BASENAME");
    }
  }
  if (!r.in || !r.base) return usage();
  // With equal names the mask's two files would replace the picture's, which chkImport writes
  // first.
  if (r.mask && !strcmp(r.mask, r.base))
    return toolFail("chk", "--mask names the picture itself", r.mask, "a base name of its own");
  return chkImport(r);
}

// export takes exactly two names, while the argument count of import varies with its options and
// is checked in runImport.
int runChk(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "import") == 0) return runImport(argc, argv);
  if (argc == 4 && strcmp(argv[1], "export") == 0) return chkExport(argv[2], argv[3]);
  return usage();
}

ToolRegistrar chkCommand(
    {"chk",
     "chk import IN.png OUT_BASENAME [--layout 32x8] [--mask MASK_BASENAME] | "
     "chk export BASENAME[.chk] OUT.png  convert between PNG and chunky images",
     runChk,
     "import: a PNG of a chunky preset size (320x140 for a full strip) to OUT_BASENAME.chk\n"
     "  and .pal. An indexed PNG keeps its indexes and palette, a grey one maps onto the grey\n"
     "  ramp, a true-colour one is reduced to 256 colours; index 0 is always black (it\n"
     "  paints the letterbox).\n"
     "  --layout 32x8          32 base colours x 8 levels (entry 32 L + c), as the tinted\n"
     "                         palette lays them out for glow, CompressPal and the palette\n"
     "                         modes; each level adds 24 to every component\n"
     "  --mask MASK_BASENAME   the alpha channel as a mask picture (opaque where 128 or more)\n"
     "                         instead of blending the picture onto black\n"
     "export: a chunky image (the base name, with or without .chk) as an indexed PNG.\n"});
}  // namespace
