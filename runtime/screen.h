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
constexpr int kStripOffset = 16000;  // line 50
constexpr int kStripLines = 140;

// Allocates both surfaces with their guard bands; false when memory runs out.
bool screenCreate(Screen* screen);
inline uint8_t* screenStrip(const Screen* s) { return s->pixels + kStripOffset; }

// xorshift96 on three shared words, and the number the frame loop publishes from it.
struct RandomState {
  uint32_t x, y, z;
};
extern RandomState g_random;
extern int32_t g_frameRandom;

inline uint32_t randomStep(RandomState* s) {
  uint32_t t = s->x ^ (s->x << 16);
  t ^= t >> 5;
  t ^= t << 1;
  s->x = s->y;
  s->y = s->z;
  s->z = t ^ s->x ^ s->y;
  return s->z;
}
