// Sync tracks: keys by row, each with the interpolation that leads to the next key, the
// value at any (fractional) row, and the baked form of a track.
//
// A track's value at row r: no keys give 0; before the first key the first key's value; at
// or after the last key the last value; otherwise key a (the last at or before r) towards
// key b (the next) with x = (r - a.row) / (b.row - a.row):
//   step a; linear a + (b - a)x; smooth a + (b - a)x²(3 - 2x); ramp a + (b - a)x².
// Values are evaluated in double from the keys' single-precision values.
//
// The baked form is the baked value file: for k = 0..7199 the value at row k times 10000,
// rounded to the nearest integer (halves away from zero), as 7200 little-endian int32.
#pragma once

#include <cstdint>

enum SyncInterpolation : uint8_t { kSyncStep = 0, kSyncLinear = 1, kSyncSmooth = 2, kSyncRamp = 3 };

struct SyncKey {
  uint32_t row;
  float value;
  uint8_t interpolation;
};

// Keys in increasing row order, at most one per row, in storage the owner provides.
struct SyncTrack {
  SyncKey* keys;
  int32_t count;
  int32_t capacity;
};

constexpr int32_t kSyncBakedRows = 7200;
constexpr int32_t kSyncBakedBytes = 4 * kSyncBakedRows;

// Sets the key at key.row (replacing one there); false when the track is full.
bool syncTrackSetKey(SyncTrack* track, const SyncKey& key);
// Removes the key at row, if there is one.
void syncTrackDeleteKey(SyncTrack* track, uint32_t row);
double syncTrackValue(const SyncTrack* track, double row);
// The interpolation of a to b at x in [0, 1).
double syncInterpolate(const SyncKey& a, const SyncKey& b, double x);

// value × 10000 rounded, saturated to int32 (NaN gives 0).
int32_t syncBakeValue(double value);
void syncTrackBake(const SyncTrack* track, int32_t out[kSyncBakedRows]);
// Writes 7200 integers as a baked value file through a temporary file and a rename.
bool syncWriteBakedFile(const char* path, const int32_t values[kSyncBakedRows]);
