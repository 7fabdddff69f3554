#include "effects/field.h"

#include <cmath>

#include "engine3d/noise.h"
#include "engine3d/raster.h"
#include "foundation/numeric.h"
#include "foundation/timer.h"
#include "runtime/screen.h"

Cvar field_camerapos_x = cvarDefine("field_camerapos_x", "0", -1000, 1000);
Cvar field_camerapos_y = cvarDefine("field_camerapos_y", "0", -1000, 1000);
Cvar field_camerapos_z = cvarDefine("field_camerapos_z", "-1000", -1000, 10000);
Cvar field_camera_zoom = cvarDefine("field_camera_zoom", "128", 32, 512);
Cvar field_amplitude = cvarDefine("field_amplitude", "1", 0, 4);
Cvar field_cutoff = cvarDefine("field_cutoff", "0", 0, 1600);
Cvar field_depthcue = cvarDefine("field_depthcue", "0", 0, 4);
Cvar field_flash_brightness = cvarDefine("field_flash_brightness", "1", 0, 4);
Cvar field_flash_index = cvarDefine("field_flash_index", "0", 0, 270);
Cvar field_flash_spread = cvarDefine("field_flash_spread", "0", 0, 64);
Cvar field_perlin_wave_scale = cvarDefine("field_perlin_wave_scale", "1", 0, 8);
Cvar field_perlinbase = cvarDefine("field_perlinbase", "0", 0, 256);
Cvar field_perlinbase2 = cvarDefine("field_perlinbase2", "0", 0, 256);
Cvar field_noiseoffset = cvarDefine("field_noiseoffset", "0", -100, 100);
Cvar hair_thickness = cvarDefine("hair_thickness", "1", 0, 8);
Cvar hair_length = cvarDefine("hair_length", "19", 0, 100);
Cvar hair_noise_strength = cvarDefine("hair_noise_strength", "1", 0, 4);
Cvar hair_curve_strength = cvarDefine("hair_curve_strength", "1", 0, 4);
Cvar hair_brightness = cvarDefine("hair_brightness", "1", 0, 2);
Cvar hair_fill_factor = cvarDefine("hair_fill_factor", "1", 0, 1);
Cvar hair_fill_brightness = cvarDefine("hair_fill_brightness", "1", 0, 2);

const char* const kFieldBindNames[] = {
    "field_camerapos_x",   "field_camerapos_y",       "field_camerapos_z",   "field_camera_zoom",
    "field_amplitude",     "field_cutoff",            "field_depthcue",      "field_flash_brightness",
    "field_flash_index",   "field_flash_spread",      "field_perlin_wave_scale", "field_perlinbase2",
    "field_noiseoffset",   "hair_thickness",          "hair_length",         "hair_noise_strength",
    "hair_curve_strength", "hair_brightness",         "hair_fill_factor",    "hair_fill_brightness"};
const int kFieldBindCount = sizeof kFieldBindNames / sizeof kFieldBindNames[0];

namespace {
Cvar* const kVars[] = {
    &field_camerapos_x,   &field_camerapos_y,     &field_camerapos_z,   &field_camera_zoom,
    &field_amplitude,     &field_cutoff,          &field_depthcue,      &field_flash_brightness,
    &field_flash_index,   &field_flash_spread,    &field_perlin_wave_scale, &field_perlinbase,
    &field_perlinbase2,   &field_noiseoffset,     &hair_thickness,      &hair_length,
    &hair_noise_strength, &hair_curve_strength,   &hair_brightness,     &hair_fill_factor,
    &hair_fill_brightness};

constexpr float kCell = 6.0f;           // world units between neighbouring cells
constexpr float kGround = -100.0f;      // the ground's mean height: 100 below camera height 0
constexpr float kWaveHeight = 40.0f;    // ground waves at field_amplitude 1
constexpr float kWaveLength = 320.0f;   // world units per noise cell at wave scale 1
constexpr float kWindLength = 160.0f;   // world units per wind noise cell
constexpr float kWindSpeed = 0.35f;     // wind noise cells per second of effect time
constexpr float kNoiseUnit = 1.0f / 512.0f;  // noise values of about ±800 to about ±1.5
constexpr float kHorizon = 62.0f;       // the Screen line straight ahead of the camera
constexpr float kDepth = 1600.0f;       // how far the field reaches before the cut-off
constexpr float kNear = 12.0f;          // rows nearer than this are not drawn
// Cells of level l (both indexes multiples of 2^l, at most level 4) are drawn up to
// kLodDistance × 2^l (at zoom 128, proportionally to the zoom) and fade out over the last
// kLodFade of that distance: the strands of a row stand 4 to 9 pixels apart from there on.
constexpr float kLodDistance = 180.0f;
constexpr float kLodFade = 0.3f;
constexpr int kMaxLevel = 4;
constexpr int kCoarse = 8;               // strands between the ground and wind samples of a row
constexpr int kMaxSamples = 256;
constexpr float kStrandWidth = 1.2f;     // world units at hair_thickness 1
constexpr float kLean = 0.25f;           // the strands' lean at hair_curve_strength 1 ...
constexpr float kLeanSpread = 0.6f;      // ... and its spread from strand to strand
constexpr float kMaxBend = 1.2f;
constexpr float kGroundShade = 72.0f;    // ground brightness at hair_fill_brightness 1
constexpr float kRelief = 0.35f;         // brightness share of the ground's height

inline float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline int32_t wrap(int64_t v, int32_t n) { return (int32_t)(((v % n) + n) % n); }
// The level of a cell index: its trailing zero bits, at most kMaxLevel.
inline int levelOf(int32_t index) {
  int zeros = index == 0 ? kMaxLevel : __builtin_ctz((uint32_t)index);
  return zeros < kMaxLevel ? zeros : kMaxLevel;
}

// The variables of one frame, made safe to compute with.
struct FrameParams {
  double camX, camZ;
  float camY, zoom, time;
  float far, depthcue;
  float amplitude, waveScale, base, base2, windOffset;
  float length, width, wind, curve, brightness, fill, fillBrightness;
  float flashIndex, flashSpread, flashBrightness;
};

FrameParams readParams(float fxTime) {
  FrameParams p;
  p.camX = clampf(finiteOr(field_camerapos_x.value, 0), -1e9f, 1e9f);
  p.camY = clampf(finiteOr(field_camerapos_y.value, 0), -1e6f, 1e6f);
  p.camZ = clampf(finiteOr(field_camerapos_z.value, 0), -1e9f, 1e9f);
  p.zoom = clampf(finiteOr(field_camera_zoom.value, 128), 8, 8192);
  p.time = finiteOr(fxTime, 0);
  p.far = kDepth - clampf(finiteOr(field_cutoff.value, 0), 0, kDepth);
  p.depthcue = clampf(finiteOr(field_depthcue.value, 0), 0, 1e6f);
  p.amplitude = clampf(finiteOr(field_amplitude.value, 0), -1e3f, 1e3f);
  p.waveScale = finiteOr(field_perlin_wave_scale.value, 0);
  p.base = finiteOr(field_perlinbase.value, 0);
  p.base2 = finiteOr(field_perlinbase2.value, 0);
  p.windOffset = finiteOr(field_noiseoffset.value, 0);
  p.length = clampf(finiteOr(hair_length.value, 0), 0, 1e4f);
  p.width = clampf(finiteOr(hair_thickness.value, 0), 0, 1e4f) * kStrandWidth;
  p.wind = clampf(finiteOr(hair_noise_strength.value, 0), -1e3f, 1e3f);
  p.curve = clampf(finiteOr(hair_curve_strength.value, 0), -1e3f, 1e3f);
  p.brightness = clampf(finiteOr(hair_brightness.value, 0), 0, 1e3f);
  p.fill = clampf(finiteOr(hair_fill_factor.value, 0), 0, 1);
  p.fillBrightness = clampf(finiteOr(hair_fill_brightness.value, 0), 0, 1e3f);
  p.flashIndex = finiteOr(field_flash_index.value, 0);
  p.flashSpread = finiteOr(field_flash_spread.value, 0);
  p.flashBrightness = clampf(finiteOr(field_flash_brightness.value, 0), -1e3f, 1e3f);
  return p;
}

// The ground and the wind along one row, sampled every `step` cells from cell `first`.
struct RowSamples {
  int64_t first;
  int32_t step, count;
  float sx[kMaxSamples];      // Screen column of each sample
  float height[kMaxSamples];  // world height of the ground
  float wind[kMaxSamples];
};

struct Row {
  int64_t j;
  float dz, inv, cue, flash;
  int level;      // the lowest cell level drawn in this row
  int32_t lineJ;  // the row's index in the mask
};

float levelDistance(int level, float zoom) {
  return level >= kMaxLevel ? 1e30f : kLodDistance * (float)(1 << level) * (zoom / 128.0f);
}
float levelWeight(int level, float dz, float zoom) {
  float d = levelDistance(level, zoom);
  return clampf((d - dz) / (kLodFade * d), 0, 1);
}

// The flash's share at a distance: the half-circle profile across its spread.
float flashAt(const FrameParams& p, float dz) {
  if (!(p.flashSpread > 0)) return 0;
  float d = (dz / kCell - p.flashIndex) / p.flashSpread;
  if (!(d > -1 && d < 1)) return 0;
  return p.flashBrightness * (float)fieldProfile((int)(127.5f + d * 127.5f)) * (1.0f / 255.0f);
}

void sampleRow(const FrameParams& p, const Row& row, int32_t step, RowSamples* s) {
  const double halfWidth = 192.0 / row.inv;  // a margin of 32 pixels either side
  int64_t lo = (int64_t)floor((p.camX - halfWidth) / kCell), hi = (int64_t)ceil((p.camX + halfWidth) / kCell);
  int32_t c = step * kCoarse;
  while ((hi - lo) / c + 3 > kMaxSamples) c *= 2;
  s->step = c;
  s->first = (lo >= 0 ? lo / c : -((-lo + c - 1) / c)) * c;
  s->count = (int32_t)((hi - s->first) / c) + 2;
  const float z = (float)((double)row.j * kCell);
  const float ws = p.waveScale / kWaveLength;
  const float groundZ = z * ws + p.base2;
  for (int32_t k = 0; k < s->count; k++) {
    double xw = (double)(s->first + (int64_t)k * c) * kCell;
    float x = (float)xw;
    const float n = (float)noise3f(x * ws, groundZ, p.base) * kNoiseUnit;
    s->height[k] = kGround + p.amplitude * kWaveHeight * n;
    s->wind[k] = (float)noise3f(x / kWindLength + p.windOffset, z / kWindLength, p.time * kWindSpeed) * kNoiseUnit;
    s->sx[k] = 160.0f + (float)((xw - p.camX) * row.inv);
  }
}

float screenY(const FrameParams& p, const Row& row, float height) {
  return clampf(kHorizon + (p.camY - height) * row.inv, -8000.0f, 8000.0f);
}

// The ground line of the row in every column (16.16 lines) and its brightness, linear
// between the samples.
void groundLine(const FrameParams& p, const Row& row, const RowSamples& s, int32_t* y, uint8_t* shade) {
  const float relief = kRelief / (kWaveHeight * (fabsf(p.amplitude) > 1e-3f ? fabsf(p.amplitude) : 1e-3f));
  const float light = p.fillBrightness * kGroundShade * row.cue * (1.0f + 0.5f * row.flash);
  float yk = screenY(p, row, s.height[0]) * 65536.0f;
  float bk = light * (1.0f + clampf((s.height[0] - kGround) * relief, -0.5f, 0.5f)) * 256.0f;
  int32_t c = 0;
  for (int32_t k = 0; k + 1 < s.count && c < 320; k++) {
    float y1 = screenY(p, row, s.height[k + 1]) * 65536.0f;
    float b1 = light * (1.0f + clampf((s.height[k + 1] - kGround) * relief, -0.5f, 0.5f)) * 256.0f;
    float x0 = s.sx[k], x1 = s.sx[k + 1];
    // Columns whose centre lies before the next sample (all of them for the last segment).
    float endX = k + 2 < s.count ? x1 - 0.5f : 320.0f;
    int32_t end = endX <= 0 ? 0 : endX >= 320 ? 320 : (int32_t)ceilf(endX);
    if (end > c) {
      float span = x1 - x0 > 1e-3f ? x1 - x0 : 1e-3f;
      float f = ((float)c + 0.5f - x0) / span;
      // Steps of at most 64 lines (or levels) a column keep the sums inside 32 bits.
      float dy = clampf((y1 - yk) / span, -4194304.0f, 4194304.0f);
      float db = clampf((b1 - bk) / span, -4194304.0f, 4194304.0f);
      int32_t yy = truncToInt(yk + dy * f * span), ystep = truncToInt(dy);
      int32_t bb = truncToInt(clampf(bk + db * f * span, 0, 65535)), bstep = truncToInt(db);
      for (; c < end; c++, yy += ystep, bb += bstep) {
        y[c] = yy;
        shade[c] = (uint8_t)(bb < 0 ? 0 : bb > 65535 ? 255 : bb >> 8);
      }
    }
    yk = y1, bk = b1;
  }
}

void drawStrands(uint8_t* pixels, const FrameParams& p, const Row& row, const RowSamples& s) {
  if (!(p.length > 0) || !(p.brightness > 0) || !(row.cue > 0)) return;
  const int32_t stride = 1 << row.level;
  const int rowLevel = levelOf(row.lineJ);
  const float strandWidth = p.width * row.inv;
  const float rowLight = p.brightness * row.cue * (1.0f + row.flash) * 128.0f;
  int32_t column = wrap(s.first, kFieldMaskWidth);
  const int32_t cells = (s.count - 1) * s.step;
  int32_t wordAt = -1;
  uint32_t word = 0;
  for (int32_t at = 0; at < cells; at += stride, column = column + stride < kFieldMaskWidth ? column + stride : column + stride - kFieldMaskWidth) {
    if (column >> 5 != wordAt) word = fieldMaskWord(wordAt = column >> 5, row.lineJ);
    if (!((word << (column & 31)) & 0x80000000u)) continue;
    const int columnLevel = levelOf(column);
    const int level = columnLevel < rowLevel ? columnLevel : rowLevel;
    const float weight = levelWeight(level, row.dz, p.zoom);
    const uint32_t h = fieldCellHash((uint32_t)column, (uint32_t)row.lineJ);
    // Cells of higher levels stand for 2^level cells when the field thins out: their strand
    // lies anywhere across that width, so that the thinned field shows no columns.
    const float fk = ((float)at + (float)(h & 255) * (1.0f / 256.0f) * (float)(1 << level)) / (float)s.step;
    int32_t k = (int32_t)fk;
    if (k > s.count - 2) k = s.count - 2;
    const float f = fk - (float)k;
    const float rootX = s.sx[k] + (s.sx[k + 1] - s.sx[k]) * f;
    if (rootX < -64.0f || rootX > 384.0f) continue;
    const float ground = s.height[k] + (s.height[k + 1] - s.height[k]) * f;
    const float wind = s.wind[k] + (s.wind[k + 1] - s.wind[k]) * f;
    const float lean = kLean + kLeanSpread * ((float)((h >> 8) & 255) * (1.0f / 255.0f) - 0.5f);
    const float a = clampf(p.curve * lean + p.wind * wind, -kMaxBend, kMaxBend);
    const float length = p.length * (0.75f + 0.5f * (float)((h >> 16) & 255) * (1.0f / 255.0f)) * row.inv;
    FieldStrand strand;
    strand.rootX = rootX;
    strand.rootY = screenY(p, row, ground);
    strand.bend = a * length;
    strand.height = (1.0f - 0.5f * a * a) * length;
    strand.width = strandWidth;
    strand.brightness = (int32_t)clampf(rowLight * weight * (0.75f + 0.25f * (float)(h >> 24) * (1.0f / 255.0f)), 0, 128);
    if (strand.brightness < 2) continue;  // too faint to show: at most 3 of 255
    fieldDrawStrand(pixels, strand);
  }
}

// The frame: rows of cells from the far end to the camera, each row's ground in front of
// the row behind it, then its strands; last the ground from the nearest row down.
void fieldDraw(uint8_t* pixels, const FrameParams& p) {
  static RowSamples samples;
  static int32_t lines[2][320];
  static uint8_t shade[320];
  int32_t* previous = lines[0];
  int32_t* current = lines[1];
  const int32_t fill = (int32_t)(p.fill * 65536.0f);
  bool havePrevious = false;
  const int64_t firstRow = (int64_t)floor((p.camZ + p.far) / kCell);
  const int64_t lastRow = (int64_t)ceil((p.camZ + kNear) / kCell);
  for (int64_t j = firstRow; j >= lastRow && p.far > kNear; j--) {
    Row row;
    row.j = j;
    row.dz = (float)((double)j * kCell - p.camZ);
    row.lineJ = wrap(j, kFieldMaskHeight);
    row.level = 0;
    while (row.level < kMaxLevel && !(levelWeight(row.level, row.dz, p.zoom) > 0)) row.level++;
    if (levelOf(row.lineJ) < row.level) continue;
    row.inv = p.zoom / row.dz;
    row.cue = clampf(1.0f - p.depthcue * row.dz / kDepth, 0, 1);
    row.flash = flashAt(p, row.dz);
    sampleRow(p, row, 1 << row.level, &samples);
    groundLine(p, row, samples, current, shade);
    if (havePrevious) fieldFillBand(pixels, previous, current, shade, fill);
    drawStrands(pixels, p, row, samples);
    int32_t* t = previous;
    previous = current;
    current = t;
    havePrevious = true;
  }
  // The ground from the nearest row to the bottom of the strip.
  if (havePrevious) {
    for (int c = 0; c < 320; c++) current[c] = (kFieldStripTop + kFieldStripLines) << 16;
    fieldFillBand(pixels, previous, current, shade, fill);
  }
}

}  // namespace

void field_setup() {
  for (Cvar* v : kVars) CvarRegister(v);
  CvarAddFile("test_field.vars");
  CvarLoad();
  // The strands' anti-aliasing reads the rasteriser's blend table.
  engine3d_SetRasterTarget(g_raster.target, g_raster.pitch, g_raster.height);
}

void field_render(Screen* screen, float fxTime) {
  if (!screen) return;
  timerStart("render_field");
  fieldDraw(screen->pixels, readParams(fxTime));
  timerStop("render_field");
}
