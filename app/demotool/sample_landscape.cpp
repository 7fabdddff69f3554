// Sample part: the landscape effect. Its two textures (fields seen from the air, a
// chequered ball), "test_landscape.vars", and the baked tracks of its bound variables: two
// flights, each 15 s, the camera kept a fixed clearance above the very terrain the effect
// draws (the sample builds the same map from the same noise).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/demotool/sample_landscape.h"
#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"
#include "effects/landscape.h"
#include "effects/terrain.h"
#include "engine3d/noise.h"

namespace {
constexpr int kFx = 2;

// The unbound variables, which keep these values, and the starting values of the bound ones.
const char kVars[] =
    "landscape_halfres 0\n"
    "landscape_stripes 0\n"
    "landscape_spheresheight 1\n"
    "landscape_spheresheightspread 0.8\n"
    "landscape_spherespread 1\n"
    "landscape_camerapos_x 0\n"
    "landscape_camerapos_y 240\n"
    "landscape_camerapos_z 0\n"
    "landscape_cameraangle_y 20\n"
    "landscape_camera_zoom 128\n"
    "landscape_amplitude 1.2\n"
    "landscape_frequency 1\n"
    "landscape_cutoff 0\n"
    "landscape_depthcue 0.7\n"
    "landscape_texturescale 1\n"
    "landscape_texturescaley 0.3\n"
    "landscape_spheretexturescale 1\n"
    "landscape_perlinscale 1\n"
    "landscape_perlinbase 0.8\n";
const TerrainShape kShape = {1.2f, 1.0f, 0.8f};

// Fields of 64 texels, each ploughed in its own direction, with hedges along their edges.
std::vector<uint8_t> groundTexture() {
  std::vector<uint8_t> p(65536);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      const int fx = x / 64, fy = y / 64;
      const uint32_t h = sampleMix((uint32_t)(fx * 7 + fy * 131 + 17));
      const double tone = 150 + 60 * ((h & 255) / 255.0);
      const int dir = (int)(h >> 8) % 3;
      const int along = dir == 0 ? x : dir == 1 ? y : x + y;
      const double furrow = (along % 6 < 2) ? -22 : 8;
      const int ex = std::min(x % 64, 63 - x % 64), ey = std::min(y % 64, 63 - y % 64);
      const double hedge = std::min(ex, ey) < 2 ? -70 : 0;
      p[(size_t)y * 256 + x] = sampleByte(tone + furrow + hedge + 40 * sampleFractal(x, y, 32, 7));
    }
  return p;
}

// Eight by eight squares with thin dark seams: the spin shows.
std::vector<uint8_t> sphereTexture() {
  std::vector<uint8_t> p(65536);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      const bool light = ((x / 32) + (y / 32)) & 1;
      const bool seam = x % 32 == 0 || y % 32 == 0;
      p[(size_t)y * 256 + x] = sampleByte((light ? 236 : 96) - (seam ? 60 : 0) + 10 * sampleFractal(x, y, 16, 3));
    }
  return p;
}

// The flights: position and heading per local time s of showing n.
struct Pose {
  double x, z, yaw;
};

Pose pose(int showing, double s) {
  if (showing == 0)  // towards the sun, weaving between the hills
    return {260 * std::sin(s * 0.23), -400 + 135 * s, 22 + 16 * std::sin(s * 0.41)};
  // A long turn to the right over new ground: the sun comes in from the right, passes the middle
  // at about 8 s and leaves to the left.
  const double h = (-40 + 8.7 * s) * M_PI / 180.0;
  return {3000 - 1300 * std::cos(h), 1800 + 1300 * std::sin(h), h * 180.0 / M_PI};
}

// Per showing, the camera height that keeps the flight clear of the hills.
std::vector<double> g_heights[2];

void planHeights() {
  TerrainLayers layers = {};
  TerrainMap map = {};
  if (!terrainBuildLayers(&layers, kLandscapeSeed) || !terrainAllocMap(&map)) return;
  terrainBuildMap(&map, layers, kShape, kLandscapeSky);
  const double clearance[2] = {70, 150};
  for (int n = 0; n < 2; n++)
    g_heights[n] = samplePlanHeights(map, [n](double s) { const Pose p = pose(n, s); return std::pair{p.x, p.z}; },
                                     clearance[n]);
}

bool showing(const SampleMoment& m) { return m.fx == kFx; }
int which(const SampleMoment& m) { return m.showing > 0 ? 1 : 0; }

const struct {
  const char* file;
  double (*value)(const SampleMoment&);
} kTracks[] = {
    {"landscape_camerapos_x.0", [](const SampleMoment& m) { return showing(m) ? pose(which(m), m.local).x : 0.0; }},
    {"landscape_camerapos_z.0", [](const SampleMoment& m) { return showing(m) ? pose(which(m), m.local).z : 0.0; }},
    {"landscape_cameraangle_y.0",
     [](const SampleMoment& m) { return showing(m) ? pose(which(m), m.local).yaw : 0.0; }},
    {"landscape_camerapos_y.0",
     [](const SampleMoment& m) { return showing(m) ? samplePlanAt(g_heights[which(m)], m, 240.0) : 240.0; }},
    {"landscape_camera_zoom.0",
     [](const SampleMoment& m) { return 128.0 - 14.0 * std::sin(m.local * 0.4) * (which(m) ? 1.0 : -0.6); }},
    {"landscape_depthcue.0", [](const SampleMoment& m) { return which(m) ? 0.45 : 0.7; }},
    {"landscape_texturescale.0", [](const SampleMoment&) { return 1.0; }},
    {"landscape_texturescaley.0", [](const SampleMoment& m) { return which(m) ? 0.8 : 0.3; }},
    // The spheres rest, then in the last bars of the first flight lift off and hang high.
    {"landscape_spheresheight.0",
     [](const SampleMoment& m) {
       const double lift = m.local < 10 ? 0 : std::min((m.local - 10) / 3.0, 1.0);
       return which(m) ? 1.5 : 1.0 + 4.0 * lift * lift;
     }},
    {"landscape_spheresheightspread.0", [](const SampleMoment& m) { return which(m) ? 2.5 : 0.8; }},
    {"landscape_spherespread.0", [](const SampleMoment& m) { return which(m) ? 0.85 : 1.0; }},
    // Lo-fi looks in the second flight: scan stripes on every beat, then half resolution.
    {"landscape_stripes.0", [](const SampleMoment& m) { return which(m) && m.local > 4 ? 0.7 * samplePulse(m) : 0.0; }},
    {"landscape_halfres.0", [](const SampleMoment& m) { return which(m) && m.local > 11 ? 1.0 : 0.0; }},
};

bool writeLandscape(const std::string& dir) {
  noiseInit();
  if (!sampleWriteTexture(dir, "textures/landscape_ground", groundTexture()) ||
      !sampleWriteTexture(dir, "textures/landscape_sphere", sphereTexture()) ||
      !toolWriteText(dir + "test_landscape.vars", kVars))
    return false;
  planHeights();
  for (const auto& t : kTracks)
    if (!sampleWriteTrack(dir, t.file, t.value)) return false;
  return true;
}

SampleRegistrar landscapePart({"landscape", 70, writeLandscape});
}  // namespace
