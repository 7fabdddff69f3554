#include "app/demotool/png_import.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "images/chunky.h"

#ifdef DEMO_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace {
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

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void readMemory(png_structp png, png_bytep out, png_size_t count) {
  MemoryReader* r = (MemoryReader*)png_get_io_ptr(png);
  if (count > r->size - r->at) png_error(png, "read past the end");
  memcpy(out, r->data + r->at, count);
  r->at += count;
}

void quietWarning(png_structp, png_const_charp) {}
void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Pixels as decoded: one index per pixel (indexed, grey) or RGBA (colour). malloc'd so that
// libpng's error jump skips no destructor.
struct Decoded {
  uint8_t* data;
  png_bytep* rows;
};

bool decode(const uint8_t* bytes, size_t size, PngImport* out, Decoded* d, std::string* error,
            size_t maxPixels) {
  if (size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
    *error = "is not a PNG file";
    return false;
  }
  MemoryReader reader = {bytes, size, 8};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    *error = "is not a readable PNG file";
    return false;
  }
  png_set_read_fn(png, &reader, readMemory);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 w, h;
  int depth, type;
  png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
  out->width = (int)w;
  out->height = (int)h;
  if (!isPresetShape(out->width, out->height) || (maxPixels && (size_t)w * h > maxPixels)) {
    png_destroy_read_struct(&png, &info, nullptr);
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
  d->data = (uint8_t*)malloc(rowBytes * h);
  d->rows = (png_bytep*)malloc(sizeof(png_bytep) * h);
  if (!d->data || !d->rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < h; y++) d->rows[y] = d->data + y * rowBytes;
  png_read_image(png, d->rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Reduces RGBA pixels (composited over black) to 256 colours; false when the quantiser
// is missing or fails.
bool quantise(uint8_t* rgba, PngImport* image, std::string* error) {
  const size_t n = (size_t)image->width * (size_t)image->height;
  for (size_t i = 0; i < n; i++) {
    uint8_t* p = rgba + 4 * i;
    for (int c = 0; c < 3; c++) p[c] = (uint8_t)((p[c] * p[3] + 127) / 255);
    p[3] = 255;
  }
  image->indices.assign(n, 0);
#ifdef DEMO_HAVE_IMAGEQUANT
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, 256);
  liq_image* input = liq_image_create_rgba(attr, rgba, image->width, image->height, 0);
  liq_result* result = nullptr;
  bool ok = input && liq_image_quantize(input, attr, &result) == LIQ_OK;
  if (ok) {
    liq_set_dithering_level(result, 1.0f);
    ok = liq_write_remapped_image(result, input, image->indices.data(), n) == LIQ_OK;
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
}  // namespace

bool pngImport(const uint8_t* data, size_t size, PngImport* out, std::string* error,
               size_t maxPixels) {
  Decoded d = {nullptr, nullptr};
  bool ok = decode(data, size, out, &d, error, maxPixels);
  free(d.rows);
  if (ok && out->kind == kPngColour) {
    ok = quantise(d.data, out, error);
  } else if (ok) {
    out->indices.assign(d.data, d.data + (size_t)out->width * (size_t)out->height);
  }
  free(d.data);
  return ok;
}
