// The hair field's drawing: strands as curved, tapering light added to the picture, and the
// ground between two rows of roots as an opaque band.
#include <cmath>
#include <cstddef>

#include "effects/field.h"
#include "engine3d/raster.h"

namespace {
constexpr int kTop = kFieldStripTop, kBottom = kFieldStripTop + kFieldStripLines;  // lines

inline void addLight(uint8_t* p, uint32_t v) {
  uint32_t s = *p + v;
  *p = (uint8_t)(s > 255 ? 255 : s);
}

// One row of a strand where it is thin: the light split between two neighbouring pixels by
// the sub-pixel position (the blend table's 16 steps).
inline void thinRow(uint8_t* line, int32_t x, uint32_t v) {
  int32_t col = x >> 16;
  uint16_t pair = blend16[(v << 4) | (((uint32_t)x >> 12) & 15)];
  if (col >= 0 && col < 320) addLight(line + col, pair & 255);
  if (col + 1 >= 0 && col + 1 < 320) addLight(line + col + 1, pair >> 8);
}

// One row where the strand runs flatter than one pixel per line: the light over the
// columns it crosses on the way to the next line.
inline void runRow(uint8_t* line, int32_t x, int32_t dx, uint32_t v) {
  int32_t a = x >> 16, b = (x + dx) >> 16;
  if (a > b) {
    int32_t t = a;
    a = b;
    b = t;
  }
  if (a < 0) a = 0;
  if (b > 319) b = 319;
  for (int32_t c = a; c <= b; c++) addLight(line + c, v);
}

// One row where it is wide: the half-circle profile across width w (16.16 pixels) centred
// on x.
inline void wideRow(uint8_t* line, int32_t x, int32_t w, uint32_t v) {
  int32_t left = x - (w >> 1);
  int32_t c0 = left >> 16, c1 = (left + w) >> 16;
  // Profile index of a pixel centre: (centre − left) / w × 256, stepped per pixel.
  int64_t step = ((int64_t)256 << 32) / w;
  int64_t at = ((int64_t)((c0 << 16) + 32768 - left) * step) >> 16;
  for (int32_t c = c0; c <= c1; c++, at += step) {
    int32_t i = (int32_t)(at >> 16);
    if (i < 0 || i > 255 || c < 0 || c >= 320) continue;
    addLight(line + c, (v * (uint32_t)fieldProfile(i)) >> 8);
  }
}
}  // namespace

void fieldDrawStrand(uint8_t* pixels, const FieldStrand& s) {
  if (!(s.height >= 1.0f && s.height < 4096.0f) || s.brightness <= 0) return;
  if (!(s.width > 0.0f) || !(fabsf(s.rootX - 160.0f) < 1024.0f && fabsf(s.bend) < 1024.0f)) return;
  if (!(s.rootY > -4096.0f && s.rootY < 4096.0f)) return;
  const int32_t rootRow = (int32_t)floorf(s.rootY);
  const int32_t tipRow = (int32_t)floorf(s.rootY - s.height);
  const int32_t rows = rootRow - tipRow;
  const int32_t first = rootRow < kBottom - 1 ? rootRow : kBottom - 1;
  const int32_t last = tipRow + 1 > kTop ? tipRow + 1 : kTop;
  if (rows <= 0 || first < last) return;
  // Brightness in 16.16, rising from 0 at the root (in the shade of the field) to the
  // tip's b/128 of 255.
  const int32_t b = s.brightness > 128 ? 128 : s.brightness;
  const int32_t rise = b * fieldRecip(rows);
  int32_t light = rise * (rootRow - first + 1);
  // x = root + bend × t², t the share of the height above the root, by forward differences
  // in 16.16 from the first row drawn upwards; the width (16.16) tapers with the light.
  const float dt = 1.0f / s.height;
  float t = (s.rootY - ((float)first + 0.5f)) * dt;
  if (t < 0) t = 0;
  const float bend = s.bend * 65536.0f;
  int32_t x = (int32_t)(s.rootX * 65536.0f + bend * t * t);
  int32_t dx = (int32_t)(bend * (2 * t * dt + dt * dt));
  const int32_t ddx = (int32_t)(bend * 2 * dt * dt);
  // The width tapers to a third at the tip.
  const int32_t w0 = (int32_t)((s.width < 64.0f ? s.width : 64.0f) * 65536.0f);
  const int32_t dw = w0 / rows * 2 / 3;
  int32_t w = w0 - dw * (rootRow - first);
  uint8_t* line = pixels + (ptrdiff_t)first * 320;
  for (int32_t r = first; r >= last; r--, line -= 320) {
    uint32_t v = (uint32_t)(light >> 16);
    if (w > 81920)  // wider than 1.25 pixels: the profile across
      wideRow(line, x, w, v);
    else {  // the light scaled by its coverage, over two pixels or along the run
      uint32_t lit = w >= 65536 ? v : w > 0 ? (v * (uint32_t)(w >> 8)) >> 8 : 0;
      if (dx > 65536 || dx < -65536)
        runRow(line, x, dx, lit);
      else
        thinRow(line, x, lit);
    }
    light += rise;
    w -= dw;
    x += dx;
    dx += ddx;
  }
}

void fieldFillBand(uint8_t* pixels, const int32_t* top, const int32_t* bottom, const uint8_t* shade,
                   int32_t fill) {
  const int32_t lo = kTop << 16, hi = kBottom << 16;
  for (int c = 0; c < 320; c++) {
    int32_t b = bottom[c], t = top[c];
    if (b <= t || b <= lo) continue;
    int32_t from = fill >= 65536 ? t : b - ((b - t) >> 8) * (fill >> 8);
    if (from >= hi) continue;
    if (from < lo) from = lo;
    if (b > hi) b = hi;
    // Lines whose top edge lies in [from, b).
    int32_t r0 = (from + 0xFFFF) >> 16, r1 = (b + 0xFFFF) >> 16;
    uint8_t* p = pixels + (ptrdiff_t)r0 * 320 + c;
    for (int32_t r = r0; r < r1; r++, p += 320) *p = shade[c];
  }
}
