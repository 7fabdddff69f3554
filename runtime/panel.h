// The tweak panel's model, without a window: every registered variable by group (the part
// of its name before the first underscore), groups and variables in registration order; the
// filter and the open flags, kept in the UI state ("GROUP:" entries for the headers,
// `uiOpen` and "CVAR:" entries for each variable's editor); edits of values, held when the
// variable is driven; and edits of the segment table. display/panel_overlay draws it.
#pragma once

#include <cstdint>

struct Cvar;

constexpr int kPanelMaxVars = 1024;
constexpr int kPanelMaxGroups = 128;
constexpr int kPanelGroupNameSize = 64;

struct PanelGroup {
  char name[kPanelGroupNameSize];
  int32_t first;  // its first variable in PanelModel::vars
  int32_t count;
  bool open;  // the header: open when its "GROUP:" entry is non-zero, closed without one
};

struct PanelModel {
  bool visible;
  bool built;
  Cvar* vars[kPanelMaxVars];  // group by group
  int32_t varCount;
  PanelGroup groups[kPanelMaxGroups];
  int32_t groupCount;
  bool segmentsEdited;  // the segment table was edited since it was last written
  int32_t uiStateLoads; // the UI state's read count when the model was built
};

extern PanelModel g_panel;

// Shows or hides the panel; the first showing builds the model. True when now visible.
bool panelToggle();
// Groups the registered variables and reads the open flags from the UI state (loading it
// if it is not loaded yet). A variable's `uiOpen` follows the binding's rule: 0 only when
// its "CVAR:" entry holds 0.
void panelBuild();
// Builds the model again when the UI state was read again since (a reload of the file);
// called once per frame while the panel is shown.
void panelFollowUiState();
// Clears the model: hidden, nothing grouped (tests only).
void panelReset();

// The group of a name: the text before its first underscore; the whole name when it has
// none or starts with it. At most 63 characters.
void panelGroupName(const char* name, char (&out)[kPanelGroupNameSize]);

// The filter: the UI state's filter text, one word of at most 255 characters. A name is
// shown when it contains the text, letter case aside; an empty filter shows every name.
bool panelMatches(const char* name, const char* filter);
// Sets the filter to the text up to its first blank.
void panelSetFilter(const char* text);
// Variables of a group that the filter shows.
int32_t panelShownCount(const PanelGroup& group, const char* filter);

// Open flags, written back to the UI state at once.
void panelSetGroupOpen(PanelGroup* group, bool open);
void panelSetVarOpen(Cvar* cvar, bool open);

// The slider range of a variable: its editing range, 0..1 for a colour's components. Not
// valid when the range is empty, reversed or not finite: the editor then drags freely.
struct PanelRange {
  float min;
  float max;
  bool valid;
};
PanelRange panelRange(const Cvar* cvar);
// Choice texts of a kind-6 variable (0 without a list).
int32_t panelChoiceCount(const Cvar* cvar);

// What sets a variable every frame, if anything: its baked track, or the sync tracker while
// one is connected.
enum PanelDriver : int32_t { kDriverNone = 0, kDriverBaked, kDriverTracker };
PanelDriver panelDriver(const Cvar* cvar);
bool panelHeld(const Cvar* cvar);
void panelRelease(Cvar* cvar);

// Edits as the console makes them: a scalar or choice gets its value and its text (the
// shortest text that reads back as the same number) through the set-from-text path; a
// colour's four or a vector's three components are set as a variable file sets them. A
// driven variable is held at the edited value until released.
void panelSetScalar(Cvar* cvar, float value);
void panelSetChoice(Cvar* cvar, int32_t index);
void panelSetComponents(Cvar* cvar, const float* comp);

// The segment the compositor shows this frame (the truncated fx_idx), -1 outside 0..31.
int32_t panelCurrentSegment();
// A slot edit: its mode (0..15) and flag. The compositor takes it from the next frame and
// the table is written at exit. A slot is never emptied again: the file keeps no gaps, so an
// emptied slot would move the later ones up when read back.
bool panelSetSlot(int32_t segment, int32_t slot, int32_t mode, int32_t flag);
// Writes "demo.segments" now; true when written.
bool panelSaveSegments();
