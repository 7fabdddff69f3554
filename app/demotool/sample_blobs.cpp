// Sample part: the blobs effect. "test_blobs.vars" with the noise settings, and baked tracks
// of its bound variables that follow the timeline: in the effect's first showing the tori,
// then the box; in the second the knot (the meshes come with the sample meshes). Each mesh
// arrives from far behind a cloud of its own bubbles, and the depth band swings through it
// on the bars.
#include <cmath>
#include <string>

#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kBeat = 60.0 / 124.0;  // the soundtrack's tempo
constexpr int kBlobsFx = 5;

// The noise settings, which no track drives: patches of about 60 units that drift slowly,
// blobs of a few pixels.
const char kVars[] =
    "cube_blobnoise_scale1 0.08\n"
    "cube_blobnoise_scale2 0.06\n"
    "cube_blobnoise_speed1 0.1\n"
    "cube_blobnoise_speed2 0.1\n"
    "cube_blobnoise_strength 0.45\n";

// Which mesh a moment shows: tori then box in the first showing, the knot in the second.
int meshAt(const SampleMoment& m) {
  if (m.showing % 2 == 1) return 2;
  return m.local < m.length / 2 ? 0 : 1;
}

// Seconds since the current mesh came on.
double sinceCut(const SampleMoment& m) {
  if (m.showing % 2 == 1) return m.local;
  return m.local < m.length / 2 ? m.local : m.local - m.length / 2;
}

double smooth(double x) {
  x = x < 0 ? 0 : x > 1 ? 1 : x;
  return x * x * (3 - 2 * x);
}

// Each mesh arrives from far behind a cloud of its own bubbles and settles at distance 280.
double cameraZ(const SampleMoment& m) {
  if (m.fx != kBlobsFx) return -280;
  return -280 - 520 * (1 - smooth(sinceCut(m) / 2.5));
}

double cameraX(const SampleMoment& m) { return m.fx == kBlobsFx ? 28 * std::sin(m.local * 0.9) : 0; }
double cameraY(const SampleMoment& m) { return m.fx == kBlobsFx ? 18 * std::sin(m.local * 0.63 + 1) : 0; }

double zoom(const SampleMoment& m) { return m.fx == kBlobsFx ? 170 + 10 * std::sin(m.local * 0.4) : 170; }

// The depth band, 0.3 of the mesh's depth deep, swings through the mesh and back every two
// bars: in front of it the mesh lies beyond the band (level 5, half-size blobs), behind it
// all of the mesh is nearer (level 255, full-size blobs); the band itself draws contours.
double ssaoBase(const SampleMoment& m) {
  double phase = std::fmod(m.t, 8 * kBeat) / (8 * kBeat);
  double nearest = -cameraZ(m) - 160 + 260 * (0.5 - 0.5 * std::cos(2 * kPi * phase));
  return nearest / 4;  // in steps of 4 units
}

double ssaoRange(const SampleMoment&) { return 0.3; }

// Integers half-way between steps, so that truncation never lands one short.
double blobIndex(const SampleMoment& m) { return meshAt(m) + 0.5; }

struct Track {
  const char* file;
  double (*value)(const SampleMoment&);
};
const Track kTracks[] = {
    {"cube_camerapos_x.0", cameraX},  {"cube_camerapos_y.0", cameraY},  {"cube_camerapos_z.0", cameraZ},
    {"cube_camera_zoom.0", zoom},     {"cube_ssao_range.0", ssaoRange}, {"cube_ssao_basez.0", ssaoBase},
    {"cube_blob_idx.0", blobIndex},
};

bool writeBlobs(const std::string& dir) {
  if (!toolWriteText(dir + "test_blobs.vars", kVars)) return false;
  for (const Track& track : kTracks)
    if (!sampleWriteTrack(dir, track.file, track.value)) return false;
  return true;
}

SampleRegistrar blobsSample({"blobs", 70, writeBlobs});
}  // namespace
