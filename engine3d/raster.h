// Triangle fills into the 8-bit chunky buffer (and the 16-bit inverse-depth buffer of
// mode 10), the shared tables and the anti-aliased edge line.
#pragma once

#include <cstdint>

#include "foundation/numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct Vertex;
struct Surface;

constexpr int kRecipEntries = 0x14200;  // 24.8 differences up to 322 pixels
constexpr int kRowStep = 320;           // span loops step this many bytes per row

// truncToInt of a float without its three range compares on the common path: the conversion
// instruction answers INT32_MIN for NaN and out-of-range values, and only then are they told
// apart. The same result for every float.
inline int32_t rasterTrunc(float v) {
#if defined(__SSE2__)
  int32_t r = _mm_cvttss_si32(_mm_set_ss(v));
  if (__builtin_expect(r != INT32_MIN, 1)) return r;
  return v != v ? 0 : v > 0.0f ? INT32_MAX : INT32_MIN;
#else
  return truncToInt(v);
#endif
}

struct RasterState {
  uint8_t* target;
  int32_t pitch;
  int32_t height;
  uint8_t* lineTarget;
  int32_t linePitch;
  int32_t lineCentreX, lineCentreY;  // 24.8
  float lineProjScale;
  float lineNearFactor;
  uint8_t saturation[512];
  int32_t saturationLimit;  // colourLimit the table was built for, -1 before the first
  uint16_t* depthTarget;    // mode 10: 320 values per row, depthRows rows
  int32_t depthRows;
  bool tablesBuilt;
};
extern RasterState g_raster;
// Tables built by the first engine3d_SetRasterTarget and read by effects with fills of their
// own: 256 / d for 24.8 differences d (0 for 0), and the sub-pixel blend table (entry
// v × 16 + k: low byte v − ((k·v) >> 4), high byte (k·v) >> 4).
extern float recip256[kRecipEntries];
extern uint16_t blend16[4096];


// Builds the shared tables on first use, then stores the target.
void engine3d_SetRasterTarget(uint8_t* target, int pitch, int height);
// The inverse-depth buffer that fillPerspective writes; rows outside 0..rows-1 and columns
// outside 0..319 are never written. Null disables mode 10 drawing.
void engine3d_SetDepthTarget(uint16_t* buffer, int rows);
// Rebuilds the saturation table t[i] = min(i, limit) when the limit changed.
void rasterSetColourLimit(int limit);

void fillFlat(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface, int32_t colour);
void fillGouraud(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface, int32_t colour);
void fillTextured(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface, int32_t colour);
void fillPerspective(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface,
                     int32_t colour);
// The fills above without their early exit for triangles that fill no row.
void fillFlatReference(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface, int32_t colour);
void fillGouraudReference(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface, int32_t colour);
void fillTexturedReference(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface, int32_t colour);
void fillNone(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface, int32_t colour);

void engine3d_DrawEdge(Vertex* a, Vertex* b, int colour);
