// The hair field's start-up tables: the strand profile, the taper reciprocals and the mask
// of cells that grow a strand.
#include <cmath>

#include "effects/field.h"
#include "foundation/memory.h"

uint8_t g_fieldProfile[kFieldProfileEntries * 4];
uint8_t g_fieldRecip[kFieldRecipEntries * 4];
uint8_t g_fieldMask[kFieldMaskWords * 4];

namespace {
constexpr int kMaskWordsPerRow = kFieldMaskWidth / 32;

// Rings and discs mown into the field, in cells (centre, inner and outer radius): they
// give the eye something to follow as the camera flies.
struct Clearing {
  float column, row, inner, outer;
};
constexpr Clearing kClearings[] = {
    {70, 50, 20, 24}, {70, 50, 0, 6}, {215, 150, 30, 35}, {215, 150, 14, 17}, {160, 215, 0, 11},
};
constexpr uint32_t kDensity = 215;  // of 256: the share of cells outside clearings that grow

// Distance on the torus of the mask.
float wrapDistance(float d, float period) {
  d = std::fabs(d);
  return d > period / 2 ? period - d : d;
}

bool grows(int column, int row) {
  for (const Clearing& c : kClearings) {
    float dx = wrapDistance((float)column - c.column, kFieldMaskWidth);
    float dy = wrapDistance((float)row - c.row, kFieldMaskHeight);
    float r = std::sqrt(dx * dx + dy * dy);
    if (r >= c.inner && r < c.outer) return false;
  }
  return (fieldCellHash((uint32_t)column, (uint32_t)row) & 255) < kDensity;
}
}  // namespace

void fieldBuildTables() {
  for (int i = 0; i < kFieldProfileEntries; i++) {
    double x = (2.0 * i - 255.0) / 255.0;
    g_endian.write32(&g_fieldProfile[4 * i], (uint32_t)std::lround(255.0 * std::sqrt(1.0 - x * x)));
  }
  for (int k = 1; k <= kFieldRecipEntries; k++)
    g_endian.write32(&g_fieldRecip[4 * (k - 1)], 0xff0000u / (128u * (uint32_t)k));
  for (int row = 0; row < kFieldMaskHeight; row++)
    for (int w = 0; w < kMaskWordsPerRow; w++) {
      uint32_t word = 0;
      for (int b = 0; b < 32; b++)
        if (grows(w * 32 + b, row)) word |= 0x80000000u >> b;
      g_endian.write32(&g_fieldMask[4 * (row * kMaskWordsPerRow + w)], word);
    }
}

uint32_t fieldCellHash(uint32_t column, uint32_t row) {
  uint32_t h = column * 0x8DA6B343u ^ row * 0xD8163841u ^ 0x9E3779B9u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ (h >> 15);
}

int32_t fieldProfile(int i) { return (int32_t)g_endian.read32(&g_fieldProfile[4 * (i & 255)]); }

int32_t fieldRecip(int k) {
  if (k < 1) k = 1;
  if (k > kFieldRecipEntries) k = kFieldRecipEntries;
  return (int32_t)g_endian.read32(&g_fieldRecip[4 * (k - 1)]);
}

uint32_t fieldMaskWord(int32_t word, int32_t row) {
  return g_endian.read32(&g_fieldMask[4 * (row * kMaskWordsPerRow + word)]);
}

bool fieldMaskAt(int32_t column, int32_t row) {
  uint32_t c = (uint32_t)(((column % kFieldMaskWidth) + kFieldMaskWidth) % kFieldMaskWidth);
  uint32_t r = (uint32_t)(((row % kFieldMaskHeight) + kFieldMaskHeight) % kFieldMaskHeight);
  return (fieldMaskWord((int32_t)(c >> 5), (int32_t)r) << (c & 31)) & 0x80000000u;
}
