// Sample part: the dissolve effect. The bush "lwobj/krzak_1.lobj", "test_console.vars" and
// baked tracks of the eight bound variables. In each showing the front waits right of the
// bush, sweeps leftwards through it (the bush breaks into glowing fragments that drift off
// right and turn to dust) until nothing is left, and sweeps back to build it up again. The
// second showing comes in closer, with a wider band, stronger drift and earlier dust.
#include <cmath>
#include <string>
#include <vector>

#include "app/demotool/sample_dissolve_bush.h"
#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"
#include "foundation/memory.h"
#include "runtime/compose.h"

namespace {

// The look of one showing.
struct Showing {
  double cameraX, cameraY, cameraZFrom, cameraZTo;
  double whole, gone;      // split with the bush whole / wholly dissolved
  double leave, arrive;    // seconds: the sweep out ends, the sweep back starts
  double range, glow, strength, threshold;
};
const Showing kShowings[2] = {
    {0, 12, -185, -165, 165, -175, 6.5, 8.5, 60, 45, 70, 90},
    {-20, 4, -165, -150, 190, -245, 6.0, 8.0, 120, 60, 150, 150},
};

const Showing& showingOf(const SampleMoment& m) {
  return kShowings[m.fx == kFxDissolve && m.showing == 1 ? 1 : 0];
}

double smooth(double a, double b, double x) {
  double t = (x - a) / (b - a);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return t * t * (3 - 2 * t);
}

// Outside its sections the effect is not shown; the tracks rest at the first showing's start.
double local(const SampleMoment& m) { return m.fx == kFxDissolve ? m.local : 0.0; }

double split(const SampleMoment& m) {
  const Showing& s = showingOf(m);
  double t = local(m);
  double out = smooth(1.5, s.leave, t), back = smooth(s.arrive, m.length - 1.5, t);
  return s.whole + (s.gone - s.whole) * (out - back);
}

const struct {
  const char* file;
  double (*value)(const SampleMoment& m);
} kTracks[] = {
    {"box_camerapos_x.0", [](const SampleMoment& m) { return showingOf(m).cameraX; }},
    {"box_camerapos_y.0", [](const SampleMoment& m) { return showingOf(m).cameraY; }},
    {"box_camerapos_z.0",
     [](const SampleMoment& m) {
       const Showing& s = showingOf(m);
       return s.cameraZFrom + (s.cameraZTo - s.cameraZFrom) * smooth(0, m.length, local(m));
     }},
    {"box_dissolvesplit.0", split},
    {"box_dissolverange.0", [](const SampleMoment& m) { return showingOf(m).range; }},
    {"box_dissolvestrength.0", [](const SampleMoment& m) { return showingOf(m).strength; }},
    {"box_dissolveglowrange.0", [](const SampleMoment& m) { return showingOf(m).glow; }},
    {"box_facescalepointthreshold.0", [](const SampleMoment& m) { return showingOf(m).threshold; }},
};

const char kVars[] =
    "box_camerapos_x 0\n"
    "box_camerapos_y 12\n"
    "box_camerapos_z -245\n"
    "box_dissolvesplit 165\n"
    "box_dissolverange 60\n"
    "box_dissolvestrength 70\n"
    "box_dissolveglowrange 45\n"
    "box_facescalepointthreshold 90\n";

bool writeDissolve(const std::string& dir) {
  endianInit();
  std::vector<uint8_t> bush = lobjEncode(sample_bush::bushMesh());
  if (!toolWriteFile(dir + "lwobj/krzak_1.lobj", bush.data(), bush.size())) return false;
  if (!toolWriteText(dir + "test_console.vars", kVars)) return false;
  for (const auto& track : kTracks)
    if (!sampleWriteTrack(dir, track.file, track.value)) return false;
  return true;
}

SampleRegistrar dissolvePart({"dissolve", 70, writeDissolve});
}  // namespace
