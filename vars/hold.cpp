#include "vars/hold.h"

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

bool CvarHold(Cvar* v) {
  if (indexOf(v) >= 0) return true;
  if (g_heldCount >= kCvarMaxHeld) return false;
  g_held[g_heldCount++] = v;
  return true;
}

void CvarRelease(Cvar* v) {
  int i = indexOf(v);
  if (i < 0) return;
  g_held[i] = g_held[--g_heldCount];
}

bool CvarHeld(const Cvar* v) { return g_heldCount > 0 && indexOf(v) >= 0; }

void CvarReleaseAll() { g_heldCount = 0; }
