#include "display/sdl_window.h"

#include <GL/glew.h>

#include <cstdio>

#include "display/console_overlay.h"
#include "display/panel_overlay.h"
#include "foundation/log.h"
#include "runtime/panel.h"

namespace {
SDL_Window* g_sdlWindow = nullptr;
SDL_GLContext g_glContext = nullptr;
bool g_pumped = false;  // the frame's events were collected from the window system

void noteFailure() { snprintf(g_window.failure, sizeof g_window.failure, "%s", SDL_GetError()); }

void sdlRelease();

bool failGl(const char* text) {
  noteFailure();
  sdlRelease();
  displayMessageBox(text, "ERROR", kIconWarning);
  return false;
}

bool sdlOpen(int* desktopWidth, int* desktopHeight) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    noteFailure();
    displayMessageBox("Failed to register the window class", "Error", kIconWarning);
  }
  SDL_DisplayMode mode;
  int x = 0, y = 0;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) == 0) {
      x = bounds.x;
      y = bounds.y;
    }
    *desktopWidth = mode.w;
    *desktopHeight = mode.h;
  } else {
    *desktopWidth = 0;
    *desktopHeight = 0;
  }
  // The pixel format: RGBA, 32 colour bits, 16 depth bits, double-buffered, no alpha.
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  if (g_window.requestedWidth > 0 && g_window.requestedHeight > 0) {
    // A normal window for development: decorated, resizable, centred on the desktop; the
    // picture is zoomed into its client area as it would be into the desktop.
    *desktopWidth = g_window.requestedWidth;
    *desktopHeight = g_window.requestedHeight;
    g_sdlWindow = SDL_CreateWindow(g_window.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   *desktopWidth, *desktopHeight,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  } else {
    g_sdlWindow = SDL_CreateWindow(g_window.title, x, y, *desktopWidth, *desktopHeight,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
  }
  if (!g_sdlWindow) {
    noteFailure();
    displayMessageBox("Failed to create the device context", "Error", kIconWarning);
    logPrint("Error initializing EGL context...\n");
    sdlRelease();
    return false;
  }
  SDL_DisableScreenSaver();
  SDL_StartTextInput();
  g_glContext = SDL_GL_CreateContext(g_sdlWindow);
  if (!g_glContext) return failGl("Can't Create A GL Rendering Context.");
  if (SDL_GL_MakeCurrent(g_sdlWindow, g_glContext) != 0)
    return failGl("Can't Activate The GL Rendering Context.");
  glewExperimental = GL_TRUE;
  const GLenum glew = glewInit();
  if (glew != GLEW_OK || !glWindowPos2i) {
    // GLEW's own reason, for whoever has to find out why this desktop's GL fell short.
    fprintf(stderr, "GLEW: %s\n",
            glew != GLEW_OK ? (const char*)glewGetErrorString(glew) : "no glWindowPos2i (GL 1.4)");
    return failGl("Failed to initialize GLEW.");
  }
  SDL_GL_SetSwapInterval(0);
  consoleOverlayInit(*desktopWidth, *desktopHeight);
  panelOverlayAttach(g_sdlWindow, g_glContext);
  return true;
}

void sdlRelease() {
  if (g_glContext) {
    if (SDL_GL_MakeCurrent(g_sdlWindow, nullptr) != 0)
      displayMessageBox("Release Of DC And RC Failed.", "SHUTDOWN ERROR", kIconInformation);
    SDL_GL_DeleteContext(g_glContext);
  }
  if (g_sdlWindow) SDL_DestroyWindow(g_sdlWindow);
  g_glContext = nullptr;
  g_sdlWindow = nullptr;
}

// One queued event per call; the window system is asked for new ones once per frame, so a
// frame's dispatch ends even while events keep arriving.
bool sdlPoll(WindowMessage* out) {
  if (!g_pumped) {
    SDL_PumpEvents();
    g_pumped = true;
  }
  SDL_Event event;
  if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) return false;
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
      g_window.requestedWidth > 0) {
    g_window.desktopWidth = event.window.data1;
    g_window.desktopHeight = event.window.data2;
  }
  // An event the tweak panel takes reaches the window procedure as one without meaning.
  if (panelOverlayEvent(event)) {
    *out = {kMsgOther, 0};
    return true;
  }
  return sdlTranslateEvent(event, out);
}

void sdlHideCursor() {
  if (!g_panel.visible) SDL_ShowCursor(SDL_DISABLE);  // the shown panel needs the pointer
}

void sdlDraw(const uint32_t* image, int width, int height, float zoom, int rasterY) {
  glClearColor(0.4f, 0.5f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glWindowPos2i(0, rasterY);
  glPixelZoom(zoom, -zoom);
  glDrawPixels(width, height, GL_BGRA, GL_UNSIGNED_BYTE, image);
  glPixelZoom(1.0f, 1.0f);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(g_sdlWindow, &w, &h);
  panelOverlayDraw(w, h);
  consoleOverlayDraw(w, h);
}

void sdlSwap() {
  SDL_GL_SwapWindow(g_sdlWindow);
  g_pumped = false;
}

uint32_t virtualKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_DELETE: return 46;
    case SDLK_F1: return 112;
    case SDLK_F2: return 113;
    default:
      if (key >= SDLK_a && key <= SDLK_z) return (uint32_t)(key - SDLK_a + 'A');
      if (key >= SDLK_0 && key <= SDLK_9) return (uint32_t)key;
      return 0xFF;  // some other key: acted on by nobody
  }
}

// First code point of a UTF-8 text.
uint32_t firstCodePoint(const char* s) {
  const unsigned char* p = (const unsigned char*)s;
  if (p[0] < 0x80) return p[0];
  if ((p[0] & 0xE0) == 0xC0 && p[1]) return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  if ((p[0] & 0xF0) == 0xE0 && p[1] && p[2])
    return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  return 0xFFFD;
}
}  // namespace

bool sdlTranslateEvent(const SDL_Event& event, WindowMessage* out) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      SDL_Keycode key = event.key.keysym.sym;
      // Enter arrives as its character code, as a character message would bring it.
      if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
        *out = {kMsgChar, 13};
        return true;
      }
      *out = {kMsgKeyDown, virtualKey(key)};
      return true;
    }
    case SDL_TEXTINPUT:
      *out = {kMsgChar, firstCodePoint(event.text.text)};
      return true;
    case SDL_QUIT:
      *out = {kMsgClose, 0};
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        *out = {kMsgClose, 0};
        return true;
      }
      *out = {kMsgOther, 0};
      return true;
    case SDL_MOUSEMOTION:
      *out = {kMsgSetCursor, 1};
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      *out = {kMsgMouse, 0};
      return true;
    default:
      *out = {kMsgOther, 0};
      return true;
  }
}

void displayMessageBox(const char* text, const char* caption, MessageBoxIcon icon) {
  Uint32 flags = icon == kIconWarning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
  // Without a desktop to show it on, the text still reaches the log.
  if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) != 0)
    logPrint("%s: %s\n", caption, text);
}

const DisplayBackend kSdlBackend = {"sdl", sdlOpen, sdlPoll, sdlHideCursor,
                                    sdlDraw, sdlSwap, sdlRelease};
