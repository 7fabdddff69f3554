// The heightfield terrain of the landscape effects: a tiling 512 × 512 map made from layers
// of the engine's gradient noise, and a column renderer that flies a camera over it.
//
// Rendering: every strip column is one vertical slice of the world, a ray in the ground
// plane. The ray is marched front to back through a fixed table of depths; a sample that
// rises above what its column already shows paints the span up to its projected top, its
// intensity interpolated from the previous sample's, so nothing is drawn twice (a y-buffer).
// What no sample reached is sky. With a camera roll the columns become parallel tilted lines
// on the strip; each row (or, past 45 degrees, each column) of the strip shifts all of them by
// the same whole number of pixels, so they still tile the strip exactly.
//
// Projection is the engine's: a camera-space point (x, y, z) lands at strip pixel
// (160 + zoom · x / z, 70 − zoom · y / z), the camera looks along +z turned by its yaw, and
// a positive roll turns the picture as the engine's bank does.
//
// Map texel: height in 1/8 world unit (int16), lighting 0..255, and a bound on the heights
// between it and its neighbours that lets a sample hidden behind nearer ground be rejected
// with one read. Level l of the mip chain is
// (512 >> l)² texels of 4 · 2^l / frequency world units. The ground texture is a 256 × 256
// chunky image addressed as the engine's textured fill addresses its texels, with mip levels
// for distant samples.
//
// Output: palette intensities 0..255 in the strip (the 32 base colours × 8 levels layout
// starts from them: CompressPal and the glows take the top five bits), and per strip pixel
// the depth in 1/16 world unit, 65535 for sky.
#pragma once

#include <cstdint>

#include "runtime/screen.h"

constexpr int kTerrainBits = 9;
constexpr int kTerrainSize = 1 << kTerrainBits;  // texels per side of the tile
constexpr int kTerrainLevels = 7;                // 512 down to 8
constexpr float kTerrainTexel = 4.0f;            // world units per texel at frequency 1
constexpr int kTerrainSteps = 160;               // depths per column
constexpr float kTerrainNear = 2.0f;             // first depth, world units
constexpr float kTerrainFar = 6000.0f;           // last depth
constexpr uint16_t kTerrainSkyDepth = 65535;
constexpr int kTerrainStripPixels = kStripWidth * kStripLines;

constexpr uint8_t kTerrainGlowing = 255;  // a texel's light that marks it as glowing

struct TerrainTexel {
  int16_t height;  // 1/8 world unit
  uint8_t light;   // 0..254; kTerrainGlowing: lit fully and glowing (contour lines)
  uint8_t rise;    // how far the highest of this texel and its right, lower and diagonal
                   // neighbours lies above it, in 2 world units rounded up: a bound on any
                   // height interpolated from the four
};

// The shape of the relief: height = amplitude · max(base + roughness · detail + level · 64, 0)
// world units, base and detail being the two noise layers (large hills, and the finer
// octaves); the plain at height 0 is where the relief is flooded.
struct TerrainShape {
  float amplitude;
  float roughness;
  float level;
};

// The highest texel of each 16 × 16 block of level 0 and its eight neighbours, for the renderer
// to skip the depths that cannot reach the strip.
constexpr int kTerrainPeakBits = 5;
constexpr int kTerrainPeakCells = 1 << kTerrainPeakBits;  // blocks per side

struct TerrainMap {
  TerrainTexel* level[kTerrainLevels];
  int16_t peaks[kTerrainPeakCells * kTerrainPeakCells];
  int16_t maxHeight;  // highest texel, 1/8 world unit
  TerrainShape shape; // what the map was built for
  bool built;
};

// The two noise layers of one terrain, 1/8 world unit at amplitude 1.
struct TerrainLayers {
  int16_t* base;
  int16_t* detail;
};

// A 256 × 256 ground texture with its mip chain (level l is 256 >> l texels square).
constexpr int kTerrainTextureLevels = 9;
// Texels of glowFrom and above shine on their own: the part above it is added again, unlit and
// tripled (256 for none).
struct TerrainTexture {
  uint8_t* level[kTerrainTextureLevels];
  int32_t glowFrom;
};

// The sky every terrain picture is seen against: an intensity gradient by elevation and a sun
// (or moon) disc with a halo; the fog fades the terrain into the sky's horizon colour.
struct TerrainSky {
  uint8_t zenith, horizon, ground;  // straight up, at the horizon, below it
  float sunAzimuth, sunElevation;   // degrees; azimuth 0 is +z, 90 is +x
  float sunRadius, haloRadius;      // degrees
  uint8_t sunValue, haloValue;      // intensity of the disc, added by the halo at its centre
  uint8_t stars;                    // brightest star's intensity; 0 for none
};

// Travelling swells, and a ring that runs out from a point, lifting and lighting the ground.
struct TerrainRipple {
  float strength;   // world units of swell height
  float frequency;  // swells per tile
  float phase;      // turns, the swells' travel so far
  float centreX, centreZ;
  float ringRadius, ringWidth;  // world units; no ring with a width of 0
};
constexpr float kTerrainRingFade = 2400.0f;  // radius at which a ring's light has faded out

struct TerrainView {
  float x, y, z;  // camera, world units
  float yaw;      // degrees, turning +z towards +x
  float roll;     // degrees
  float zoom;     // pixels: the engine's projScale
  float frequency;
  float textureScale, textureScaleY;  // texture repeats per 512 units; height-following share
  float depthcue;                     // fog density: 1 fogs 63 % at 1000 units
  float cutoff;                       // view distance, world units; 0 for the whole table
  const TerrainRipple* ripple;        // or null
  const float* depths;                // kTerrainSteps march depths, or null for the default
};

// Sanitised readings of variables: NaN and infinities give the fallback, the rest is
// clamped into lo..hi.
float terrainClamp(float v, float lo, float hi, float fallback);
// An angle in degrees reduced to [0, 360); NaN and infinities give 0.
float terrainAngle(float degrees);

// A camera as the renderer takes it: position within ±1e6 units, zoom within 4..16384 (128
// for NaN), and its forward and right axes on the ground for its yaw.
struct TerrainEye {
  float x, y, z, zoom;
  float fwdX, fwdZ, rightX, rightZ;
};
TerrainEye terrainEye(float x, float y, float z, float yaw, float zoom);

// The periodic gradient noise the layers are made of: the engine's noise3 at z = 0 with the
// lattice cells wrapped every `period` cells (coordinates 22.10, 1024 per cell) and then moved
// by `offset` cells before they are hashed. With offset 0 and inside the first period it
// equals noise3 (x, y, 0).
int32_t terrainNoise(int32_t x, int32_t y, int32_t period, int32_t offset);

// Allocates the layers and fills them from the noise; `seed` moves the lattice so that each
// effect flies over its own ground. False when memory runs out.
bool terrainBuildLayers(TerrainLayers* layers, int32_t seed);
// Allocates the mip chain of a map; false when memory runs out.
bool terrainAllocMap(TerrainMap* map);
// Level 0 from the layers and the shape; lighting from the sun; the mip chain.
void terrainBuildMap(TerrainMap* map, const TerrainLayers& layers, const TerrainShape& shape,
                     const TerrainSky& sky);
// Level 0's lighting and the mip chain from level 0's heights (for maps whose heights come
// from elsewhere).
void terrainFinishMap(TerrainMap* map, const TerrainSky& sky);
// Levels 1 and up (and every level's rises) from level 0, after level 0 was changed.
void terrainBuildMips(TerrainMap* map);
// Rebuilds the map when the shape differs from the one it holds.
void terrainUpdateMap(TerrainMap* map, const TerrainLayers& layers, const TerrainShape& shape,
                      const TerrainSky& sky);

// The mip chain of a 256 × 256 texture (level 0 is copied); false when memory runs out.
bool terrainBuildTexture(TerrainTexture* texture, const uint8_t* pixels);
// Loads a chunky image (any preset size, resampled to 256 × 256) as a texture; false, with the
// texture left as it was, when the image cannot be loaded.
bool terrainLoadTexture(TerrainTexture* texture, const char* name);

// The table of depths every column is marched through unless a view brings its own:
// geometric from kTerrainNear to kTerrainFar.
void terrainStepDepths(float depths[kTerrainSteps]);

// The ground height in world units at a world position (bilinear, level 0, no ripple).
float terrainHeightAt(const TerrainMap& map, float x, float z, float frequency);
// The ripple's lift in world units at a world position.
float terrainRippleHeight(const TerrainRipple& ripple, float x, float z);

// Per strip pixel: depth in 1/16 world unit (65535 for sky); written by every render.
extern uint16_t g_terrainDepth[kTerrainStripPixels];

// The fog share 0..256 and the fog (horizon) intensity the last render used, for effects
// that draw objects into the terrain: fogged = v + (((fog − v) · share) >> 8).
int32_t terrainFogShare(float depth);
int32_t terrainFogValue(float screenX, float screenY);

// Draws the terrain and the sky into the 320 × 140 strip (row stride 320) and fills
// g_terrainDepth. A null texture draws the lighting alone.
void terrainRender(const TerrainMap& map, const TerrainTexture* texture, const TerrainSky& sky,
                   const TerrainView& view, uint8_t* strip);
