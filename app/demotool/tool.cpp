// The helpers every demotool command shares: reading inputs, writing outputs, parsing
// option values, messages.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/demotool/tool.h"
#include "display/display.h"
#include "foundation/data.h"
#include "foundation/safe_write.h"
#include "runtime/palette.h"

bool toolMakeDirs(const std::string& path) { return safeMakeParents(path.c_str()); }

// The parent directories come first; if they cannot be made, no write is tried.
bool toolWriteFile(const std::string& path, const void* data, size_t size) {
  return toolMakeDirs(path) && safeWriteFile(path.c_str(), data, size);
}

FILE* toolOpenInput(const std::string& path, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = std::string("cannot be opened: ") + strerror(errno);
    return nullptr;
  }
  int64_t size = 0;
  FILE* f = S_ISREG(st.st_mode) ? dataOpenRegularFile(path.c_str(), &size) : nullptr;
  // Null has two causes, and only the failed open has set errno, so the file type is tested again
  // to pick the message.
  if (!f) {
    *error = S_ISREG(st.st_mode) ? std::string("cannot be opened: ") + strerror(errno)
                                 : "is not a regular file";
    return nullptr;
  }
  if (size > kDataMaxAssetBytes) {
    fclose(f);
    *error = "is " + std::to_string(size) + " bytes, more than the " +
             std::to_string(kDataMaxAssetBytes >> 20) + " MiB an input may have";
    return nullptr;
  }
  return f;
}

bool toolReadInput(const std::string& path, std::string* out, std::string* error) {
  FILE* f = toolOpenInput(path, error);
  if (!f) return false;
  out->clear();
  char buffer[65536];
  size_t n;
  // The bound is checked again while reading because the file can grow after its size was taken;
  // the loop stops within one 64 KiB chunk past it.
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && out->size() <= (size_t)kDataMaxAssetBytes)
    out->append(buffer, n);
  const bool ok = !ferror(f) && out->size() <= (size_t)kDataMaxAssetBytes;
  fclose(f);
  if (!ok) *error = "could not be read";
  return ok;
}

int toolFail(const char* command, const char* what, const char* value, const char* expected) {
  if (expected) fprintf(stderr, "demotool %s: %s '%s': %s expected\n", command, what, value, expected);
  else fprintf(stderr, "demotool %s: %s '%s'\n", command, what, value);
  return 2;
}

// Drops the reason for a failure and leaves *out untouched, since the bytes are copied only after
// a complete read.
bool toolReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::string bytes, error;
  if (!toolReadInput(path, &bytes, &error)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

bool toolParseDouble(const char* s, double* out) {
  char* end = nullptr;
  double v = strtod(s, &end);
  // The first test catches an empty or non-numeric argument, the second trailing text such as
  // "2.5s"; *out is written only on success.
  if (end == s || *end) return false;
  *out = v;
  return true;
}

bool toolParseFloat(const char* s, float* out) {
  double v;
  if (!toolParseDouble(s, &v)) return false;
  *out = (float)v;
  return true;
}

bool toolParseInt(const char* s, int* out, long min, long max) {
  char* end = nullptr;
  long v = strtol(s, &end, 10);
  // On overflow strtol returns the nearest long limit, which a narrower range then rejects.
  if (end == s || *end || v < min || v > max) return false;
  *out = (int)v;
  return true;
}

bool toolWriteRawFrame(const char* path, const uint8_t* pixels, const Palette* palette) {
  // One static buffer of 77568 bytes serves each call, so calls must not overlap.
  static uint8_t frame[76800 + 768];
  memcpy(frame, pixels, 76800);
  uint8_t* pal = frame + 76800;
  // Keeps the top byte of each component: 0xFF000000 becomes 255 and 0x01000000 becomes 1.
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) pal[3 * i + c] = (uint8_t)(palette->rgb[i][c] >> 24);
  return safeWriteFile(path, frame, sizeof frame);
}

bool toolWriteStripPng(const char* path, const uint8_t* pixels, const Palette* palette) {
  // The pointer moves to the strip's first line, while the row step stays the full screen width.
  return captureWritePng(pixels + kStripOffset, kScreenWidth, kStripLines, kScreenWidth, palette,
                         path) == 1;
}

bool toolWriteText(const std::string& path, const std::string& text) {
  return toolWriteFile(path, text.data(), text.size());
}
