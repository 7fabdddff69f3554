#include "effects/tunnel.h"

#include <algorithm>
#include <cmath>

#include "foundation/numeric.h"


Cvar simpletunnel_texture_idx = cvarDefine("simpletunnel_texture_idx", "0", 0, 1);
Cvar simpletunnel_angle = cvarDefine("simpletunnel_angle", "0", 0, 255);
Cvar simpletunnel_shift = cvarDefine("simpletunnel_shift", "0", 0, 255);
Cvar simpletunnel_split_period = cvarDefine("simpletunnel_split_period", "0", 0, 16);
Cvar simpletunnel_perspective = cvarDefine("simpletunnel_perspective", "0", 0, 1);
Cvar simpletunnel_colorshift = cvarDefine("simpletunnel_colorshift", "0", 0, 8);

const char* const kTunnelBindNames[] = {"simpletunnel_texture_idx", "simpletunnel_angle",
                                        "simpletunnel_shift", "simpletunnel_split_period"};
const int kTunnelBindCount = sizeof kTunnelBindNames / sizeof kTunnelBindNames[0];

uint16_t g_tunnelCoords[kTunnelWidth * kTunnelHeight];

namespace {
// Two 256 × 256 textures (rows by angle, columns by depth) with grey-ramp palettes.
ChunkyImage* g_tunnelTextures[2];
constexpr int kTile = 16;

void buildTexture(ChunkyImage* image, bool checker) {
  uint8_t* p = image->bitmap->pixels;
  for (int r = 0; r < 256; r++)
    for (int c = 0; c < 256; c++)
      p[r * 256 + c] = (r & 16) && (!checker || (c & 64)) ? 255 : 0;
}
}  // namespace

void tunnelBuildCoords(uint16_t* table) {
  for (int i = 0; i < kTunnelHeight; i++) {
    for (int j = 0; j < kTunnelWidth; j++) {
      const int dx = j - 160, dy = i - 70;
      const float sum = (float)(dx * dx) + (float)(dy * dy);
      const double d = std::sqrt((double)sum);
      const uint32_t depth = d == 0.0 ? 0u : (uint32_t)(int32_t)(float)(3000.0 / d) & 0xFF;
      const float turn = (float)(std::atan2((double)dx, (double)dy) / 6.283185307179586 +
                                 3.141592653589793);
      const uint32_t angle = (uint32_t)(int32_t)(turn * 256.0) & 0xFF;
      table[i * kTunnelWidth + j] = (uint16_t)(depth + 256 * angle);
    }
  }
}

void tunnel_setup() {
  for (Cvar* v : {&simpletunnel_texture_idx, &simpletunnel_angle, &simpletunnel_shift,
                  &simpletunnel_split_period, &simpletunnel_perspective, &simpletunnel_colorshift})
    CvarRegister(v);
  CvarAddFile("simpletunnel.vars");
  CvarLoad();
  tunnelBuildTables();
}

void tunnelBuildTables() {
  for (int t = 0; t < 2; t++) {
    if (!g_tunnelTextures[t]) g_tunnelTextures[t] = chkCreate(256, 256);
    if (g_tunnelTextures[t]) buildTexture(g_tunnelTextures[t], t == 1);
  }
  tunnelBuildCoords(g_tunnelCoords);
}

void tunnelBuildOffsets(uint8_t offsets[256]) {
  const uint8_t forward = (uint8_t)truncToInt(simpletunnel_angle.value);
  const float period = simpletunnel_split_period.value;
  if (!(period > 0)) {
    std::fill(offsets, offsets + 256, forward);
    return;
  }
  const uint8_t backward = (uint8_t)truncToInt(255.0 - (double)simpletunnel_angle.value);
  for (int i = 0; i < 256; i++) {
    const float q = (float)(i > 0 ? 256.0 / i : 0.0) / period;
    offsets[i] = (truncToInt(q) & 1) ? forward : backward;
  }
}

void tunnelRender(uint8_t* pixels) {
  simpletunnel_perspective.value = 1.0f;
  const double choice = std::fmod(std::floor((double)simpletunnel_texture_idx.value), 2.0);
  const ChunkyImage* texture = g_tunnelTextures[choice == 1.0 || choice == -1.0 ? 1 : 0];
  if (!texture) return;
  const uint8_t* tex = texture->bitmap->pixels;
  const uint32_t shift = (uint32_t)truncToInt(simpletunnel_shift.value) & 0xFF;
  const uint32_t s = (uint32_t)truncToInt(simpletunnel_colorshift.value) & 31;
  uint8_t offsets[256];
  tunnelBuildOffsets(offsets);

  uint8_t* strip = pixels + kStripOffset;
  for (int y0 = 0; y0 < kTunnelHeight; y0 += kTile) {
    const int y1 = std::min(y0 + kTile, kTunnelHeight);
    for (int x0 = 0; x0 < kTunnelWidth; x0 += kTile) {
      for (int y = y0; y < y1; y++) {
        const uint16_t* e = g_tunnelCoords + y * kTunnelWidth + x0;
        uint8_t* out = strip + y * kTunnelWidth + x0;
        for (int x = 0; x < kTile; x += 2) {
          const uint32_t e0 = e[x], e1 = e[x + 1];
          out[x] = (uint8_t)(tex[(e0 + 256u * offsets[e0 & 255] + shift) & 0xFFFF] >> s);
          out[x + 1] = (uint8_t)(tex[(e1 + 256u * offsets[e1 & 255] + shift) & 0xFFFF] >> s);
        }
      }
    }
  }
}
