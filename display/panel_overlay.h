// The tweak panel drawn over the presented picture with Dear ImGui at the window's own
// resolution, like the console: it draws into the GL back buffer only, so the Screen, the
// colour table and the captures never see it. F3 shows and hides it. ImGui is set up at the
// first showing: a run that never opens the panel never touches it, and while the panel is
// hidden every entry here returns at its first test.
#pragma once

struct SDL_Window;
union SDL_Event;

// Remembers the window the panel will draw into; sets nothing up.
void panelOverlayAttach(SDL_Window* window, void* glContext);
// Offers one window event: F3 toggles the panel; while it is shown ImGui sees every event
// and takes the mouse while the pointer is over it and the keys while one of its fields has
// them (Escape and F1 always reach the demo). True when the event was taken.
bool panelOverlayEvent(const SDL_Event& event);
// Draws the panel if it is shown; call after the picture, before the swap.
void panelOverlayDraw(int windowWidth, int windowHeight);
// Whether ImGui has been set up in this run.
bool panelOverlayStarted();

// One frame of the panel's widgets in a context of its own, without a window or GL: what the
// shown panel costs the processor each frame (the benchmark).
void panelOverlayHeadlessFrame(int windowWidth, int windowHeight);
