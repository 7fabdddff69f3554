// The sample timeline as the effect sample parts see it: which effect each baked frame shows,
// and how far into that showing it is, so that an effect's own tracks follow the timeline.
#pragma once

#include <cstddef>
#include <string>

constexpr int kSampleFrames = 7200;  // four minutes at 30 baked frames per second

struct SampleMoment {
  int fx;          // the effect of the section (fx_idx)
  int showing;     // 0 for the effect's first section in the run, 1 for its second, ...
  double local;    // seconds into the section (fx_time)
  double length;   // the section's length in seconds
  double t;        // seconds into the run
};

SampleMoment sampleMomentAt(int frame);

// Writes the baked track "qmr_data/FILE" (FILE is "name.component") below DIR: the value at
// every frame, times 10000, rounded.
bool sampleWriteTrack(const std::string& dir, const char* file, double (*value)(const SampleMoment&));

// One baked track of an effect's variable, and the writer of a list of them.
struct SampleTrack {
  const char* file;  // "name.component"
  double (*value)(const SampleMoment&);
};
template <size_t N>
bool sampleWriteTracks(const std::string& dir, const SampleTrack (&tracks)[N]) {
  for (const SampleTrack& t : tracks)
    if (!sampleWriteTrack(dir, t.file, t.value)) return false;
  return true;
}
