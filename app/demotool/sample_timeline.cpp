// Sample part: the timeline. "demo.segments" gives each effect its own layer stack,
// "post.vars" the frame-level start values, and baked tracks drive the bound frame-level
// variables through 16 sections of 15 s: segment and effect, effect time, palette scheme,
// glow variant with a beat pulse, and glitch bursts at every cut.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"

namespace {
constexpr double kFps = 30.0;
constexpr double kSection = 15.0;
constexpr double kBeat = 60.0 / 124.0;  // the soundtrack's tempo

enum GlowVariant { kBlock, kAfterCompress, kLevels32, kStandard };
enum PalBase { kMono = 1, kImageBackground = 3, kImageFront1 = 5 };  // tinted modes

struct Section {
  int fx;
  GlowVariant glow;
  int palMode;
  int background;  // background_mode
  int scheme;
};

// Segments 0, 1, 2, 4, 6 compress before their glow (block or after-compression glow, or the
// 32-level glow with compression off); 3, 5, 7 glow on full values (standard, 32-level).
const Section kSections[16] = {
    {0, kBlock, kMono, 0, 0},          {1, kAfterCompress, kMono, 0, 1},
    {2, kAfterCompress, kMono, 1, 1},  {3, kLevels32, kImageBackground, 3, 3},
    {4, kAfterCompress, kImageBackground, 3, 4}, {5, kStandard, kMono, 1, 5},
    {6, kAfterCompress, kMono, 3, 6},  {7, kLevels32, kMono, 0, 7},
    {0, kAfterCompress, kMono, 0, 1},  {1, kBlock, kMono, 0, 2},
    {2, kAfterCompress, kMono, 1, 5},  {3, kStandard, kMono, 2, 0},
    {4, kBlock, kMono, 2, 2},          {5, kStandard, kMono, 1, 6},
    {6, kLevels32, kMono, 1, 7},       {7, kStandard, kMono, 0, 0},
};

// Gradient colours (dark, middle, light) and the tint of each scheme.
struct Scheme {
  float base[3][3];
  float tint[3];
};
const Scheme kSchemes[8] = {
    {{{0.02f, 0.02f, 0.10f}, {0.20f, 0.35f, 0.80f}, {0.85f, 0.95f, 1.00f}}, {0.60f, 0.58f, 0.52f}},
    {{{0.10f, 0.02f, 0.02f}, {0.80f, 0.30f, 0.10f}, {1.00f, 0.90f, 0.60f}}, {0.56f, 0.60f, 0.62f}},
    {{{0.00f, 0.06f, 0.04f}, {0.10f, 0.60f, 0.40f}, {0.80f, 1.00f, 0.90f}}, {0.62f, 0.55f, 0.60f}},
    {{{0.05f, 0.00f, 0.08f}, {0.55f, 0.15f, 0.65f}, {1.00f, 0.80f, 0.95f}}, {0.58f, 0.62f, 0.55f}},
    {{{0.00f, 0.00f, 0.00f}, {0.45f, 0.45f, 0.45f}, {1.00f, 1.00f, 1.00f}}, {0.60f, 0.60f, 0.60f}},
    {{{0.08f, 0.05f, 0.00f}, {0.75f, 0.55f, 0.10f}, {1.00f, 1.00f, 0.80f}}, {0.55f, 0.58f, 0.64f}},
    {{{0.00f, 0.04f, 0.08f}, {0.05f, 0.55f, 0.70f}, {0.90f, 1.00f, 1.00f}}, {0.64f, 0.56f, 0.54f}},
    {{{0.06f, 0.00f, 0.02f}, {0.70f, 0.05f, 0.25f}, {1.00f, 0.85f, 0.85f}}, {0.57f, 0.60f, 0.60f}},
};

struct Frame {
  const Section* section;
  const Section* previous;
  double local;  // seconds into the section
  double t;
};

Frame frameAt(int k) {
  double t = k / kFps;
  int s = (int)(t / kSection);
  if (s > 15) s = 15;
  return {&kSections[s], &kSections[s > 0 ? s - 1 : 0], t - s * kSection, t};
}

// 1 on every beat, decaying over it.
double beatPulse(double t) {
  double phase = std::fmod(t, kBeat) / kBeat;
  return std::exp(-5.0 * phase);
}

// Glitch envelope: a burst at every cut and a short one every four bars.
double glitchBurst(const Frame& f) {
  double burst = f.local < 0.6 ? 1.0 - f.local / 0.6 : 0.0;
  double bar4 = std::fmod(f.t, 16 * kBeat);
  if (f.t > kSection && bar4 < 0.25) burst = std::max(burst, 0.6 * (1.0 - bar4 / 0.25));
  return burst;
}

// A scheme colour crossfaded from the previous section's over the first second.
float schemeColour(const Frame& f, int which, int component) {
  const Scheme& now = kSchemes[f.section->scheme];
  const Scheme& before = kSchemes[f.previous->scheme];
  const float* a = which < 3 ? before.base[which] : before.tint;
  const float* b = which < 3 ? now.base[which] : now.tint;
  double w = f.local < 1.0 ? f.local : 1.0;
  return (float)(a[component] + (b[component] - a[component]) * w);
}

using TrackFn = double (*)(const Frame&);

struct Track {
  const char* file;  // "name.component"
  TrackFn value;
};

// Integers are stored half-way between steps so that truncation never lands one short.
double whole(int v) { return v + 0.5; }

const Track kTracks[] = {
    {"fx_idx.0", [](const Frame& f) { return whole(f.section->fx); }},
    {"fx_time.0", [](const Frame& f) { return f.local; }},
    {"background_mode.0", [](const Frame& f) { return whole(f.section->background); }},
    {"post_pal_mode.0", [](const Frame& f) { return whole(f.section->palMode); }},
    {"post_pal_mono32.0", [](const Frame& f) { return f.section->palMode == kMono ? 1.0 : 0.0; }},
    {"post_pal_base1.0", [](const Frame& f) { return (double)schemeColour(f, 0, 0); }},
    {"post_pal_base1.1", [](const Frame& f) { return (double)schemeColour(f, 0, 1); }},
    {"post_pal_base1.2", [](const Frame& f) { return (double)schemeColour(f, 0, 2); }},
    {"post_pal_base2.0", [](const Frame& f) { return (double)schemeColour(f, 1, 0); }},
    {"post_pal_base2.1", [](const Frame& f) { return (double)schemeColour(f, 1, 1); }},
    {"post_pal_base2.2", [](const Frame& f) { return (double)schemeColour(f, 1, 2); }},
    {"post_pal_base3.0", [](const Frame& f) { return (double)schemeColour(f, 2, 0); }},
    {"post_pal_base3.1", [](const Frame& f) { return (double)schemeColour(f, 2, 1); }},
    {"post_pal_base3.2", [](const Frame& f) { return (double)schemeColour(f, 2, 2); }},
    {"post_pal_tint1.0", [](const Frame& f) { return (double)schemeColour(f, 3, 0); }},
    {"post_pal_tint1.1", [](const Frame& f) { return (double)schemeColour(f, 3, 1); }},
    {"post_pal_tint1.2", [](const Frame& f) { return (double)schemeColour(f, 3, 2); }},
    {"post_compress.0",
     [](const Frame& f) { return f.section->glow == kBlock || f.section->glow == kAfterCompress ? 1.0 : 0.0; }},
    {"post_glow.0", [](const Frame&) { return 1.0; }},
    {"post_glow_32.0", [](const Frame& f) { return f.section->glow == kLevels32 ? 1.0 : 0.0; }},
    {"post_glow_blur_h.0",
     [](const Frame& f) { return f.section->glow == kBlock ? 0.0 : 170.0 + 60.0 * std::sin(f.t * 0.7); }},
    {"post_glow_strength.0", [](const Frame& f) { return 1.1 + 0.9 * beatPulse(f.t); }},
    {"post_glow_threshold.0", [](const Frame& f) { return 96.0 - 40.0 * beatPulse(f.t); }},
    {"post_glitch_speed.0", [](const Frame&) { return 12.0; }},
    {"post_glitch_xstrength.0", [](const Frame& f) { return 24.0 * glitchBurst(f); }},
    {"post_glitch_ystrength.0", [](const Frame& f) { return 10.0 * glitchBurst(f); }},
    {"post_glitch_brightness.0", [](const Frame& f) { return 256.0 + 96.0 * glitchBurst(f); }},
};

// A baked file: per frame the value times 10000, rounded, as a little-endian 32-bit integer.
template <typename ValueAt>
bool writeBaked(const std::string& dir, const char* file, ValueAt valueAt) {
  std::vector<uint8_t> bytes(kSampleFrames * 4);
  for (int k = 0; k < kSampleFrames; k++) {
    int32_t v = (int32_t)std::lround(valueAt(k) * 10000.0);
    for (int b = 0; b < 4; b++) bytes[4 * k + b] = (uint8_t)((uint32_t)v >> (8 * b));
  }
  return toolWriteFile(dir + "qmr_data/" + file, bytes.data(), bytes.size());
}

bool writeTrack(const std::string& dir, const Track& track) {
  return writeBaked(dir, track.file, [&](int k) { return track.value(frameAt(k)); });
}

const char* const kSegmentSlots[8][12] = {
    {"Background", "Effect", "CompressPal", "Glow", "Glitch"},
    {"Effect", "CompressPal", "Glow", "Glitch", "Front image4"},
    {"Clear", "Background", "Effect", "CompressPal", "Glow", "Glitch"},
    {"Background", "Effect", "Glow", "Glitch"},
    {"Background", "Effect", "CompressPal", "Glow", "Glitch"},
    {"Background", "Effect", "Glow", "Glitch"},
    {"Background", "Effect", "CompressPal", "Glow", "Glitch"},
    {"Clear", "Effect", "Glow", "Glitch"},
};

// Each of the eight segments fills all twelve default slots: its own stack, then switched-off
// None slots, so that none of the default layers is left behind.
std::string segmentsText() {
  std::string text;
  char line[64];
  for (int s = 0; s < 8; s++)
    for (int k = 0; k < 12; k++) {
      const char* mode = kSegmentSlots[s][k];
      snprintf(line, sizeof line, "%d:%d:%s\n", s, mode ? 1 : 0, mode ? mode : "None");
      text += line;
    }
  return text;
}

const char kPostVars[] =
    "post_pal_base1 0.020000 0.020000 0.100000 1.000000\n"
    "post_pal_base2 0.200000 0.350000 0.800000 1.000000\n"
    "post_pal_base3 0.850000 0.950000 1.000000 1.000000\n"
    "post_pal_tint1 0.600000 0.580000 0.520000 1.000000\n"
    "post_pal_mode 1\n"
    "post_pal_mono32 1\n"
    "post_compress 1\n"
    "post_glow 1\n"
    "post_glow_32 0\n"
    "post_glow_blur_h 0\n"
    "post_glow_strength 1.2\n"
    "post_glow_threshold 90\n"
    "post_glitch_speed 12\n"
    "post_glitch_brightness 256\n"
    "post_glitch_tinted 1\n"
    "post_glitch_xstrength 0\n"
    "post_glitch_ystrength 0\n"
    "background_mode 2\n"
    "foreground_mode 0\n"
    "fx_idx 0\n"
    "fx_time 0\n";

bool writeTimeline(const std::string& dir) {
  if (!toolWriteText(dir + "demo.segments", segmentsText())) return false;
  if (!toolWriteText(dir + "post.vars", kPostVars)) return false;
  for (const Track& track : kTracks)
    if (!writeTrack(dir, track)) return false;
  return true;
}

}  // namespace

SampleMoment sampleMomentAt(int frame) {
  Frame f = frameAt(frame);
  int section = (int)(f.section - kSections), showing = 0;
  for (int s = 0; s < section; s++)
    if (kSections[s].fx == f.section->fx) showing++;
  return {f.section->fx, showing, f.local, kSection, f.t};
}

bool sampleWriteTrack(const std::string& dir, const char* file, double (*value)(const SampleMoment&)) {
  return writeBaked(dir, file, [&](int k) { return value(sampleMomentAt(k)); });
}

namespace {
SampleRegistrar timelinePart({"timeline", 50, writeTimeline});
}  // namespace
