// The timeline: 16 layer modes and 32 segments of 16 slots, stored in "demo.segments".
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kLayerModeCount = 16;
constexpr int kSegmentCount = 32;
constexpr int kSegmentSlots = 16;

enum LayerMode : int32_t {
  kModeNone = 0,
  kModeClear = 1,
  kModeBackground = 2,
  kModeFront1 = 3,
  kModeFront2 = 4,
  kModeFront3 = 5,
  kModeFront4 = 6,
  kModeEffect = 7,
  kModeEdgeDetect = 8,
  kModeBlur = 9,
  kModeGlow = 10,
  kModeGlitch = 11,
  kModePixelize = 12,
  kModeAberration = 13,
  kModeCompressPal = 14,
};

struct LayerModeEntry {
  char name[32];
};

struct Segment {
  const LayerModeEntry* modes[kSegmentSlots];
  int32_t flags[kSegmentSlots];  // non-zero = enabled; rendering looks at the low 8 bits only
  int32_t fillCount;             // slots filled so far by the loader
};

struct SegmentTable {
  Segment segments[kSegmentCount];
  bool changed;
};

extern LayerModeEntry g_layerModes[kLayerModeCount];
extern int32_t g_layerModeMax;  // highest registered mode index, -1 before registration
extern SegmentTable g_segments;

void segRegisterModes();
void segDefaultFill();
// Mode index 0..15 of a name (exact, case-sensitive), or -1.
int32_t segFindMode(const char* name);
// Index of a table entry, 0 for none.
int32_t segModeIndex(const LayerModeEntry* mode);
// Where a load stopped: the file line and the name that is no layer mode.
struct SegLoadFailure {
  int line;
  char name[512];
};
// Reads "demo.segments"; -1 after reporting a mode name that does not exist (and filling
// *failure when given), else 0.
int segLoad(SegLoadFailure* failure = nullptr);
// Start-up's name for segLoad (start-up ends the program with exit code 10 on -1).
int fx_segments_load(SegLoadFailure* failure = nullptr);
// Writes the table if it changed, then clears the "changed" flag.
void fx_segments_save();
// Writes the table now through a temporary file and a rename; true when it was written, and
// the "changed" flag is then cleared.
bool segWrite();
// Sets one slot's mode (index 0..15) and flag; marks the table changed. False (nothing
// changed) for a segment, slot or mode outside the table.
bool segSetSlot(int32_t segment, int32_t slot, int32_t mode, int32_t flag);
// Reads "demo.segments" again into a table of its own and takes it when every line loaded;
// false, with the table as it was and the reason in why, when the file is gone or a line
// names no layer mode.
bool segReload(char* why, size_t whySize);
// Empties the modes and the table (tests only).
void segReset();
