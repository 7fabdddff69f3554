/*
 * Turns gradient noise into a tiling, lit height map with mip levels, and square images into
 * mipped ground textures. The noise is summed once into two integer layers; each change of shape
 * then only recombines those layers into level 0, from which block peaks, lighting, coarser levels
 * and rises follow in that order. Storage has to be allocated before a map is built: a null level
 * 0 makes the build functions return without doing anything, while the coarser levels are written
 * unchecked. Buffers handed out through the structs are kept for reuse, and only scratch memory is
 * freed here.
 */
#include "effects/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine3d/noise.h"
#include "foundation/memory.h"
#include "images/chunky.h"

namespace {
// Octaves of the layers, in texels per lattice cell: the base holds the large hills, the
// detail the finer octaves. Each octave's amplitude is proportional to its cell.
constexpr int kBaseCells[] = {128, 64};
constexpr int kDetailCells[] = {32, 16, 8, 4, 2};
constexpr float kBaseRms = 40.0f;     // world units of the base layer's spread
constexpr float kLevelUnit = 64.0f;   // world units per unit of the shape's level
constexpr float kAmbient = 0.25f;     // lighting of a slope turned away from the sun

// The mask makes any hash sum a valid index, negative ones included: -1 reads entry 255.
inline int32_t perm(int32_t i) { return noisePerm[i & 255]; }

inline int32_t corner(int32_t h, int32_t dx, int32_t dy) {
  return (noiseGradX[h] * dx + noiseGradY[h] * dy) >> 10;
}

// Truncates towards zero and saturates. The negated comparison also catches NaN, which becomes 0,
// so the final cast only sees values that fit.
inline int16_t sat16(float v) {
  if (!(v > -32768.0f)) return v != v ? 0 : -32768;
  if (v > 32767.0f) return 32767;
  return (int16_t)v;
}

// The octave sum at texel (x, y) for cells of the given sizes; the lattice is moved by a
// different offset for every octave so that the octaves do not share lattice points' hashes.
float octaves(const int* cells, int count, int x, int y, int32_t seed) {
  float sum = 0;
  for (int o = 0; o < count; o++) {
    const int cell = cells[o];
    const int32_t period = kTerrainSize / cell;
    // Texel coordinates stay below the map's size, so the products fit 32 bits.
    const int32_t fx = x * 1024 / cell, fy = y * 1024 / cell;
    // At x = 511 with 128-texel cells, fx is 4088: cell 3, fraction 1016. Its right-hand lattice
    // point is cell 4, which the period of 512 / 128 = 4 wraps to cell 0, so the tile's edges meet
    // without a seam.
    sum += (float)cell * (float)terrainNoise(fx, fy, period, seed * 101 + o * 37);
  }
  return sum;
}

// Unit vector towards the sun, with y up: azimuth 90 and elevation 30 give about (0.87, 0.5, 0).
void sunDirection(const TerrainSky& sky, float out[3]) {
  const double az = sky.sunAzimuth * 0.017453292519943295, el = sky.sunElevation * 0.017453292519943295;
  out[0] = (float)(std::cos(el) * std::sin(az));
  out[1] = (float)std::sin(el);
  out[2] = (float)(std::cos(el) * std::cos(az));
}

// Each texel's rise: the highest of its quad above it, in 16 storage units, rounded up; 255
// stands for any rise (no bound).
void buildRises(TerrainTexel* t, int bits) {
  const int n = 1 << bits, mask = n - 1;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      const int x1 = (x + 1) & mask, y1 = ((y + 1) & mask) << bits, row = y << bits;
      const int32_t h = t[row | x].height;
      const int32_t top = std::max(std::max(h, (int32_t)t[row | x1].height),
                                   std::max((int32_t)t[y1 | x].height, (int32_t)t[y1 | x1].height));
      // Adding 15 before the shift rounds up, which keeps the value a true upper bound: a rise of
      // 17 storage units becomes 2, never 1. As top includes h itself, the result cannot be
      // negative.
      const int32_t rise = (top - h + 15) >> 4;
      t[row | x].rise = (uint8_t)(rise < 255 ? rise : 255);
    }
}

void buildMipsOf(TerrainMap* map) {
  for (int l = 1; l < kTerrainLevels; l++) {
    const int n = kTerrainSize >> l, bits = kTerrainBits - l;
    const TerrainTexel* src = map->level[l - 1];
    TerrainTexel* dst = map->level[l];
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) {
        // The finer level's rows are 2n texels long, hence the shift by bits + 1; b is the same
        // pair of texels one row further on.
        const TerrainTexel* a = src + ((2 * y) << (bits + 1)) + 2 * x;
        const TerrainTexel* b = a + (n << 1);
        dst[(y << bits) | x].height = (int16_t)((a[0].height + a[1].height + b[0].height + b[1].height) >> 2);
        const int light = (a[0].light + a[1].light + b[0].light + b[1].light + 2) >> 2;
        dst[(y << bits) | x].light = (uint8_t)std::min(light, kTerrainGlowing - 1);  // glow stays at level 0
      }
  }
  // Rises come last because each level's bound is taken from that level's own averaged heights,
  // not from the finer level's rises.
  for (int l = 0; l < kTerrainLevels; l++) buildRises(map->level[l], kTerrainBits - l);
}
}  // namespace

// The fallback is returned as it is, without being clamped into lo..hi.
float terrainClamp(float v, float lo, float hi, float fallback) {
  if (!std::isfinite(v)) return fallback;
  return v < lo ? lo : v > hi ? hi : v;
}

float terrainAngle(float degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  // fmod keeps the sign of its argument, so -450 gives -90, which the next line turns into 270.
  float a = std::fmod(degrees, 360.0f);
  return a < 0 ? a + 360.0f : a;
}

TerrainEye terrainEye(float x, float y, float z, float yaw, float zoom) {
  TerrainEye e;
  e.x = terrainClamp(x, -1e6f, 1e6f, 0.0f);
  e.y = terrainClamp(y, -1e6f, 1e6f, 0.0f);
  e.z = terrainClamp(z, -1e6f, 1e6f, 0.0f);
  e.zoom = terrainClamp(zoom, 4.0f, 16384.0f, 128.0f);
  const double a = terrainAngle(yaw) * 0.017453292519943295;
  e.fwdX = (float)std::sin(a), e.fwdZ = (float)std::cos(a);
  // The right axis is the forward axis turned a quarter: at yaw 0 forward is +z and right is +x;
  // at yaw 90 forward is +x and right is -z.
  e.rightX = e.fwdZ, e.rightZ = -e.fwdX;
  return e;
}

int32_t terrainNoise(int32_t x, int32_t y, int32_t period, int32_t offset) {
  // The arithmetic shift rounds down and the mask keeps the fraction in 0..1023, so negative
  // coordinates continue the lattice evenly. The period must not be 0, as the path without the
  // mask divides by it.
  const int32_t X = x >> 10, Y = y >> 10;
  const int32_t fx = x & 1023, fy = y & 1023;
  const int32_t gx = fx - 1023, gy = fy - 1023;
  // A power-of-two period (every map octave's) wraps with a mask: the same non-negative
  // remainder without the divisions, which held most of the map's build time.
  const bool mask = period > 0 && (period & (period - 1)) == 0;
  auto wrap = [period, offset, mask](int32_t c) {
    // The offset is added after wrapping; added before, it would be folded back into the period
    // and merely slide the same pattern along.
    return (mask ? (c & (period - 1)) : ((c % period) + period) % period) + offset;
  };
  const int32_t X0 = wrap(X), X1 = wrap(X + 1), Y0 = wrap(Y), Y1 = wrap(Y + 1);
  const int32_t A0 = perm(X0), A1 = perm(X1);
  const int32_t g00 = corner(perm(perm(A0 + Y0)), fx, fy);
  const int32_t g10 = corner(perm(perm(A1 + Y0)), gx, fy);
  const int32_t g01 = corner(perm(perm(A0 + Y1)), fx, gy);
  const int32_t g11 = corner(perm(perm(A1 + Y1)), gx, gy);
  const int32_t u = noiseFade[fx], v = noiseFade[fy];
  // The corner values lose 6 bits here. The weighted difference is shifted by 16, those 6 plus the
  // 10 of the fade weight, so both terms are on the same scale.
  auto lerpX = [u](int32_t a, int32_t b) { return (a >> 6) - (((a - b) * u) >> 16); };
  const int32_t x0 = lerpX(g00, g10), x1 = lerpX(g01, g11);
  return x0 - (((x0 - x1) * v) >> 10);
}

bool terrainBuildLayers(TerrainLayers* layers, int32_t seed) {
  const uint32_t n = (uint32_t)kTerrainSize * kTerrainSize;
  // Layers that already exist are refilled in place, so the pointers must be null or valid on
  // entry. After a failure, whichever layer was obtained stays in the struct and a later call asks
  // only for what is missing.
  if (!layers->base) layers->base = (int16_t*)memAlloc(n, sizeof(int16_t));
  if (!layers->detail) layers->detail = (int16_t*)memAlloc(n, sizeof(int16_t));
  float* base = (float*)memAlloc(n, sizeof(float));
  float* detail = (float*)memAlloc(n, sizeof(float));
  const bool ok = layers->base && layers->detail && base && detail;
  if (ok) {
    double squares = 0;
    for (int y = 0; y < kTerrainSize; y++)
      for (int x = 0; x < kTerrainSize; x++) {
        const int i = y * kTerrainSize + x;
        base[i] = octaves(kBaseCells, 2, x, y, seed);
        detail[i] = octaves(kDetailCells, 5, x, y, seed);
        squares += (double)base[i] * base[i];
      }
    const double rms = std::sqrt(squares / n);
    // Brings the base layer's root mean square to 40 world units, 320 in storage: a measured 3200
    // gives a scale of 0.1. The detail uses the same factor, so the octaves keep their relative
    // amplitudes across the two layers.
    const float scale = rms > 0 ? (float)(kBaseRms * 8.0 / rms) : 0.0f;
    for (uint32_t i = 0; i < n; i++) {
      layers->base[i] = sat16(base[i] * scale);
      layers->detail[i] = sat16(detail[i] * scale);
    }
  }
  memFree(base);
  memFree(detail);
  return ok;
}

void terrainBuildMips(TerrainMap* map) {
  if (map->level[0]) buildMipsOf(map);
}

bool terrainAllocMap(TerrainMap* map) {
  for (int l = 0; l < kTerrainLevels; l++) {
    const uint32_t n = (uint32_t)(kTerrainSize >> l);
    if (!map->level[l]) map->level[l] = (TerrainTexel*)memAlloc(n * n, sizeof(TerrainTexel));
    if (!map->level[l]) return false;
  }
  // Forces the next terrainUpdateMap to build, whatever shape the struct holds.
  map->built = false;
  return true;
}

// Overwrites the light of every level 0 texel, so glowing marks have to be set after this call and
// followed by terrainBuildMips, which leaves level 0's light alone.
void terrainFinishMap(TerrainMap* map, const TerrainSky& sky) {
  TerrainTexel* t = map->level[0];
  if (!t) return;
  float sun[3];
  sunDirection(sky, sun);
  const int mask = kTerrainSize - 1;
  int16_t highest = INT16_MIN;
  for (int16_t& p : map->peaks) p = INT16_MIN;
  const int block = kTerrainBits - kTerrainPeakBits;
  for (int y = 0; y < kTerrainSize; y++)
    for (int x = 0; x < kTerrainSize; x++) {
      const int16_t h = t[y * kTerrainSize + x].height;
      // Blocks are 16 texels wide: texel (37, 20) belongs to block (2, 1), index 34.
      int16_t& p = map->peaks[((y >> block) << kTerrainPeakBits) | (x >> block)];
      if (h > p) p = h;
      if (h > highest) highest = h;
    }
  map->maxHeight = highest;
  // Each block's peak takes in its eight neighbours: a sample's quad may reach into them.
  int16_t own[kTerrainPeakCells * kTerrainPeakCells];
  // The neighbour search reads from a copy; in place, peaks already widened would be picked up
  // again and spread further than one block.
  memcpy(own, map->peaks, sizeof own);
  const int pm = kTerrainPeakCells - 1;
  for (int y = 0; y < kTerrainPeakCells; y++)
    for (int x = 0; x < kTerrainPeakCells; x++) {
      int16_t p = INT16_MIN;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) p = std::max(p, own[(((y + dy) & pm) << kTerrainPeakBits) | ((x + dx) & pm)]);
      map->peaks[(y << kTerrainPeakBits) | x] = p;
    }
  // The two neighbours are 8 world units apart, so a height difference of 64 storage units, also 8
  // world units, gives a slope of 1.
  const float heightScale = 1.0f / (8.0f * 2.0f * kTerrainTexel);  // storage units to slope
  const float valleys = highest > 0 ? 1.0f / (float)highest : 0.0f;
  for (int y = 0; y < kTerrainSize; y++)
    for (int x = 0; x < kTerrainSize; x++) {
      const int up = ((y + 1) & mask) * kTerrainSize, down = ((y - 1) & mask) * kTerrainSize;
      const int row = y * kTerrainSize;
      const float gx = (float)(t[row + ((x + 1) & mask)].height - t[row + ((x - 1) & mask)].height) * heightScale;
      const float gz = (float)(t[up + x].height - t[down + x].height) * heightScale;
      const float inv = 1.0f / std::sqrt(gx * gx + 1.0f + gz * gz);
      // Half-Lambert: slopes turned from the sun still read.
      const float facing = 0.5f + 0.5f * (-gx * sun[0] + sun[1] - gz * sun[2]) * inv;
      const float diffuse = facing * facing;
      // Valleys lie a little darker than the crests.
      const float open = std::clamp(0.7f + 0.3f * (float)t[row + x].height * valleys, 0.4f, 1.0f);
      const float light = (kAmbient + (1.0f - kAmbient) * diffuse) * open;
      // Full light stops at 254, because 255 would mark the texel as glowing. Flat ground at
      // height 0 under a vertical sun gets 0.7, stored as 177.
      t[row + x].light = (uint8_t)(light >= 1.0f ? kTerrainGlowing - 1 : (int)(light * (kTerrainGlowing - 1)));
    }
  buildMipsOf(map);
  map->built = true;
}

void terrainBuildMap(TerrainMap* map, const TerrainLayers& layers, const TerrainShape& shape,
                     const TerrainSky& sky) {
  TerrainTexel* t = map->level[0];
  if (!t || !layers.base || !layers.detail) return;
  const float lift = shape.level * kLevelUnit * 8.0f;
  for (int i = 0; i < kTerrainSize * kTerrainSize; i++) {
    float n = (float)layers.base[i] + shape.roughness * (float)layers.detail[i] + lift;
    // Flooding comes before the amplitude, so the plain stays at 0 for any amplitude. Base -200
    // and detail 100 at roughness 0.5 sum to -150: level 0 floods that texel, while level 1 adds
    // 512 and leaves 362.
    if (n < 0) n = 0;
    t[i].height = sat16(n * shape.amplitude);
  }
  map->shape = shape;
  terrainFinishMap(map, sky);
}

// Cheap enough to call repeatedly while the shape holds still. The sky is not compared, so a moved
// sun alone keeps the old lighting; a NaN in the shape never compares equal and rebuilds on every
// call.
void terrainUpdateMap(TerrainMap* map, const TerrainLayers& layers, const TerrainShape& shape,
                      const TerrainSky& sky) {
  if (map->built && map->shape.amplitude == shape.amplitude &&
      map->shape.roughness == shape.roughness && map->shape.level == shape.level)
    return;
  terrainBuildMap(map, layers, shape, sky);
}

bool terrainBuildTexture(TerrainTexture* texture, const uint8_t* pixels) {
  // A zeroed struct thus starts without glow, since no 8-bit texel reaches 256.
  if (!texture->glowFrom) texture->glowFrom = 256;
  for (int l = 0; l < kTerrainTextureLevels; l++) {
    const uint32_t n = 256u >> l;
    if (!texture->level[l]) texture->level[l] = (uint8_t*)memAlloc(n, n);
    if (!texture->level[l]) return false;
  }
  // The caller must supply a full 256 × 256 bytes, tightly packed.
  memcpy(texture->level[0], pixels, 65536);
  for (int l = 1; l < kTerrainTextureLevels; l++) {
    const int n = 256 >> l;
    const uint8_t* src = texture->level[l - 1];
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) {
        const uint8_t* a = src + (2 * y) * (2 * n) + 2 * x;
        texture->level[l][y * n + x] = (uint8_t)((a[0] + a[1] + a[2 * n] + a[2 * n + 1] + 2) >> 2);
      }
  }
  return true;
}

bool terrainLoadTexture(TerrainTexture* texture, const char* name) {
  ChunkyImage* image = chkLoad(name);
  if (!image) return false;
  const ChunkyBitmap* b = image->bitmap;
  uint8_t* square = (uint8_t*)memAlloc(256, 256);
  bool ok = square && b && b->pixels && b->width > 0 && b->height > 0;
  if (ok) {
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 256; x++)
        square[y * 256 + x] = b->pixels[(y * b->height / 256) * b->width + x * b->width / 256];
    ok = terrainBuildTexture(texture, square);
  }
  memFree(square);
  chkDestroy(image);
  return ok;
}

float terrainHeightAt(const TerrainMap& map, float x, float z, float frequency) {
  if (!map.level[0]) return 0.0f;
  const double scale = (double)frequency / kTerrainTexel;
  const double u = (double)x * scale, v = (double)z * scale;
  const double fu = std::floor(u), fv = std::floor(v);
  // Rejects NaN and values too large for the 64-bit cast below.
  if (!(fu > -1e15 && fu < 1e15 && fv > -1e15 && fv < 1e15)) return 0.0f;
  const int mask = kTerrainSize - 1;
  // Masking the floored value wraps negative positions too: x = -2 at frequency 1 gives u = -0.5,
  // so texels 511 and 0 are blended half and half.
  const int x0 = (int)((int64_t)fu & mask), y0 = (int)((int64_t)fv & mask);
  const int x1 = (x0 + 1) & mask, y1 = (y0 + 1) & mask;
  const float ax = (float)(u - fu), ay = (float)(v - fv);
  const TerrainTexel* t = map.level[0];
  const float h00 = t[y0 * kTerrainSize + x0].height, h10 = t[y0 * kTerrainSize + x1].height;
  const float h01 = t[y1 * kTerrainSize + x0].height, h11 = t[y1 * kTerrainSize + x1].height;
  const float top = h00 + (h10 - h00) * ax, bottom = h01 + (h11 - h01) * ax;
  return (top + (bottom - top) * ay) * 0.125f;
}

void terrainStepDepths(float depths[kTerrainSteps]) {
  // There are 159 steps between 160 depths, so each depth is about 5.2 % beyond the last and the
  // final one lands on kTerrainFar, up to rounding. Samples are dense near the camera, where they
  // cover more of the strip.
  const double ratio = std::pow((double)kTerrainFar / kTerrainNear, 1.0 / (kTerrainSteps - 1));
  double z = kTerrainNear;
  for (int k = 0; k < kTerrainSteps; k++, z *= ratio) depths[k] = (float)z;
}
