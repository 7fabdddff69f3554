/*
 * Builds and edits 256-entry palettes whose 8-bit components sit in the top byte of each word.
 * palBuildCurrent runs the stages in a fixed order: grey ramp, an image's palette over it,
 * gradients over entries 0-31, then the tint, which derives the whole table from those 32 entries.
 * Everything it does lands in g_currentPalette, which must exist before the build or palGradient
 * is called.
 */
#include "runtime/palette.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/log.h"
#include "foundation/numeric.h"
#include "runtime/post_vars.h"
#include "vars/cvar.h"

Palette* g_currentPalette = nullptr;
PalImageLookup g_palImageLookup = nullptr;

namespace {
// Indexed by PalImageLayer, so the order here has to match that enum.
const char* const kLayerIndexVars[5] = {"bckimg_bk_txt", "bckimg_ft_txt", "bckimg_ft2_txt",
                                        "bckimg_ft3_txt", "bckimg_ft4_txt"};

// Gradient components: the build clamps at 255 only; a negative input (a colour variable
// set below 0) is held at 0 so that it cannot wrap into the top byte. The steps are taken
// in 64 bits, so that ends as far apart as the int32 range allows do not overflow.
int32_t gradientComponent(int32_t from, int32_t to, int32_t k, int32_t n) {
  // Dividing by n, the number of entries, means the last entry stops short of the end colour: 0 to
  // 255 over 8 entries ends at 7 * 255 / 8 = 223. The end colour itself appears as the first entry
  // of the gradient that follows.
  int64_t v = from + ((int64_t)k * ((int64_t)to - from)) / n;
  if (v > 255) v = 255;
  if (v < 0) v = 0;
  return (int32_t)v;
}

int32_t colourByte(const Cvar& v, int c) { return truncToInt(v.comp[c] * 255.0); }
}  // namespace

Palette* palCreate() {
  Palette* p = (Palette*)calloc(1, sizeof(Palette));
  if (!p) return nullptr;
  // The count has to be set before the reset, whose loop it bounds; with the zero from calloc no
  // entry would be written.
  p->count = 256;
  palReset(p);
  return p;
}

void palReset(Palette* p) {
  for (int i = 0; i < p->count && i < 256; i++)
    p->rgb[i][0] = p->rgb[i][1] = p->rgb[i][2] = (uint32_t)i << 24;
}

void palDestroy(Palette* p) { free(p); }

void palSetRGB(Palette* p, int32_t index, int32_t r, int32_t g, int32_t b) {
  if (index < 0 || index > 255) {
    LOG_AT_SITE("palSetRGB", 152, "Incorrect palette index:%d", index);
    return;
  }
  // The shift keeps only the low 8 bits, so 256 would be stored as 0; callers clamp beforehand.
  p->rgb[index][0] = (uint32_t)r << 24;
  p->rgb[index][1] = (uint32_t)g << 24;
  p->rgb[index][2] = (uint32_t)b << 24;
}

void palGradient(int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1,
                 int32_t first, int32_t last) {
  if (first > last) return;
  int32_t n = last - first + 1;
  for (int32_t k = 0; k < n; k++)
    palSetRGB(g_currentPalette, first + k, gradientComponent(r0, r1, k, n),
              gradientComponent(g0, g1, k, n), gradientComponent(b0, b1, k, n));
}

void palTint(Palette* p, int32_t dr, int32_t dg, int32_t db) {
  int32_t base[32][3];
  for (int c = 0; c < 32; c++)
    for (int j = 0; j < 3; j++) base[c][j] = (int32_t)(p->rgb[c][j] >> 24);
  int64_t acc[3] = {0, 0, 0};
  const int32_t d[3] = {dr, dg, db};
  for (int level = 0; level < 8; level++) {
    for (int c = 0; c < 32; c++)
      for (int j = 0; j < 3; j++) {
        // The running offset is never clamped, only the stored result is. A base of 100 with a
        // step of -30 gives 100, 70, 40, 10 and then 0 for the remaining levels.
        int64_t v = base[c][j] + acc[j];
        p->rgb[32 * level + c][j] = (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v) << 24;
      }
    for (int j = 0; j < 3; j++) acc[j] += d[j];
  }
}

const Palette* palFromImageLayer(int32_t layer) {
  if (layer < 0 || layer > 4) return nullptr;
  const Cvar* v = CvarFind(kLayerIndexVars[layer]);
  if (!v) return nullptr;
  // Floor comes before the conversion because truncation alone would turn -0.5 into image 0;
  // floored it becomes -1 and means no image.
  int32_t index = truncToInt(floor((double)v->value));
  if (index < 0 || !g_palImageLookup) return nullptr;
  return g_palImageLookup(index);
}

int32_t palNearest(const uint8_t* table, int32_t r, int32_t g, int32_t b) {
  // Just above 3 * 255 * 255 = 195075, the largest distance between two byte colours, so for a
  // byte target entry 0 always replaces it.
  int32_t best = 0x30000, bestIndex = 0;
  for (int32_t i = 0; i < 256; i++) {
    int32_t dr = table[3 * i] - r, dg = table[3 * i + 1] - g, db = table[3 * i + 2] - b;
    int32_t d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      bestIndex = i;
    }
  }
  return bestIndex;
}

void palBuildCurrent() {
  Palette* p = g_currentPalette;
  int32_t m = truncToInt(post_pal_mode.value);
  // The low bit switches the tint and the rest picks the layer: mode 5 is front image 1 with tint,
  // mode 1 is the tint over the grey ramp.
  int32_t tint = m & 1, base = m & ~1;
  palReset(p);
  int32_t layer = -1;
  switch (base) {
    case 2: layer = kPalLayerBackground; break;
    case 4: layer = kPalLayerFront1; break;
    case 6: layer = kPalLayerFront2; break;
    case 8: layer = kPalLayerFront3; break;
    case 10: layer = kPalLayerFront4; break;
    default: break;
  }
  // Without a layer or an image palette the ramp from palReset stays in place.
  if (layer >= 0)
    if (const Palette* image = palFromImageLayer(layer)) memcpy(p->rgb, image->rgb, sizeof p->rgb);
  if (post_pal_mono32.value > 0) {
    const Cvar& b1 = post_pal_base1;
    const Cvar& b2 = post_pal_base2;
    const Cvar& b3 = post_pal_base3;
    // Three runs share their end colours: black towards base 1 in 0-7, base 1 towards base 2 in
    // 8-20, base 2 towards base 3 in 21-31. Entries 8 and 21 hold bases 1 and 2 exactly, while
    // entry 31 falls one step short of base 3. Entries from 32 up are untouched here.
    palGradient(0, 0, 0, colourByte(b1, 0), colourByte(b1, 1), colourByte(b1, 2), 0, 7);
    palGradient(colourByte(b1, 0), colourByte(b1, 1), colourByte(b1, 2), colourByte(b2, 0),
                colourByte(b2, 1), colourByte(b2, 2), 8, 20);
    palGradient(colourByte(b2, 0), colourByte(b2, 1), colourByte(b2, 2), colourByte(b3, 0),
                colourByte(b3, 1), colourByte(b3, 2), 21, 31);
  }
  if (tint) {
    const float* c = post_pal_tint1.comp;
    // Maps a component of 0 to -127 per level, 0.5 to no change and 1 to 128.
    palTint(p, truncToInt(c[0] * 255.0f - 127.0f), truncToInt(c[1] * 255.0f - 127.0f),
            truncToInt(c[2] * 255.0f - 127.0f));
  }
}
