// Sample part: the hair field. "test_field.vars" and the baked tracks of its bound
// variables: a low flight over the field with wind gusts and flashes on the beat, and a
// rise over it that closes the run.
#include <cmath>
#include <string>

#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"

namespace {
constexpr int kFx = 7;
constexpr double kBeat = 60.0 / 124.0;

const char kVars[] =
    "field_camerapos_x 0\n"
    "field_camerapos_y -40\n"
    "field_camerapos_z 0\n"
    "field_camera_zoom 128\n"
    "field_amplitude 1\n"
    "field_cutoff 0\n"
    "field_depthcue 1\n"
    "field_flash_brightness 1.5\n"
    "field_flash_index 0\n"
    "field_flash_spread 0\n"
    "field_perlin_wave_scale 1\n"
    "field_perlinbase 3.3\n"
    "field_perlinbase2 0\n"
    "field_noiseoffset 0\n"
    "hair_thickness 1\n"
    "hair_length 19\n"
    "hair_noise_strength 1\n"
    "hair_curve_strength 1\n"
    "hair_brightness 1\n"
    "hair_fill_factor 1\n"
    "hair_fill_brightness 1\n";

double smooth(double x) {
  x = x < 0 ? 0 : x > 1 ? 1 : x;
  return x * x * (3 - 2 * x);
}
// 1 on every beat, decaying over it.
double beat(double t) { return std::exp(-5.0 * std::fmod(t, kBeat) / kBeat); }
// Seconds into the field's showing, or the start of its first one elsewhere.
double local(const SampleMoment& m) { return m.fx == kFx ? m.local : 0.0; }
bool first(const SampleMoment& m) { return m.fx != kFx || m.showing == 0; }
// The last three seconds of the run fade the field out with the music.
double fadeOut(const SampleMoment& m) { return first(m) ? 1.0 : smooth((m.length - local(m)) / 3.0); }

// First showing: the field springs up from the camera to the horizon, then a low flight
// with gusts and a flash running away on every bar. Second, the end of the run: the camera
// rises over the mown rings, flashes on every other beat, and the field fades out.
const SampleTrack kTracks[] = {
    {"field_camerapos_x.0",
     [](const SampleMoment& m) { return first(m) ? 40.0 * std::sin(local(m) * 0.3) : 14.0 * local(m); }},
    {"field_camerapos_y.0",
     [](const SampleMoment& m) {
       double t = local(m);
       return first(m) ? -48.0 + 10.0 * std::sin(t * 0.7) : -48.0 + 80.0 * smooth(t / 12.0);
     }},
    {"field_camerapos_z.0", [](const SampleMoment& m) { return first(m) ? 90.0 * local(m) : 2200.0 + 55.0 * local(m); }},
    {"field_camera_zoom.0", [](const SampleMoment& m) { return first(m) ? 128.0 : 128.0 - 16.0 * smooth(local(m) / 12.0); }},
    {"field_amplitude.0", [](const SampleMoment& m) { return first(m) ? 1.0 : 1.4; }},
    {"field_cutoff.0", [](const SampleMoment& m) { return first(m) ? 1500.0 * (1.0 - smooth(local(m) / 3.0)) : 0.0; }},
    {"field_depthcue.0", [](const SampleMoment&) { return 0.9; }},
    {"field_flash_index.0",
     [](const SampleMoment& m) {
       double period = first(m) ? 4 * kBeat : 2 * kBeat;
       return std::fmod(local(m), period) / period * 230.0;
     }},
    {"field_flash_spread.0", [](const SampleMoment& m) { return first(m) ? 12.0 : 8.0; }},
    {"field_flash_brightness.0", [](const SampleMoment& m) { return (first(m) ? 1.6 : 1.2) * fadeOut(m); }},
    {"field_perlin_wave_scale.0", [](const SampleMoment& m) { return first(m) ? 1.0 : 1.3; }},
    {"field_perlinbase2.0", [](const SampleMoment& m) { return 0.2 * local(m); }},
    {"field_noiseoffset.0", [](const SampleMoment& m) { return 0.3 * local(m); }},
    {"hair_thickness.0", [](const SampleMoment&) { return 1.0; }},
    {"hair_length.0",
     [](const SampleMoment& m) { return first(m) ? 4.0 + 15.0 * smooth(local(m) / 2.0) : 19.0 + 6.0 * smooth(local(m) / 8.0); }},
    {"hair_noise_strength.0",
     [](const SampleMoment& m) { return first(m) ? 1.0 + 0.6 * std::sin(local(m) * 0.5) : 1.6; }},
    {"hair_curve_strength.0", [](const SampleMoment&) { return 1.0; }},
    {"hair_brightness.0",
     [](const SampleMoment& m) { return (first(m) ? 1.0 : 1.25) * (1.0 + 0.2 * beat(local(m))) * fadeOut(m); }},
    {"hair_fill_factor.0", [](const SampleMoment&) { return 1.0; }},
    {"hair_fill_brightness.0", [](const SampleMoment& m) { return fadeOut(m); }},
};

bool writeField(const std::string& dir) {
  if (!toolWriteText(dir + "test_field.vars", kVars)) return false;
  return sampleWriteTracks(dir, kTracks);
}

SampleRegistrar fieldPart({"field", 70, writeField});
}  // namespace
