/*
 * Edits a track's key array in place, evaluates it at fractional rows and turns the result into
 * integers for a file. Lookups and edits share one binary search, which relies on rows being
 * strictly increasing, and the edits preserve that order. Baking evaluates each whole row and
 * scales it; writing takes the finished integers, not the track.
 */
#include "vars/sync_track.h"

#include <cmath>
#include <cstring>

#include "foundation/safe_write.h"

namespace {
// Index of the first key whose row is above row (count when none is).
int32_t upperBound(const SyncTrack* t, double row) {
  // Keys below lo are at or before row and keys from hi on are above it, so the loop ends with lo
  // == hi at the boundary.
  int32_t lo = 0, hi = t->count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if ((double)t->keys[mid].row <= row) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
}  // namespace

bool syncTrackSetKey(SyncTrack* t, const SyncKey& key) {
  int32_t at = upperBound(t, (double)key.row);
  // Rows are unique, so a key on the same row can only sit just before the insertion point;
  // replacing it works even in a full track.
  if (at > 0 && t->keys[at - 1].row == key.row) {
    t->keys[at - 1] = key;
    return true;
  }
  if (t->count >= t->capacity) return false;
  memmove(t->keys + at + 1, t->keys + at, sizeof(SyncKey) * (size_t)(t->count - at));
  t->keys[at] = key;
  t->count++;
  return true;
}

void syncTrackDeleteKey(SyncTrack* t, uint32_t row) {
  int32_t at = upperBound(t, (double)row);
  if (at == 0 || t->keys[at - 1].row != row) return;
  memmove(t->keys + at - 1, t->keys + at, sizeof(SyncKey) * (size_t)(t->count - at));
  t->count--;
}

double syncInterpolate(const SyncKey& a, const SyncKey& b, double x) {
  switch (a.interpolation) {
    case kSyncLinear: break;
    case kSyncSmooth: x = x * x * (3.0 - 2.0 * x); break;
    case kSyncRamp: x = x * x; break;
    default: return a.value;
  }
  return (double)a.value + ((double)b.value - (double)a.value) * x;
}

double syncTrackValue(const SyncTrack* t, double row) {
  if (t->count == 0) return 0.0;
  int32_t next = upperBound(t, row);
  if (next == 0) return t->keys[0].value;
  if (next == t->count) return t->keys[t->count - 1].value;
  const SyncKey& a = t->keys[next - 1];
  const SyncKey& b = t->keys[next];
  // Strictly increasing rows keep the divisor above zero. Linear keys 10 → 1.0 and 20 → 3.0 give x
  // = 0.5 at row 15, value 2.0, baked as 20000.
  return syncInterpolate(a, b, (row - (double)a.row) / ((double)b.row - (double)a.row));
}

int32_t syncBakeValue(double value) {
  double v = std::round(value * 10000.0);
  // Only NaN differs from itself; it must go before the cast, as must out-of-range values, because
  // converting either to int32_t is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}

void syncTrackBake(const SyncTrack* t, int32_t out[kSyncBakedRows]) {
  for (int32_t k = 0; k < kSyncBakedRows; k++) out[k] = syncBakeValue(syncTrackValue(t, k));
}

bool syncWriteBakedFile(const char* path, const int32_t values[kSyncBakedRows]) {
  uint8_t bytes[kSyncBakedBytes];
  for (int32_t k = 0; k < kSyncBakedRows; k++) {
    uint32_t v = (uint32_t)values[k];
    for (int b = 0; b < 4; b++) bytes[4 * k + b] = (uint8_t)(v >> (8 * b));
  }
  return safeMakeParents(path) && safeWriteFile(path, bytes, sizeof bytes);
}
