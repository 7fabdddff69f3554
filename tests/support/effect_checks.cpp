/*
 * Drives effects either directly on a Screen or through the demo's own frame step, and reports
 * what they touched, drew or allocated. The sweep fills the buffers with a known byte, renders
 * under extreme values and looks for bytes that changed. Other helpers write a small asset tree
 * and fetch a frame from demotool. The frame-step counter reads the picture through g_display, so
 * a start-up has to come before it.
 */
#include "support/effect_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "display/display.h"
#include "foundation/log.h"
#include "runtime/demo.h"
#include "runtime/screen.h"
#include "support/alloc_count.h"
#include "support/support.h"
#include "vars/cvar.h"

namespace testsupport {

void sweepExtremes(Screen* screen, Cvar* const* vars, int count, const std::function<void()>& baseline,
                   void (*render)(Screen* screen, float fxTime)) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float extremes[] = {1e6f, -1e6f, 0.0f, nan, inf, -inf};
  auto guarded = [&](float t, const std::string& what) {
    // The fill starts at the leading guard band, which lies before pixels, and covers the whole
    // allocation. The strip is then cleared, so the effect draws over black.
    memset(screen->pixels - kScreenGuard, 0xA5, kScreenAlloc);
    memset(screen->pixels + kStripOffset, 0, 320 * kStripLines);
    if (screen->work) memset(screen->work - kScreenGuard, 0xA5, kScreenAlloc);
    render(screen, t);
    const uint8_t* base = screen->pixels - kScreenGuard;
    for (int i = 0; i < kScreenAlloc; i++) {
      int line = (i - kScreenGuard) / 320;
      if (i >= kScreenGuard && line >= 50 && line < 190) continue;
      if (base[i] != 0xA5) {
        ADD_FAILURE() << what << ": byte " << i - kScreenGuard << " changed";
        return;
      }
    }
    // The work surface is the effects' scratch, but not its guard bands.
    const uint8_t* work = screen->work ? screen->work - kScreenGuard : nullptr;
    // One pass covers both bands: i = 0 tests the first and the last byte of the allocation, and i
    // then moves inwards from each end.
    for (int i = 0; work && i < kScreenGuard; i++)
      if (work[i] != 0xA5 || work[kScreenAlloc - 1 - i] != 0xA5) {
        ADD_FAILURE() << what << ": a guard byte of the work surface changed";
        return;
      }
  };
  for (int k = 0; k < count; k++)
    for (float x : extremes) {
      // Undoes the extreme value left by the previous round, so that a failure points to the one
      // variable named in its message.
      baseline();
      vars[k]->value = x;
      guarded(4.0f, std::string(vars[k]->name) + " = " + std::to_string(x));
    }
  baseline();
  for (float t : extremes) guarded(t, "time " + std::to_string(t));
  for (float x : extremes) {
    for (int k = 0; k < count; k++) vars[k]->value = x;
    guarded(x, "all at " + std::to_string(x));
  }
}

const uint8_t* renderFromBlack(Screen* screen, void (*render)(Screen* screen, float fxTime), float t) {
  memset(screen->pixels, 0, 76800);
  render(screen, t);
  return screen->pixels;
}

std::vector<uint8_t> frameFromBlack(Screen* screen, void (*render)(Screen* screen, float fxTime), float t) {
  const uint8_t* p = renderFromBlack(screen, render, t);
  return std::vector<uint8_t>(p, p + 76800);
}

std::string segmentStack(int segment, const std::vector<const char*>& stack) {
  std::string lines;
  for (size_t k = 0; k < 12; k++) {
    // Two names give two enabled lines followed by ten switched-off None lines; names past the
    // twelfth are dropped.
    bool on = k < stack.size();
    lines += std::to_string(segment) + (on ? ":1:" : ":0:") + (on ? stack[k] : "None") + "\n";
  }
  return lines;
}

void writeEffectOnlyTree(const std::string& dir, int segment) {
  writeFile(dir + "demo.segments", segmentStack(segment, {"Clear", "Effect"}));
  writeFile(dir + "backgrounds/qmr/list.txt", "");
}

std::string demotoolPath() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }

std::string renderFrame(const std::string& dir, const std::string& args) {
  std::string raw = dir + "frame.raw", out;
  std::string cmd = demotoolPath() + " render --resource " + dir + " --raw " + raw + " " + args;
  EXPECT_EQ(runCommand(cmd, &out), 0) << out;
  return readFile(raw).substr(0, 76800);
}

bool startHeadless(const std::string& base, void (*afterBaked)()) {
  // The options hold only a pointer to the path, so the string must outlive this call.
  static std::string kept;
  kept = base;
  DemoOptions options = {&kHeadlessBackend, false, kept.c_str(), afterBaked, false};
  bool ok = false;
  captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  return ok;
}

#if defined(DEMO_ALLOC_COUNT)
long frameStepAllocations(int frames, int* frame, int lit, int* drawn) {
  double t = 0;
  *frame = 0;
  // This step runs before counting starts, so what it allocates is left out of the total.
  demoFrameStep(&t);
  long allocations = 0;
  *drawn = 0;
  for (*frame = 1; *frame < frames; (*frame)++) {
    t = *frame / 30.0;
    allocCountStart();
    demoFrameStep(&t);
    // Stops before the pixels are scanned, so only the frame step is counted; each start zeroes
    // the counter, hence the sum here.
    allocations += allocCountStop();
    int on = 0;
    for (int i = 0; i < 320 * kStripLines; i++) on += g_display->screen.pixels[kStripOffset + i] != 0;
    *drawn += on > lit;
  }
  return allocations;
}

long renderAllocations(Screen* screen, void (*render)(Screen* screen, float fxTime), int frames, int* frame,
                       const std::function<void(float)>& set) {
  const float values[] = {0.0f, 1e6f, -1e6f};
  // Counting spans the whole loop, so allocations made inside set are included as well. With 10
  // frames, 30 renders are measured.
  allocCountStart();
  for (float x : values)
    for (*frame = 0; *frame < frames; (*frame)++) {
      set(x);
      render(screen, *frame * 0.25f);
    }
  return allocCountStop();
}
#endif

}  // namespace testsupport
