// The landscape2 tables: the big-endian block of landscape2.h, written and read through the
// byte-order table.
#include <algorithm>
#include <cmath>

#include "effects/landscape2.h"
#include "foundation/memory.h"

namespace {
// With 192 depths and a map of 512 the heights start at byte 784 and the compact words at 525072.
// Writer and reader share these offsets.
constexpr int32_t kHeader = 16;
constexpr int32_t kFullOffset = kHeader + 4 * kTerrainSteps;
constexpr int32_t kCompactOffset = kFullOffset + 2 * kTerrainSize * kTerrainSize;

// Saturates to the 16-bit range. The negated comparison also catches NaN, which becomes 0, so
// lround is reached only with a value that fits.
int16_t toHeight(float storage) {
  if (!(storage > -32768.0f)) return storage != storage ? 0 : -32768;
  if (storage > 32767.0f) return 32767;
  return (int16_t)std::lround(storage);
}
// The compact form is drawn as a contour map: a texel next to a higher terrace step glows, so
// that every step's edge shows as a line.
void markContours(TerrainMap* map) {
  TerrainTexel* t = map->level[0];
  const int mask = kTerrainSize - 1;
  // Only light is written and only heights are compared, so texels marked earlier do not affect
  // later ones. The mask makes the last column and row compare with the first.
  for (int y = 0; y < kTerrainSize; y++)
    for (int x = 0; x < kTerrainSize; x++) {
      const int16_t h = t[y * kTerrainSize + x].height;
      const int16_t right = t[y * kTerrainSize + ((x + 1) & mask)].height;
      const int16_t below = t[((y + 1) & mask) * kTerrainSize + x].height;
      if (right > h || below > h) t[y * kTerrainSize + x].light = kTerrainGlowing;
    }
  // The coarser levels are made again so that they include the marked edges.
  terrainBuildMips(map);
}
}  // namespace

void landscape2WriteTables(uint8_t* block, const TerrainMap& full, const float depths[kTerrainSteps]) {
  const TerrainTexel* t = full.level[0];
  const int n = kTerrainSize * kTerrainSize;
  int32_t lo = INT16_MAX, hi = INT16_MIN;
  for (int i = 0; i < n; i++) lo = std::min<int32_t>(lo, t[i].height), hi = std::max<int32_t>(hi, t[i].height);
  // Sixteen levels span lowest to highest in 15 steps. Heights of 80 to 380 give base 10 and step
  // 2.5 world units; a height of 204 is then level 6, which reads back as 25 units, or 200.
  const float base = (float)lo * 0.125f, step = (float)(hi - lo) * 0.125f / (kLandscape2Terraces - 1);
  g_endian.writeInt32(block, kTerrainSteps);
  g_endian.writeInt32(block + 4, kTerrainSize);
  g_endian.writeFloat(block + 8, base);
  g_endian.writeFloat(block + 12, step);
  for (int k = 0; k < kTerrainSteps; k++) g_endian.writeFloat(block + kHeader + 4 * k, depths[k]);
  for (int i = 0; i < n; i++) g_endian.write16(block + kFullOffset + 2 * i, (uint16_t)t[i].height);
  // A flat map has step 0; every texel then gets level 0 instead of a division by zero.
  const float perStep = step > 0 ? 1.0f / (step * 8.0f) : 0.0f;
  for (int i = 0; i < n; i += 4) {
    uint32_t word = 0;
    for (int j = 0; j < 4; j++) {
      const int level = (int)std::lround((float)(t[i + j].height - lo) * perStep);
      word = (word << 4) | (uint32_t)std::clamp(level, 0, kLandscape2Terraces - 1);
    }
    // Four texels share two bytes, so texel i begins at byte i / 2.
    g_endian.write16(block + kCompactOffset + i / 2, word);
  }
}

bool landscape2ReadTables(const uint8_t* block, TerrainMap* full, TerrainMap* compact,
                          float depths[kTerrainSteps]) {
  // Both refusals come before the first write, so a rejected block leaves maps and depths as they
  // were.
  if (g_endian.readInt32(block) != kTerrainSteps || g_endian.readInt32(block + 4) != kTerrainSize) return false;
  if (!full->level[0] || !compact->level[0]) return false;
  const float base = terrainClamp(g_endian.readFloat(block + 8), -4096.0f, 4096.0f, 0.0f);
  const float step = terrainClamp(g_endian.readFloat(block + 12), 0.0f, 4096.0f, 0.0f);
  for (int k = 0; k < kTerrainSteps; k++) depths[k] = g_endian.readFloat(block + kHeader + 4 * k);
  const int n = kTerrainSize * kTerrainSize;
  for (int i = 0; i < n; i++) full->level[0][i].height = (int16_t)g_endian.read16(block + kFullOffset + 2 * i);
  for (int i = 0; i < n; i += 4) {
    const uint32_t word = g_endian.read16(block + kCompactOffset + i / 2);
    for (int j = 0; j < 4; j++) {
      const uint32_t level = (word >> (12 - 4 * j)) & 15;
      compact->level[0][i + j].height = toHeight((base + (float)level * step) * 8.0f);
    }
  }
  terrainFinishMap(full, kLandscape2Sky);
  terrainFinishMap(compact, kLandscape2Sky);
  // Contours come after the lighting, which would otherwise replace the marked texels.
  markContours(compact);
  compact->shape = full->shape;
  return true;
}
