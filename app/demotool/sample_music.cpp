// The sample soundtrack: a synthesised four-minute piece (drums, bass, pads, arpeggio)
// encoded to mp3 with LAME.
#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/demotool/tool.h"

namespace {
// Renders the piece frame by frame into interleaved 16-bit stereo, then feeds it to the encoder in
// chunks. The frame index gives the time, from which beat, bar, chord and the arrangement's voice
// levels follow. Oscillator phases, filter memories and the echo lines carry over from one frame
// to the next, so frames have to be computed in order from the first.
constexpr int kRate = 44100;
constexpr double kSeconds = 240.0;
constexpr double kBpm = 124.0;
constexpr double kTwoPi = 6.283185307179586;

double noteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A xorshift generator with a fixed seed, so every run yields the same noise. The state must never
// be zero, as it would then stay zero; the results lie strictly between -1 and 1.
struct Noise {
  uint32_t s = 0x1234567u;
  double next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (double)s / 2147483648.0 - 1.0;
  }
};

// A minor progression, two bars per chord: Am, F, C, G, then Dm, F, Em, E.
const int kChords[8][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62},
                           {50, 53, 57}, {53, 57, 60}, {52, 55, 59}, {52, 56, 59}};

// Phases count whole cycles, not radians; only the fraction matters, so callers can let them grow.
double saw(double phase) { return 2.0 * (phase - std::floor(phase)) - 1.0; }
double square(double phase) { return phase - std::floor(phase) < 0.5 ? 1.0 : -1.0; }

// How present each voice is over the piece (0..1), by bar.
struct Arrangement {
  double drums, hats, bass, pad, arp;
};
// The first matching range wins, so the order of the tests matters. With the 124 bars of this
// piece the outro starts at bar 116. Levels change in steps at bar lines: the opening pad rises by
// an eighth per bar.
Arrangement arrangementAt(int bar, int bars) {
  Arrangement a = {1, 1, 1, 1, 1};
  if (bar < 8) a = {0, 0, 0, bar / 8.0, 0};
  else if (bar < 16) a = {1, 0, 1, 1, 0};
  else if (bar < 32) a = {1, 1, 1, 0.8, 1};
  else if (bar < 40) a = {0, 0, 1, 1, 0.6};  // breakdown
  else if (bar < 72) a = {1, 1, 1, 0.9, 1};
  else if (bar < 80) a = {0, 1, 1, 1, 1};
  else if (bar < bars - 8) a = {1, 1, 1, 1, 1};
  else a = {0, 0, 0.6, 1, 0.5};  // outro
  return a;
}

// The final tanh keeps each channel within ±30000, so the conversion to int16_t cannot overflow
// however loud the mix gets.
void synthesise(std::vector<int16_t>* out) {
  const size_t frames = (size_t)(kSeconds * kRate);
  const double beatLen = 60.0 / kBpm;
  const int bars = (int)(kSeconds / (4 * beatLen));
  out->assign(frames * 2, 0);
  std::vector<float> delayL(kRate, 0.0f), delayR(kRate, 0.0f);
  // About 16004 frames, which fits the one-second buffers; a tempo below 45 bpm would not.
  const size_t delayLen = (size_t)(beatLen * 0.75 * kRate);
  Noise noise;
  double bassPhase = 0, bassLp = 0, padLp = 0, hatHp = 0, hatPrev = 0, arpPhase = 0;
  double padPhase[3][2] = {};
  for (size_t i = 0; i < frames; i++) {
    const double t = (double)i / kRate;
    const double beats = t / beatLen;
    const int beat = (int)beats;
    const double inBeat = beats - beat;
    const int bar = beat / 4;
    // Bar 18, for example, gives 9 % 8 = 1, the second chord.
    const int chord = (bar / 2) % 8;
    const Arrangement a = arrangementAt(bar, bars);
    double left = 0, right = 0;

    // Kick on every beat: a falling sine with a short click.
    double kt = inBeat * beatLen;
    // The sine's argument is the integral of a frequency falling from 105 Hz to 45 Hz, which keeps
    // the sweep smooth. It restarts from zero on each beat.
    double kick = std::sin(kTwoPi * (45.0 * kt + 60.0 * (1 - std::exp(-kt * 30)) / 30)) *
                  std::exp(-kt * 7.0);
    // Snare on beats 2 and 4: noise and a body tone.
    double snare = 0;
    if (beat % 2 == 1) {
      double n = noise.next();
      snare = (0.7 * n + 0.4 * std::sin(kTwoPi * 190 * kt)) * std::exp(-kt * 16.0);
    }
    // Hats on the eighths, high-passed noise.
    double eighth = beats * 2 - std::floor(beats * 2);
    double ht = eighth * beatLen / 2;
    double hn = noise.next();
    // The filter runs even while the hats are silent, so its memory is current when they enter.
    hatHp = 0.6 * (hatHp + hn - hatPrev);
    hatPrev = hn;
    double hat = hatHp * std::exp(-ht * 60.0) * (((int)(beats * 2) % 2) ? 1.0 : 0.6);
    left += a.drums * (0.9 * kick + 0.45 * snare) + a.hats * 0.25 * hat;
    right += a.drums * (0.9 * kick + 0.45 * snare) + a.hats * 0.18 * hat;

    // Bass: root on the eighths, an octave jump on the offbeats, low-passed saw.
    int root = kChords[chord][0] - 24 + (((int)(beats * 2) % 2) ? 12 : 0);
    // Adding up the phase, rather than computing it from t, avoids a jump in the waveform when the
    // note changes. For the A minor chord the root is note 33 (55 Hz), then 45 (110 Hz) on the
    // offbeat.
    bassPhase += noteHz(root) / kRate;
    double env = std::exp(-ht * 6.0);
    bassLp += 0.08 * (saw(bassPhase) * env - bassLp);
    left += a.bass * 0.5 * bassLp;
    right += a.bass * 0.5 * bassLp;

    // Pad: the chord on detuned saws, slowly breathing filter.
    double pad = 0;
    for (int k = 0; k < 3; k++)
      for (int d = 0; d < 2; d++) {
        padPhase[k][d] += noteHz(kChords[chord][k]) * (d ? 1.004 : 0.996) / kRate;
        pad += saw(padPhase[k][d]);
      }
    // Swings between 0.005 and 0.035 over 16 s, roughly 35 to 250 Hz. It must stay above 0 and
    // well below 1 for the filter to work.
    double cutoff = 0.02 + 0.015 * std::sin(kTwoPi * t / 16.0);
    padLp += cutoff * (pad / 6.0 - padLp);
    left += a.pad * 0.35 * padLp;
    right += a.pad * 0.35 * padLp * 0.9;

    // Arpeggio: sixteenths over the chord, two octaves up, into a dotted-eighth echo.
    int step = (int)(beats * 4);
    // Three chord notes one octave up, then the same three two octaves up: A minor runs 69, 72,
    // 76, 81, 84, 88.
    int note = kChords[chord][step % 3] + 12 * (1 + (step / 3) % 2);
    double sixteenth = beats * 4 - step;
    arpPhase += noteHz(note) / kRate;
    double arp = 0.5 * (square(arpPhase) * 0.5 + saw(arpPhase) * 0.5) *
                 std::exp(-sixteenth * beatLen / 4 * 18.0) * a.arp;
    // The slot still holds what was written delayLen frames ago, so it must be read before it is
    // overwritten. Crossing the channels makes the echo bounce: left at 0.6, right at 0.27, then
    // left at about 0.12.
    size_t di = i % delayLen;
    double echoL = delayL[di], echoR = delayR[di];
    delayL[di] = (float)(arp * 0.6 + echoR * 0.45);
    delayR[di] = (float)(echoL * 0.45);
    left += 0.18 * arp + 0.15 * echoL;
    right += 0.12 * arp + 0.15 * echoR;

    // Fade in and out, then a soft limiter.
    double gain = std::min(1.0, t / 2.0) * std::min(1.0, (kSeconds - t) / 6.0);
    (*out)[2 * i] = (int16_t)(std::tanh(left * gain * 0.8) * 30000.0);
    (*out)[2 * i + 1] = (int16_t)(std::tanh(right * gain * 0.8) * 30000.0);
  }
}

bool writeMp3(const std::string& path, const std::vector<int16_t>& pcm) {
  lame_t lame = lame_init();
  if (!lame) return false;
  lame_set_in_samplerate(lame, kRate);
  lame_set_num_channels(lame, 2);
  lame_set_brate(lame, 160);
  lame_set_quality(lame, 5);
  // Applies the settings above, so it has to follow them and precede any encoding.
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return false;
  }
  std::vector<unsigned char> mp3;
  const int chunk = 8192;
  // LAME's worst-case output size for a chunk of this many frames per channel.
  std::vector<unsigned char> buffer((size_t)(1.25 * chunk + 7200));
  size_t frames = pcm.size() / 2;
  for (size_t at = 0; at < frames; at += chunk) {
    // The last chunk is shorter: 8128 of the 10,584,000 frames remain for it.
    int n = (int)std::min<size_t>(chunk, frames - at);
    int got = lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data() + 2 * at), n,
                                             buffer.data(), (int)buffer.size());
    if (got < 0) {
      lame_close(lame);
      return false;
    }
    mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + got);
  }
  // LAME holds back samples between calls; without the flush the end of the piece would be lost.
  int got = lame_encode_flush(lame, buffer.data(), (int)buffer.size());
  if (got > 0) mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + got);
  lame_close(lame);
  return toolWriteFile(path, mp3.data(), mp3.size());
}

bool writeMusic(const std::string& dir) {
  std::vector<int16_t> pcm;
  synthesise(&pcm);
  return writeMp3(dir + "music/zd2017_3.mp3", pcm);
}

SampleRegistrar musicPart({"music", 90, writeMusic});
}  // namespace
