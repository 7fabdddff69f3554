// What the two landscape sample parts share: their textures' noise and writer, and the beat.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"
#include "effects/terrain.h"
#include "images/chunky.h"
#include "runtime/palette.h"

// A tiling fractal of the terrain's own noise over a 256-texel tile, about -1..1.
inline double sampleFractal(int x, int y, int firstCell, int32_t seed) {
  double sum = 0, weight = 0;
  for (int cell = firstCell; cell >= 4; cell /= 2) {
    sum += cell * terrainNoise(x * 1024 / cell, y * 1024 / cell, 256 / cell, seed + cell) / 1500.0;
    weight += cell;
  }
  return sum / weight;
}

inline uint32_t sampleMix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  return h ^ (h >> 16);
}

inline uint8_t sampleByte(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// A 256 × 256 texture of intensities with a grey-ramp palette.
inline bool sampleWriteTexture(const std::string& dir, const char* name, const std::vector<uint8_t>& pixels) {
  Palette* grey = palCreate();
  uint8_t pal[kPalFileSize];
  chkPaletteWrite(grey, pal);
  palDestroy(grey);
  return toolWriteFile(dir + name + ".chk", pixels.data(), pixels.size()) &&
         toolWriteFile(dir + name + ".pal", pal, sizeof pal);
}

// Frames of one 15-second showing.
constexpr int kSampleShowingFrames = 15 * 30;

// A flight's camera height per frame of a showing: the highest ground under the path from a
// quarter second behind to a second ahead, plus a clearance, averaged over half a second so
// that the flight never jerks. where(seconds) gives the camera's (x, z).
template <typename Where>
std::vector<double> samplePlanHeights(const TerrainMap& map, Where where, double clearance) {
  std::vector<double> peak(kSampleShowingFrames), heights(kSampleShowingFrames);
  for (int f = 0; f < kSampleShowingFrames; f++) {
    double top = 0;
    for (int k = -8; k <= 30; k++) {
      const auto [x, z] = where((f + k) / 30.0);
      top = std::max(top, (double)terrainHeightAt(map, (float)x, (float)z, 1.0f));
    }
    peak[(size_t)f] = top + clearance;
  }
  for (int f = 0; f < kSampleShowingFrames; f++) {
    double sum = 0;
    int count = 0;
    for (int k = std::max(f - 15, 0); k <= std::min(f + 15, kSampleShowingFrames - 1); k++, count++)
      sum += peak[(size_t)k];
    heights[(size_t)f] = sum / count;
  }
  return heights;
}

// The value of a per-frame plan at a moment of its showing.
inline double samplePlanAt(const std::vector<double>& plan, const SampleMoment& m, double otherwise) {
  if (plan.empty()) return otherwise;
  return plan[(size_t)std::clamp((int)(m.local * 30.0), 0, kSampleShowingFrames - 1)];
}

// The soundtrack's beat: 1 on each beat, falling away before the next.
constexpr double kSampleBeat = 60.0 / 124.0;
inline double samplePulse(const SampleMoment& m) {
  const double beats = m.t / kSampleBeat;
  return std::exp(-4.0 * (beats - std::floor(beats)));
}
