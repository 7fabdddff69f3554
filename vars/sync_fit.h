// Keys for baked values: step and linear keys whose track (vars/sync_track.h) gives, at
// every row k of the values, value × 10000 rounded = the stored integer.
//
// The fit walks the rows once. From each key it reaches as far as a step (the same integer
// on) or a line can; a line's reach is the last row for which some start value within the
// key's window and some slope keep every row in between, and the next key, inside its
// rounding interval (a convex set in the plane of start value and slope, cut row by row).
// The key with the farther next key is taken, and the next key's window is what that choice
// leaves of its own interval. The values are then chosen backwards, from the last key to the
// first, as single-precision numbers inside the windows, and the track is evaluated at every
// row as the tracker would; a stretch that does not come out exact (a value a
// single-precision key cannot hold) gets a key on each of its rows.
#pragma once

#include <cstdint>
#include <vector>

#include "vars/sync_track.h"

// The keys for values[0..count); *exact is false when some row could not be reproduced
// even with a key on it (its integer needs more precision than a key's value holds).
std::vector<SyncKey> syncFitKeys(const int32_t* values, int32_t count, bool* exact);
