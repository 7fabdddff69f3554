/*
 * Turns an 8-bit indexed picture into 32-bit pixels and presents it through a replaceable window
 * backend. Callers open the display, convert a palette into its colour table, then end each frame,
 * which handles waiting input, expands the picture through the table, draws and swaps. Window
 * state lives in g_window and the one display record is static, so only one display can be open at
 * a time. Expansion has a scalar loop and, where SSE2 is available, vector versions chosen by what
 * the processor supports.
 */
#include "display/display.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/timer.h"
#include "vars/console.h"
#include "runtime/palette.h"

DisplayWindow g_window = {};
// Receives key-down codes while the console is hidden, except F2; may be null.
void (*g_displayKeyHook)(int32_t virtualKey) = nullptr;
void (*g_displayStatusText)(char* text, int size) = nullptr;
bool g_displayStatusShown = false;

namespace {
Display g_displayRecord;
}  // namespace

// Takes the top byte of each 32-bit palette component and adds 1 unless it is already 255, so 127
// becomes 128. Entry 0 is left exact, which keeps a black background at 0. Byte 0 of each entry is
// unused, and the three components follow in bytes 1 to 3.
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

// The plain form of the expansion, reading the byte table for each pixel. The components occupy
// separate bytes, so adding them gives the same words as the OR in displayExpandTable.
void displayExpandReference(const uint8_t* pixels, int count, const uint8_t table[256][4],
                            uint32_t* out) {
  for (int i = 0; i < count; i++) {
    const uint8_t* e = table[pixels[i]];
    out[i] = 0xFF000000u + ((uint32_t)e[1] << 16) + ((uint32_t)e[2] << 8) + e[3];
  }
}

// Packs each entry once as opaque alpha, then components 1, 2 and 3 from high to low: {0, 16, 32,
// 48} becomes 0xFF102030. The loops then need a single read per pixel.
void displayExpandTable(const uint8_t table[256][4], uint32_t out[256]) {
  for (int i = 0; i < 256; i++)
    out[i] = 0xFF000000u | ((uint32_t)table[i][1] << 16) | ((uint32_t)table[i][2] << 8) | table[i][3];
}

namespace {
// The tail (and the whole run without SSE2): one table read per pixel.
void expandScalar(const uint8_t* pixels, int from, int count, const uint32_t* t, uint32_t* out) {
  for (int i = from; i < count; i++) out[i] = t[pixels[i]];
}

#if defined(__SSE2__)
// Four pixels read as one word, their entries gathered into one 16-byte word.
inline __m128i expandFourSse2(uint32_t v, const uint32_t* t) {
  // x86 is little-endian, so the lowest byte of v is the leftmost pixel.
  const __m128i x0 = _mm_cvtsi32_si128((int)t[v & 255]), x1 = _mm_cvtsi32_si128((int)t[(v >> 8) & 255]);
  v >>= 16;
  // After the shift only 16 bits remain, so the last index needs no mask.
  const __m128i x2 = _mm_cvtsi32_si128((int)t[v & 255]), x3 = _mm_cvtsi32_si128((int)t[v >> 8]);
  // Pairs are joined first and then the halves, giving x0, x1, x2, x3 in memory order.
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(x0, x1), _mm_unpacklo_epi32(x2, x3));
}

// The same with the entries inserted straight from the table: fewer instructions per
// pixel, which is what bounds this loop.
__attribute__((target("sse4.1"))) inline __m128i expandFourSse41(uint32_t v, const uint32_t* t) {
  __m128i a = _mm_cvtsi32_si128((int)t[v & 255]);
  a = _mm_insert_epi32(a, (int)t[(v >> 8) & 255], 1);
  v >>= 16;
  a = _mm_insert_epi32(a, (int)t[v & 255], 2);
  return _mm_insert_epi32(a, (int)t[v >> 8], 3);
}

// Groups of eight pixels read as one word: a group of index 0 (the letterbox, black
// backgrounds) is two stores of the splatted entry; any other group reads its eight entries
// and stores them as two 16-byte words, a quarter of the stores of the one-by-one loop.
#define DISPLAY_EXPAND_GROUPS(four)                                \
  const __m128i zero = _mm_set1_epi32((int)t[0]);                  \
  int i = 0;                                                       \
  for (; i + 8 <= count; i += 8) {                                 \
    uint64_t v;                                                    \
    memcpy(&v, pixels + i, 8);                                     \
    __m128i a = zero, b = zero;                                    \
    if (v != 0) {                                                  \
      a = four((uint32_t)v, t);                                    \
      b = four((uint32_t)(v >> 32), t);                            \
    }                                                              \
    _mm_storeu_si128((__m128i*)(out + i), a);                      \
    _mm_storeu_si128((__m128i*)(out + i + 4), b);                  \
  }                                                                \
  expandScalar(pixels, i, count, t, out)

void expandSse2(const uint8_t* pixels, int count, const uint32_t* t, uint32_t* out) {
  // Whole groups of eight go through the vector path and the rest through expandScalar: for 19
  // pixels, two groups and a tail of 3 from index 16. Loads and stores are unaligned, so the
  // buffers need no special alignment.
  DISPLAY_EXPAND_GROUPS(expandFourSse2);
}

// The target attribute lets this function use SSE4.1 without building the whole program for it, so
// it may be called only after displayExpandSupported has agreed.
__attribute__((target("sse4.1"))) void expandSse41(const uint8_t* pixels, int count,
                                                   const uint32_t* t, uint32_t* out) {
  DISPLAY_EXPAND_GROUPS(expandFourSse41);
}
#undef DISPLAY_EXPAND_GROUPS
#endif
}  // namespace

void displayExpandWith(DisplayExpandKernel kernel, const uint8_t* pixels, int count,
                       const uint8_t table[256][4], uint32_t* out) {
  uint32_t t[256];
  displayExpandTable(table, t);
  // An unsupported request falls back to the best kernel instead of running instructions the
  // processor lacks.
  if (!displayExpandSupported(kernel)) kernel = displayExpandBest();
#if defined(__SSE2__)
  if (kernel == kExpandSse41) return expandSse41(pixels, count, t, out);
  if (kernel == kExpandSse2) return expandSse2(pixels, count, t, out);
#endif
  expandScalar(pixels, 0, count, t, out);
}

bool displayExpandSupported(DisplayExpandKernel kernel) {
#if defined(__SSE2__)
  // The processor is asked once; later calls reuse the answer.
  static const bool sse41 = __builtin_cpu_supports("sse4.1");
  return kernel != kExpandSse41 || sse41;
#else
  return kernel == kExpandTable;
#endif
}

DisplayExpandKernel displayExpandBest() {
  // Tried from fastest to plainest; the table loop needs no special instructions and is the last
  // resort.
  if (displayExpandSupported(kExpandSse41)) return kExpandSse41;
  return displayExpandSupported(kExpandSse2) ? kExpandSse2 : kExpandTable;
}

void displayExpand(const uint8_t* pixels, int count, const uint8_t table[256][4], uint32_t* out) {
  displayExpandWith(displayExpandBest(), pixels, count, table, out);
}

// The picture is 320 wide, so a 1920-wide desktop gives a zoom of 6. Height plays no part.
float displayZoom(int desktopWidth) { return (float)desktopWidth / 320.0f; }

int displayRasterY(int height, float zoom, int desktopHeight) {
  // Half the zoomed height added to half the desktop height, which centres the picture vertically:
  // 240 lines at zoom 6 on a 1080-high desktop give 720 + 540 = 1260, so a picture taller than the
  // desktop overhangs equally at both ends.
  return (int)((float)height * zoom * 0.5f + (float)(desktopHeight / 2));
}

Display* displayOpen(const DisplayBackend* backend, int windowWidth, int windowHeight) {
  // A second open is refused until displayRelease has cleared the flag.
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
  // One 32-bit word for each of the 320 × 240 pixels, the target of every expansion in
  // displayPresent.
  if (d->capture) d->capture->image = (uint32_t*)memAlloc(4, 76800);
  if (!d->capture || !d->capture->image || !screenCreate(&d->screen)) return nullptr;
  if (!backend->open(&g_window.desktopWidth, &g_window.desktopHeight)) {
    displayRelease();
    return nullptr;
  }
  // Set only after the backend has opened, so a failed attempt does not block the next one.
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

// Only raises a flag: the message loop stops at it, and displayPresent reports it after drawing
// the current frame.
void displayRequestQuit() { g_window.quit = true; }

int displayWindowProc(Display* display, const WindowMessage& m) {
  // Cleared first, so a message that carries no key leaves 0 for the console.
  display->keyCode = 0;
  switch (m.type) {
    case kMsgSetCursor:
      if (m.param == 1) {
        if (g_window.backend && g_window.backend->hideCursor) g_window.backend->hideCursor();
        return 0;
      }
      return 0;
    case kMsgKeyDown:
      // F2 is taken here and does not reach the hook. The hook is also held back while the console
      // is open, so typing there does not trigger its actions.
      if (m.param == 113) g_displayStatusShown = !g_displayStatusShown;  // F2
      else if (!g_console.visible && g_displayKeyHook) g_displayKeyHook((int32_t)m.param);
      switch (m.param) {
        // Backspace, Tab, the arrows and Delete are passed on from the key-down message. Other
        // typed keys reach the console as characters through kMsgChar.
        case 8: case 9: case 37: case 38: case 39: case 40: case 46:
          display->keyCode = (int32_t)m.param;
          return 1;
        case 27:
          displayRequestQuit();
          return 1;
        // F1 saves the current picture, before this frame's expansion has run.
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
    // Even a message that asks to quit gets its console handling; the loop then ends and later
    // messages stay queued.
    any = true;
    displayWindowProc(display, m);
    consoleHandleKey(display->keyCode);
    if (m.type == kMsgKeyDown) consoleHandleKeyDown((int32_t)m.param);
  }
  // With no input queued, the repaint requested at the end of every frame is the message
  // taken, so a key code never outlives the frame that delivered it.
  if (!any) {
    // A message of no interest resets keyCode to 0, and the console still gets its one call for
    // the frame.
    displayWindowProc(display, {kMsgOther, 0});
    consoleHandleKey(display->keyCode);
  }
}

bool displayPresent(Display* display) {
  const DisplayBackend* b = g_window.backend;
  // Input comes first, so a quit request is already visible in this frame's return value, though
  // the picture is still drawn and swapped.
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
  // Without a display nothing is presented and the last known running state is returned.
  if (!display) return g_window.running;
  // The first frame has no timer running to stop. As the timer stops before presenting and starts
  // after it, it covers the work between presents, not the input handling, expansion or swap.
  if (g_window.frames > 0) timerStop("frame");
  g_window.running = displayPresent(display);
  timerStart("frame");
  g_window.frames++;
  return g_window.running;
}
