// Holding a variable: a value set by hand (the console, a tool's pin, a tweak panel) stays
// while per-frame drivers (baked values, live tracks) would overwrite it, until it is
// released. Every driver asks CvarFollowsTrack before it writes a variable.
#pragma once

struct Cvar;

// Keeps the drivers away from the variable from the next frame on.
void CvarHold(Cvar* cvar);
// Gives it back to its track: the next driven frame writes it again. False when it was
// not held.
bool CvarRelease(Cvar* cvar);
// Releases every held variable; returns how many were held.
int CvarReleaseAll();
bool CvarHeld(const Cvar* cvar);

// True when a driver may write the variable this frame: bound to a track and not held.
bool CvarFollowsTrack(const Cvar* cvar);
// True when the drivers write the variable's components (a colour or a vector) rather than
// its value; a hand-set value holds only what the drivers write.
bool CvarTrackWritesComponents(const Cvar* cvar);
// True when a driver has values for it (bound, with baked values for the components its
// kind reads, or any bound variable while a sync tracker drives them), so that a value set
// by hand lasts one frame unless the variable is held.
bool CvarDriven(const Cvar* cvar);
