#include "vars/bind.h"

#include <cstdio>
#include <cstring>

#include "vars/cvar.h"
#include "vars/ui_state.h"

// The bind lists of the effects not built yet, in the order start-up binds them; each moves
// to its effect when the effect lands.
const char* const kFieldBindNames[] = {
    "field_camerapos_x", "field_camerapos_y", "field_camerapos_z", "field_camera_zoom",
    "field_amplitude", "field_cutoff", "field_depthcue", "field_flash_brightness",
    "field_flash_index", "field_flash_spread", "field_perlin_wave_scale", "field_perlinbase2",
    "field_noiseoffset", "hair_thickness", "hair_length", "hair_noise_strength",
    "hair_curve_strength", "hair_brightness", "hair_fill_factor", "hair_fill_brightness",
};
const int kFieldBindCount = sizeof kFieldBindNames / sizeof kFieldBindNames[0];
const char* const kBubbleBindNames[] = {
    "bubble_camerapos_x", "bubble_camerapos_y", "bubble_camerapos_z", "bubble_shadingfactor",
    "bubble_shadingbias", "bubble_noise_scale", "bubble_noise_strength",
    "bubble_mapping_rotation", "bubble_shiny", "bubble_shiny_r", "bubble_shiny_z",
};
const int kBubbleBindCount = sizeof kBubbleBindNames / sizeof kBubbleBindNames[0];

namespace {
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
  if (!uiStateLoaded()) uiStateLoad();
  const UiStateEntry* e = uiStateFind(v->name);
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
