// The sync tracker's document: its tracks and their keys as XML, the form a tracker opens
// and saves.
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <sync rows="7200">
//   <tracks>
//   <track name="post:glow_strength">
//   <key row="0" value="0.5" interpolation="1"/>
//   ...
//   </track>
//   </tracks>
//   </sync>
//
// A key's row is an unsigned 32-bit integer, its value a finite number (kept in single
// precision), its interpolation 0 step, 1 linear, 2 smooth or 3 ramp. Attributes and
// elements other than these are ignored (editors add their own); a key outside a track, a
// track without a name or with the name of another, and any malformed number or XML make
// the whole document invalid. Keys of one row: the last one counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vars/sync_track.h"

struct SyncDocTrack {
  std::string name;
  std::vector<SyncKey> keys;  // in row order, one per row
};

struct SyncDocument {
  int32_t rows;
  std::vector<SyncDocTrack> tracks;
};

// False with the reason (and the line of the document) in *error.
bool syncDocParse(const char* text, size_t size, SyncDocument* out, std::string* error);
std::string syncDocWrite(const SyncDocument& document);
