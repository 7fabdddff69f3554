// A PNG picture as a chunky image: its size must be one of the chunky presets. An indexed
// PNG keeps its indexes and palette, a grey one (without transparency) maps grey levels to
// the grey ramp, and any other is reduced to 256 colours with libimagequant (dithering
// 1.0), composited over black or, when the mask is asked for, with its alpha channel taken
// out as a mask picture; or, with the layout, into 32 base colours × 8 levels. Index 0 is
// always black (it paints the letterbox).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum PngKind { kPngIndexed, kPngGrey, kPngColour };

// The layout --layout 32x8 quantises into: entry 32 L + c is base colour c raised by L
// level steps, as the palette's tint builds it from entries 0-31.
constexpr int kLayoutLevelStep = 24;

struct PngImportRequest {
  bool layout;       // 32 base colours × 8 levels
  bool mask;         // the alpha channel as a mask picture instead of blending onto black
  size_t maxPixels;  // larger pictures are refused before they are decoded; 0 for no limit
};

struct PngImport {
  int width;
  int height;
  PngKind kind;
  std::vector<uint8_t> indices;  // width × height palette indexes
  uint8_t palette[256][3];
  int colours;
  std::vector<uint8_t> mask;  // with request.mask: 0-255 per pixel, opaque from 128
  std::string how;            // "indexed", "grey", "quantised" or the layout
  std::string note;           // what keeping index 0 black took, empty when nothing
};

// Decodes the PNG read from f (left open). False with the reason in *error, worded to
// follow the file's name ("is not a PNG file").
bool pngImport(FILE* f, const PngImportRequest& request, PngImport* out, std::string* error);
