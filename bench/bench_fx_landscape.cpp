// The two landscape renders at the sample's settings along their first flights, landscape2
// with the sample's bush.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/demotool/sample_dissolve_bush.h"
#include "effects/landscape.h"
#include "effects/landscape2.h"
#include "engine3d/lobj_writer.h"
#include "engine3d/noise.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/memory.h"
#include "bench/bench_support.h"
#include "foundation/safe_write.h"
#include "runtime/screen.h"
#include "vars/cvar.h"

namespace {
Screen g_screen;

struct Setting {
  Cvar* var;
  float value;
};
// The sample's variable files, as far as they differ from the defaults.
const Setting kSettings[] = {
    {&landscape_spheresheightspread, 0.8f}, {&landscape_amplitude, 1.2f},
    {&landscape_depthcue, 0.7f},            {&landscape_texturescaley, 0.3f},
    {&landscape_perlinbase, 0.8f},          {&landscape_camerapos_y, 230.0f},
    {&landscape_cameraangle_y, 22.0f},      {&landscape2_camerapos_base, 1.0f},
    {&landscape2_camerapos_y, 90.0f},       {&landscape2_amplitude, 1.1f},
    {&landscape2_depthcue, 0.8f},           {&landscape2_texturescale, 1.5f},
    {&landscape2_texturescaley, 0.4f},      {&landscape2_perlinscale, 0.8f},
    {&landscape2_perlinbase, 0.4f},         {&landscape2_distort_strength, 6.0f},
    {&landscape2_distort_frequency, 5.0f},  {&landscape2_distort_speed, 0.25f},
    {&landscape2_warp_base, 2.0f}};

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  endianInit();
  noiseInit();
  static const std::string base = benchTempTree("landscape");
  benchWriteFile(base + "lwobj/krzak_1.lobj", lobjEncode(sample_bush::bushMesh()));
  dataSetBasePath(base.c_str());
  CvarSetSaveOnExit(false);
  engine3d_CreateStripContext();
  landscape_setup();
  landscape2_setup();
  screenCreate(&g_screen);
  // Textures of the sample's contrast (any pattern costs the same).
  std::vector<uint8_t> texels(65536);
  for (size_t i = 0; i < texels.size(); i++) texels[i] = (uint8_t)(90 + (i * 2654435761u >> 24) % 166);
  for (TerrainTexture* t : {&g_landscapeGround, &g_landscapeSphereTexture, &g_landscape2Ground})
    terrainBuildTexture(t, texels.data());
  for (const Setting& s : kSettings) s.var->value = s.value;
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

// Frame k of the approach: the camera 70 units a second nearer, a ring every 3.9 s, the warp
// on in the last quarter.
void BM_Landscape2Render(benchmark::State& state) {
  setUp();
  int k = 0;
  for (auto _ : state) {
    const float t = (float)(k % 450) / 30.0f;
    landscape2_camerapos_z.value = -1500.0f + 70.0f * t;
    landscape2_wave_pos.value = 420.0f * std::fmod(t, 3.87f);
    landscape2_wave_width.value = 30.0f + 25.0f * std::fmod(t, 3.87f);
    landscape2_warp.value = t > 11 ? 3.0f : 0.0f;
    landscape2_render(&g_screen, t);
    benchmark::DoNotOptimize(g_screen.pixels[16000]);
    k++;
  }
}
BENCHMARK(BM_Landscape2Render)->Unit(benchmark::kMicrosecond);
}  // namespace
