// The tweak panel's cost per frame: hidden (the frame path's one test) and shown with every
// group and every editor open over 192 variables and the segment grid, laid out and turned
// into draw lists by ImGui (the processor's share; the GL submission is the window's).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "display/panel_overlay.h"
#include "runtime/panel.h"
#include "runtime/segments.h"
#include "vars/cvar.h"
#include "vars/ui_state.h"

namespace {
const char* const kChoices[] = {"(0)Normal", "(1)Add", "(2)Sub", "(3)Mul", nullptr};

void registerPanelVariables() {
  static Cvar vars[192];
  static char names[192][32];
  static bool made = [] {
    for (int i = 0; i < 192; i++) {
      snprintf(names[i], sizeof names[i], "panelgroup%d_variable_%d", i % 16, i);
      const int32_t kind = i % 8 == 1   ? kCvarColour
                           : i % 8 == 2 ? kCvarVector
                           : i % 8 == 3 ? kCvarChoice
                                        : kCvarScalar;
      vars[i] = cvarDefine(names[i], "0", -100, 100, kind, 0.5f, 0.5f, 0.5f, 1,
                           kind == kCvarChoice ? kChoices : nullptr);
      CvarRegister(&vars[i]);
    }
    return true;
  }();
  (void)made;
}

void BM_PanelHidden(benchmark::State& state) {
  g_panel.visible = false;
  for (auto _ : state) {
    panelOverlayDraw(1920, 1080);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PanelHidden);

void BM_PanelShownEverythingOpen(benchmark::State& state) {
  uiStateSetSaveAtExit(false);
  registerPanelVariables();
  if (g_layerModeMax < 0) {
    segRegisterModes();
    segDefaultFill();
  }
  panelBuild();
  for (int g = 0; g < g_panel.groupCount; g++) g_panel.groups[g].open = true;
  for (int i = 0; i < g_panel.varCount; i++) g_panel.vars[i]->uiOpen = 1;
  g_uiState.filter[0] = 0;
  g_panel.visible = true;
  for (auto _ : state) panelOverlayHeadlessFrame((int)state.range(0), (int)state.range(1));
  g_panel.visible = false;
  state.counters["variables"] = g_panel.varCount;
}
BENCHMARK(BM_PanelShownEverythingOpen)
    ->Args({1920, 1080})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond);
}  // namespace
