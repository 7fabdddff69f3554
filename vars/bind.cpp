/*
 * Derives sync track names from variables and keeps a list of the variables bound. CvarBind does
 * the work for the two lookups by name: it names the channels, marks them as having no device,
 * adds the variable to the list and restores its open state from the saved UI state.
 */
#include "vars/bind.h"

#include <cstdio>
#include <cstring>

#include "vars/cvar.h"
#include "vars/ui_state.h"

namespace {
Cvar* g_bound[kCvarMaxBound];
int g_boundCount = 0;

// Binding again adds no second entry. A full table leaves the variable out of the list, though
// CvarBind still fills in its names.
void remember(Cvar* v) {
  for (int i = 0; i < g_boundCount; i++)
    if (g_bound[i] == v) return;
  if (g_boundCount < kCvarMaxBound) g_bound[g_boundCount++] = v;
}

// Track name = group form + suffix, cut to 63 characters.
void trackName(char (&out)[64], const char* group, const char* suffix) {
  size_t n = 0;
  for (const char* p = group; *p && n < sizeof out - 1; p++) out[n++] = *p;
  for (const char* p = suffix; *p && n < sizeof out - 1; p++) out[n++] = *p;
  out[n] = 0;
}
}  // namespace

void CvarBind(Cvar* v) {
  char group[256];
  snprintf(group, sizeof group, "%s", v->name);
  // Only the first underscore changes: a colour "sky_top_glow" gets "sky:top_glow_r",
  // "sky:top_glow_g" and "sky:top_glow_b".
  if (char* underscore = strchr(group, '_')) *underscore = ':';
  static const char* const kSuffixes[2][3] = {{"_r", "_g", "_b"}, {"_x", "_y", "_z"}};
  if (v->kind == kCvarColour || v->kind == kCvarVector) {
    const char* const* suffix = kSuffixes[v->kind == kCvarColour ? 0 : 1];
    for (int i = 0; i < 3; i++) {
      trackName(v->channelName[i], group, suffix[i]);
      v->channel[i] = kSyncNoDevice;
    }
  } else {
    trackName(v->channelName[0], group, "");
    v->channel[0] = kSyncNoDevice;
  }
  remember(v);
  if (!uiStateLoaded()) uiStateLoad();
  const UiStateEntry* e = uiStateFind(v->name);
  // Closed only when an entry was saved with 0; a variable without an entry starts open.
  v->uiOpen = e && e->number == 0 ? 0 : 1;
}

bool CvarBindName(const char* name) {
  Cvar* v = CvarFind(name);
  if (!v) return false;
  CvarBind(v);
  return true;
}

void CvarBindNames(const char* const* names, int count) {
  for (int i = 0; i < count; i++) CvarBindName(names[i]);
}

int CvarBoundCount() { return g_boundCount; }
Cvar* CvarBoundAt(int index) { return index >= 0 && index < g_boundCount ? g_bound[index] : nullptr; }
// Forgets the list only; the variables keep their track names and channels.
void CvarBoundReset() { g_boundCount = 0; }
