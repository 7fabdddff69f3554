// The landscape effect's render at the sample's settings, along the first flight.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "effects/landscape.h"
#include "engine3d/noise.h"
#include "foundation/data.h"
#include "foundation/memory.h"
#include "runtime/screen.h"
#include "vars/cvar.h"

namespace {
Screen g_screen;

struct Setting {
  Cvar* var;
  float value;
};

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  endianInit();
  noiseInit();
  dataSetBasePath("bench-no-resource/");
  CvarSetSaveOnExit(false);
  landscape_setup();
  screenCreate(&g_screen);
  // Textures of the sample's contrast (any pattern costs the same).
  std::vector<uint8_t> texels(65536);
  for (size_t i = 0; i < texels.size(); i++) texels[i] = (uint8_t)(96 + (i * 2654435761u >> 24) % 160);
  terrainBuildTexture(&g_landscapeGround, texels.data());
  terrainBuildTexture(&g_landscapeSphereTexture, texels.data());
  const Setting settings[] = {
      {&landscape_spheresheightspread, 0.8f}, {&landscape_amplitude, 1.2f},
      {&landscape_depthcue, 0.7f},            {&landscape_texturescaley, 0.3f},
      {&landscape_perlinbase, 0.8f},          {&landscape_camerapos_y, 230.0f},
      {&landscape_cameraangle_y, 22.0f}};
  for (const Setting& s : settings) s.var->value = s.value;
}

// Frame k of the flight: the camera moves on by 4.5 units a frame.
void BM_LandscapeRender(benchmark::State& state) {
  setUp();
  int k = 0;
  for (auto _ : state) {
    landscape_camerapos_z.value = -400.0f + 4.5f * (float)(k % 450);
    landscape_render(&g_screen, (float)(k % 450) / 30.0f);
    benchmark::DoNotOptimize(g_screen.pixels[16000]);
    k++;
  }
}
BENCHMARK(BM_LandscapeRender)->Unit(benchmark::kMicrosecond);
}  // namespace
