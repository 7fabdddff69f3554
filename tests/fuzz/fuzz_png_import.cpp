// chk import's reader on arbitrary bytes: the PNG decoder with every colour type, and the
// quantiser with its layout and mask forms. Bit 0 of the first byte chooses the form of the
// rest and bit 1 the mask: a PNG file as it is (its chunk
// CRCs made right first, so that mutations get past the checks into the decoder), or the
// samples of a 2 × 2 to 16 × 16 PNG whose colour type, depth and interlacing the next byte
// chooses, encoded here. Pictures above 16 × 16 are refused before they are decoded, which
// keeps every input quick.
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/png_import.h"

namespace {
constexpr size_t kMaxPixels = 16 * 16;

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

void fixCrcs(std::vector<uint8_t>& png) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(&png[at]);
    if (length > png.size() - at - 12) break;
    uLong crc = crc32(0, &png[at + 4], 4 + length);
    for (int k = 0; k < 4; k++) png[at + 8 + length + k] = (uint8_t)(crc >> (24 - 8 * k));
    at += 12 + length;
  }
}

void writeMemory(png_structp png, png_bytep data, png_size_t size) {
  auto* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + size);
}
void flushMemory(png_structp) {}
void encodeError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct Form {
  int type;
  int depth;
};
const Form kForms[] = {
    {PNG_COLOR_TYPE_GRAY, 1},       {PNG_COLOR_TYPE_GRAY, 2},       {PNG_COLOR_TYPE_GRAY, 4},
    {PNG_COLOR_TYPE_GRAY, 8},       {PNG_COLOR_TYPE_GRAY, 16},      {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB, 8},       {PNG_COLOR_TYPE_RGB, 16},
    {PNG_COLOR_TYPE_RGBA, 8},       {PNG_COLOR_TYPE_RGBA, 16},      {PNG_COLOR_TYPE_PALETTE, 1},
    {PNG_COLOR_TYPE_PALETTE, 2},    {PNG_COLOR_TYPE_PALETTE, 4},    {PNG_COLOR_TYPE_PALETTE, 8},
};

// A PNG of the chosen form whose samples (and palette) come from bytes, repeated as needed.
std::vector<uint8_t> encode(uint8_t choice, const uint8_t* bytes, size_t size) {
  std::vector<uint8_t> out;
  if (size == 0) return out;
  const Form form = kForms[(choice & 15) % (sizeof kForms / sizeof kForms[0])];
  const int side = 2 << ((choice >> 4) & 3);  // 2, 4, 8 or 16
  const bool interlaced = choice & 0x40, transparent = choice & 0x80;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, encodeError, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, writeMemory, flushMemory);
  png_set_IHDR(png, info, (png_uint_32)side, (png_uint_32)side, form.depth, form.type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  size_t next = 0;
  auto byte = [&] { return bytes[next++ % size]; };
  if (form.type == PNG_COLOR_TYPE_PALETTE) {
    png_color entries[256];
    const int count = 1 + byte() % (1 << form.depth);
    for (int i = 0; i < count; i++) entries[i] = {byte(), byte(), byte()};
    png_set_PLTE(png, info, entries, count);
    if (transparent) {
      png_byte alpha[256];
      for (int i = 0; i < count; i++) alpha[i] = byte();
      png_set_tRNS(png, info, alpha, count, nullptr);
    }
  } else if (transparent && !(form.type & PNG_COLOR_MASK_ALPHA)) {
    png_color_16 key = {0, byte(), byte(), byte(), byte()};
    key.gray &= (png_uint_16)((1 << form.depth) - 1);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  // Static, so that libpng's error jump skips no destructor.
  static uint8_t rows[16 * 16 * 8];
  static png_bytep pointers[16];
  const size_t rowBytes = png_get_rowbytes(png, info);
  for (size_t i = 0; i < rowBytes * (size_t)side; i++) rows[i] = byte();
  for (int y = 0; y < side; y++) pointers[y] = rows + rowBytes * (size_t)y;
  png_write_image(png, pointers);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  std::vector<uint8_t> png;
  if (data[0] & 1) {
    png = encode(data[1], data + 2, size - 2);
  } else {
    png.assign(data + 1, data + size);
    fixCrcs(png);
  }
  if (png.empty()) return 0;
  // The tool's three ways: as it is, with its mask, laid out in 32 colours x 8 levels. The
  // layout quantises twice and maps its entries back, some milliseconds however small the
  // picture, so it is taken by one input in 256, chosen by a hash of all the bytes (which a
  // mutation does not inherit), to keep the runs quick on average.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
  const PngImportRequest request = {(hash & 255) == 0, (data[0] & 2) != 0, kMaxPixels};
  FILE* f = fmemopen(png.data(), png.size(), "rb");
  if (!f) return 0;
  PngImport image;
  std::string error;
  const bool ok = pngImport(f, request, &image, &error);
  fclose(f);
  if (ok) {
    const size_t n = (size_t)image.width * (size_t)image.height;
    if (image.indices.size() != n || (request.mask && image.kind == kPngColour && image.mask.size() != n)) abort();
    if (image.colours < 0 || image.colours > 256) abort();
    if (image.palette[0][0] || image.palette[0][1] || image.palette[0][2]) abort();  // index 0 is black
  } else if (error.empty()) {
    abort();
  }
  return 0;
}
