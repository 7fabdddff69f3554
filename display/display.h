// The output window: owns the Screen, converts each 8-bit frame through the colour table
// and presents it zoomed to the desktop width. Platform calls sit behind DisplayBackend.
#pragma once

#include <cstdint>

#include "runtime/screen.h"

struct Palette;

struct CaptureRecord {
  uint32_t* image;  // 320 × 240 32-bit output image
  int32_t counter;
  Palette* palette;
  bool numbered;    // the counter continues the captures found in the folder
};

struct Display {
  CaptureRecord* capture;
  Screen screen;
  int32_t keyCode;
  uint8_t colourTable[256][4];  // 0, red, green, blue
};

// Platform-neutral window messages, in the shape of the window procedure's table.
enum WindowMessageType {
  kMsgNone = 0,
  kMsgSetCursor,  // param: hit-test code (1 = client area)
  kMsgKeyDown,    // param: virtual-key code
  kMsgChar,       // param: character code
  kMsgClose,
  kMsgSysCommand,  // param: command (0xF140 screen saver, 0xF170 monitor power)
  kMsgMouse,
  kMsgOther,
};

struct WindowMessage {
  int32_t type;
  uint32_t param;
};

enum MessageBoxIcon { kIconWarning, kIconInformation };

struct DisplayBackend {
  const char* name;
  // Creates the window and the GL context; reports failures itself through messageBox.
  bool (*open)(int* desktopWidth, int* desktopHeight);
  bool (*pollMessage)(WindowMessage* out);
  void (*hideCursor)();
  // Clear, raster position, zoom, draw the BGRA image, reset zoom.
  void (*draw)(const uint32_t* image, int width, int height, float zoom, int rasterY);
  void (*swap)();
  void (*release)();
};

struct DisplayWindow {
  bool opened;
  int width;
  int height;
  const char* title;
  // The area the picture is zoomed into: the desktop, or the client area of a window of
  // the requested size (which follows the window when it is resized).
  int desktopWidth;
  int desktopHeight;
  int requestedWidth;   // 0: the borderless window over the whole desktop
  int requestedHeight;
  char failure[256];    // why the window could not be opened, when it could not
  bool quit;
  bool running;
  int frames;
  const DisplayBackend* backend;
};

extern DisplayWindow g_window;

// The timeline's keys: every key-down's virtual-key code while the console is hidden (the
// console keeps its keys while it is open). Installed by start-up; none by default.
extern void (*g_displayKeyHook)(int32_t virtualKey);
// The status line's text, asked for only when it is drawn: with the console open, or on
// its own after F2. Installed by start-up; without it there is no status line.
extern void (*g_displayStatusText)(char* text, int size);
extern bool g_displayStatusShown;  // F2 toggles it
extern const DisplayBackend kHeadlessBackend;
extern const DisplayBackend kSdlBackend;

void displayMessageBox(const char* text, const char* caption, MessageBoxIcon icon);

// Opens the display; with a size, a normal window of that size instead of the borderless
// one over the desktop.
Display* displayOpen(const DisplayBackend* backend, int windowWidth = 0, int windowHeight = 0);
void displayRelease();
void displayConvertPalette(Display* display, const Palette* palette);
// Dispatches every pending message through the window procedure, handling the console key
// after each (a frame without messages dispatches the repaint message).
void displayDispatchMessages(Display* display);
bool displayPresent(Display* display);
bool displayEndFrame(Display* display);
// The window procedure; returns the message's result.
int displayWindowProc(Display* display, const WindowMessage& message);
// Posts the quit request (Escape, close).
void displayRequestQuit();

// Display-independent arithmetic of the presentation.
void displayBuildColourTable(const Palette* palette, uint8_t table[256][4]);
// The 32-bit picture: 0xFF000000 + red × 65536 + green × 256 + blue of each pixel's entry.
void displayExpand(const uint8_t* pixels, int count, const uint8_t table[256][4], uint32_t* out);
// The same, one pixel at a time straight from the byte table: the definition the fast
// kernels are checked against.
void displayExpandReference(const uint8_t* pixels, int count, const uint8_t table[256][4],
                            uint32_t* out);
// The colour table as the 32-bit values it gives, built once per expansion.
void displayExpandTable(const uint8_t table[256][4], uint32_t out[256]);
// The expansion's kernels: one table read per pixel, eight pixels per group with SSE2, and
// with SSE4.1 inserts (chosen at run time); every one gives the reference's bytes.
enum DisplayExpandKernel { kExpandTable, kExpandSse2, kExpandSse41 };
void displayExpandWith(DisplayExpandKernel kernel, const uint8_t* pixels, int count,
                       const uint8_t table[256][4], uint32_t* out);
// Whether this machine runs the kernel, and the fastest one it runs.
bool displayExpandSupported(DisplayExpandKernel kernel);
DisplayExpandKernel displayExpandBest();
float displayZoom(int desktopWidth);
int displayRasterY(int height, float zoom, int desktopHeight);

// Frame capture (F1): writes the strip through the capture palette. The first capture of a
// run numbers on from the highest "frameNNNN.png" already in the folder.
void captureFrame(Display* display);
// One more than the highest number of a "frame<digits>.png" in the folder, 0 when none.
int32_t captureNextNumber(const char* folder);
// An 8-bit view through a palette to an RGB PNG; 1 on success.
int captureWritePng(const uint8_t* pixels, int width, int height, int stride,
                    const Palette* palette, const char* path);

