// Binding of animatable variables to sync tracks: per component a track name from the
// variable's group form and a handle; with no sync device every handle is the no-device
// marker. A bound variable (non-zero first handle) is driven by its baked values.
#pragma once

#include <cstdint>

struct Cvar;

constexpr int32_t kSyncNoDevice = (int32_t)0xDEADBEEF;

// Binds one record, registered or not; the first binding of the run loads "ui_state.ini".
void CvarBind(Cvar* cvar);
// Binds the registered variable of that name; false (and nothing bound) when there is none.
bool CvarBindName(const char* name);

// Binds the registered variables of a list of names, in order; names without a variable
// (an effect not set up) are skipped.
void CvarBindNames(const char* const* names, int count);

// The bound records in the order of their first binding: the order in which a sync
// tracker is asked for their tracks.
constexpr int kCvarMaxBound = 1024;
int CvarBoundCount();
Cvar* CvarBoundAt(int index);
// Forgets the binding order (tests only).
void CvarBoundReset();
