#include "vars/hold.h"

#include "vars/cvar.h"
#include "vars/sync.h"

namespace {
// Bound to a track: a handle (the no-device marker, or a tracker's track index, which may be
// 0) and the track's name.
bool bound(const Cvar* v) { return v->channel[0] != 0 || v->channelName[0][0] != 0; }
}  // namespace

void CvarHold(Cvar* v) { v->held = 1; }

bool CvarRelease(Cvar* v) {
  bool was = v->held != 0;
  v->held = 0;
  return was;
}

int CvarReleaseAll() {
  int n = 0;
  for (Cvar* v = CvarFirst(); v; v = v->next) n += CvarRelease(v) ? 1 : 0;
  return n;
}

bool CvarHeld(const Cvar* v) { return v->held != 0; }

bool CvarFollowsTrack(const Cvar* v) { return bound(v) && !v->held; }

bool CvarTrackWritesComponents(const Cvar* v) {
  return v->kind == kCvarColour || v->kind == kCvarVector;
}

bool CvarDriven(const Cvar* v) {
  if (!bound(v)) return false;
  if (syncLive()) return true;  // a tracker gives every bound track a value
  if (CvarTrackWritesComponents(v)) return v->baked[0] || v->baked[1] || v->baked[2];
  return v->baked[0] != nullptr;
}
