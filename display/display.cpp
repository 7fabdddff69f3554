#include "display/display.h"

#include <cstring>

#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/timer.h"
#include "vars/console.h"
#include "runtime/palette.h"

DisplayWindow g_window = {};
void (*g_displayKeyHook)(int32_t virtualKey) = nullptr;
void (*g_displayStatusText)(char* text, int size) = nullptr;
bool g_displayStatusShown = false;

namespace {
Display g_displayRecord;
}  // namespace

void displayBuildColourTable(const Palette* palette, uint8_t table[256][4]) {
  for (int i = 0; i < 256; i++) {
    table[i][0] = 0;
    for (int c = 0; c < 3; c++) {
      unsigned v = palette->rgb[i][c] >> 24;
      if (i > 0 && v < 255) v++;
      table[i][1 + c] = (uint8_t)v;
    }
  }
}

void displayExpand(const uint8_t* pixels, int count, const uint8_t table[256][4], uint32_t* out) {
  for (int i = 0; i < count; i++) {
    const uint8_t* e = table[pixels[i]];
    out[i] = 0xFF000000u + ((uint32_t)e[1] << 16) + ((uint32_t)e[2] << 8) + e[3];
  }
}

float displayZoom(int desktopWidth) { return (float)desktopWidth / 320.0f; }

int displayRasterY(int height, float zoom, int desktopHeight) {
  return (int)((float)height * zoom * 0.5f + (float)(desktopHeight / 2));
}

Display* displayOpen(const DisplayBackend* backend, int windowWidth, int windowHeight) {
  if (g_window.opened) return nullptr;
  g_window.title = "Rendering Window";
  g_window.width = 320;
  g_window.height = 240;
  g_window.backend = backend;
  g_window.requestedWidth = windowWidth;
  g_window.requestedHeight = windowHeight;
  g_window.failure[0] = 0;
  Display* d = &g_displayRecord;
  memset(d, 0, sizeof *d);
  d->capture = (CaptureRecord*)memAlloc(1, sizeof(CaptureRecord));
  if (d->capture) d->capture->image = (uint32_t*)memAlloc(4, 76800);
  if (!d->capture || !d->capture->image || !screenCreate(&d->screen)) return nullptr;
  if (!backend->open(&g_window.desktopWidth, &g_window.desktopHeight)) {
    displayRelease();
    return nullptr;
  }
  g_window.opened = true;
  g_window.quit = false;
  g_window.running = true;
  g_window.frames = 0;
  return d;
}

void displayRelease() {
  if (g_window.backend) g_window.backend->release();
  g_window.opened = false;
}

void displayConvertPalette(Display* display, const Palette* palette) {
  displayBuildColourTable(palette, display->colourTable);
}

void displayRequestQuit() { g_window.quit = true; }

int displayWindowProc(Display* display, const WindowMessage& m) {
  display->keyCode = 0;
  switch (m.type) {
    case kMsgSetCursor:
      if (m.param == 1) {
        if (g_window.backend && g_window.backend->hideCursor) g_window.backend->hideCursor();
        return 0;
      }
      return 0;
    case kMsgKeyDown:
      if (m.param == 113) g_displayStatusShown = !g_displayStatusShown;  // F2
      else if (!g_console.visible && g_displayKeyHook) g_displayKeyHook((int32_t)m.param);
      switch (m.param) {
        case 8: case 9: case 37: case 38: case 39: case 40: case 46:
          display->keyCode = (int32_t)m.param;
          return 1;
        case 27:
          displayRequestQuit();
          return 1;
        case 112:
          captureFrame(display);
          return 1;
        default:
          return 1;
      }
    case kMsgClose:
      displayRequestQuit();
      return 1;
    case kMsgChar:
      display->keyCode = (int32_t)m.param;
      return 0;
    case kMsgSysCommand:
      return 0;  // screen saver and monitor power are suppressed; nothing else reaches us
    default:
      return 0;
  }
}

void displayDispatchMessages(Display* display) {
  const DisplayBackend* b = g_window.backend;
  WindowMessage m = {kMsgNone, 0};
  bool any = false;
  // Every message waiting when the frame presents is handled now, each followed by the
  // console's key handling, so that fast typing is neither held back nor repeated.
  while (!g_window.quit && b->pollMessage(&m)) {
    any = true;
    displayWindowProc(display, m);
    consoleHandleKey(display->keyCode);
    if (m.type == kMsgKeyDown) consoleHandleKeyDown((int32_t)m.param);
  }
  // With no input queued, the repaint requested at the end of every frame is the message
  // taken, so a key code never outlives the frame that delivered it.
  if (!any) {
    displayWindowProc(display, {kMsgOther, 0});
    consoleHandleKey(display->keyCode);
  }
}

bool displayPresent(Display* display) {
  const DisplayBackend* b = g_window.backend;
  displayDispatchMessages(display);
  Screen* s = &display->screen;
  displayExpand(s->pixels, s->width * s->height, display->colourTable, display->capture->image);
  float zoom = displayZoom(g_window.desktopWidth);
  int rasterY = displayRasterY(s->height, zoom, g_window.desktopHeight);
  b->draw(display->capture->image, s->width, s->height, zoom, rasterY);
  b->swap();
  return !g_window.quit;
}

bool displayEndFrame(Display* display) {
  if (!display) return g_window.running;
  if (g_window.frames > 0) timerStop("frame");
  g_window.running = displayPresent(display);
  timerStart("frame");
  g_window.frames++;
  return g_window.running;
}
