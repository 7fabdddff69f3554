// The hidden tweak panel costs the frame path nothing: window events pass it untouched
// (F3 aside), its draw returns at once, nothing allocates and ImGui is never set up.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "display/panel_overlay.h"
#include "runtime/panel.h"
#include "support/alloc_count.h"
#include "support/support.h"
#include "vars/cvar.h"
#include "vars/ui_state.h"

namespace {
SDL_Event keyDown(SDL_Keycode key, int repeat = 0) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.repeat = (Uint8)repeat;
  return e;
}

SDL_Event ofType(Uint32 type) {
  SDL_Event e = {};
  e.type = type;
  return e;
}

// Showing the panel builds its model, which reads the UI state: from a scratch tree, and
// never written back at exit.
struct PanelOverlay : ::testing::Test {
  testsupport::TempDir dir;
  void SetUp() override {
    testsupport::useAssetTree(dir.path);
    CvarResetRegistry();
    uiStateRelease();
    uiStateSetSaveAtExit(false);
    panelReset();
  }
  void TearDown() override {
    panelReset();
    uiStateRelease();
  }
};
}  // namespace

TEST_F(PanelOverlay, HiddenPanelPassesEveryEventAndDrawsNothing) {
  const SDL_Event events[] = {keyDown(SDLK_a),          keyDown(SDLK_ESCAPE),
                              keyDown(SDLK_F1),         keyDown(SDLK_BACKQUOTE),
                              ofType(SDL_TEXTINPUT),    ofType(SDL_MOUSEMOTION),
                              ofType(SDL_MOUSEBUTTONDOWN), ofType(SDL_MOUSEWHEEL),
                              ofType(SDL_WINDOWEVENT),  ofType(SDL_QUIT)};
#if defined(DEMO_ALLOC_COUNT)
  allocCountStart();
#endif
  for (int frame = 0; frame < 100; frame++) {
    for (const SDL_Event& e : events) EXPECT_FALSE(panelOverlayEvent(e)) << e.type;
    panelOverlayDraw(1920, 1080);
  }
#if defined(DEMO_ALLOC_COUNT)
  EXPECT_EQ(allocCountStop(), 0);
#endif
  EXPECT_FALSE(panelOverlayStarted());
  EXPECT_FALSE(g_panel.visible);
}

TEST_F(PanelOverlay, F3TogglesThePanelAndAKeyRepeatDoesNot) {
  struct Step {
    SDL_Event event;
    bool visible;
  } steps[] = {{keyDown(SDLK_F3), true},     {keyDown(SDLK_F3, 1), true},
               {keyDown(SDLK_F3), false},    {keyDown(SDLK_F3, 1), false},
               {keyDown(SDLK_F3), true},     {keyDown(SDLK_F3), false}};
  for (const Step& s : steps) {
    EXPECT_TRUE(panelOverlayEvent(s.event));  // F3 never reaches the demo's keys
    EXPECT_EQ(g_panel.visible, s.visible);
  }
  // Without a window to draw into, showing the panel sets nothing up.
  panelToggle();
  panelOverlayDraw(1920, 1080);
  EXPECT_FALSE(panelOverlayStarted());
}
