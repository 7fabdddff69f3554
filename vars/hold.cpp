#include "vars/hold.h"

#include "vars/cvar.h"

namespace {
// A short list: the driving step asks once per bound variable, and it is empty unless a
// maker is tweaking.
const Cvar* g_held[kCvarMaxHeld];
int g_heldCount = 0;

int indexOf(const Cvar* v) {
  for (int i = 0; i < g_heldCount; i++)
    if (g_held[i] == v) return i;
  return -1;
}
}  // namespace

void CvarHold(Cvar* v) {
  if (indexOf(v) < 0 && g_heldCount < kCvarMaxHeld) g_held[g_heldCount++] = v;
}

bool CvarRelease(Cvar* v) {
  int i = indexOf(v);
  if (i < 0) return false;
  g_held[i] = g_held[--g_heldCount];
  return true;
}

int CvarReleaseAll() {
  int n = g_heldCount;
  g_heldCount = 0;
  return n;
}

bool CvarHeld(const Cvar* v) { return g_heldCount > 0 && indexOf(v) >= 0; }

bool CvarFollowsTrack(const Cvar* v) { return v->channel[0] != 0 && !CvarHeld(v); }

bool CvarDriven(const Cvar* v) {
  if (v->channel[0] == 0) return false;
  if (v->kind == kCvarColour || v->kind == kCvarVector)
    return v->baked[0] || v->baked[1] || v->baked[2];
  return v->baked[0] != nullptr;
}
