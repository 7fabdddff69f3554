// Sample part: the bubble. Its mesh and sphere map (sample_bubble_assets.h),
// "test_bubble.vars" and the baked tracks of its bound variables.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/demotool/sample_bubble_assets.h"
#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"
#include "engine3d/lobj_writer.h"
#include "images/chunky.h"
#include "runtime/palette.h"

namespace {
using sample_bubble::smooth;
constexpr int kFx = 6;

const char kVars[] =
    "bubble_camerapos_x 0\n"
    "bubble_camerapos_y 120\n"
    "bubble_camerapos_z -900\n"
    "bubble_mappingscale_x 1\n"
    "bubble_mappingscale_y 1\n"
    "bubble_mapping_rot_x 8\n"
    "bubble_mapping_rot_y -12\n"
    "bubble_shadingfactor 0.6\n"
    "bubble_shadingbias -0.1\n"
    "bubble_noise_scale 1.2\n"
    "bubble_noise_timescale 0.45\n"
    "bubble_noise_strength 0.2\n"
    "bubble_noise_base 17\n"
    "bubble_mapping_rotation 0\n"
    "bubble_shiny 0.8\n"
    "bubble_shiny_r 0.3\n"
    "bubble_shiny_z 1.2\n";

constexpr double kBeat = 60.0 / 124.0;  // the soundtrack's tempo

double ease(double x) { return smooth(0.0, 1.0, x); }
// 1 on every beat, decaying over it.
double beat(double t) { return std::exp(-6.0 * std::fmod(t, kBeat) / kBeat); }
// Seconds into the bubble's showing, or the start of its first one elsewhere.
double local(const SampleMoment& m) { return m.fx == kFx ? m.local : 0.0; }
bool first(const SampleMoment& m) { return m.fx != kFx || m.showing == 0; }

// First showing, over the dusk picture: a still mirror ball comes alive, the camera closes
// in and the surroundings turn; the surface throbs on the beat. Second, on black: a slow
// orbit around a stormier, dark-rimmed bubble that settles back into a sphere at the end.
const SampleTrack kTracks[] = {
    {"bubble_camerapos_x.0",
     [](const SampleMoment& m) {
       double t = local(m);
       return first(m) ? 260.0 * std::sin(t * 0.35) : 700.0 * std::sin(t * 0.42);
     }},
    {"bubble_camerapos_y.0",
     [](const SampleMoment& m) {
       double t = local(m);
       return first(m) ? 220.0 - 180.0 * ease(t / 10.0) : 160.0 * std::sin(t * 0.3);
     }},
    {"bubble_camerapos_z.0",
     [](const SampleMoment& m) {
       double t = local(m);
       return first(m) ? -1500.0 + 780.0 * ease(t / 12.0) : -700.0 * std::cos(t * 0.42);
     }},
    {"bubble_shadingfactor.0",
     [](const SampleMoment& m) { return first(m) ? 0.6 : -0.9 + 0.3 * std::sin(local(m) * 1.3); }},
    {"bubble_shadingbias.0",
     [](const SampleMoment& m) {
       double t = local(m), pulse = 0.08 * beat(t);
       return (first(m) ? -0.1 - 0.5 * (1.0 - ease(t / 3.0)) : 0.1) + pulse;
     }},
    {"bubble_noise_scale.0", [](const SampleMoment& m) { return first(m) ? 1.2 : 1.7; }},
    {"bubble_noise_strength.0",
     [](const SampleMoment& m) {
       double t = local(m);
       double shape = first(m) ? 0.2 * ease((t - 1.5) / 6.0) : (0.24 + 0.08 * std::sin(t * 0.9)) * ease((14.0 - t) / 3.0);
       return shape * (1.0 + 0.35 * beat(t));
     }},
    {"bubble_mapping_rotation.0", [](const SampleMoment& m) { return (first(m) ? 9.0 : -14.0) * local(m); }},
    {"bubble_shiny.0", [](const SampleMoment& m) { return 0.9 * ease((local(m) - 4.0) / 3.0); }},
    {"bubble_shiny_r.0", [](const SampleMoment& m) { return first(m) ? 0.3 : 0.22; }},
    {"bubble_shiny_z.0", [](const SampleMoment& m) { return 1.1 + 0.5 * std::sin(local(m) * 0.5); }},
};

bool writeBubble(const std::string& dir) {
  std::vector<uint8_t> mesh = lobjEncode(sample_bubble::icosphere(sample_bubble::kSubdivisions));
  if (!toolWriteFile(dir + "lwobj/bubble.lobj", mesh.data(), mesh.size())) return false;
  std::vector<uint8_t> texels = sample_bubble::sphereMap();
  Palette grey{};
  grey.count = 256;
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) grey.rgb[i][c] = (uint32_t)i << 24;
  uint8_t pal[kPalFileSize];
  chkPaletteWrite(&grey, pal);
  if (!toolWriteFile(dir + "textures/bubble_env.chk", texels.data(), texels.size()) ||
      !toolWriteFile(dir + "textures/bubble_env.pal", pal, sizeof pal) ||
      !toolWriteText(dir + "test_bubble.vars", kVars))
    return false;
  return sampleWriteTracks(dir, kTracks);
}

SampleRegistrar bubblePart({"bubble", 70, writeBubble});
}  // namespace
