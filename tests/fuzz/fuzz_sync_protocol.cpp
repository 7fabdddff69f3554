// What a sync tracker sends after its greeting, on arbitrary bytes: the commands are taken
// in pieces of any size as they would arrive, keys land in tracks of a few keys, and the
// tracks stay in row order whatever comes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vars/sync.h"

namespace {
constexpr int kTracks = 3;
constexpr int32_t kRoom = 64;
SyncKey g_keys[kTracks][kRoom];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SyncBinding tracks[kTracks];
  for (int i = 0; i < kTracks; i++) tracks[i] = {nullptr, 0, {g_keys[i], 0, kRoom}};
  // The first byte chooses how the stream is cut into reads.
  const size_t piece = size ? data[0] % 17 + 1 : 1;
  uint8_t pending[256];
  size_t fill = 0;
  for (size_t at = size ? 1 : 0; at < size;) {
    size_t n = size - at < piece ? size - at : piece;
    if (fill + n > sizeof pending) n = sizeof pending - fill;
    memcpy(pending + fill, data + at, n);
    fill += n;
    at += n;
    for (;;) {
      SyncEvents events = {};
      bool save = false;
      char why[128];
      int64_t taken = syncParseCommands(tracks, kTracks, pending, fill, &events, &save, why, sizeof why);
      if (taken < 0) return 0;  // dropped
      if ((size_t)taken > fill) abort();
      memmove(pending, pending + taken, fill - (size_t)taken);
      fill -= (size_t)taken;
      if (!save) break;
    }
    if (fill == sizeof pending) abort();  // no command is that long
  }
  for (const SyncBinding& b : tracks) {
    for (int32_t k = 1; k < b.track.count; k++)
      if (b.track.keys[k - 1].row >= b.track.keys[k].row) abort();
    syncTrackValue(&b.track, 0.5);
    syncTrackValue(&b.track, 4294967295.0);
  }
  return 0;
}
