// Chunky images: 8-bit pixels (".chk", sized by preset) with a 256-colour palette (".pal").
#pragma once

#include <cstddef>
#include <cstdint>

struct DataAsset;
struct Palette;

struct ChunkyBitmap {
  int32_t width;
  int32_t height;
  uint8_t* pixels;  // memAlloc block
  uint8_t* runs;    // memAlloc block or null
};

struct ChunkyImage {
  ChunkyBitmap* bitmap;
  Palette* palette;
  char* name;
  int32_t colours;
};

struct ChunkyPreset {
  int32_t size;
  int32_t width;
  int32_t height;
};

extern const ChunkyPreset kChunkyPresets[17];
// The preset for a pixel-file size, or null.
const ChunkyPreset* chkPresetForSize(int32_t size);

// A bitmap of zeroed pixels and no runs; null when memory runs out.
ChunkyBitmap* chkBitmapCreate(int32_t width, int32_t height);

// Copies the whole entries that a ".pal" file of `size` bytes holds after its 4-byte header
// into the palette's host-order words; the other entries keep what they hold.
void chkPaletteRead(Palette* palette, const uint8_t* data, int32_t size);
// The ".pal" layout of a palette: a zero header, then each 8-bit intensity written into all
// four bytes of its component word so that it reads the same on any host. 3076 bytes.
constexpr int32_t kPalFileSize = 3076;
void chkPaletteWrite(const Palette* palette, uint8_t out[kPalFileSize]);

// A w × h picture placed at (x, y) on a W × H target, clipped: the first source column
// and row, the first target column and row, and how many columns and rows are drawn.
struct ChunkyClip {
  int32_t sx, sy, dx, dy, cols, rows;
};
// False when nothing of the picture lands on the target.
bool chkClip(int32_t w, int32_t h, int32_t x, int32_t y, int32_t W, int32_t H, ChunkyClip* out);

ChunkyImage* chkLoad(const char* name);
// The same for a caller that has opened name's ".chk" already (to tell a missing file); the
// asset is closed whatever the outcome.
ChunkyImage* chkLoadOpened(const char* name, DataAsset* chk);
// Whether name's files are whole: a ".chk" of a preset size and a ".pal" that is missing or
// 3076 bytes (a reload refuses anything else as half-written, with the reason in why).
bool chkFilesComplete(const char* name, char* why, size_t whySize);
ChunkyImage* chkCreate(int32_t width, int32_t height);
void chkDestroy(ChunkyImage* image);
void chkBitmapFree(ChunkyBitmap* bitmap);
