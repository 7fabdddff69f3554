#include "runtime/glitch.h"

#include <algorithm>
#include <cstddef>

#include "foundation/numeric.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"

ChunkyImage* g_glitchImages[kGlitchImages];

namespace {
constexpr int kRow = kStripWidth;
const uint8_t kZeroPlane[kGlitchWidth * kGlitchRows] = {};


}  // namespace

const uint8_t* glitchPlane(int k) {
  const ChunkyImage* image = k >= 0 && k < kGlitchImages ? g_glitchImages[k] : nullptr;
  if (!image || image->bitmap->width < kGlitchWidth || image->bitmap->height < kGlitchRows)
    return kZeroPlane;
  // Read as 160 pixels per row: the first 11200 bytes, which every such image holds.
  return image->bitmap->pixels;
}

void glitchBuildOffsets(int32_t bs, bool tinted, int8_t offsets[256]) {
  const int shift = tinted ? 11 : 9;
  for (int i = 0; i < 256; i++) offsets[i] = (int8_t)(((int64_t)i * bs) >> shift);
}

void glitchApply(uint8_t* strip, float fxTime) {
  if (!(post_glitch_xstrength.value > 0 || post_glitch_ystrength.value != 0)) return;
  // The strengths are kept to what the screen's guard bands can absorb: ys from -51 keeps
  // the highest source row at screen line 0, |xs| up to 1024 moves a read by 5 rows at most.
  const int32_t xs = std::clamp(truncToInt(post_glitch_xstrength.value), -1024, 1024);
  const int32_t ys = std::clamp(truncToInt(post_glitch_ystrength.value), -51, 1024);
  const int32_t bs =
      truncToInt((double)post_glitch_brightness.value - 256.0);
  const bool tinted = post_glitch_tinted.value > 0.5f;

  const float speed = (float)truncToInt(post_glitch_speed.value);
  const int64_t f = truncToInt(speed * fxTime);
  const int64_t fa = ((f % kGlitchImages) + kGlitchImages) % kGlitchImages;
  const uint8_t* planeA = glitchPlane((int)fa);
  const uint8_t* planeB = glitchPlane((int)((fa + 1) % kGlitchImages));

  int8_t off[256];
  glitchBuildOffsets(bs, tinted, off);

  // One row down and xs / 2 columns left: with ys >= 0 every read lies below the row being
  // written, so the pass runs in place.
  const uint8_t* src = strip + kRow - xs / 2;
  for (int r = 0; r < kStripLines; r++) {
    const uint8_t* a = planeA + (r / 2) * kGlitchWidth;
    const uint8_t* b = planeB + (r / 2) * kGlitchWidth;
    uint8_t* out = strip + r * kRow;
    for (int c = 0; c < kGlitchWidth; c++) {
      const int dx = (a[c] * xs) >> 8;
      const int dy = (b[c] * ys) >> 8;
      const int dyc = std::min(r + dy, 179) - r;
      const int o = off[b[c]];
      const uint8_t* p = src + (ptrdiff_t)(r + dyc) * kRow + dx;
      for (int x = 2 * c; x <= 2 * c + 1; x++) {
        const int pv = p[x];
        if (!tinted) {
          out[x] = (uint8_t)std::clamp(pv - o, 0, 255);
        } else {
          const int q = src[r * kRow + x];
          out[x] = (uint8_t)((pv & 0xE0) | std::clamp(((pv | ((q >> 3) & 3)) & 31) - o, 0, 31));
        }
      }
    }
  }
}
