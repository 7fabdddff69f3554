/*
 * Turns a text list of pictures into a table addressed by index, and draws up to five
 * variable-driven layers from that table into an 8-bit strip. Each list line passes from loadList
 * to loadLine, which may shift colours or encode runs before filling a slot; a reload builds a
 * second table and swaps it in only once that load has succeeded. Drawing finds the layer's slot,
 * then sends bitmaps with runs to the run drawers and the rest to chkBlit. chkBlit and
 * chkBlitReference share one clipped row loop and differ only in their row functions, which have
 * to agree in pixels and in dither state.
 */
#include "images/bckimg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/numeric.h"
#include "images/rle.h"
#include "runtime/palette.h"
#include "runtime/screen.h"
#include "tools/reload.h"
#include "tools/resource.h"
#include "vars/bind.h"

ImageTable* g_backgroundImages = nullptr;

// Entry i names blend mode i, so the order must follow the BlendMode values; the null marks the
// end.
const char* const kBlendModeNames[] = {"(0)Normal",  "(1)Add",      "(2)Sub",      "(3)Tint Or",
                                       "(4)Tint Add", "(5)Tint Sub", "(6)Modulate", "(7)AlphaShift",
                                       "(8)Masked",  "(9)None",     nullptr};

// The prefix must be a string literal, because the names are made by literal concatenation:
// "bckimg_ft" gives "bckimg_ft_x". The initialisers are positional and follow BckimgLayer's field
// order, with sc, px and py last.
#define BCKIMG_LAYER(p)                                                                  \
  {                                                                                      \
    p, cvarDefine(p "_txt", "0", -1, 63), cvarDefine(p "_x", "0", -320, 320),            \
        cvarDefine(p "_y", "0", -140, 140),                                              \
        cvarDefine(p "_mode", "0", 0, 9, kCvarChoice, 0, 0, 0, 0, kBlendModeNames),      \
        cvarDefine(p "_factor", "0", 0, 1), cvarDefine(p "_sc", "1", 0, 4),              \
        cvarDefine(p "_px", "0", -320, 320), cvarDefine(p "_py", "0", -140, 140)         \
  }

BckimgLayer g_bckimgLayers[kBckimgLayers] = {
    BCKIMG_LAYER("bckimg_bk"),  BCKIMG_LAYER("bckimg_ft"),  BCKIMG_LAYER("bckimg_ft2"),
    BCKIMG_LAYER("bckimg_ft3"), BCKIMG_LAYER("bckimg_ft4"),
};

// The list loader's located entries carry its own name.
#define LOAD_LOG(message, ...) LOG_AT_SITE("load", __LINE__, message, __VA_ARGS__)

namespace {
// A reload's load: a picture or mask whose files are there but not whole ends it, with the
// reason; start-up's load takes what it can.
struct Strictness {
  char* why;  // null at start-up
  size_t whySize;
};

// Makes slot index usable, with ten slots to spare: index 15 on a table of 11 slots grows it to
// 26. On failure the recorded capacity stays as it was, so the table remains consistent even when
// the first array has already grown.
bool tableGrow(ImageTable* t, int32_t index) {
  if (t->capacity >= index + 1) return true;
  int32_t capacity = index + 11;
  ChunkyImage** items = (ChunkyImage**)realloc(t->items, sizeof(ChunkyImage*) * (size_t)capacity);
  if (!items) return false;
  t->items = items;
  uint8_t* kinds = (uint8_t*)realloc(t->runKinds, (size_t)capacity);
  if (!kinds) return false;
  t->runKinds = kinds;
  // realloc leaves the added slots undefined. They must be null because loadLine destroys the old
  // occupant of a slot and imageTableFree walks the whole capacity.
  for (int32_t i = t->capacity; i < capacity; i++) {
    t->items[i] = nullptr;
    t->runKinds[i] = kRunsNone;
  }
  t->capacity = capacity;
  return true;
}

// The mask image of a "MASK" line; null when the mask file is missing.
ChunkyImage* loadMask(const char* extra, const ChunkyBitmap* image, const Strictness& strict) {
  char chk[300];
  snprintf(chk, sizeof chk, "%s.chk", extra);
  DataAsset asset;
  dataAssetOpen(chk, &asset);
  if (asset.size == 0) {
    dataAssetClose(&asset);
    LOAD_LOG("File <%s> not found for mask image\n", chk);
    return nullptr;
  }
  ChunkyImage* mask = chkLoadOpened(extra, &asset);
  if (!mask) {
    LOAD_LOG("File <%s> has unrecognized image dimensions. creating dummy\n", chk);
    return chkCreate(image->width, image->height);
  }
  if (strict.why && (mask->bitmap->width != image->width || mask->bitmap->height != image->height)) {
    snprintf(strict.why, strict.whySize, "mask %s is %d x %d, its picture %d x %d", extra,
             mask->bitmap->width, mask->bitmap->height, image->width, image->height);
    chkDestroy(mask);
    return nullptr;
  }
  if (mask->bitmap->width != image->width || mask->bitmap->height != image->height) {
    // One literal: the log shows the message as written.
    LOAD_LOG("Mask has dimensions not matching main image: (img:%d %d) vs (mask:%d %d). Replacing with dummy\n",
             image->width, image->height, mask->bitmap->width, mask->bitmap->height);
    chkDestroy(mask);
    return chkCreate(image->width, image->height);
  }
  return mask;
}

// False when a strict load ends here.
bool loadLine(ImageTable* t, const char* line, const Strictness& strict) {
  int32_t index = -1;
  char path[256] = "", mode[256] = "", extra[256] = "";
  // The widths of 255 leave room for the terminator in the 256-byte buffers. An empty line yields
  // fewer than two items and is skipped as bad syntax, without ending the load.
  int items = sscanf(line, "%d %255s %255s %255s", &index, path, mode, extra);
  // Negative indexes have no slot; very large ones would only exhaust memory.
  if (items < 2 || index < 0 || index > kImageTableMaxIndex || path[0] == 0) {
    LOAD_LOG("Wrong line syntax. Use <index> <path> <mode> <extra> (%s)\n", line);
    return true;
  }
  char chk[300];
  snprintf(chk, sizeof chk, "%s.chk", path);
  DataAsset asset;
  dataAssetOpen(chk, &asset);
  if (asset.size == 0) {
    dataAssetClose(&asset);
    LOAD_LOG("File <%s> not found\n", chk);
    return true;
  }
  // A strict load checks the files before decoding, since chkLoadOpened would quietly accept a
  // palette of the wrong size. A mask that is missing altogether (size 0) is let through here;
  // loadMask then returns null and the picture is left out.
  if (strict.why) {
    const bool masked = items == 4 && strstr(mode, "MASK") && extra[0];
    char maskChk[300];
    snprintf(maskChk, sizeof maskChk, "%s.chk", extra);
    if (!chkFilesComplete(path, strict.why, strict.whySize) ||
        (masked && dataFileSize(maskChk) != 0 && !chkFilesComplete(extra, strict.why, strict.whySize))) {
      dataAssetClose(&asset);
      return false;
    }
  }
  ChunkyImage* image = chkLoadOpened(path, &asset);
  if (!image) {
    LOAD_LOG("File <%s> has unrecognized image dimensions\n", chk);
    image = chkCreate(32, 32);
    if (!image) return true;
    // chkCreate leaves the name null, and registerPictures skips nameless images. With the name
    // set, a later change to the picture's file can still trigger a reload.
    image->name = strdup(path);
  }
  uint8_t kind = kRunsNone;
  if (strstr(path, "_RLE_")) {
    chkAnalyzeRLE(image->bitmap);
    kind = kRunsTransparency;
  }
  // The shift must come before the mask is encoded: rleDrawMasked is given the runs but not the
  // pixels, so the stream has to carry the shifted values already. One mode word may contain both
  // PAL and MASK.
  if (items >= 3 && strstr(mode, "PAL")) chkShiftColours(image);
  if (items == 4 && strstr(mode, "MASK") && extra[0]) {
    ChunkyImage* mask = loadMask(extra, image->bitmap, strict);
    if (!mask) {
      chkDestroy(image);
      // With no mask the picture is dropped. The load ends only if loadMask wrote a reason, as for
      // mismatched sizes; a missing mask file leaves the reason empty and the next line is read.
      return !(strict.why && strict.why[0]);
    }
    ChunkyBitmap* b = image->bitmap;
    // Runs made for an _RLE_ path are replaced by the mask's, and the kind changes with them. The
    // two must stay in step, because the kind picks the drawer that reads the stream.
    memFree(b->runs);
    b->runs = rle_encode_mask(b->pixels, mask->bitmap->pixels, b->width, b->height);
    kind = kRunsMask;
    chkDestroy(mask);  // the stream holds everything the mask decided
  }
  if (!tableGrow(t, index)) {
    chkDestroy(image);
    return true;
  }
  t->count = std::max(t->count, index + 1);
  // When an index occurs twice in the list the later line wins, and the earlier image is freed
  // here.
  chkDestroy(t->items[index]);
  t->items[index] = image;
  t->runKinds[index] = kind;
  LOAD_LOG("loaded <%s> at index %d\n", path, index);
  return true;
}
}  // namespace

namespace {
// Builds a new table and hands it to the caller, who frees it with imageTableFree. Lines starting
// with ';' are comments. When a strict line fails, the partial table is freed and t becomes null,
// which ends the loop while still letting the stream be closed.
ImageTable* loadList(const char* listName, const Strictness& strict) {
  DataStream* stream = dataStreamOpen(listName);
  if (!stream) {
    LOAD_LOG("Failed to load list file <%s>\n", listName);
    if (strict.why) snprintf(strict.why, strict.whySize, "missing");
    return nullptr;
  }
  ImageTable* t = (ImageTable*)calloc(1, sizeof(ImageTable));
  char line[256];
  while (t && dataStreamReadLine(stream, line, 255)) {
    if (line[0] == ';') continue;
    if (loadLine(t, line, strict)) continue;
    imageTableFree(t);
    t = nullptr;
  }
  dataStreamClose(stream);
  return t;
}

// Registers the files of the table's pictures for the reload (masks are looked up from the
// list's lines, which the table does not keep).
void registerPictures(const ImageTable* t, const char* listName) {
  for (int32_t i = 0; t && i < t->count; i++) {
    const ChunkyImage* image = t->items[i];
    if (!image || !image->name) continue;
    for (const char* extension : {".chk", ".pal"}) {
      std::string file = std::string(image->name) + extension;
      resRegisterOnce(file.c_str(), res_callback_reload_image, nullptr);
    }
  }
  DataStream* stream = dataStreamOpen(listName);
  char line[256];
  while (stream && dataStreamReadLine(stream, line, 255)) {
    char path[256] = "", mode[256] = "", extra[256] = "";
    int32_t index;
    // Comment lines need no test of their own: %d fails on ';', so the item count is not 4. Names
    // come from the text, so a mask is registered even if its file was absent during the load.
    if (sscanf(line, "%d %255s %255s %255s", &index, path, mode, extra) != 4 || !strstr(mode, "MASK"))
      continue;
    for (const char* extension : {".chk", ".pal"}) {
      std::string file = std::string(extra) + extension;
      resRegisterOnce(file.c_str(), res_callback_reload_image, nullptr);
    }
  }
  if (stream) dataStreamClose(stream);
}

char g_listName[256] = "backgrounds/qmr/list.txt";  // the list the table came from
}  // namespace

namespace bckimg {
ImageTable* load(const char* listName) { return loadList(listName, {nullptr, 0}); }
}  // namespace bckimg

void imageTableFree(ImageTable* table) {
  if (!table) return;
  // Goes by capacity rather than count; the unused slots are null, which chkDestroy accepts.
  for (int32_t i = 0; i < table->capacity; i++) chkDestroy(table->items[i]);
  free(table->items);
  free(table->runKinds);
  free(table);
}

ChunkyImage* imageTableAt(const ImageTable* table, int32_t index) {
  if (!table || index < 0 || index >= table->count) return nullptr;
  return table->items[index];
}

void chkShiftColours(ChunkyImage* image) {
  ChunkyBitmap* b = image->bitmap;
  const size_t n = (size_t)b->width * (size_t)b->height;
  // Values 0..223 move up to 32..255, so 223 becomes 255; 224 and above would leave the byte and
  // become 0.
  for (size_t i = 0; i < n; i++) b->pixels[i] = b->pixels[i] <= 223 ? (uint8_t)(b->pixels[i] + 32) : 0;
  if (Palette* p = image->palette) {
    // Runs downwards so that each entry is read before it is overwritten. Upwards, entry 64 would
    // receive what entry 32 had just been given, repeating the first 32 colours through the
    // palette.
    for (int i = 255; i >= 32; i--)
      for (int c = 0; c < 3; c++) p->rgb[i][c] = p->rgb[i - 32][c];
    for (int i = 0; i < 32; i++) p->rgb[i][0] = p->rgb[i][1] = p->rgb[i][2] = 0;
  }
}

// The palette still belongs to the image in the table, so the pointer is good only until the table
// is replaced by a reload or another setup.
const Palette* bckimgPalette(int32_t index) {
  const ChunkyImage* image = imageTableAt(g_backgroundImages, index);
  return image ? image->palette : nullptr;
}

bool bckimgSetup() {
  for (BckimgLayer& l : g_bckimgLayers)
    for (Cvar* v : {&l.txt, &l.x, &l.y, &l.mode, &l.factor}) CvarRegister(v);
  CvarAddFile("backimage.vars");
  CvarLoad();
  imageTableFree(g_backgroundImages);
  g_backgroundImages = bckimg::load(kImageListName);
  resRegister(kImageListName, res_callback_reload_image, nullptr);
  snprintf(g_listName, sizeof g_listName, "%s", kImageListName);
  return g_backgroundImages != nullptr;
}

void bckimgRegisterPictures() { registerPictures(g_backgroundImages, g_listName); }

void res_callback_reload_image(Resource* resource, void*) {
  // The list and every picture registered with this action rebuild the one table; the list
  // is the resource's own name when the resource is a list.
  const char* name = resource->name;
  const bool picture = strstr(name, ".chk") || strstr(name, ".pal");
  if (!picture) snprintf(g_listName, sizeof g_listName, "%s", name);
  // Must start empty: loadLine treats a non-empty reason as the sign that a missing mask image
  // should end the load.
  char why[256] = "";
  ImageTable* fresh = loadList(g_listName, {why, sizeof why});
  if (!fresh) {
    reloadFailed("%s", why);
    return;
  }
  // The old table is freed only after the new one is complete, so a failed reload leaves the
  // current pictures on show. Image and palette pointers taken from the old table are dead from
  // here on.
  imageTableFree(g_backgroundImages);
  g_backgroundImages = fresh;
  registerPictures(fresh, g_listName);
}

void bckimgBind() {
  Cvar* list[kBckimgLayers * 8];
  bckimgBindList(list);
  for (Cvar* v : list) CvarBind(v);
}

// Writes eight entries per layer, layer after layer, so a variable sits at layer * 8 + its place
// in the inner list: y of "bckimg_ft2" (layer 2, place 3) is out[19]. bckimgBind relies on all the
// entries being filled.
void bckimgBindList(Cvar* out[kBckimgLayers * 8]) {
  int n = 0;
  for (BckimgLayer& l : g_bckimgLayers)
    for (Cvar* v : {&l.txt, &l.sc, &l.x, &l.y, &l.px, &l.py, &l.mode, &l.factor}) out[n++] = v;
}

void bckimgDrawLayerIndex(int layer, uint8_t* strip) {
  if (layer < 0 || layer >= kBckimgLayers) return;
  const BckimgLayer& l = g_bckimgLayers[layer];
  // Floor matters below zero: -0.5 becomes -1, which has no slot and draws nothing, where
  // truncation would select image 0.
  const int32_t index = floorToInt(l.txt.value);
  ChunkyImage* image = imageTableAt(g_backgroundImages, index);
  if (!image) return;
  const ChunkyBitmap* b = image->bitmap;
  const int32_t x = truncToInt(l.x.value), y = truncToInt(l.y.value);
  // Images with runs ignore the layer's blend mode. The transparent drawer takes both offsets, the
  // masked one only y.
  if (b->runs) {
    if (g_backgroundImages->runKinds[index] == kRunsTransparency)
      rleDrawTransparent(b, x, y, strip, kStripWidth, kStripLines);
    else
      rleDrawMasked(strip, y, b->runs, b->width, b->height);
    return;
  }
  chkBlit(b, x, y, strip, kStripWidth, kStripLines, truncToInt(l.mode.value));
}

void bckimgDrawLayer(const char* prefix, uint8_t* strip) {
  for (int i = 0; i < kBckimgLayers; i++)
    if (strcmp(prefix, g_bckimgLayers[i].prefix) == 0) bckimgDrawLayerIndex(i, strip);
}

namespace {
// The per-pixel definitions of the blend modes: the reference the fast rows are held to.
const uint8_t* saturationTable() {
  // The largest sum of two bytes is 510, so 512 entries cover every index rowAdd can form.
  static uint8_t table[512];
  static bool built = false;
  if (!built) {
    for (int i = 0; i < 512; i++) table[i] = (uint8_t)std::min(i, 255);
    built = true;
  }
  return table;
}

void rowAdd(const uint8_t* s, uint8_t* d, int32_t n) {
  const uint8_t* sat = saturationTable();
  for (int32_t i = 0; i < n; i++) d[i] = sat[d[i] + s[i]];
}

void rowSub(const uint8_t* s, uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < n; i++) d[i] = (uint8_t)std::max(d[i] - s[i], 0);
}

// Turns the source into a dithered brightness level in bits 5-7 and ORs it into the destination,
// leaving its low five bits alone. A source of 200 gives 192 with dither 0, but 200 + 30 = 230 and
// so 224 with dither 15. One dither step serves four pixels, a byte each; a short last group still
// costs a whole step.
uint32_t rowTintOr(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r) {
  for (int32_t i = 0; i < n; i += 4) {
    r = ditherStep(r);
    for (int32_t k = 0; k < 4 && i + k < n; k++) {
      int level = std::min((s[i + k] & 0xFE) + 2 * (int)((r >> (8 * k)) & 15), 255) & 0xE0;
      d[i + k] = (uint8_t)(d[i + k] | level);
    }
  }
  return r;
}

// Adds source and dither to the destination's level, caps it at 7 and keeps the low five bits.
// Source 100, dither 20 and destination 69 (level 2, low bits 5) give 184 >> 5 = 5, so 5 * 32 + 5
// = 165.
uint32_t rowTintAdd(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r) {
  for (int32_t i = 0; i < n; i++) {
    r = ditherStep(r);
    int level = std::min((s[i] + (int)(r & 31) + (d[i] & 0xE0)) >> 5, 7);
    d[i] = (uint8_t)(level * 32 + (d[i] & 0x1F));
  }
  return r;
}

// Lowers the destination's level by about source / 32, the dither deciding the rounding. For
// source 40 on 163 (level 5, low bits 3), dither 0 takes off 17 >> 3 = 2 and leaves 99, while
// dither 7 takes off 10 >> 3 = 1 and leaves 131. A source of 0 never darkens, since 7 >> 3 is 0.
uint32_t rowTintSub(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r) {
  for (int32_t i = 0; i < n; i += 4) {
    r = ditherStep(r);
    for (int32_t k = 0; k < 4 && i + k < n; k++) {
      int dither = (int)((r >> (8 * k)) & 7);
      int level = std::max((d[i + k] >> 5) - (((s[i + k] >> 2) + 7 - dither) >> 3), 0);
      d[i + k] = (uint8_t)(level * 32 + (d[i + k] & 0x1F));
    }
  }
  return r;
}

#if defined(__SSE2__)
// The fast rows. The dither chain is serial, but it depends only on its seed and the number
// of steps, never on the pixels: the steps of a 16-pixel block are collected into a register
// first, and the block's pixels are then done at once. The pixel work of one block is off the
// chain's path, so it runs beside the steps of the next; a row costs about its chain alone.

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128((const __m128i*)p); }
// Unaligned loads and stores are required, because clipping can start a row at any column.
inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128((__m128i*)p, v); }
inline __m128i bytes(int v) { return _mm_set1_epi8((char)v); }
// Bits 5-7 of every byte as 0..7.
inline __m128i level(__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, 5), bytes(7)); }
// Level l (0..7) over the low 5 bits of d.
inline __m128i withLevel(__m128i l, __m128i d) {
  // SSE2 has no byte shift, so 16-bit lanes are shifted. Levels up to 7 become at most 224, so
  // nothing spills into the neighbouring byte; a larger l would corrupt it.
  return _mm_or_si128(_mm_slli_epi16(l, 5), _mm_and_si128(d, bytes(0x1F)));
}

void rowAddFast(const uint8_t* s, uint8_t* d, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) store(d + i, _mm_adds_epu8(load(d + i), load(s + i)));
  for (; i < n; i++) d[i] = (uint8_t)std::min(d[i] + s[i], 255);
}

void rowSubFast(const uint8_t* s, uint8_t* d, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) store(d + i, _mm_subs_epu8(load(d + i), load(s + i)));
  for (; i < n; i++) d[i] = (uint8_t)std::max(d[i] - s[i], 0);
}

// One step per group of four pixels; byte k of the step's word dithers pixel k of the group
// (the register's lanes are little-endian words, so its bytes are in pixel order).
template <typename Pixels, typename Pixel>
uint32_t rowGroupChain(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r, Pixels pixels,
                       Pixel pixel) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // The order of these steps is part of the result: r0 belongs to pixels 0-3 and r3 to pixels
    // 12-15. _mm_set_epi32 takes its highest lane first, hence the reversed arguments below.
    const uint32_t r0 = r = ditherStep(r), r1 = r = ditherStep(r);
    const uint32_t r2 = r = ditherStep(r), r3 = r = ditherStep(r);
    const __m128i dither = _mm_set_epi32((int)r3, (int)r2, (int)r1, (int)r0);
    store(d + i, pixels(load(s + i), load(d + i), dither));
  }
  // The rest starts on a multiple of 16, so the groups of four fall as in the reference row. 18
  // pixels take four steps in the block and one here, five in all, and the returned state matches.
  for (; i < n; i += 4) {
    r = ditherStep(r);
    for (int32_t k = 0; k < 4 && i + k < n; k++) d[i + k] = pixel(s[i + k], d[i + k], (r >> (8 * k)) & 0xFF);
  }
  return r;
}

uint32_t rowTintOrFast(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r) {
  return rowGroupChain(
      s, d, n, r,
      [](__m128i sv, __m128i dv, __m128i dither) {
        __m128i twice = _mm_and_si128(dither, bytes(15));
        // SSE2 has no byte multiply, so the dither is doubled by adding; at most 30, it cannot
        // overflow.
        twice = _mm_add_epi8(twice, twice);
        __m128i lit = _mm_adds_epu8(_mm_and_si128(sv, bytes(0xFE)), twice);
        return _mm_or_si128(dv, _mm_and_si128(lit, bytes(0xE0)));
      },
      [](int s, int d, uint32_t n) {
        return (uint8_t)(d | (std::min((s & 0xFE) + 2 * (int)(n & 15), 255) & 0xE0));
      });
}

uint32_t rowTintSubFast(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r) {
  return rowGroupChain(
      s, d, n, r,
      [](__m128i sv, __m128i dv, __m128i dither) {
        // ((s >> 2) + 7 - n) >> 3 with n = 0..7, all within a byte.
        __m128i quarter = _mm_and_si128(_mm_srli_epi16(sv, 2), bytes(0x3F));
        // For n in 0..7, n ^ 7 equals 7 - n.
        __m128i up = _mm_xor_si128(_mm_and_si128(dither, bytes(7)), bytes(7));
        // The sum is at most 63 + 7 = 70, so it fits a byte. The mask then clears the three bits
        // that the 16-bit shift brings in from the neighbouring byte.
        __m128i down = _mm_and_si128(_mm_srli_epi16(_mm_add_epi8(quarter, up), 3), bytes(0x1F));
        return withLevel(_mm_subs_epu8(level(dv), down), dv);
      },
      [](int s, int d, uint32_t n) {
        int l = std::max((d >> 5) - (((s >> 2) + 7 - (int)(n & 7)) >> 3), 0);
        return (uint8_t)(l * 32 + (d & 0x1F));
      });
}

// One step per pixel; its low 5 bits dither it. Eight steps fill each half of a register.
inline uint64_t eightSteps(uint32_t& r) {
  uint64_t v = 0;
  for (int k = 0; k < 8; k++) v |= (uint64_t)((r = ditherStep(r)) & 0xFF) << (8 * k);
  return v;
}

uint32_t rowTintAddFast(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint64_t lo = eightSteps(r), hi = eightSteps(r);
    const __m128i dither = _mm_set_epi64x((long long)hi, (long long)lo);
    // (s + n + 32 l) >> 5 = (s >> 5) + (((s & 31) + n) >> 5) + l: no byte overflows.
    __m128i sv = load(s + i), dv = load(d + i);
    // The low parts sum to at most 62, so their carry is a single bit. The level sum is then at
    // most 7 + 1 + 7 = 15 before it is capped at 7.
    __m128i low = _mm_add_epi8(_mm_and_si128(sv, bytes(31)), _mm_and_si128(dither, bytes(31)));
    __m128i carry = _mm_and_si128(_mm_srli_epi16(low, 5), bytes(1));
    __m128i sum = _mm_add_epi8(_mm_add_epi8(level(sv), carry), level(dv));
    store(d + i, withLevel(_mm_min_epu8(sum, bytes(7)), dv));
  }
  for (; i < n; i++) {
    r = ditherStep(r);
    int l = std::min((s[i] + (int)(r & 31) + (d[i] & 0xE0)) >> 5, 7);
    d[i] = (uint8_t)(l * 32 + (d[i] & 0x1F));
  }
  return r;
}
#else
void rowAddFast(const uint8_t* s, uint8_t* d, int32_t n) { rowAdd(s, d, n); }
void rowSubFast(const uint8_t* s, uint8_t* d, int32_t n) { rowSub(s, d, n); }
uint32_t rowTintOrFast(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r) { return rowTintOr(s, d, n, r); }
uint32_t rowTintAddFast(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r) { return rowTintAdd(s, d, n, r); }
uint32_t rowTintSubFast(const uint8_t* s, uint8_t* d, int32_t n, uint32_t r) { return rowTintSub(s, d, n, r); }
#endif

// One implementation of each mode that needs arithmetic. The tint rows take the dither state and
// return it advanced; both sets must take the same number of steps for a given row length, or the
// following rows would differ.
struct BlitRows {
  void (*add)(const uint8_t*, uint8_t*, int32_t);
  void (*sub)(const uint8_t*, uint8_t*, int32_t);
  uint32_t (*tintOr)(const uint8_t*, uint8_t*, int32_t, uint32_t);
  uint32_t (*tintAdd)(const uint8_t*, uint8_t*, int32_t, uint32_t);
  uint32_t (*tintSub)(const uint8_t*, uint8_t*, int32_t, uint32_t);
};
constexpr BlitRows kReferenceRows = {rowAdd, rowSub, rowTintOr, rowTintAdd, rowTintSub};
constexpr BlitRows kFastRows = {rowAddFast, rowSubFast, rowTintOrFast, rowTintAddFast, rowTintSubFast};

// Unsupported modes and fully clipped bitmaps return before the random state is touched. Source
// rows are bitmap->width apart and destination rows W apart, whatever the clipped width.
void blit(const BlitRows& rows, const ChunkyBitmap* bitmap, int32_t x, int32_t y,
          uint8_t* destination, int32_t W, int32_t H, int32_t mode) {
  if (mode < kBlendNormal || mode > kBlendTintSub) return;
  const int32_t w = bitmap->width;
  ChunkyClip c;
  if (!chkClip(w, bitmap->height, x, y, W, H, &c)) return;
  // The dither state runs on from row to row; only its last value is left behind.
  uint32_t r = (uint32_t)g_frameRandom;
  for (int32_t row = 0; row < c.rows; row++) {
    const uint8_t* s = bitmap->pixels + (size_t)(c.sy + row) * (size_t)w + c.sx;
    uint8_t* d = destination + (size_t)(c.dy + row) * (size_t)W + c.dx;
    switch (mode) {
      case kBlendNormal: memcpy(d, s, (size_t)c.cols); break;
      case kBlendAdd: rows.add(s, d, c.cols); break;
      case kBlendSub: rows.sub(s, d, c.cols); break;
      case kBlendTintOr: r = rows.tintOr(s, d, c.cols, r); break;
      case kBlendTintAdd: r = rows.tintAdd(s, d, c.cols, r); break;
      default: r = rows.tintSub(s, d, c.cols, r); break;
    }
  }
  g_frameRandom = (int32_t)r;
}
}  // namespace

void chkBlit(const ChunkyBitmap* bitmap, int32_t x, int32_t y, uint8_t* destination,
             int32_t W, int32_t H, int32_t mode) {
  blit(kFastRows, bitmap, x, y, destination, W, H, mode);
}

void chkBlitReference(const ChunkyBitmap* bitmap, int32_t x, int32_t y, uint8_t* destination,
                      int32_t W, int32_t H, int32_t mode) {
  blit(kReferenceRows, bitmap, x, y, destination, W, H, mode);
}
