// A PNG picture as a chunky image: its size must be one of the chunky presets. An indexed
// PNG keeps its indexes and palette, a grey one (without transparency) maps grey levels to
// the grey ramp, and any other is composited over black and reduced to 256 colours with
// libimagequant (dithering 1.0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum PngKind { kPngIndexed, kPngGrey, kPngColour };

struct PngImport {
  int width;
  int height;
  PngKind kind;
  std::vector<uint8_t> indices;  // width × height palette indexes
  uint8_t palette[256][3];       // entries past `colours` are black (the grey ramp for grey)
  int colours;
};

// Decodes the PNG in data. maxPixels, when not 0, refuses larger pictures before they are
// decoded (for callers that must stay quick). False with the reason in *error, worded to
// follow the file's name ("is not a PNG file").
bool pngImport(const uint8_t* data, size_t size, PngImport* out, std::string* error,
               size_t maxPixels = 0);
