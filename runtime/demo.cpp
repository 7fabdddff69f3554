#include "runtime/demo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/music.h"
#include "effects/landscape.h"
#include "effects/landscape2.h"
#include "effects/tunnel.h"
#include "engine3d/noise.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/timer.h"
#include "images/bckimg.h"
#include "runtime/baked.h"
#include "runtime/compose.h"
#include "runtime/glitch.h"
#include "runtime/palette.h"
#include "runtime/post_vars.h"
#include "runtime/segments.h"
#include "tools/hunk.h"
#include "tools/resource.h"
#include "vars/bind.h"
#include "vars/cvar.h"

DemoClock g_clock = {0.0, false, 0.0};
Display* g_display = nullptr;
int32_t g_sqrtTable1024[1024];
int32_t g_sqrtTable256[256];

namespace {
DemoOptions g_options;

void startClock() {
  g_clock.base = (double)perfCounter() / (double)perfFrequency();
  g_clock.baseValid = true;
}
}  // namespace

void demoBuildSqrtTable(int32_t* table, int n, int shift) {
  for (int i = 0; i < n / 2; i++) {
    const uint32_t bases[2] = {0x3f800000u, 0x40000000u};
    for (int half = 0; half < 2; half++) {
      uint32_t bits = bases[half] | ((uint32_t)i << shift);
      float f;
      memcpy(&f, &bits, 4);
      float r = sqrtf(f);
      uint32_t rb;
      memcpy(&rb, &r, 4);
      table[half * (n / 2) + i] = (int32_t)(rb & 0x7FFFFF);
    }
  }
}

bool demoStartup(int argc, char** argv, const DemoOptions& options) {
  g_options = options;
  // 1. Command line, byte order, tables, base path. The log is line-buffered so that a
  // piped or captured log survives the process being stopped.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  logSetArgs(argc, argv);
  if (endianInit() == 1) logPrint("Running in little endian mode\n");
  LOG_AT_SITE("initfsqrt", 56, ("Initializing...\n"));
  demoBuildSqrtTable(g_sqrtTable1024, 1024, 14);
  demoBuildSqrtTable(g_sqrtTable256, 256, 16);
  noiseInit();
  dataSetBasePath(options.basePath);

  // 2. The current palette.
  g_currentPalette = palCreate();

  // 3. The display and the Screen.
  g_display = displayOpen(options.backend);
  if (!g_display) {
    logPrint("failed to open display\n");
    return false;
  }
  g_display->screen.first_line = 50;
  g_display->screen.lines = 140;

  // 4. The data archive.
  dataOpen();

  // 5. Profiler and the variable-file save off.
  timerDisabled = 1;
  CvarSetSaveOnExit(false);

  // 6. The 3D engine's render context, aimed at the strip.
  engine3d_CreateStripContext();

  // 7. Layer modes, default segments, "demo.segments".
  segRegisterModes();
  segDefaultFill();
  fx_segments_load();

  // 8. Effect set-ups in order: tunnel, background images,
  //    [field, landscape, landscape2, blobs, bubble, city, shadow, dissolve: land with
  //    their effects.]
  tunnel_setup();
  bckimgSetup();
  landscape_setup();
  g_composeHooks.effects[kFxLandscape] = landscape_render;
  landscape2_setup();
  g_composeHooks.effects[kFxLandscape2] = landscape2_render;

  // 9. The runtime variables.
  postVarsRegister();

  // 10. Every variable file.
  logPrint("loading variables...\n");
  CvarLoad();

  // 11. [Hair-field tables: land with the field effect.]

  // 12. The 99 glitch images.
  glitchLoadImages();

  // 13. The 68k object, registered with its source so that it can be rebuilt.
  g_hunkFunctions = assembleandloadfunctions(kHunkSourceName);
  if (g_hunkFunctions) resRegister(kHunkSourceName, res_callback_reload_hunk, g_hunkFunctions);

  // 14.
  logPrint("rocket setup...\n");
  LOG_AT_SITE("main", 1064, "rocket done\n");

  // 15. Sync binding: the frame-level and tunnel variables, the background-image list,
  //     then the effect variables.
  bindFrameVariables();
  bckimgBind();
  bindEffectVariables();

  // 16. Baked value files.
  bakedLoadAll();

  // 17. Music, then 18. the demo clock.
  if (options.music) musicStart();
  startClock();
  return true;
}

double demoTime(const double* virtualTime) {
  if (virtualTime) {
    g_clock.last = *virtualTime;
    return *virtualTime;
  }
  double now = (double)perfCounter() / (double)perfFrequency();
  g_clock.last = now;
  if (!g_clock.baseValid) {
    g_clock.base = now;
    g_clock.baseValid = true;
  }
  return now - g_clock.base;
}

// The demo time is narrowed to single precision; the product with 30.0 is a double one.
int32_t demoFrameIndex(double t) { return (int32_t)((double)(float)t * 30.0); }

void demoLetterbox(Screen* screen) {
  memset(screen->pixels, 0, 16640);
  memset(screen->pixels + 60160, 0, 16000);
}

bool demoFrameStep(const double* virtualTime) {
  // 1. Demo time.
  double t = demoTime(virtualTime);
  // 2. Random value.
  randomStep(&g_random);
  g_frameRandom = (int32_t)(g_random.z & 0x7fff);
  // 3. Baked values for the frame index.
  bakedApply(demoFrameIndex(t));
  if (g_options.afterBaked) g_options.afterBaked();
  // 4. Palette build.
  palBuildCurrent();
  // 5. Layers of the current segment, with fx_time as it stands after the baked values.
  composeLayers(&g_display->screen, fx_time.value);
  // 6. Letterbox.
  demoLetterbox(&g_display->screen);
  // 7. Colour table and capture palette.
  displayConvertPalette(g_display, g_currentPalette);
  g_display->capture->palette = g_currentPalette;
  // 8. Present, one message, console key.
  return displayEndFrame(g_display);
}

void demoShutdown() {
  timerDump();
  fx_segments_save();
}
