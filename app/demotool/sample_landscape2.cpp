// Sample part: the landscape2 effect. Its ground texture (cracked basalt), the variable
// file and the baked tracks of its bound variables: an approach to the bush and a banking
// pass beside it, rings of light leaving the bush on the music's bars, the terraces of the
// compact tables flashing on beats, and a screen warp that closes the second pass.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/demotool/sample_landscape.h"
#include "effects/landscape2.h"
#include "engine3d/noise.h"

namespace {
constexpr int kFx = 3;

const char kVars[] =
    "landscape2_camerapos_x 0\n"
    "landscape2_camerapos_y 80\n"
    "landscape2_camerapos_z -1400\n"
    "landscape2_cameraang_z 0\n"
    "landscape2_camerapos_base 1\n"
    "landscape2_camera_zoom 128\n"
    "landscape2_amplitude 1.1\n"
    "landscape2_frequency 1\n"
    "landscape2_cutoff 0\n"
    "landscape2_depthcue 0.8\n"
    "landscape2_texturescale 1.5\n"
    "landscape2_texturescaley 0.4\n"
    "landscape2_perlinscale 0.8\n"
    "landscape2_perlinbase 0.4\n"
    "landscape2_distort_strength 6\n"
    "landscape2_distort_frequency 5\n"
    "landscape2_distort_speed 0.25\n"
    "landscape2_krzak_y 0\n"
    "landscape2_wave_width 0\n"
    "landscape2_wave_pos 0\n"
    "landscape2_warp 0\n"
    "landscape2_warp_base 2\n"
    "landscape2_compressed 0\n";
const TerrainShape kShape = {1.1f, 0.8f, 0.4f};

// Basalt: 48 cells on the 256-texel torus, each its own dark tone, and cracks where two cells
// meet that glow (the effect lets texels above 200 shine unlit).
std::vector<uint8_t> groundTexture() {
  constexpr int kCells = 48;
  double cx[kCells], cy[kCells];
  for (int i = 0; i < kCells; i++) {
    cx[i] = (sampleMix((uint32_t)i * 2 + 1) & 0xffff) / 256.0;
    cy[i] = (sampleMix((uint32_t)i * 2 + 2) & 0xffff) / 256.0;
  }
  std::vector<uint8_t> p(65536);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      double d1 = 1e9, d2 = 1e9;
      int nearest = 0;
      for (int i = 0; i < kCells; i++) {
        double dx = std::fabs(x - cx[i]), dy = std::fabs(y - cy[i]);
        dx = std::min(dx, 256 - dx), dy = std::min(dy, 256 - dy);
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < d1) d2 = d1, d1 = d, nearest = i;
        else if (d < d2) d2 = d;
      }
      const double tone = 90 + 60 * ((sampleMix((uint32_t)nearest + 99) & 255) / 255.0);
      const double edge = d2 - d1;
      const double v = edge < 1.5 ? 252 : edge < 3.0 ? 215 : tone + 25 * std::exp(-d1 / 14);
      p[(size_t)y * 256 + x] = sampleByte(std::min(v + 20 * sampleFractal(x, y, 32, 11), 255.0));
    }
  return p;
}

struct Pose {
  double x, z, roll, zoom;
};

float g_siteX, g_siteZ;  // the bush

Pose pose(int showing, double s) {
  if (showing == 0)  // the approach, swaying gently
    return {g_siteX + 160 * std::cos(s * 0.25) - 40, g_siteZ - 1500 + 70 * s, 6 * std::sin(s * 0.6), 128 - 2 * s};
  // The pass beside the bush, banking into it and out again.
  return {g_siteX - 900 + 120 * s, g_siteZ - 650 + 15 * s, -24 * std::sin(M_PI * s / 15.0), 118};
}

// Per showing and frame, the clearance over the ground below the camera that keeps it a fixed
// height above the highest ground just ahead (camerapos_base 1 adds the ground back).
std::vector<double> g_clearance[2];

void planClearance() {
  TerrainLayers layers = {};
  TerrainMap map = {};
  if (!terrainBuildLayers(&layers, kLandscape2Seed) || !terrainAllocMap(&map)) return;
  terrainBuildMap(&map, layers, kShape, kLandscape2Sky);
  landscape2BushSite(map, 1.0f, &g_siteX, &g_siteZ);
  const double above[2] = {75, 140};
  for (int n = 0; n < 2; n++) {
    g_clearance[n] = samplePlanHeights(map, [n](double s) { const Pose p = pose(n, s); return std::pair{p.x, p.z}; },
                                       above[n]);
    for (int f = 0; f < kSampleShowingFrames; f++) {
      const Pose p = pose(n, f / 30.0);
      g_clearance[n][(size_t)f] -= terrainHeightAt(map, (float)p.x, (float)p.z, 1.0f);
    }
  }
}

bool showing(const SampleMoment& m) { return m.fx == kFx; }
int which(const SampleMoment& m) { return m.showing > 0 ? 1 : 0; }
double beats(const SampleMoment& m) { return m.t / kSampleBeat; }
// Seconds since the last ring left the bush: one every two bars, every bar in the second pass.
double ringAge(const SampleMoment& m) {
  const double period = (which(m) ? 4 : 8) * kSampleBeat;
  return std::fmod(m.t, period);
}

const struct {
  const char* file;
  double (*value)(const SampleMoment&);
} kTracks[] = {
    {"landscape2_camerapos_x.0", [](const SampleMoment& m) { return showing(m) ? pose(which(m), m.local).x : 0.0; }},
    {"landscape2_camerapos_z.0",
     [](const SampleMoment& m) { return showing(m) ? pose(which(m), m.local).z : -1000.0; }},
    {"landscape2_camerapos_y.0",
     [](const SampleMoment& m) { return showing(m) ? samplePlanAt(g_clearance[which(m)], m, 80.0) : 80.0; }},
    {"landscape2_cameraang_z.0", [](const SampleMoment& m) { return showing(m) ? pose(which(m), m.local).roll : 0.0; }},
    {"landscape2_camera_zoom.0", [](const SampleMoment& m) { return showing(m) ? pose(which(m), m.local).zoom : 128.0; }},
    {"landscape2_wave_pos.0", [](const SampleMoment& m) { return 420.0 * ringAge(m); }},
    {"landscape2_wave_width.0", [](const SampleMoment& m) { return 30.0 + 25.0 * ringAge(m); }},
    // Terraces on the first beat of every bar once the first pass is half done; on every other
    // beat through the middle of the second.
    {"landscape2_compressed.0",
     [](const SampleMoment& m) {
       const double b = beats(m);
       if (which(m) == 0) return m.local > 7.5 && std::fmod(b, 4.0) < 1.0 ? 1.0 : 0.0;
       return m.local > 4 && m.local < 10 && std::fmod(b, 2.0) < 1.0 ? 1.0 : 0.0;
     }},
    {"landscape2_warp.0",
     [](const SampleMoment& m) {
       if (which(m) == 0) return m.local > 11 ? 3.0 * samplePulse(m) : 0.0;
       return m.local > 11 ? 2.5 * (m.local - 11) : 0.0;
     }},
};

bool writeLandscape2(const std::string& dir) {
  noiseInit();
  if (!sampleWriteTexture(dir, "textures/landscape2_ground", groundTexture()) ||
      !toolWriteText(dir + "test_landscape2.vars", kVars))
    return false;
  planClearance();
  for (const auto& t : kTracks)
    if (!sampleWriteTrack(dir, t.file, t.value)) return false;
  return true;
}

SampleRegistrar landscape2Part({"landscape2", 70, writeLandscape2});
}  // namespace
