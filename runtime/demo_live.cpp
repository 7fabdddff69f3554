// The live authoring of the spine: the timeline keys and the status line, the registration
// and reload of every file start-up loads, and the sync tracker.
#include "runtime/demo_live.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "display/music.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/numeric.h"
#include "foundation/timer.h"
#include "images/bckimg.h"
#include "images/chunky.h"
#include "runtime/baked.h"
#include "runtime/clock.h"
#include "runtime/demo.h"
#include "runtime/glitch.h"
#include "runtime/glow.h"
#include "runtime/palette.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "runtime/segments.h"
#include "tools/hunk.h"
#include "tools/reload.h"
#include "tools/resource.h"
#include "vars/bind.h"
#include "vars/cvar.h"
#include "vars/hold.h"
#include "vars/sync.h"
#include "vars/ui_state.h"

namespace {
constexpr double kReloadInterval = 0.5;  // about twice a second
constexpr double kSeekSmall = 1.0, kSeekLarge = 10.0;
constexpr const char* kUiStateName = "ui_state.ini";

// Zeroed by liveStartup, which then sets the two switches that the per-frame calls test; with both
// off there are neither periodic reloads nor tracker polls.
struct Live {
  bool demo;        // the demo's live authoring is on
  bool sync;        // a tracker was asked for
  double lastCheck;
  // The generators and the picture as the first frame the clock stood found them.
  RandomState heldRandom;
  GlowState heldGlow;
  bool held;
  double shownTime;  // the last frame's, for the status line
  int32_t shownFrame;
};
Live g_live = {};
// Copies of the whole buffers, guard bytes included; they mean something only while g_live.held is
// true.
uint8_t g_heldPixels[kScreenAlloc];
uint8_t g_heldWork[kScreenAlloc];

double perfSeconds() { return (double)perfCounter() / (double)perfFrequency(); }

// --- The reload actions of the files start-up loads.

void failWith(bool ok, const char* why) {
  // The reason is passed as an argument, not as the format, so a percent sign in it is printed as
  // it stands.
  if (!ok) reloadFailed("%s", why);
}

void reloadVariables(Resource* r, void*) {
  char why[256];
  failWith(CvarReloadFile(CvarFileSlot(r->name), why, sizeof why), why);
}

void reloadSegments(Resource*, void*) {
  char why[256];
  failWith(segReload(why, sizeof why), why);
}

void reloadBaked(Resource* r, void* slot) {
  char why[128];
  failWith(bakedReloadFile(r->name, (int32_t**)slot, why, sizeof why), why);
}

// Handed to bakedLoadNew as a callback, so that a file picked up later is registered with the same
// reload action as those present at start-up.
void registerBaked(const char* name, int32_t** slot) { resRegisterOnce(name, reloadBaked, slot); }

// The folder of the baked files: a file that appears for a variable that had none.
void reloadNewBaked(Resource*, void*) {
  if (bakedLoadNew(registerBaked) == 0) reloadSilent();
}

void reloadGlitch(Resource*, void* slot) {
  ChunkyImage** entry = (ChunkyImage**)slot;
  char name[64], why[256];
  // The picture's number comes from the slot's place in the array: entry 0 is output00001.
  snprintf(name, sizeof name, "qmr_glitch/output%05d", (int)(entry - g_glitchImages) + 1);
  // Both early returns leave the old picture in its slot; it is destroyed only once its
  // replacement has loaded.
  if (!chkFilesComplete(name, why, sizeof why)) return failWith(false, why);
  ChunkyImage* image = chkLoad(name);
  if (!image) return failWith(false, "cannot be read");
  // Glitch pictures keep no palette, as in glitchLoadImages; the pointer is nulled so that nothing
  // later reaches the freed one.
  palDestroy(image->palette);
  image->palette = nullptr;
  chkDestroy(*entry);
  *entry = image;
}

void reloadEffect(Resource*, void* row) {
  char why[256] = "";
  // The row's reload is called without a null test, which holds because registerFiles registers
  // effect files only for rows that have one.
  failWith(((const EffectRow*)row)->reload(why, sizeof why), why);
}

void reloadUiState(Resource*, void*) {
  DataStatInfo info;
  if (!dataStat(kUiStateName, &info)) return failWith(false, "missing");
  uiStateLoad();
  for (int i = 0; i < CvarBoundCount(); i++) {
    Cvar* v = CvarBoundAt(i);
    const UiStateEntry* e = uiStateFind(v->name);
    // Only an entry with number 0 closes a variable; one with no entry in the file ends up open.
    v->uiOpen = e && e->number == 0 ? 0 : 1;
  }
}

void reloadMusic(Resource*, void*) {
  char why[128];
  // The replacement track is given the demo time reached so far, so the clock itself is not moved
  // by the swap.
  const double t = clockPeek(&g_demoClock, perfSeconds());
  if (!musicReplace(t, why, sizeof why)) return failWith(false, why);
  g_demoClock.end = musicDuration();
}

// Files start-up looked for and did not find: registered when they appear in their folder,
// and loaded at the next check.
struct Wanted {
  // Stored as a pointer, not copied, so a name given to watchFile must outlive the call.
  // registerFiles passes names built in its local buffers to resRegisterOnce instead.
  const char* name;
  ResourceAction action;
  void* userData;
};
constexpr int kMaxWanted = 64;
Wanted g_wanted[kMaxWanted];
int g_wantedCount = 0;

void lookForWanted(Resource*, void*) {
  for (int i = 0; i < g_wantedCount;) {
    const Wanted& w = g_wanted[i];
    if (!resRegisterOnce(w.name, w.action, w.userData)) {
      i++;
      continue;
    }
    // Newest first: the registration just made. It counts as changed at the next check.
    g_resources->missing = true;
    g_resources->suspect = true;
    // The last entry moves into the freed place, so i stays where it is and that entry is tried
    // next; the list's order is not kept.
    g_wanted[i] = g_wanted[--g_wantedCount];
  }
  // The folder's own change is no reload worth reporting; the files found in it are handled under
  // their own registrations.
  reloadSilent();
}

// Registers a file start-up loads, or, when it is not there, watches its folder for it.
void watchFile(const char* name, ResourceAction action, void* userData) {
  // Done when the file could be registered at once; with the list full, a further absent file is
  // simply not waited for.
  if (resRegisterOnce(name, action, userData) || g_wantedCount == kMaxWanted) return;
  g_wanted[g_wantedCount++] = {name, action, userData};
  char folder[512] = ".";
  // For example "a/b.txt" gives the folder "a", while "demo.segments" has no slash and keeps ".".
  if (const char* slash = strrchr(name, '/'); slash && slash > name)
    snprintf(folder, sizeof folder, "%.*s", (int)(slash - name), name);
  // Static, so that it remembers folders between calls: several absent files in one folder share a
  // single registration, and lookForWanted goes through the whole list anyway.
  static char folders[kMaxWanted][512];
  static int folderCount = 0;
  for (int i = 0; i < folderCount; i++)
    if (strcmp(folders[i], folder) == 0) return;
  if (folderCount == kMaxWanted) return;
  snprintf(folders[folderCount], sizeof folders[0], "%s", folder);
  resRegisterOnce(folders[folderCount++], lookForWanted, nullptr);
}

// Every file start-up loads from the tree, with the action that loads it again (a file only
// in the archive is not watched).
void registerFiles(const DemoOptions& options) {
  g_wantedCount = 0;
  for (int slot = 0; slot < CvarFileCount(); slot++)
    watchFile(CvarFileName(slot), reloadVariables, (void*)CvarFileName(slot));
  CvarRememberFiles();
  watchFile("demo.segments", reloadSegments, nullptr);
  for (Cvar* v = CvarFirst(); v; v = v->next)
    for (int j = 0; j < 3; j++) {
      // A channel without a table has no file to watch here; the watch on the "qmr_data" folder
      // below finds one that appears later.
      if (!v->baked[j]) continue;
      char name[512];
      bakedFileName(v, j, name, sizeof name);
      resRegisterOnce(name, reloadBaked, &v->baked[j]);
    }
  watchFile("qmr_data", reloadNewBaked, nullptr);
  for (int k = 0; k < kGlitchImages; k++) {
    if (!g_glitchImages[k]) continue;
    for (const char* extension : {"chk", "pal"}) {
      char name[64];
      snprintf(name, sizeof name, "qmr_glitch/output%05d.%s", k + 1, extension);
      // Both files of a picture carry the same action and slot, so a change to either one loads
      // the pair again.
      resRegisterOnce(name, reloadGlitch, &g_glitchImages[k]);
    }
  }
  bckimgRegisterPictures();
  for (const EffectRow& row : kEffectRows)
    for (const char* const* f = row.files; f && *f; f++)
      if (row.reload) watchFile(*f, reloadEffect, (void*)&row);
  watchFile(kUiStateName, reloadUiState, nullptr);
  if (options.music) resRegisterOnce(kMusicPath, reloadMusic, nullptr);
  // The demo's frames must not wait for the assembler: its reload runs in the background.
  if (options.live)
    for (Resource* r = g_resources; r; r = r->next)
      if (r->action == res_callback_reload_hunk) r->action = res_callback_reassemble_hunk;
}

// --- The timeline.

void followSeek(double t) { musicSeek(t); }
void followPause(bool paused) { musicSetPaused(paused); }

// The truncated fx_idx at a frame, from whatever drives it (nothing, while it is held).
int32_t segmentAt(int32_t frame) {
  // The sources are asked in order of precedence: a held value, the live tracker's track, the
  // baked table, then the value as it stands.
  if (CvarHeld(&fx_idx)) return truncToInt(fx_idx.value);
  if (syncLive())
    for (int32_t i = 0; i < syncBindingCount(); i++) {
      const SyncBinding* b = syncBindingAt(i);
      if (b->var == &fx_idx) return truncToInt((float)syncTrackValue(&b->track, frame));
    }
  // Baked values are scaled by 0.0001, so 35000 is 3.5 and truncates to segment 3. The frame
  // indexes the table unchecked and must stay below kBakedFrames.
  if (fx_idx.channel[0] != 0 && fx_idx.baked[0])
    return truncToInt((float)fx_idx.baked[0][frame] * 0.0001f);
  return truncToInt(fx_idx.value);
}

void toggleLoop(double now) {
  int32_t first = 0, last = kBakedFrames - 1;
  clockSegmentStretch(clockFrameIndex(clockPeek(&g_demoClock, now)), kBakedFrames, segmentAt,
                      &first, &last);
  // The loop ends where the frame after the last one begins: for frames 300 to 599 it runs up to
  // the time of frame 600, so 599 plays in full.
  clockToggleLoop(&g_demoClock, now, clockFrameTime(first), clockFrameTime(last + 1));
}

void takeTrackerEvents(double now, const SyncEvents& events) {
  if (events.seek) {
    // Rows arrive unsigned; one above INT32_MAX is capped first, as the cast could otherwise turn
    // it into a negative frame.
    const double t = clockFrameTime(events.row > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)events.row);
    clockSeek(&g_demoClock, now, t);
  }
  // Taken after the seek, so when one poll brings both, the clock is moved first and then paused
  // or released.
  if (events.pause) clockSetPaused(&g_demoClock, now, events.paused);
}

const char* trackerText() {
  if (!g_live.sync) return "";
  switch (syncState()) {
    case kSyncLive: return "  tracker";
    case kSyncLoading: return "  tracker: loading";
    case kSyncConnecting:
    case kSyncGreeting: return "  tracker: connecting";
    default: return "  no tracker";
  }
}
}  // namespace

void demoTimelineKey(int32_t key) {
  const double now = perfSeconds();
  DemoClock* c = &g_demoClock;
  switch (key) {
    case 32: clockSetPaused(c, now, !c->paused); break;             // Space
    case 37: clockSeekBy(c, now, -kSeekSmall); break;               // Left
    case 39: clockSeekBy(c, now, kSeekSmall); break;                // Right
    case 33: clockSeekBy(c, now, -kSeekLarge); break;               // Page Up
    case 34: clockSeekBy(c, now, kSeekLarge); break;                // Page Down
    case 36: clockSeek(c, now, 0.0); break;                         // Home
    case 'L': toggleLoop(now); break;
    default: break;
  }
}

void demoStatusText(char* text, int size) {
  const DemoClock& c = g_demoClock;
  snprintf(text, (size_t)size, "%9.3f s  frame %5d  segment %2d%s%s  %4.0f fps%s", g_live.shownTime,
           g_live.shownFrame, truncToInt(fx_idx.value), c.paused ? "  paused" : "",
           c.looping ? "  looping" : "", (double)c.fps, trackerText());
}

void demoReloadCheck() { reloadCheck(); }

bool demoSyncWait() {
  if (!g_live.sync) return false;
  const double start = perfSeconds();
  // The wait is bounded by the sync load limit plus two seconds, and ends early once the tracker
  // is live or a connection attempt has given up.
  for (double now = start; now - start < kSyncLoadLimit + 2.0; now = perfSeconds()) {
    SyncEvents events;
    syncPoll(now, &events);
    if (syncLive()) return true;
    if (syncRetrying(now)) return false;  // nobody answered at any address
    // Two milliseconds between polls keep the wait from spinning a processor core.
    timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// Must run after demoStartup has zeroed and started g_demoClock, since the end, restart and
// follower set here would be wiped otherwise. The files are registered even when options.live is
// false, so a tool can still call demoReloadCheck itself.
void liveStartup(const DemoOptions& options) {
  g_live = {};
  g_live.demo = options.live;
  registerFiles(options);
  g_demoClock.end = options.music ? musicDuration() : 0.0;
  // Silent runs, and music whose length is not positive, take the length of the baked tables
  // instead. The negated test also catches a NaN.
  if (!(g_demoClock.end > 0)) g_demoClock.end = kBakedFrames / kClockRowsPerSecond;
  g_demoClock.restartAtEnd = options.restartAtEnd;
  // With music on, the clock's seeks and pauses are passed on to the player through these two
  // functions.
  if (options.music) g_demoClock.follower = {followSeek, followPause};
  if (options.live) {
    reloadStart();
    // Counted from now, so the first periodic check comes half a second into the run and not in
    // the first frame.
    g_live.lastCheck = perfSeconds();
    g_displayKeyHook = demoTimelineKey;
    g_displayStatusText = demoStatusText;
  }
  if (options.sync) {
    char host[256];
    int port = 0;
    // syncInit runs only when the address parses; if either fails, sync stays false and the run
    // goes on without a tracker.
    g_live.sync = syncParseAddress(options.sync, host, sizeof host, &port) &&
                  syncInit(host, port, options.live);
  }
}

// demoTime calls this just before it reads the clock, so a tracker's seek or pause already counts
// for the frame about to be drawn.
void liveBeforeTime(double now) {
  if (g_live.demo && now - g_live.lastCheck >= kReloadInterval) {
    g_live.lastCheck = now;
    reloadCheck();
  }
  if (g_live.sync) {
    SyncEvents events;
    syncPoll(now, &events);
    takeTrackerEvents(now, events);
  }
}

// Makes a paused frame repeat exactly: the first one saves the generators and both buffers, later
// ones put them back. It has to run before randomStep, so that each paused frame takes the same
// step from the same state.
void liveHoldFrame(Screen* screen) {
  if (!g_demoClock.paused) {
    // Dropping the copy while the clock runs makes the next pause take a fresh one.
    g_live.held = false;
    return;
  }
  // The Screen's pointers lie kScreenGuard bytes inside their allocations; stepping back lets the
  // copies of kScreenAlloc bytes cover the guards too.
  uint8_t* pixels = screen->pixels - kScreenGuard;
  uint8_t* work = screen->work - kScreenGuard;
  if (g_live.held) {
    g_random = g_live.heldRandom;
    g_glowState = g_live.heldGlow;
    memcpy(pixels, g_heldPixels, kScreenAlloc);
    memcpy(work, g_heldWork, kScreenAlloc);
    return;
  }
  g_live.heldRandom = g_random;
  g_live.heldGlow = g_glowState;
  memcpy(g_heldPixels, pixels, kScreenAlloc);
  memcpy(g_heldWork, work, kScreenAlloc);
  g_live.held = true;
}

bool liveDrive(double t, int32_t frame) {
  // False tells demoFrameStep to apply the baked values, which therefore take over again whenever
  // the tracker is not live.
  if (!g_live.sync || !syncLive()) return false;
  syncApply(clockRow(t));
  // The row is sent unsigned, so a negative frame goes out as row 0 and does not wrap to a huge
  // one.
  if (g_live.demo) syncSendRow(frame < 0 ? 0u : (uint32_t)frame);
  return true;
}

// Skipped for frames with a virtual time, so the status line and the frame rate count only frames
// driven by the clock.
void liveAfterFrame(double t, int32_t frame, double now) {
  g_live.shownTime = t;
  g_live.shownFrame = frame;
  clockCountFrame(&g_demoClock, now);
}

void liveShutdown() {
  if (g_live.sync) syncShutdown();
  // Cleared so that a second shutdown does nothing and the per-frame calls no longer touch the
  // tracker.
  g_live.sync = false;
}
