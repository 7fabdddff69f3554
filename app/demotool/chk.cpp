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

#include "app/demotool/tool.h"
#include "images/chunky.h"
#include "runtime/palette.h"

#ifdef DEMO_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace {
enum PngKind { kPngIndexed, kPngGrey, kPngColour };

// Pixels as read: one index per pixel (indexed, grey) or RGBA (colour). malloc'd so that
// libpng's error jump skips no destructor.
struct PngPixels {
  int width;
  int height;
  PngKind kind;
  uint8_t* data;
  uint8_t palette[256][3];
  int colours;
};

std::string presetList() {
  std::string s;
  for (const ChunkyPreset& p : kChunkyPresets) {
    if (!s.empty()) s += ", ";
    s += std::to_string(p.width) + "x" + std::to_string(p.height);
  }
  return s;
}

bool isPresetShape(int width, int height) {
  for (const ChunkyPreset& p : kChunkyPresets)
    if (p.width == width && p.height == height) return true;
  return false;
}

int fail(const char* format, const char* a, const std::string& b = "") {
  fprintf(stderr, "demotool chk: ");
  fprintf(stderr, format, a, b.c_str());
  fprintf(stderr, "\n");
  return 1;
}

// Reads a PNG; on failure *error tells why (the pixels are then released).
bool pngRead(const char* path, PngPixels* out, std::string* error) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    *error = "cannot be opened";
    return false;
  }
  uint8_t signature[8];
  if (fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    fclose(f);
    *error = "is not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_bytep* volatile rows = nullptr;
  out->data = nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    free(rows);
    free(out->data);
    out->data = nullptr;
    fclose(f);
    *error = "is not a readable PNG file";
    return false;
  }
  png_init_io(png, f);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 w, h;
  int depth, type;
  png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
  out->width = (int)w;
  out->height = (int)h;
  if (!isPresetShape(out->width, out->height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    *error = "is " + std::to_string(w) + "x" + std::to_string(h) +
             "; a chunky image must be one of " + presetList();
    return false;
  }
  const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  memset(out->palette, 0, sizeof out->palette);
  out->colours = 256;
  if (type == PNG_COLOR_TYPE_PALETTE) {
    out->kind = kPngIndexed;
    png_set_packing(png);
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    out->colours = count;
    for (int i = 0; i < count && i < 256; i++) {
      out->palette[i][0] = entries[i].red;
      out->palette[i][1] = entries[i].green;
      out->palette[i][2] = entries[i].blue;
    }
  } else if (type == PNG_COLOR_TYPE_GRAY && !transparent) {
    out->kind = kPngGrey;
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    for (int i = 0; i < 256; i++) out->palette[i][0] = out->palette[i][1] = out->palette[i][2] = (uint8_t)i;
  } else {
    out->kind = kPngColour;
    png_set_expand(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !transparent) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  if (depth == 16) png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const size_t pixelBytes = out->kind == kPngColour ? 4 : 1;
  if (rowBytes != (size_t)w * pixelBytes) png_error(png, "unexpected row layout");
  out->data = (uint8_t*)malloc(rowBytes * h);
  rows = (png_bytep*)malloc(sizeof(png_bytep) * h);
  if (!out->data || !rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < h; y++) rows[y] = out->data + y * rowBytes;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  free(rows);
  fclose(f);
  return true;
}

bool pngWriteIndexed(const char* path, int width, int height, const uint8_t* pixels,
                     const uint8_t palette[256][3]) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color entries[256];
  for (int i = 0; i < 256; i++) entries[i] = {palette[i][0], palette[i][1], palette[i][2]};
  png_set_PLTE(png, info, entries, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; y++) png_write_row(png, pixels + (size_t)y * (size_t)width);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

// Reduces RGBA pixels (composited over black) to 256 colours; false when the quantiser
// is missing or fails.
bool quantise(PngPixels* image, std::vector<uint8_t>* indices, std::string* error) {
  const size_t n = (size_t)image->width * (size_t)image->height;
  for (size_t i = 0; i < n; i++) {
    uint8_t* p = image->data + 4 * i;
    for (int c = 0; c < 3; c++) p[c] = (uint8_t)((p[c] * p[3] + 127) / 255);
    p[3] = 255;
  }
  indices->assign(n, 0);
#ifdef DEMO_HAVE_IMAGEQUANT
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, 256);
  liq_image* input = liq_image_create_rgba(attr, image->data, image->width, image->height, 0);
  liq_result* result = nullptr;
  bool ok = input && liq_image_quantize(input, attr, &result) == LIQ_OK;
  if (ok) {
    liq_set_dithering_level(result, 1.0f);
    ok = liq_write_remapped_image(result, input, indices->data(), n) == LIQ_OK;
  }
  if (ok) {
    const liq_palette* pal = liq_get_palette(result);
    image->colours = (int)pal->count;
    for (unsigned i = 0; i < pal->count && i < 256; i++) {
      image->palette[i][0] = pal->entries[i].r;
      image->palette[i][1] = pal->entries[i].g;
      image->palette[i][2] = pal->entries[i].b;
    }
  }
  if (result) liq_result_destroy(result);
  if (input) liq_image_destroy(input);
  liq_attr_destroy(attr);
  if (!ok) *error = "could not be reduced to 256 colours";
  return ok;
#else
  *error = "is a true-colour PNG and this demotool was built without libimagequant";
  return false;
#endif
}

bool writeBytes(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

int chkImport(const char* in, const char* base) {
  PngPixels image{};
  std::string error;
  if (!pngRead(in, &image, &error)) return fail("%s %s", in, error);
  std::vector<uint8_t> indices;
  const size_t n = (size_t)image.width * (size_t)image.height;
  const char* how = image.kind == kPngIndexed ? "indexed" : image.kind == kPngGrey ? "grey" : "quantised";
  if (image.kind == kPngColour) {
    bool ok = quantise(&image, &indices, &error);
    if (!ok) {
      free(image.data);
      return fail("%s %s", in, error);
    }
  } else {
    indices.assign(image.data, image.data + n);
  }
  free(image.data);
  Palette palette{};
  palette.count = 256;
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) palette.rgb[i][c] = (uint32_t)image.palette[i][c] << 24;
  uint8_t pal[kPalFileSize];
  chkPaletteWrite(&palette, pal);
  const std::string chkName = std::string(base) + ".chk", palName = std::string(base) + ".pal";
  if (!writeBytes(chkName, indices.data(), n)) return fail("cannot write %s%s", chkName.c_str());
  if (!writeBytes(palName, pal, sizeof pal)) return fail("cannot write %s%s", palName.c_str());
  printf("chk import: %s -> %s, %s (%dx%d, %s, %d colours)\n", in, chkName.c_str(), palName.c_str(),
         image.width, image.height, how, image.colours);
  return 0;
}

int chkExport(const char* base, const char* out) {
  const std::string chkName = std::string(base) + ".chk", palName = std::string(base) + ".pal";
  std::vector<uint8_t> pixels, pal;
  if (!toolReadFile(chkName, &pixels)) return fail("cannot read %s%s", chkName.c_str());
  const ChunkyPreset* preset =
      pixels.size() <= 0x7fffffff ? chkPresetForSize((int32_t)pixels.size()) : nullptr;
  if (!preset)
    return fail("%s has %s bytes, which matches no chunky image size", chkName.c_str(),
                std::to_string(pixels.size()));
  // The loader's rules: a missing or short palette leaves the grey ramp where it holds nothing.
  Palette* palette = palCreate();
  if (toolReadFile(palName, &pal)) {
    pal.resize(pal.size() + 4, 0);
    chkPaletteRead(palette, pal.data(), (int32_t)(pal.size() - 4));
  }
  uint8_t rgb[256][3];
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) rgb[i][c] = (uint8_t)(palette->rgb[i][c] >> 24);
  palDestroy(palette);
  if (!pngWriteIndexed(out, preset->width, preset->height, pixels.data(), rgb))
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
