// Sample part: the city. "city2.dat" baked from the sample city scene (written by the scene
// part before this one) along its flying camera, the variable file, and the baked tracks that
// play the flight in the city's two sections: the first from its start, the second on to
// its end, each opening from one colour and closing back to it through the warp.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/demotool/city_bake.h"
#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"
#include "effects/city.h"
#include "runtime/compose.h"

namespace {
constexpr double kBeat = 60.0 / 124.0;  // the soundtrack's tempo
constexpr double kOpen = 0.8;           // seconds from one colour to the full picture
constexpr double kClose = 0.4;
// The second showing starts this far into the flight, so that it ends on the last frame.
constexpr double kSecondStart = 28.0 - 15.0;

const char kVars[] =
    "city2_zoom 128\n"
    "city2_camera 0\n"
    "city2_nearz 200\n"
    "city2_camx 0\n"
    "city2_camy 0\n"
    "city2_camz 0\n"
    "city2_camax 0\n"
    "city2_camay 0\n"
    "city2_time 0\n"
    "city2_depth_exp 0\n"
    "city2_depth_thresh 0\n"
    "city2_warp 0.3\n"
    "city2_warp_scale 0.75\n";

bool inCity(const SampleMoment& m) { return m.fx == kFxCity; }

double flightTime(const SampleMoment& m) {
  if (!inCity(m)) return 0.0;
  return (m.showing == 0 ? 0.0 : kSecondStart) + m.local;
}

// The barrel's curvature swells on every beat.
double warp(const SampleMoment& m) {
  if (!inCity(m)) return 0.3;
  double phase = std::fmod(m.t, kBeat) / kBeat;
  return 0.22 + 0.16 * std::exp(-4.0 * phase);
}

double smoothstep(double x) {
  x = x < 0 ? 0 : x > 1 ? 1 : x;
  return x * x * (3 - 2 * x);
}

// The magnification that keeps the curved picture filling the strip, 1 / (1 + curvature),
// opened from 0 at the start of a section and closed at its end.
double warpScale(const SampleMoment& m) {
  if (!inCity(m)) return 0.75;
  double fill = 0.97 / (1.0 + warp(m));
  return fill * smoothstep(m.local / kOpen) * smoothstep((m.length - m.local) / kClose);
}

bool writeCity(const std::string& dir) {
  if (!toolWriteText(dir + "test_engine_city.vars", kVars)) return false;
  CityBakeSettings s;
  s.resource = dir;
  s.out = dir + "city2.dat";
  s.quiet = true;
  CityBakeReport report;
  std::string error;
  if (!cityBake(s, &report, &error)) {
    fprintf(stderr, "demotool sample: city: %s\n", error.c_str());
    return false;
  }
  return sampleWriteTrack(dir, "city2_time.0", flightTime) &&
         sampleWriteTrack(dir, "city2_warp.0", warp) &&
         sampleWriteTrack(dir, "city2_warp_scale.0", warpScale);
}

SampleRegistrar citySample({"city", 70, writeCity});
}  // namespace
