// Holding a variable: a value set by hand stays while the per-frame drivers (baked values)
// would overwrite it, until it is released. Every driver asks CvarFollowsTrack before it
// writes a variable.
#pragma once

struct Cvar;

constexpr int kCvarMaxHeld = 256;

// Keeps the drivers away from the variable from the next frame on (at most kCvarMaxHeld
// variables at once).
void CvarHold(Cvar* cvar);
// Gives it back to its track; false when it was not held.
bool CvarRelease(Cvar* cvar);
// Releases every held variable; returns how many were held.
int CvarReleaseAll();
bool CvarHeld(const Cvar* cvar);

// True when a driver may write the variable this frame: bound to a track and not held.
bool CvarFollowsTrack(const Cvar* cvar);
// True when a driver has values for it: bound, with baked values for the components its
// kind reads.
bool CvarDriven(const Cvar* cvar);
