// demotool chk: converters between PNG files and chunky images (".chk" pixels and ".pal"
// palette). An indexed PNG keeps its indexes and palette, a grey one maps grey levels to the
// grey ramp, and a true-colour one is reduced to 256 colours with libimagequant.
#include <png.h>

#include <algorithm>
#include <array>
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

// Reads a PNG, as RGBA whatever its type when `rgba`; on failure *error tells why (the
// pixels are then released).
bool pngRead(const char* path, PngPixels* out, std::string* error, bool rgba) {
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
  if (type == PNG_COLOR_TYPE_PALETTE && !rgba) {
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
  } else if (type == PNG_COLOR_TYPE_GRAY && !transparent && !rgba) {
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

// The layout --layout 32x8 quantises into: entry 32 L + c is base colour c raised by L
// level steps, as the palette's tint builds it from entries 0-31.
constexpr int kLayoutLevelStep = 24;

void blendOntoBlack(PngPixels* image) {
  const size_t n = (size_t)image->width * (size_t)image->height;
  for (size_t i = 0; i < n; i++) {
    uint8_t* p = image->data + 4 * i;
    for (int c = 0; c < 3; c++) p[c] = (uint8_t)((p[c] * p[3] + 127) / 255);
    p[3] = 255;
  }
}

// The alpha channel as a mask picture (opaque where 128 or more, as the image list's masks
// are read); the colours stay as they are, transparent pixels become black.
std::vector<uint8_t> takeMask(PngPixels* image) {
  const size_t n = (size_t)image->width * (size_t)image->height;
  std::vector<uint8_t> mask(n);
  for (size_t i = 0; i < n; i++) {
    uint8_t* p = image->data + 4 * i;
    mask[i] = p[3];
    if (p[3] < 128) p[0] = p[1] = p[2] = 0;
    p[3] = 255;
  }
  return mask;
}

void swapIndexes(std::vector<uint8_t>* indices, uint8_t palette[256][3], int a, int b) {
  for (uint8_t& v : *indices) v = v == a ? (uint8_t)b : v == b ? (uint8_t)a : v;
  for (int c = 0; c < 3; c++) std::swap(palette[a][c], palette[b][c]);
}

bool isBlack(const uint8_t rgb[3]) { return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0; }

int nearestEntry(const uint8_t palette[256][3], int first, int count, const uint8_t rgb[3]) {
  int best = first, bestDistance = 1 << 30;
  for (int i = first; i < count; i++) {
    int d = 0;
    for (int c = 0; c < 3; c++) d += (palette[i][c] - rgb[c]) * (palette[i][c] - rgb[c]);
    if (d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// Index 0 paints the letterbox, so it is black: a black entry of the palette's `colours`
// trades places with it, else its colour moves to an unused index, else its pixels go to
// the nearest other colour. The note tells what was done, empty when nothing.
std::string keepIndexZeroBlack(std::vector<uint8_t>* indices, uint8_t palette[256][3], int colours) {
  if (isBlack(palette[0])) return "";
  for (int i = 1; i < colours && i < 256; i++)
    if (isBlack(palette[i])) {
      swapIndexes(indices, palette, 0, i);
      return ", index 0 traded with black index " + std::to_string(i);
    }
  bool used[256] = {};
  for (uint8_t v : *indices) used[v] = true;
  for (int i = 1; i < 256; i++)
    if (!used[i]) {
      swapIndexes(indices, palette, 0, i);
      memset(palette[0], 0, 3);
      return ", index 0's colour moved to index " + std::to_string(i) + " and index 0 made black";
    }
  int to = nearestEntry(palette, 1, 256, palette[0]);
  int moved = 0;
  for (uint8_t& v : *indices)
    if (v == 0) v = (uint8_t)to, moved++;
  memset(palette[0], 0, 3);
  return ", index 0 made black and its " + std::to_string(moved) + " pixels drawn with index " +
         std::to_string(to);
}

#ifdef DEMO_HAVE_IMAGEQUANT
// libimagequant on RGBA pixels: at most `colours` colours, the given colours among them, the
// result remapped with dithering into *indices and its palette into palette[0..count).
bool liqQuantise(const uint8_t* rgba, int width, int height, int colours,
                 const std::vector<liq_color>& fixed, std::vector<uint8_t>* indices,
                 uint8_t palette[256][3], int* count) {
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, colours);
  liq_image* input = liq_image_create_rgba(attr, rgba, width, height, 0);
  bool ok = input != nullptr;
  for (const liq_color& c : fixed) ok = ok && liq_image_add_fixed_color(input, c) == LIQ_OK;
  liq_result* result = nullptr;
  ok = ok && liq_image_quantize(input, attr, &result) == LIQ_OK;
  const size_t n = (size_t)width * (size_t)height;
  indices->assign(n, 0);
  if (ok) {
    liq_set_dithering_level(result, 1.0f);
    ok = liq_write_remapped_image(result, input, indices->data(), n) == LIQ_OK;
  }
  if (ok) {
    const liq_palette* pal = liq_get_palette(result);
    *count = (int)pal->count;
    for (unsigned i = 0; i < pal->count && i < 256; i++) {
      palette[i][0] = pal->entries[i].r;
      palette[i][1] = pal->entries[i].g;
      palette[i][2] = pal->entries[i].b;
    }
  }
  if (result) liq_result_destroy(result);
  if (input) liq_image_destroy(input);
  liq_attr_destroy(attr);
  return ok;
}
#endif

#ifndef DEMO_HAVE_IMAGEQUANT
bool noQuantiser(std::string* error, const char* what) {
  *error = std::string(what) + ": this demotool was built without libimagequant";
  return false;
}
#endif

// Reduces opaque RGBA pixels to 256 colours, black at index 0.
bool quantise([[maybe_unused]] PngPixels* image, [[maybe_unused]] std::vector<uint8_t>* indices,
              std::string* error) {
#ifdef DEMO_HAVE_IMAGEQUANT
  memset(image->palette, 0, sizeof image->palette);
  if (!liqQuantise(image->data, image->width, image->height, 256, {{0, 0, 0, 255}}, indices,
                   image->palette, &image->colours)) {
    *error = "could not be reduced to 256 colours";
    return false;
  }
  keepIndexZeroBlack(indices, image->palette, image->colours);
  return true;
#else
  return noQuantiser(error, "is a true-colour PNG");
#endif
}

// Reduces opaque RGBA pixels into the 32 colours x 8 levels layout: each pixel is split into
// a level (how many steps its darkest component holds) and the rest, the rests are reduced to
// 32 base colours ordered from dark to light (black first), and the pixels are remapped onto
// the 256 entries those make.
bool quantiseLayout([[maybe_unused]] PngPixels* image,
                    [[maybe_unused]] std::vector<uint8_t>* indices, std::string* error) {
#ifdef DEMO_HAVE_IMAGEQUANT
  const size_t n = (size_t)image->width * (size_t)image->height;
  std::vector<uint8_t> rests(image->data, image->data + 4 * n);
  for (size_t i = 0; i < n; i++) {
    uint8_t* p = &rests[4 * i];
    int level = std::min({p[0], p[1], p[2]}) / kLayoutLevelStep;
    level = std::min(level, 7);
    for (int c = 0; c < 3; c++) p[c] = (uint8_t)(p[c] - level * kLayoutLevelStep);
  }
  std::vector<uint8_t> unused;
  uint8_t bases[256][3] = {};
  int count = 0;
  if (!liqQuantise(rests.data(), image->width, image->height, 32, {{0, 0, 0, 255}}, &unused,
                   bases, &count)) {
    *error = "could not be reduced to 32 base colours";
    return false;
  }
  auto luma = [](const uint8_t* c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; };
  std::vector<std::array<uint8_t, 3>> sorted;
  for (int i = 0; i < 32; i++) sorted.push_back({bases[i][0], bases[i][1], bases[i][2]});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const auto& a, const auto& b) { return luma(a.data()) < luma(b.data()); });
  std::vector<liq_color> layout;
  for (int level = 0; level < 8; level++)
    for (int c = 0; c < 32; c++) {
      uint8_t* e = image->palette[32 * level + c];
      for (int k = 0; k < 3; k++) e[k] = (uint8_t)std::min(255, sorted[(size_t)c][(size_t)k] + level * kLayoutLevelStep);
      liq_color colour = {e[0], e[1], e[2], 255};
      bool seen = false;
      for (const liq_color& l : layout) seen = seen || (l.r == e[0] && l.g == e[1] && l.b == e[2]);
      if (!seen) layout.push_back(colour);
    }
  uint8_t remapped[256][3];
  int remappedCount = 0;
  if (!liqQuantise(image->data, image->width, image->height, (int)layout.size(), layout, indices,
                   remapped, &remappedCount)) {
    *error = "could not be remapped onto the 32 x 8 layout";
    return false;
  }
  // The remapped palette holds the layout's colours in its own order: back to the layout.
  uint8_t to[256];
  for (int i = 0; i < remappedCount && i < 256; i++)
    to[i] = (uint8_t)nearestEntry(image->palette, 0, 256, remapped[i]);
  for (uint8_t& v : *indices) v = to[v];
  image->colours = 256;
  return true;
#else
  return noQuantiser(error, "cannot be laid out");
#endif
}

bool writeBytes(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

bool writeChunky(const std::string& base, const std::vector<uint8_t>& pixels,
                 const uint8_t palette[256][3]) {
  Palette pal{};
  pal.count = 256;
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) pal.rgb[i][c] = (uint32_t)palette[i][c] << 24;
  uint8_t bytes[kPalFileSize];
  chkPaletteWrite(&pal, bytes);
  const std::string chkName = base + ".chk", palName = base + ".pal";
  if (!writeBytes(chkName, pixels.data(), pixels.size())) return fail("cannot write %s%s", chkName.c_str()), false;
  if (!writeBytes(palName, bytes, sizeof bytes)) return fail("cannot write %s%s", palName.c_str()), false;
  return true;
}

struct ImportRequest {
  const char* in;
  const char* base;
  bool layout;       // --layout 32x8
  const char* mask;  // --mask OUT_BASENAME
};

int chkImport(const ImportRequest& r) {
  PngPixels image{};
  std::string error;
  if (!pngRead(r.in, &image, &error, r.layout || r.mask)) return fail("%s %s", r.in, error);
  const size_t n = (size_t)image.width * (size_t)image.height;
  std::vector<uint8_t> indices, mask;
  std::string how = image.kind == kPngIndexed ? "indexed" : image.kind == kPngGrey ? "grey" : "quantised";
  std::string note;
  bool ok = true;
  if (image.kind == kPngColour) {
    if (r.mask) mask = takeMask(&image);
    else blendOntoBlack(&image);
    ok = r.layout ? quantiseLayout(&image, &indices, &error) : quantise(&image, &indices, &error);
    if (r.layout) how = "32 colours x 8 levels, level step " + std::to_string(kLayoutLevelStep);
  } else {
    indices.assign(image.data, image.data + n);
    if (image.kind == kPngIndexed) note = keepIndexZeroBlack(&indices, image.palette, image.colours);
  }
  free(image.data);
  if (!ok) return fail("%s %s", r.in, error);
  if (!writeChunky(r.base, indices, image.palette)) return 1;
  printf("chk import: %s -> %s.chk, %s.pal (%dx%d, %s, %d colours%s)\n", r.in, r.base, r.base,
         image.width, image.height, how.c_str(), image.colours, note.c_str());
  if (r.mask) {
    uint8_t grey[256][3];
    for (int i = 0; i < 256; i++) grey[i][0] = grey[i][1] = grey[i][2] = (uint8_t)i;
    if (!writeChunky(r.mask, mask, grey)) return 1;
    printf("chk import: the alpha channel -> %s.chk, %s.pal (opaque where 128 or more)\n", r.mask,
           r.mask);
  }
  return 0;
}

int chkExport(const char* given, const char* out) {
  // The base name, or the pixel file's own name.
  std::string base = given;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".chk") == 0) base.resize(base.size() - 4);
  const std::string chkName = base + ".chk", palName = base + ".pal";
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
  printf("chk export: %s -> %s (%dx%d)\n", base.c_str(), out, preset->width, preset->height);
  return 0;
}

int usage() {
  fprintf(stderr,
          "usage: demotool chk import IN.png OUT_BASENAME [--layout 32x8] [--mask MASK_BASENAME]\n"
          "       demotool chk export BASENAME[.chk] OUT.png\n");
  return 2;
}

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
      r.in = a;
    } else if (!r.base) {
      r.base = a;
    } else {
      return toolFail("chk", "unexpected argument", a, "IN.png and OUT_BASENAME");
    }
  }
  if (!r.in || !r.base) return usage();
  if (r.mask && !strcmp(r.mask, r.base))
    return toolFail("chk", "--mask names the picture itself", r.mask, "a base name of its own");
  return chkImport(r);
}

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
