#include "runtime/demo.h"

#include <strings.h>

#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/music.h"
#include "effects/blobs.h"
#include "effects/bubble.h"
#include "effects/city.h"
#include "effects/dissolve.h"
#include "effects/field.h"
#include "effects/landscape.h"
#include "effects/landscape2.h"
#include "effects/shadow.h"
#include "effects/tunnel.h"
#include "engine3d/noise.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/timer.h"
#include "images/bckimg.h"
#include "images/chunky.h"
#include "runtime/baked.h"
#include "runtime/compose.h"
#include "runtime/demo_live.h"
#include "runtime/glitch.h"
#include "runtime/palette.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "runtime/segments.h"
#include "tools/hunk.h"
#include "tools/resource.h"
#include "vars/bind.h"
#include "vars/cvar.h"
#include "vars/cvar_save.h"
#include "vars/sync.h"
#include "vars/ui_state.h"

Display* g_display = nullptr;
DemoClock g_demoClock = {};

namespace {
DemoOptions g_options;
// The signal that asked the run to end, 0 while none has.
volatile sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal) { g_stopSignal = signal; }

double perfSeconds() { return (double)perfCounter() / (double)perfFrequency(); }
}  // namespace

namespace {
// Start-up's fatal failures end the process here, with the log flushed first.
[[noreturn]] void demoExit(int code) {
  fflush(stdout);
  exit(code);
}

// The one line on standard error that tells a failed start-up's file and remedy; the log
// on standard output stays as it is.
void startupFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void startupFailure(const char* format, ...) {
  fflush(stdout);
  char text[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  fprintf(stderr, "%s\n", text);
}

// Where an asset came from, as the user finds it: the archive's entry or the tree's file.
const char* assetPlace(const char* name) {
  static char place[1200];
  if (dataFind(name)) snprintf(place, sizeof place, "%s in demo.dat", name);
  else snprintf(place, sizeof place, "%s", dataFullPath(name));
  return place;
}

[[noreturn]] void failSegments(const SegLoadFailure& f) {
  std::string modes;
  for (int i = 0; i <= g_layerModeMax; i++) modes += (i ? ", " : "") + std::string(g_layerModes[i].name);
  startupFailure("%s line %d: no layer mode is named \"%s\": use one of %s (letter case counts)",
                 assetPlace("demo.segments"), f.line, f.name, modes.c_str());
  demoExit(10);
}

[[noreturn]] void failImageList() {
  char list[1100];
  snprintf(list, sizeof list, "%s", dataFullPath(kImageListName));
  DataStatInfo tree = {}, file = {};
  if (!dataStat("", &tree) || !tree.isDirectory)
    startupFailure("%s not found: run the demo from the folder that holds %s", list, dataBasePath());
  else if (dataStat(kImageListName, &file) && file.isDirectory)
    startupFailure("%s is a folder: the image list must be a file", list);
  else if (!dataStat(kImageListName, &file))
    startupFailure("%s not found: the tree needs its image list (an empty file will do; "
                   "demotool sample DIR writes a whole tree)", list);
  else
    startupFailure("%s could not be loaded: out of memory", list);
  demoExit(10);
}

[[noreturn]] void failMusic(MusicStatus status, const char* reason) {
  if (status == kMusicNoDevice)
    startupFailure("no audio device could be opened (%s): run with -nosound to play the demo silent",
                   reason);
  else if (dataFileSize(kMusicPath) == 0)
    startupFailure("%s not found: put the soundtrack there, or run with -nosound", assetPlace(kMusicPath));
  else
    startupFailure("%s could not be played (%s): replace it with an mp3 file, or run with -nosound",
                   assetPlace(kMusicPath), reason);
  demoExit(10);
}

bool parseSize(const char* text, int* width, int* height) {
  char* end = nullptr;
  long w = strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* rest = end + 1;
  long h = strtol(rest, &end, 10);
  if (end == rest || *end || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
  *width = (int)w;
  *height = (int)h;
  return true;
}
}  // namespace

bool demoParseOptions(int argc, char** argv, DemoOptions* options) {
  for (int i = 1; i < argc; i++) {
    if (strcasecmp(argv[i], "-nosound") == 0) {
      options->music = false;
    } else if (strcasecmp(argv[i], "-window") == 0) {
      if (i + 1 >= argc || !parseSize(argv[i + 1], &options->windowWidth, &options->windowHeight)) {
        fprintf(stderr, "-window needs a size WIDTHxHEIGHT, for example -window 1280x720\n");
        return false;
      }
      i++;
    } else if (strcasecmp(argv[i], "-loop") == 0) {
      options->restartAtEnd = true;
    } else if (strcasecmp(argv[i], "-sync") == 0) {
      // The address is optional: the next argument, unless it is another switch.
      options->sync = "";
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        char host[256];
        int port;
        if (!syncParseAddress(argv[i + 1], host, sizeof host, &port)) {
          fprintf(stderr, "-sync needs an address HOST:PORT, for example -sync localhost:1338\n");
          return false;
        }
        options->sync = argv[++i];
      }
    }
  }
  return true;
}

// The effects, one row each in start-up order.
const EffectRow kEffectRows[kEffectCount] = {
    {kFxField, field_setup, field_render, kFieldBindNames, &kFieldBindCount, nullptr, nullptr},
    {kFxLandscape, landscape_setup, landscape_render, kLandscapeBindNames, &kLandscapeBindCount,
     kLandscapeFiles, landscape_reload},
    {kFxLandscape2, landscape2_setup, landscape2_render, kLandscape2BindNames, &kLandscape2BindCount,
     kLandscape2Files, landscape2_reload},
    {kFxBlobs, blobs_setup, blobs_render, kBlobsBindNames, &kBlobsBindCount, kBlobsFiles,
     blobs_reload},
    {kFxBubble, bubble_setup, bubble_render, kBubbleBindNames, &kBubbleBindCount, kBubbleFiles,
     bubble_reload},
    {kFxCity, city_setup, city_render, kCityBindNames, &kCityBindCount, kCityFiles, city_reload},
    // The shadow's set-up makes a render context of its own current; the rows after it
    // (dissolve) render with that context.
    {kFxShadow, shadow_setup, shadow_render, kShadowBindNames, &kShadowBindCount, kShadowFiles,
     shadow_reload},
    {kFxDissolve, dissolve_setup, dissolve_render, kDissolveBindNames, &kDissolveBindCount,
     kDissolveFiles, dissolve_reload},
};

namespace {

void drawTunnel(Screen* screen) { tunnelRender(screen->pixels); }
void drawImageLayer(Screen* screen, int32_t layer) {
  bckimgDrawLayerIndex(layer, screenStrip(screen));
}
void drawGlitch(Screen* screen, float fxTime) { glitchApply(screenStrip(screen), fxTime); }

// The wiring: which module draws each compositor entry, and where the palette finds the
// pictures' palettes.
void wireLayers() {
  g_composeHooks = {};
  g_composeHooks.tunnel = drawTunnel;
  g_composeHooks.imageLayer = drawImageLayer;
  g_composeHooks.glitch = drawGlitch;
  for (const EffectRow& row : kEffectRows) g_composeHooks.effects[row.fx] = row.render;
  g_palImageLookup = bckimgPalette;
}
}  // namespace

void glitchLoadImages() {
  for (int k = 0; k < kGlitchImages; k++) {
    char name[64];
    snprintf(name, sizeof name, "qmr_glitch/output%05d", k + 1);
    chkDestroy(g_glitchImages[k]);
    g_glitchImages[k] = nullptr;
    // A missing picture is said to be missing (the loader would call it a wrong size).
    char chk[80];
    snprintf(chk, sizeof chk, "%s.chk", name);
    if (!dataExists(chk)) {
      logPrint("[Glitch]: Missing glitch image %s\n", chk);
      continue;
    }
    g_glitchImages[k] = chkLoad(name);
    if (ChunkyImage* image = g_glitchImages[k]) {
      palDestroy(image->palette);
      image->palette = nullptr;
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
  g_display = displayOpen(options.backend, options.windowWidth, options.windowHeight);
  if (!g_display) {
    logPrint("failed to open display\n");
    if (g_window.failure[0])
      startupFailure("the window could not be opened (%s): start the demo in a desktop session",
                     g_window.failure);
    else
      startupFailure("the window could not be opened: start the demo in a desktop session");
    return false;
  }
  g_display->screen.first_line = kStripFirstLine;
  g_display->screen.lines = kStripLines;

  // 4. The data archive.
  dataOpen();

  // 5. Profiler and the variable-file save off; the state files' save at exit as asked.
  timerDisabled = 1;
  CvarSetSaveOnExit(false);
  uiStateSetSaveAtExit(options.saveState);

  // 6. The 3D engine's render context, aimed at the strip.
  engine3d_CreateStripContext();

  // 7. Layer modes, default segments, "demo.segments".
  segRegisterModes();
  segDefaultFill();
  SegLoadFailure segmentFailure;
  if (fx_segments_load(&segmentFailure) < 0) failSegments(segmentFailure);

  // 8. Effect set-ups in order: tunnel, background images, then the effect rows.
  tunnel_setup();
  if (!bckimgSetup()) failImageList();
  for (const EffectRow& row : kEffectRows)
    if (row.setup) row.setup();
  wireLayers();

  // 9. The runtime variables.
  postVarsRegister();

  // 10. Every variable file.
  logPrint("loading variables...\n");
  CvarLoad();
  CvarSnapshotFiles();  // what `save` compares with

  // 11. The hair-field tables.
  fieldBuildTables();

  // 12. The 99 glitch images.
  glitchLoadImages();

  // 13. The 68k object; once it loaded, its source is registered so that it can be rebuilt.
  g_hunkFunctions = assembleandloadfunctions(kHunkSourceName);
  if (hunkIsLoaded(g_hunkFunctions))
    resRegister(kHunkSourceName, res_callback_reload_hunk, g_hunkFunctions);

  // 14.
  logPrint("rocket setup...\n");
  LOG_AT_SITE("main", 1064, "rocket done\n");

  // 15. Sync binding: the frame-level and tunnel variables, the background-image list,
  //     then the effect variables row by row.
  CvarBindNames(kPostBindNames, kPostBindCount);
  CvarBindNames(kTunnelBindNames, kTunnelBindCount);
  bckimgBind();
  for (const EffectRow& row : kEffectRows) CvarBindNames(row.bindNames, *row.bindCount);

  // 16. Baked value files.
  char bakedFailure[512];
  if (bakedLoad(bakedFailure, sizeof bakedFailure) < 0) {
    startupFailure("%s could not be read: make it readable or remove it", assetPlace(bakedFailure));
    demoExit(0);
  }

  // 17. Music (unless silent), then 18. the demo clock.
  if (options.music) {
    char reason[256] = "";
    MusicStatus music = musicStart(reason, sizeof reason);
    if (music != kMusicPlaying) failMusic(music, reason);
  }
  g_demoClock = {};
  clockStart(&g_demoClock, perfSeconds());
  liveStartup(options);
  return true;
}

double demoTime(const double* virtualTime) {
  if (virtualTime) {
    g_demoClock.last = *virtualTime;
    return *virtualTime;
  }
  liveBeforeTime(perfSeconds());
  return clockRead(&g_demoClock, perfSeconds());
}

// The demo time is narrowed to single precision; the product with 30.0 is a double one.
int32_t demoFrameIndex(double t) { return clockFrameIndex(t); }

void demoLetterbox(Screen* screen) {
  memset(screen->pixels, 0, kLetterboxTopBytes);
  memset(screen->pixels + kLetterboxBottomOffset, 0, kLetterboxBottomBytes);
}

void demoStopOnSignals() {
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // A second signal of the same kind takes its default course: a run that will not end
  // can still be stopped.
  action.sa_flags = SA_RESETHAND;
  const int signals[] = {SIGHUP, SIGINT, SIGTERM};
  for (int signal : signals) sigaction(signal, &action, nullptr);
  // A log reader that went away with the terminal must not end the run before it saves.
  std::signal(SIGPIPE, SIG_IGN);
}

bool demoFrameStep(const double* virtualTime) {
  if (g_stopSignal) return false;
  // 1. Demo time.
  double t = demoTime(virtualTime);
  // 2. Random value (while the clock stands, the same as in the first frame it stood).
  liveHoldFrame(&g_display->screen);
  randomStep(&g_random);
  g_frameRandom = (int32_t)(g_random.z & 0x7fff);
  // 3. Baked values for the frame index, or the tracker's values at its row.
  const int32_t frame = demoFrameIndex(t);
  if (!liveDrive(t, frame)) bakedApply(frame);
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
  const bool running = displayEndFrame(g_display);
  if (!virtualTime) liveAfterFrame(t, frame, perfSeconds());
  return running;
}

void demoShutdown() {
  liveShutdown();
  timerDump();
  if (g_options.saveState) fx_segments_save();
}
