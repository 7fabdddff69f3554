/*
 * Draws a tweak panel over the GL window with Dear ImGui: a filtered list of variables and a grid
 * of segment slots. panelOverlayAttach supplies the window and context, and the first
 * panelOverlayDraw with the panel visible sets up ImGui through start. From then on
 * panelOverlayEvent feeds it input and tells the caller which events the panel has claimed.
 * Widgets are rebuilt every drawn frame from g_panel, g_segments and g_uiState, and edits go back
 * through the panel functions. panelOverlayHeadlessFrame builds the same widgets in a context of
 * its own without drawing them.
 */
#include "display/panel_overlay.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "foundation/log.h"
#include "foundation/numeric.h"
#include "runtime/panel.h"
#include "runtime/segments.h"
#include "vars/cvar.h"
#include "vars/ui_state.h"

namespace {
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// State kept between frames. The window and GL context are borrowed from the caller; started and
// failed record the outcome of the one set-up attempt, and saveStatus points at a string literal,
// so nothing here needs freeing.
struct Overlay {
  SDL_Window* window;
  void* glContext;
  bool started;
  bool failed;
  ImGuiContext* headless;  // the benchmark's context
  float fontSize;
  int32_t shownSegment;  // the segment the grid last scrolled to
  const char* saveStatus;
  double saveStatusTime;
};
// The -1 means no segment has been shown yet, so the first valid one makes the grid scroll to it.
Overlay g_overlay = {nullptr, nullptr, false, false, nullptr, 13.0f, -1, nullptr, 0.0};

// Grid cells: a short label and a colour per layer mode.
const char* const kModeShort[kLayerModeCount] = {"None", "Clr", "Bkg",  "Fr1",  "Fr2",  "Fr3",
                                                 "Fr4",  "Fx",  "Edge", "Blur", "Glow", "Glch",
                                                 "Pix",  "Abr", "Pal",  "\"\""};
// Indexed by the same mode number as kModeShort, so the two tables must keep the same order.
const ImVec4 kModeColour[kLayerModeCount] = {
    {0.35f, 0.35f, 0.38f, 1}, {0.22f, 0.40f, 0.70f, 1}, {0.22f, 0.40f, 0.70f, 1},
    {0.20f, 0.55f, 0.32f, 1}, {0.20f, 0.55f, 0.32f, 1}, {0.20f, 0.55f, 0.32f, 1},
    {0.20f, 0.55f, 0.32f, 1}, {0.80f, 0.45f, 0.12f, 1}, {0.48f, 0.32f, 0.62f, 1},
    {0.48f, 0.32f, 0.62f, 1}, {0.48f, 0.32f, 0.62f, 1}, {0.48f, 0.32f, 0.62f, 1},
    {0.48f, 0.32f, 0.62f, 1}, {0.48f, 0.32f, 0.62f, 1}, {0.48f, 0.32f, 0.62f, 1},
    {0.35f, 0.35f, 0.38f, 1}};
const ImVec4 kBakedColour = {1.00f, 0.62f, 0.25f, 1};
const ImVec4 kTrackerColour = {0.35f, 0.85f, 1.00f, 1};
const ImVec4 kHeldColour = {1.00f, 0.90f, 0.30f, 1};
const ImVec4 kCurrentRowColour = {0.95f, 0.75f, 0.20f, 0.55f};
// Used both for the height of the segments window and for centring the current row, so the two
// stay in step.
constexpr int kGridRowsShown = 12;

// Context, style and font for a window of this height: text about 1/60 of it.
void createContext(int windowHeight) {
  // CreateContext does not replace a context that is already current, so the new one is selected
  // explicitly.
  ImGui::SetCurrentContext(ImGui::CreateContext());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the panel's state lives in "ui_state.ini" only
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.Colors[ImGuiCol_WindowBg].w = 0.88f;
  float size = (float)windowHeight / 60.0f;
  // A height of 1080 gives 18 pixels; 720 would give 12 and is raised to 13, the size of ImGui's
  // built-in font.
  size = size < 13.0f ? 13.0f : size > 40.0f ? 40.0f : size;
  // ImGui treats a font file it cannot read as a programming error: look first.
  FILE* font = fopen(kFontPath, "rb");
  if (font) fclose(font);
  if (font && io.Fonts->AddFontFromFileTTF(kFontPath, size)) {
    // Padding and spacing grow with the text, by 18 / 13 or about 1.38 for an 18-pixel font. The
    // built-in font keeps the unscaled style.
    style.ScaleAllSizes(size / 13.0f);
    g_overlay.fontSize = size;
  } else {
    logPrint("[Panel]: cannot load font %s, the built-in one is used\n", kFontPath);
    io.Fonts->AddFontDefault();
    g_overlay.fontSize = 13.0f;
  }
}

// Sets the panel up on first use and returns at once afterwards. A back-end failure is remembered
// and not retried, while a missing window is not recorded as a failure, so a later attach can
// still succeed.
bool start() {
  if (g_overlay.started) return true;
  if (g_overlay.failed || !g_overlay.window) return false;
  int w = 0, h = 0;
  // The size in pixels, which can differ from the window's size on a scaled desktop; the font size
  // is derived from it.
  SDL_GL_GetDrawableSize(g_overlay.window, &w, &h);
  createContext(h);
  if (!ImGui_ImplSDL2_InitForOpenGL(g_overlay.window, g_overlay.glContext) ||
      !ImGui_ImplOpenGL2_Init()) {
    logPrint("[Panel]: cannot set up the panel's drawing, the panel is not drawn\n");
    g_overlay.failed = true;
    return false;
  }
  g_overlay.started = true;
  if (logDebugEnabled()) LOG_AT("Tweak panel set up, text of %d pixels\n", (int)g_overlay.fontSize);
  return true;
}

// The value of a closed variable, beside its name.
void valuePreview(const Cvar* v) {
  switch (v->kind) {
    case kCvarColour:
      ImGui::ColorButton("##preview", ImVec4(v->comp[0], v->comp[1], v->comp[2], v->comp[3]),
                         ImGuiColorEditFlags_NoTooltip, ImVec2(ImGui::GetFontSize() * 2, 0));
      break;
    case kCvarVector:
      ImGui::TextDisabled("%.3f  %.3f  %.3f", v->comp[0], v->comp[1], v->comp[2]);
      break;
    default: {
      const int32_t n = panelChoiceCount(v), i = truncToInt(v->value);
      // Without choices n is 0 and the test fails, so plain numbers and values outside the list
      // are both printed as numbers.
      if (i >= 0 && i < n)
        ImGui::TextDisabled("%s", v->choices[i]);
      else
        ImGui::TextDisabled("%.3f", v->value);
    }
  }
}

// Driven and held marks, and the release button of a held variable.
void marks(Cvar* v) {
  const PanelDriver driver = panelDriver(v);
  if (driver != kDriverNone) {
    ImGui::SameLine();
    ImGui::TextColored(driver == kDriverBaked ? kBakedColour : kTrackerColour, "%s",
                       driver == kDriverBaked ? "baked" : "tracker");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip(driver == kDriverBaked ? "Set every frame from its baked track"
                                               : "Set every frame by the tracker");
  }
  if (panelHeld(v)) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, kHeldColour);
    if (ImGui::SmallButton("held: release")) panelRelease(v);
    ImGui::PopStyleColor();
    // Hover tests refer to the last item submitted, here the release button, so no other widget
    // may come between them.
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Held at the value given by hand; release it to follow its driver again");
  }
}

void nameTooltip(const Cvar* v) {
  ImGui::BeginTooltip();
  ImGui::Text("%s", v->name);
  ImGui::Separator();
  if (v->kind == kCvarColour)
    ImGui::Text("colour  %.4f %.4f %.4f %.4f", v->comp[0], v->comp[1], v->comp[2], v->comp[3]);
  else if (v->kind == kCvarVector)
    ImGui::Text("vector  %.4f %.4f %.4f", v->comp[0], v->comp[1], v->comp[2]);
  else
    ImGui::Text("value  %g   text  %s", v->value, v->text);
  ImGui::Text("range  %g .. %g", v->min, v->max);
  if (const char* file = CvarFileName(v->source)) ImGui::Text("file  %s", file);
  // Names the track of the first component only, even for a colour or vector.
  if (v->channel[0]) ImGui::Text("track  %s", v->channelName[0]);
  ImGui::TextDisabled("Ctrl+click a slider to type a value, also outside the range");
  ImGui::EndTooltip();
}

// An edit that ended this frame, for the located log (whose site would print an empty line
// without "-debug").
void logEdit(const Cvar* v) {
  // True in the frame an edit is finished, so a long slider drag logs one line instead of one per
  // frame. It looks at the last item, which is why editor calls this straight after its widget.
  if (!logDebugEnabled() || !ImGui::IsItemDeactivatedAfterEdit()) return;
  if (v->kind == kCvarColour || v->kind == kCvarVector)
    LOG_AT("%s set to %f %f %f %f\n", v->name, v->comp[0], v->comp[1], v->comp[2], v->comp[3]);
  else
    LOG_AT("%s set to %s\n", v->name, v->text);
}

// Shows a colour, vector, choice or scalar editor, tested in that order. The widgets change local
// copies, and the variable is written through the panelSet functions only when a widget reports a
// change.
void editor(Cvar* v) {
  const PanelRange r = panelRange(v);
  // Without a usable range the editor drags by about a hundredth of the value's size.
  const float speed = std::fabs(v->value) > 1.0f ? std::fabs(v->value) * 0.01f : 0.01f;
  // A tiny negative width stretches the widget to the right edge of the window.
  ImGui::SetNextItemWidth(-FLT_MIN);
  // All four components are copied even for a vector: its widget edits three, and the fourth is
  // passed back unchanged.
  float c[4] = {v->comp[0], v->comp[1], v->comp[2], v->comp[3]};
  const int32_t choices = panelChoiceCount(v);
  if (v->kind == kCvarColour) {
    if (ImGui::ColorEdit4("##colour", c, ImGuiColorEditFlags_Float | ImGuiColorEditFlags_AlphaBar))
      panelSetComponents(v, c);
  } else if (v->kind == kCvarVector) {
    // A drag widget with both limits 0 is unbounded, which suits a variable without a usable
    // range. At a value of 250 it moves 2.5 per pixel, at 0.3 it moves 0.01.
    if (r.valid ? ImGui::SliderFloat3("##vector", c, r.min, r.max, "%.3f")
                : ImGui::DragFloat3("##vector", c, speed, 0, 0, "%.3f"))
      panelSetComponents(v, c);
  } else if (choices > 0) {
    const int32_t current = truncToInt(v->value);
    char number[32];
    snprintf(number, sizeof number, "%g", v->value);
    // A value outside the list has no label, so the closed box shows the number itself.
    const char* preview = current >= 0 && current < choices ? v->choices[current] : number;
    if (ImGui::BeginCombo("##choice", preview)) {
      for (int32_t i = 0; i < choices; i++)
        if (ImGui::Selectable(v->choices[i], i == current)) panelSetChoice(v, i);
      ImGui::EndCombo();
    }
  } else {
    float x = v->value;
    if (r.valid ? ImGui::SliderFloat("##scalar", &x, r.min, r.max, "%.3f")
                : ImGui::DragFloat("##scalar", &x, speed, 0, 0, "%.3f"))
      panelSetScalar(v, x);
  }
  logEdit(v);
}

void variableRow(Cvar* v) {
  // The editors use fixed labels such as "##scalar"; the variable's address in the ID keeps two
  // open rows from sharing one widget identity.
  ImGui::PushID(v);
  const bool wasOpen = v->uiOpen != 0;
  // The variable's uiOpen decides the state every frame. A click shows up as a different result
  // from TreeNodeEx and is passed on to panelSetVarOpen.
  ImGui::SetNextItemOpen(wasOpen, ImGuiCond_Always);
  const bool open = ImGui::TreeNodeEx(v->name, ImGuiTreeNodeFlags_AllowItemOverlap);
  if (open != wasOpen) panelSetVarOpen(v, open);
  if (ImGui::IsItemHovered()) nameTooltip(v);
  if (!open) {
    ImGui::SameLine();
    valuePreview(v);
  }
  marks(v);
  if (open) {
    editor(v);
    // An open tree node pushes its own ID and indent, so the pop belongs to the open case only.
    ImGui::TreePop();
  }
  ImGui::PopID();
}

void variablesWindow(float width, float height) {
  // Position and size are applied once, after which the user can move and resize the window.
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Once);
  ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Once);
  // Begin returns false for a collapsed window, but End must be called all the same.
  if (!ImGui::Begin("Variables")) {
    ImGui::End();
    return;
  }
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputTextWithHint("##filter", "filter: part of a name", g_uiState.filter,
                           sizeof g_uiState.filter, ImGuiInputTextFlags_CharsNoBlank);
  const char* filter = g_uiState.filter;
  for (int32_t g = 0; g < g_panel.groupCount; g++) {
    PanelGroup& group = g_panel.groups[g];
    const int32_t shown = panelShownCount(group, filter);
    // A group in which nothing passes the filter loses its header too.
    if (shown == 0) continue;
    char label[kPanelGroupNameSize + 32];
    // Only the text from "###" on forms the header's ID, so a count going from 12 to 3 while the
    // filter is typed does not make it a different header.
    snprintf(label, sizeof label, "%s  (%d)###%s", group.name, shown, group.name);
    ImGui::SetNextItemOpen(group.open, ImGuiCond_Always);
    const bool open = ImGui::CollapsingHeader(label);
    if (open != group.open) panelSetGroupOpen(&group, open);
    if (!open) continue;
    for (int32_t i = 0; i < group.count; i++) {
      // A group is a run of consecutive entries in g_panel.vars, starting at first.
      Cvar* v = g_panel.vars[group.first + i];
      if (panelMatches(v->name, filter)) variableRow(v);
    }
  }
  ImGui::End();
}

// Menu of one grid cell, opened by a left click in slotCell. A mode of -1 means the slot has none.
void slotPopup(int32_t s, int32_t k, int32_t mode, int32_t flag) {
  if (!ImGui::BeginPopup("slot")) return;
  ImGui::Text("segment %d, slot %d", s, k);
  // Only the low byte of the flag switches a slot on: a flag of 0x100 counts as off.
  bool on = mode >= 0 && (flag & 0xFF) != 0;
  // An empty slot cannot be switched on by itself; a mode has to be picked first.
  ImGui::BeginDisabled(mode < 0);
  if (ImGui::Checkbox("switched on", &on)) panelSetSlot(s, k, mode, on ? 1 : 0);
  ImGui::EndDisabled();
  ImGui::Separator();
  for (int32_t m = 0; m < kLayerModeCount; m++) {
    const char* name = m == kLayerModeCount - 1 ? "(empty name)" : g_layerModes[m].name;
    ImGui::PushID(m);
    // Picking a mode for an empty slot also switches it on. A slot that has a mode keeps its flag,
    // so one that is off stays off.
    if (ImGui::Selectable(name, m == mode)) panelSetSlot(s, k, m, mode < 0 ? 1 : flag);
    ImGui::PopID();
  }
  ImGui::EndPopup();
}

// Draws one slot as a button coloured by its mode. A left click opens the menu, a right click
// toggles the slot.
void slotCell(int32_t s, int32_t k, float cellWidth) {
  const Segment& seg = g_segments.segments[s];
  const int32_t mode = seg.modes[k] ? segModeIndex(seg.modes[k]) : -1;
  const int32_t flag = seg.flags[k];
  const bool on = mode >= 0 && (flag & 0xFF) != 0;
  // Numbers the cells row by row so that each gets its own ID, since many show the same label.
  ImGui::PushID(s * kSegmentSlots + k);
  ImVec4 colour = mode >= 0 ? kModeColour[mode] : ImVec4(0.15f, 0.15f, 0.17f, 1);
  // A slot that is off keeps its hue at 35% brightness, so its mode can still be recognised.
  if (!on) colour = ImVec4(colour.x * 0.35f, colour.y * 0.35f, colour.z * 0.35f, 1);
  ImGui::PushStyleColor(ImGuiCol_Button, colour);
  ImGui::PushStyleColor(ImGuiCol_Text, on ? ImVec4(1, 1, 1, 1) : ImVec4(0.55f, 0.55f, 0.55f, 1));
  if (ImGui::Button(mode >= 0 ? kModeShort[mode] : ".", ImVec2(cellWidth, 0)))
    ImGui::OpenPopup("slot");
  ImGui::PopStyleColor(2);
  if (mode >= 0 && ImGui::IsItemClicked(ImGuiMouseButton_Right))
    panelSetSlot(s, k, mode, on ? 0 : 1);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("segment %d, slot %d: %s, %s (flag %d)\nclick: mode; right-click: on/off", s,
                      k,
                      mode < 0     ? "no mode"
                      : mode == 15 ? "(empty name)"
                                   : g_layerModes[mode].name,
                      on ? "on" : "off", flag);
  // Has to run under the same pushed ID as OpenPopup above, because the popup's identity is built
  // from it; outside that scope the menu would not appear.
  slotPopup(s, k, mode, flag);
  ImGui::PopID();
}

void saveRow() {
  if (ImGui::Button("Save demo.segments")) {
    g_overlay.saveStatus = panelSaveSegments() ? "saved" : "could not be written";
    g_overlay.saveStatusTime = ImGui::GetTime();
  }
  ImGui::SameLine();
  // The result of a save is shown for three seconds and takes precedence over the note about
  // unsaved edits.
  if (g_overlay.saveStatus && ImGui::GetTime() - g_overlay.saveStatusTime < 3.0)
    ImGui::TextUnformatted(g_overlay.saveStatus);
  else if (g_panel.segmentsEdited)
    ImGui::TextColored(kHeldColour, "edited, written at exit");
  const int32_t current = panelCurrentSegment();
  ImGui::SameLine();
  if (current >= 0)
    ImGui::Text("  showing segment %d", current);
  else
    ImGui::TextDisabled("  fx_idx shows no segment");
}

void segmentsWindow(float x, float width, float height) {
  ImGui::SetNextWindowPos(ImVec2(x, 0), ImGuiCond_Once);
  ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Once);
  if (!ImGui::Begin("Segments")) {
    ImGui::End();
    return;
  }
  saveRow();
  // Columns are as wide as the label "Edge" plus button padding; widgets repeats this sum to size
  // the window.
  const float cellWidth = ImGui::CalcTextSize("Edge").x + ImGui::GetStyle().FramePadding.x * 2;
  const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingFixedFit |
                                ImGuiTableFlags_NoSavedSettings;
  if (ImGui::BeginTable("grid", kSegmentSlots + 1, flags)) {
    // Keeps the slot numbers and the segment column in view while the grid scrolls.
    ImGui::TableSetupScrollFreeze(1, 1);
    ImGui::TableSetupColumn("seg");
    char slotName[kSegmentSlots][4];
    for (int k = 0; k < kSegmentSlots; k++) {
      snprintf(slotName[k], sizeof slotName[k], "%d", k);
      ImGui::TableSetupColumn(slotName[k], ImGuiTableColumnFlags_WidthFixed, cellWidth);
    }
    ImGui::TableHeadersRow();
    const int32_t current = panelCurrentSegment();
    // Must equal the real height of a row, one button plus the cell padding above and below, since
    // both the scroll offset and the clipper count in it.
    const float rowHeight = ImGui::GetFrameHeight() + ImGui::GetStyle().CellPadding.y * 2;
    // Scrolls only when the segment changes, so the user can look elsewhere in between. Segment 20
    // puts row 14 at the top, six rows above it; for segments 0 to 5 the offset is zero or
    // negative and ImGui stops at the top.
    if (current != g_overlay.shownSegment && current >= 0)
      ImGui::SetScrollY(rowHeight * (float)(current - kGridRowsShown / 2));
    // Stored even when it is negative, so coming back to the same segment after a gap scrolls to
    // it again.
    g_overlay.shownSegment = current;
    // Only the rows in view are laid out.
    ImGuiListClipper clipper;
    clipper.Begin(kSegmentCount, rowHeight);
    while (clipper.Step()) {
      for (int32_t s = clipper.DisplayStart; s < clipper.DisplayEnd; s++) {
        ImGui::TableNextRow();
        if (s == current)
          ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, ImGui::GetColorU32(kCurrentRowColour));
        ImGui::TableSetColumnIndex(0);
        // Lowers the number to line up with the text inside the buttons of its row.
        ImGui::AlignTextToFramePadding();
        ImGui::Text("%2d", s);
        for (int32_t k = 0; k < kSegmentSlots; k++) {
          ImGui::TableSetColumnIndex(k + 1);
          slotCell(s, k, cellWidth);
        }
      }
    }
    ImGui::EndTable();
  }
  ImGui::End();
}

// The panel's two windows: the variables down the left edge, the segment grid at the right.
void widgets(int windowWidth, int windowHeight) {
  panelFollowUiState();
  const float w = (float)windowWidth, h = (float)windowHeight;
  // Takes 30% of the width but at least 320: 1920 gives 576, while 900 would give 270 and is
  // raised.
  float varsWidth = w * 0.3f;
  varsWidth = varsWidth < 320 ? 320 : varsWidth;
  variablesWindow(varsWidth, h);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float cell =
      ImGui::CalcTextSize("Edge").x + style.FramePadding.x * 2 + style.CellPadding.x * 2;
  // Adds up what the table will occupy: the segment column, the slot columns, scroll bar and
  // window padding. A change to the grid's layout has to be repeated here.
  const float gridWidth = ImGui::CalcTextSize("seg").x + style.CellPadding.x * 2 +
                          cell * kSegmentSlots + style.ScrollbarSize + style.WindowPadding.x * 2 +
                          4;
  const float rowHeight = ImGui::GetFrameHeight() + style.CellPadding.y * 2;
  // Room for the title bar, the save row, the table's header and kGridRowsShown rows.
  const float gridHeight = ImGui::GetFrameHeightWithSpacing() * 2 + style.WindowPadding.y * 2 +
                           rowHeight * (kGridRowsShown + 1) + style.ItemSpacing.y * 2;
  segmentsWindow(w - gridWidth, gridWidth, gridHeight);
}
}  // namespace

// Only stores the pointers; both must stay valid for as long as the panel is drawn.
void panelOverlayAttach(SDL_Window* window, void* glContext) {
  g_overlay.window = window;
  g_overlay.glContext = glContext;
}

bool panelOverlayStarted() { return g_overlay.started; }

// Returns true when the panel has used the event and the program should not act on it.
bool panelOverlayEvent(const SDL_Event& e) {
  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F3) {
    // Key repeats are swallowed without toggling again. ImGui gets no events while the panel is
    // hidden and could miss a key release, so its key state is cleared. The started test protects
    // GetIO, which needs a context.
    if (!e.key.repeat && panelToggle() && g_overlay.started) ImGui::GetIO().ClearInputKeys();
    return true;
  }
  if (!g_panel.visible || !g_overlay.started) return false;
  // ImGui is given every event that gets this far, even those reported below as not claimed.
  ImGui_ImplSDL2_ProcessEvent(&e);
  const ImGuiIO& io = ImGui::GetIO();
  switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return io.WantCaptureMouse;
    case SDL_TEXTINPUT:
      return io.WantCaptureKeyboard;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Escape and F1 stay with the program even while a text field has the keyboard.
      if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_F1) return false;
      return io.WantCaptureKeyboard;
    default:
      return false;
  }
}

// Expects the window's GL context to be current, both for the set-up and for the drawing.
void panelOverlayDraw(int windowWidth, int windowHeight) {
  if (!g_panel.visible || !start()) return;
  ImGui_ImplOpenGL2_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // The back end reads the pointer through SDL's global state, which X11 updates from raw
  // motion events only and leaves behind while a drag holds the pointer; the window's own
  // state follows every motion event.
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  // This has to sit between the back end's NewFrame, which writes the position, and ImGui's, which
  // reads it. With the pointer over another window the back end's value is kept.
  if (SDL_GetMouseFocus() == g_overlay.window)
    ImGui::GetIO().MousePos = ImVec2((float)mx, (float)my);
  ImGui::NewFrame();
  widgets(windowWidth, windowHeight);
  ImGui::Render();
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

// Builds one frame of the panel without a window or GL. It works on the same variables, segments
// and g_overlay fields as the drawn panel, and puts the caller's context back at the end.
void panelOverlayHeadlessFrame(int windowWidth, int windowHeight) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (!g_overlay.headless) {
    createContext(windowHeight);
    g_overlay.headless = ImGui::GetCurrentContext();
    unsigned char* pixels;
    int w, h;
    // Asking for the pixels builds the font atlas, which a drawing back end would otherwise do;
    // NewFrame requires it to be built. The pixels themselves are not used.
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  }
  ImGui::SetCurrentContext(g_overlay.headless);
  ImGuiIO& io = ImGui::GetIO();
  // With no platform back end attached, the display size and the time step have to be supplied by
  // hand; the fixed step makes every frame 1/60 of a second.
  io.DisplaySize = ImVec2((float)windowWidth, (float)windowHeight);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  widgets(windowWidth, windowHeight);
  ImGui::Render();
  ImGui::SetCurrentContext(previous);
}
