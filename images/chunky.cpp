/*
 * Loads, creates and frees 8-bit images with a palette. A .chk file is bare pixels, so its byte
 * count alone selects the dimensions from the preset table; the .pal beside it supplies the
 * colours. chkLoad opens the picture and passes the handle to chkLoadOpened, which callers that
 * have already opened the file use directly. The images returned belong to the caller and are
 * released with chkDestroy.
 */
#include "images/chunky.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/palette.h"

// Each size is width * height and occurs once, so a size has one meaning. A second shape of equal
// area, such as 128 x 32 beside 64 x 64, could not be told apart.
const ChunkyPreset kChunkyPresets[17] = {
    {4, 2, 2},           {16, 4, 4},          {64, 8, 8},           {256, 16, 16},
    {1024, 32, 32},      {4096, 64, 64},      {14400, 160, 90},     {16384, 128, 128},
    {32768, 256, 128},   {44800, 320, 140},   {57600, 320, 180},    {65536, 256, 256},
    {115200, 640, 180},  {230400, 1280, 180}, {262144, 512, 512},   {307200, 640, 480},
    {786432, 1024, 768},
};

const ChunkyPreset* chkPresetForSize(int32_t size) {
  for (const ChunkyPreset& p : kChunkyPresets)
    if (p.size == size) return &p;
  return nullptr;
}

ChunkyBitmap* chkBitmapCreate(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  ChunkyBitmap* b = (ChunkyBitmap*)calloc(1, sizeof(ChunkyBitmap));
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  b->pixels = (uint8_t*)memAlloc((uint32_t)width, (uint32_t)height);
  if (!b->pixels) {
    free(b);
    return nullptr;
  }
  return b;
}

// Skips four header bytes and copies whole 12-byte entries, at most 256 of them. A size of 30
// holds 26 bytes, so two entries (24 bytes) are copied and the rest of the palette keeps its
// values.
void chkPaletteRead(Palette* palette, const uint8_t* data, int32_t size) {
  int32_t held = size > 4 ? size - 4 : 0;
  if (held > 3072) held = 3072;
  memcpy(palette->rgb, data + 4, (size_t)(held / 12) * 12);
}

void chkPaletteWrite(const Palette* palette, uint8_t out[kPalFileSize]) {
  memset(out, 0, 4);
  // Keeps just the top byte of each component and repeats it in all four bytes, so 0x12345678 is
  // written as 0x12121212.
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) memset(out + 4 + (i * 3 + c) * 4, (int)(palette->rgb[i][c] >> 24), 4);
}

// Finds the visible part: w = 100 at x = -30 with W = 320 gives sx = 30, dx = 0 and cols = 70.
// When it returns false, out is not filled.
bool chkClip(int32_t w, int32_t h, int32_t x, int32_t y, int32_t W, int32_t H, ChunkyClip* out) {
  if (x >= W || y >= H || (int64_t)x + w - 1 < 0 || (int64_t)y + h - 1 < 0) return false;
  out->sx = std::max(-x, 0);
  out->sy = std::max(-y, 0);
  out->dx = std::max(x, 0);
  out->dy = std::max(y, 0);
  out->cols = std::min(x + w - 1, W - 1) - out->dx + 1;
  out->rows = std::min(y + h - 1, H - 1) - out->dy + 1;
  return true;
}

bool chkFilesComplete(const char* name, char* why, size_t whySize) {
  char chk[1100], pal[1100];
  snprintf(chk, sizeof chk, "%s.chk", name);
  snprintf(pal, sizeof pal, "%s.pal", name);
  const int32_t size = dataFileSize(chk), palSize = dataFileSize(pal);
  if (!chkPresetForSize(size)) {
    snprintf(why, whySize, "%s: %d bytes, the size of no chunky image", chk, size);
    return false;
  }
  // A size of 0 passes, since the palette is optional; the picture itself must match a preset.
  if (palSize != 0 && palSize != kPalFileSize) {
    snprintf(why, whySize, "%s: %d bytes, not %d", pal, palSize, kPalFileSize);
    return false;
  }
  return true;
}

ChunkyImage* chkLoad(const char* name) {
  char chk[1100];
  snprintf(chk, sizeof chk, "%s.chk", name);
  DataAsset asset;
  dataAssetOpen(chk, &asset);
  return chkLoadOpened(name, &asset);
}

// Takes over the opened handle through a copy, so the caller must not use or close its own
// afterwards, even when null is returned.
ChunkyImage* chkLoadOpened(const char* name, DataAsset* opened) {
  char chk[1100], pal[1100];
  snprintf(chk, sizeof chk, "%s.chk", name);
  snprintf(pal, sizeof pal, "%s.pal", name);
  // Each file is opened once: its size decides, then the same handle is read.
  DataAsset asset = *opened;
  const int32_t size = asset.size;
  const ChunkyPreset* preset = chkPresetForSize(size);
  if (!preset) {
    dataAssetClose(&asset);
    logPrint("[Image]: File dimensions don't match any preset:%s %d\n", chk, size);
    return nullptr;
  }
  ChunkyImage* image = (ChunkyImage*)calloc(1, sizeof(ChunkyImage));
  if (image) image->bitmap = chkBitmapCreate(preset->width, preset->height);
  if (!image || !image->bitmap) {
    dataAssetClose(&asset);
    free(image);
    return nullptr;
  }
  LOG_AT_SITE("loadfileN", 42, "Loading <%s>\n", chk);
  int32_t read = 0;
  if (uint8_t* data = dataAssetLoad(&asset, chk, &read)) {
    // Bounded by the preset size, which is exactly what the pixel buffer holds, and by what was
    // really read.
    memcpy(image->bitmap->pixels, data, (size_t)(read < preset->size ? read : preset->size));
    free(data);
  }
  LOG_AT_SITE("loadfileN", 42, "Loading <%s>\n", pal);
  dataAssetOpen(pal, &asset);
  const int32_t palSize = asset.size;
  uint8_t* data = dataAssetLoad(&asset, pal, &read);
  image->palette = palCreate();
  if (data && image->palette) {
    // Entries the file does not hold keep the grey ramp.
    chkPaletteRead(image->palette, data, palSize);
    image->palette->count = 256;
  }
  free(data);
  image->colours = image->palette ? image->palette->count : 0;
  image->name = strdup(name);
  return image;
}

// The image has no name and a colour count of 0; a caller that needs either sets it.
ChunkyImage* chkCreate(int32_t width, int32_t height) {
  ChunkyImage* image = (ChunkyImage*)calloc(1, sizeof(ChunkyImage));
  if (!image) return nullptr;
  image->bitmap = chkBitmapCreate(width, height);
  image->palette = palCreate();
  if (!image->bitmap || !image->palette) {
    chkDestroy(image);
    return nullptr;
  }
  return image;
}

void chkDestroy(ChunkyImage* image) {
  if (!image) return;
  palDestroy(image->palette);
  chkBitmapFree(image->bitmap);
  free(image->name);
  free(image);
}

// Pixels and runs come from the memAlloc family and the struct from calloc, so each must go back
// through its own release function.
void chkBitmapFree(ChunkyBitmap* bitmap) {
  if (!bitmap) return;
  memFree(bitmap->pixels);
  memFree(bitmap->runs);
  free(bitmap);
}
