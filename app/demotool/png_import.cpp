/*
 * Turns a PNG stream into palette indexes plus a 256-entry palette. The picture is first decoded
 * by libpng into a malloc'd buffer, either as one index per pixel or as RGBA. Index pictures are
 * copied through, while RGBA ones have their alpha blended away or taken out as a mask and are
 * then reduced by libimagequant, freely or into the layout of base colours and levels. The
 * reducers expect opaque pixels, so the alpha step must come before them. The buffer belongs to
 * the importer once decoding succeeds, and it is freed there whether or not the reduction works.
 */
#include "app/demotool/png_import.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "images/chunky.h"

#ifdef DEMO_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace {
// Pixels as read: one index per pixel (indexed, grey) or RGBA (colour). malloc'd so that
// libpng's error jump skips no destructor.
struct PngPixels {
  int width;
  int height;
  PngKind kind;
  uint8_t* data;
  // Filled while reading for indexed and grey pictures; for colour pictures it stays zero until
  // the reduction fills it.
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

// Both sides must match exactly; a preset turned on its side does not count.
bool isPresetShape(int width, int height) {
  for (const ChunkyPreset& p : kChunkyPresets)
    if (p.width == width && p.height == height) return true;
  return false;
}

// Reads a PNG from f, as RGBA whatever its type when `rgba`; on failure *error tells why
// (the pixels are then released).
bool pngRead(FILE* f, PngPixels* out, std::string* error, bool rgba, size_t maxPixels) {
  // These 8 bytes are consumed from f here, so libpng has to be told below that the signature is
  // already gone.
  uint8_t signature[8];
  if (fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    *error = "is not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Volatile because it is assigned after setjmp: without it, its value would be indeterminate
  // when an error jumps back and the block below frees it.
  png_bytep* volatile rows = nullptr;
  out->data = nullptr;
  // setjmp returns 0 on the first pass; any later libpng error jumps back here with a non-zero
  // value and runs this cleanup. Both buffers start out null, so freeing them is harmless when the
  // error comes before they are allocated. A null info is tested first, since there may then be no
  // png to take a jump buffer from.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    free(rows);
    free(out->data);
    out->data = nullptr;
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
  // Checked from the header alone, before pixel memory is allocated, so an unsuitable picture
  // costs no decoding. A maxPixels of 0 switches the second test off.
  if (!isPresetShape(out->width, out->height) || (maxPixels && (size_t)w * h > maxPixels)) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = "is " + std::to_string(w) + "x" + std::to_string(h) +
             "; a chunky image must be one of " + presetList();
    return false;
  }
  // Transparency can sit in a tRNS chunk without an alpha channel in the colour type. A grey
  // picture with one takes the colour path, as the grey ramp has no room for alpha.
  const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  memset(out->palette, 0, sizeof out->palette);
  out->colours = 256;
  if (type == PNG_COLOR_TYPE_PALETTE && !rgba) {
    out->kind = kPngIndexed;
    // Spreads 1, 2 and 4 bit indexes to one byte each without scaling them, so they still point at
    // the same palette entries.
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
    // Unlike packing, this scales the levels to the full range: a 2 bit level 2 becomes 170, which
    // then is its own index in the ramp below.
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    for (int i = 0; i < 256; i++) out->palette[i][0] = out->palette[i][1] = out->palette[i][2] = (uint8_t)i;
  } else {
    out->kind = kPngColour;
    // Brings palette entries, low-depth grey and tRNS transparency to 8 bit channels. The two
    // lines below add what is still absent, grey to three channels and an opaque alpha, so that
    // each pixel ends up as four bytes.
    png_set_expand(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !transparent) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Keeps the high byte of each 16 bit sample, so 0xABCD becomes 0xAB.
  if (depth == 16) png_set_strip_16(png);
  png_set_interlace_handling(png);
  // Applies the transformations requested above to info; the row size read next would otherwise
  // describe the file's own format.
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const size_t pixelBytes = out->kind == kPngColour ? 4 : 1;
  // Later code indexes the pixels as width * height without row padding, so any other row size is
  // an error. png_error does not return: it jumps to the cleanup above.
  if (rowBytes != (size_t)w * pixelBytes) png_error(png, "unexpected row layout");
  out->data = (uint8_t*)malloc(rowBytes * h);
  rows = (png_bytep*)malloc(sizeof(png_bytep) * h);
  if (!out->data || !rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < h; y++) rows[y] = out->data + y * rowBytes;
  png_read_image(png, rows);
  // Reads on to the end of the PNG, so a file cut off after its pixels still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  free(rows);
  return true;
}

void blendOntoBlack(PngPixels* image) {
  const size_t n = (size_t)image->width * (size_t)image->height;
  for (size_t i = 0; i < n; i++) {
    uint8_t* p = image->data + 4 * i;
    // Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha 255
    // leaves a component unchanged and alpha 0 makes it 0.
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
    // The mask keeps the full alpha value, not just opaque or clear, and must be saved before
    // alpha is overwritten below.
    mask[i] = p[3];
    if (p[3] < 128) p[0] = p[1] = p[2] = 0;
    p[3] = 255;
  }
  return mask;
}

// Exchanges two indexes in the pixels and in the palette together, so the picture looks the same
// afterwards.
void swapIndexes(std::vector<uint8_t>* indices, uint8_t palette[256][3], int a, int b) {
  for (uint8_t& v : *indices) v = v == a ? (uint8_t)b : v == b ? (uint8_t)a : v;
  for (int c = 0; c < 3; c++) std::swap(palette[a][c], palette[b][c]);
}

bool isBlack(const uint8_t rgb[3]) { return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0; }

// Searches entries first to count - 1, so count is an end and not a length. Distance is the sum of
// squared differences, at most 3 * 255 * 255 = 195075 and so below the starting value. On a tie
// the lowest index wins.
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
      // Each note starts with a comma, as it is meant to be appended to other text.
      return ", index 0 traded with black index " + std::to_string(i);
    }
  bool used[256] = {};
  for (uint8_t v : *indices) used[v] = true;
  for (int i = 1; i < 256; i++)
    if (!used[i]) {
      // No pixel used index i, so after the trade none uses index 0, and blackening that entry
      // changes nothing in the picture.
      swapIndexes(indices, palette, 0, i);
      memset(palette[0], 0, 3);
      return ", index 0's colour moved to index " + std::to_string(i) + " and index 0 made black";
    }
  // All other indexes are in use, so this is the one case that alters the picture. The search
  // needs the old colour of entry 0 and therefore comes before it is cleared.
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
  // Once a step has failed, ok keeps the remaining library calls from running, and control still
  // reaches the releases at the end.
  for (const liq_color& c : fixed) ok = ok && liq_image_add_fixed_color(input, c) == LIQ_OK;
  liq_result* result = nullptr;
  ok = ok && liq_image_quantize(input, attr, &result) == LIQ_OK;
  const size_t n = (size_t)width * (size_t)height;
  // The remapping writes straight into this buffer, so it must have its full size first.
  indices->assign(n, 0);
  if (ok) {
    liq_set_dithering_level(result, 1.0f);
    ok = liq_write_remapped_image(result, input, indices->data(), n) == LIQ_OK;
  }
  if (ok) {
    // Fetched after remapping, which can still adjust the palette. It belongs to the result, so
    // the entries are copied before that is destroyed.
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
  // Black was a fixed colour but may sit at any index, so it is brought to 0 here. The note is
  // dropped.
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
    // For (200, 100, 50) the darkest component gives 50 / 24 = level 2 and the rest (152, 52, 2).
    // White would give 10, is held to level 7, and keeps a rest of (87, 87, 87).
    int level = std::min({p[0], p[1], p[2]}) / kLayoutLevelStep;
    level = std::min(level, 7);
    for (int c = 0; c < 3; c++) p[c] = (uint8_t)(p[c] - level * kLayoutLevelStep);
  }
  std::vector<uint8_t> unused;
  // Zeroed because fewer than 32 bases may come back; the remaining ones then count as black.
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
  // Black has luma 0 and sorts to the front, which makes entry 0 of the layout black.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const auto& a, const auto& b) { return luma(a.data()) < luma(b.data()); });
  std::vector<liq_color> layout;
  for (int level = 0; level < 8; level++)
    for (int c = 0; c < 32; c++) {
      uint8_t* e = image->palette[32 * level + c];
      // Bright bases clip at the upper levels: a component of 100 at level 7 would be 268 and
      // becomes 255.
      for (int k = 0; k < 3; k++) e[k] = (uint8_t)std::min(255, sorted[(size_t)c][(size_t)k] + level * kLayoutLevelStep);
      liq_color colour = {e[0], e[1], e[2], 255};
      bool seen = false;
      // Clipping, padding with black or bases a level step apart can produce the same colour
      // twice. Each goes to the quantiser once, and the list's size then serves as its colour
      // limit, leaving no room for colours outside the layout.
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
  // Where several layout entries share a colour, the nearest search has picked the lowest index,
  // hence the lowest level.
  for (uint8_t& v : *indices) v = to[v];
  image->colours = 256;
  return true;
#else
  return noQuantiser(error, "cannot be laid out");
#endif
}

}  // namespace

bool pngImport(FILE* f, const PngImportRequest& request, PngImport* out, std::string* error) {
  PngPixels image{};
  // The layout and the mask both need RGBA, even from an indexed or grey file. On failure the
  // pixels are already released.
  if (!pngRead(f, &image, error, request.layout || request.mask, request.maxPixels)) return false;
  const size_t n = (size_t)image.width * (size_t)image.height;
  out->how = image.kind == kPngIndexed ? "indexed" : image.kind == kPngGrey ? "grey" : "quantised";
  out->note.clear();
  out->mask.clear();
  bool ok = true;
  if (image.kind == kPngColour) {
    // Either way alpha ends at 255, as the reductions below require.
    if (request.mask) out->mask = takeMask(&image);
    else blendOntoBlack(&image);
    ok = request.layout ? quantiseLayout(&image, &out->indices, error)
                        : quantise(&image, &out->indices, error);
    if (request.layout) out->how = "32 colours x 8 levels, level step " + std::to_string(kLayoutLevelStep);
  } else {
    out->indices.assign(image.data, image.data + n);
    // A grey ramp has black at index 0 already, so only a file's own palette needs this.
    if (image.kind == kPngIndexed) out->note = keepIndexZeroBlack(&out->indices, image.palette, image.colours);
  }
  // The only release after a successful read, reached also when the reduction failed.
  free(image.data);
  out->width = image.width;
  out->height = image.height;
  out->kind = image.kind;
  memcpy(out->palette, image.palette, sizeof out->palette);
  out->colours = image.colours;
  return ok;
}
