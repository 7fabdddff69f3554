// Held variables: a driven variable given a value by hand stays at that value, whatever its
// baked track says, until it is released. The per-frame driving skips held variables.
#pragma once

struct Cvar;

constexpr int kCvarMaxHeld = 256;

// Holds a variable at its current value and components; false when the table is full.
bool CvarHold(Cvar* cvar);
void CvarRelease(Cvar* cvar);
bool CvarHeld(const Cvar* cvar);
// Releases every variable (tests only).
void CvarReleaseAll();
