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
const char* const kLandscapeBindNames[] = {
    "landscape_halfres", "landscape_stripes", "landscape_spheresheight",
    "landscape_spheresheightspread", "landscape_spherespread", "landscape_camerapos_x",
    "landscape_camerapos_y", "landscape_camerapos_z", "landscape_cameraangle_y",
    "landscape_camera_zoom", "landscape_depthcue", "landscape_texturescale",
    "landscape_texturescaley",
};
const int kLandscapeBindCount = sizeof kLandscapeBindNames / sizeof kLandscapeBindNames[0];
const char* const kLandscape2BindNames[] = {
    "landscape2_camerapos_x", "landscape2_camerapos_y", "landscape2_camerapos_z",
    "landscape2_cameraang_z", "landscape2_camera_zoom", "landscape2_wave_width",
    "landscape2_wave_pos", "landscape2_warp", "landscape2_compressed",
};
const int kLandscape2BindCount = sizeof kLandscape2BindNames / sizeof kLandscape2BindNames[0];
const char* const kBubbleBindNames[] = {
    "bubble_camerapos_x", "bubble_camerapos_y", "bubble_camerapos_z", "bubble_shadingfactor",
    "bubble_shadingbias", "bubble_noise_scale", "bubble_noise_strength",
    "bubble_mapping_rotation", "bubble_shiny", "bubble_shiny_r", "bubble_shiny_z",
};
const int kBubbleBindCount = sizeof kBubbleBindNames / sizeof kBubbleBindNames[0];
const char* const kCityBindNames[] = {
    "city2_time", "city2_warp", "city2_warp_scale",
};
const int kCityBindCount = sizeof kCityBindNames / sizeof kCityBindNames[0];
const char* const kShadowBindNames[] = {
    "shadow_objwavespd", "shadow_objwavestr", "shadow_objwaveheight",
    "shadow_objwaveheight_spd", "shadow_objwavespd2", "shadow_objwavestr2",
    "shadow_objwaveheight2", "shadow_objrot_y", "shadow_objrot_y2", "shadow_camerapos_x",
    "shadow_camerapos_y", "shadow_camerapos_z", "shadow_darkmode",
};
const int kShadowBindCount = sizeof kShadowBindNames / sizeof kShadowBindNames[0];

namespace {
Cvar* g_bound[kCvarMaxBound];
int g_boundCount = 0;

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
void CvarBoundReset() { g_boundCount = 0; }
