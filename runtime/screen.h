// The 8-bit chunky frame buffer and the shared random generator.
#pragma once

#include <cstdint>

struct Screen {
  uint8_t* pixels;
  uint8_t* work;
  int32_t width;
  int32_t height;
  int32_t first_line;
  int32_t lines;
};

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;
constexpr int kScreenGuard = 10240;  // 32 lines of slack before line 0 and after line 239
constexpr int kScreenAlloc = 97280;

// The visible strip: 320 × 140 pixels from line 50. Effects, images, post-processing, the
// rasterisers, capture and the run-length code address it through these.
constexpr int kStripFirstLine = 50;
constexpr int kStripLines = 140;
constexpr int kStripWidth = kScreenWidth;
constexpr int kStripEndLine = kStripFirstLine + kStripLines;  // one past the last line, 190
constexpr int kStripOffset = kStripFirstLine * kScreenWidth;  // 16000
// The letterbox the frame step clears: lines 0-51 and the 50 lines from line 188.
constexpr int kLetterboxTopBytes = 16640;
constexpr int kLetterboxBottomOffset = 60160;
constexpr int kLetterboxBottomBytes = 16000;

// Allocates both surfaces with their guard bands, the strip at kStripFirstLine; false when
// memory runs out.
bool screenCreate(Screen* screen);
// The strip of a Screen: the rows from its first_line.
inline uint8_t* screenStrip(const Screen* s) { return s->pixels + s->first_line * s->width; }

// xorshift96 on three shared words, and the number the frame loop publishes from it.
struct RandomState {
  uint32_t x, y, z;
};
extern RandomState g_random;
extern int32_t g_frameRandom;

// The dither generator of the glows and the tint blends: rotate right by the low 5 bits,
// then subtract 1.
inline uint32_t ditherStep(uint32_t x) {
  uint32_t r = x & 31;
  return ((x >> r) | (x << ((32 - r) & 31))) - 1u;
}

inline uint32_t randomStep(RandomState* s) {
  uint32_t t = s->x ^ (s->x << 16);
  t ^= t >> 5;
  t ^= t << 1;
  s->x = s->y;
  s->y = s->z;
  s->z = t ^ s->x ^ s->y;
  return s->z;
}
