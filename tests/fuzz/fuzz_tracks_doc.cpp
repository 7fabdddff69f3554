// The tracker document on arbitrary bytes: the parse, the fit of keys to the tracks it
// bakes, and the document written back, which must parse to the same keys.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vars/sync_doc.h"
#include "vars/sync_fit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SyncDocument doc;
  std::string error;
  if (!syncDocParse((const char*)data, size, &doc, &error)) return 0;
  static int32_t values[kSyncBakedRows];
  for (SyncDocTrack& t : doc.tracks) {
    for (size_t k = 1; k < t.keys.size(); k++)
      if (t.keys[k - 1].row >= t.keys[k].row) abort();
    SyncTrack track = {t.keys.data(), (int32_t)t.keys.size(), (int32_t)t.keys.size()};
    syncTrackBake(&track, values);
  }
  const std::string text = syncDocWrite(doc);
  SyncDocument back;
  if (!syncDocParse(text.data(), text.size(), &back, &error)) abort();
  if (back.tracks.size() != doc.tracks.size()) abort();
  for (size_t i = 0; i < doc.tracks.size(); i++) {
    if (back.tracks[i].name != doc.tracks[i].name || back.tracks[i].keys.size() != doc.tracks[i].keys.size())
      abort();
    for (size_t k = 0; k < doc.tracks[i].keys.size(); k++)
      if (memcmp(&back.tracks[i].keys[k].value, &doc.tracks[i].keys[k].value, 4) != 0 ||
          back.tracks[i].keys[k].row != doc.tracks[i].keys[k].row)
        abort();
  }
  // The fit of the last track's baked values, which must come back.
  if (!doc.tracks.empty()) {
    bool exact = false;
    std::vector<SyncKey> keys = syncFitKeys(values, kSyncBakedRows, &exact);
    SyncTrack fitted = {keys.data(), (int32_t)keys.size(), (int32_t)keys.size()};
    if (exact)
      for (int32_t k = 0; k < kSyncBakedRows; k++)
        if (syncBakeValue(syncTrackValue(&fitted, k)) != values[k]) abort();
  }
  return 0;
}
