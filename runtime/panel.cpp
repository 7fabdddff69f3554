/*
 * Keeps the model behind a panel of variables: which groups exist, which variables belong to them,
 * and what is open, filtered or edited. panelBuild derives the model from the variable registry
 * and the stored UI state, and runs on each showing and again when that state has been reloaded.
 * Edits go the other way, into the variables, the UI state or the segments, and an edited variable
 * that something drives is also held.
 */
#include "runtime/panel.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/compose.h"
#include "runtime/segments.h"
#include "vars/cvar.h"
#include "vars/hold.h"
#include "vars/sync.h"
#include "vars/ui_state.h"

PanelModel g_panel;

namespace {
int32_t findGroup(const char* name) {
  for (int32_t g = 0; g < g_panel.groupCount; g++)
    if (strcmp(g_panel.groups[g].name, name) == 0) return g;
  return -1;
}

// The registry in registration order (it is kept newest first); past the table's size the
// latest registrations are left out.
int32_t registrationOrder(Cvar** out) {
  // The list runs newest to oldest while i counts down, so the oldest lands at 0. With more
  // variables than slots, the first ones met have indexes past the table and are skipped.
  int32_t total = 0;
  for (Cvar* v = CvarFirst(); v; v = v->next) total++;
  int32_t i = total;
  for (Cvar* v = CvarFirst(); v; v = v->next)
    if (--i < kPanelMaxVars) out[i] = v;
  return total < kPanelMaxVars ? total : kPanelMaxVars;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void holdIfDriven(Cvar* v) {
  if (panelDriver(v) != kDriverNone) CvarHold(v);
}
}  // namespace

bool panelToggle() {
  g_panel.visible = !g_panel.visible;
  // Built on every showing, so that it follows the registry and the UI state as they are.
  if (g_panel.visible) panelBuild();
  return g_panel.visible;
}

// "post_pal_mode" gives "post", while "_x" gives "_x". Longer parts are cut to fit, so names that
// agree up to the cut share a group.
void panelGroupName(const char* name, char (&out)[kPanelGroupNameSize]) {
  // A name that starts with its underscore has no group part: it stands for itself, as a
  // name without an underscore does (an empty group name could not be stored).
  const char stop = name[0] == '_' ? 0 : '_';
  size_t n = 0;
  while (name[n] && name[n] != stop && n < sizeof out - 1) {
    out[n] = name[n];
    n++;
  }
  out[n] = 0;
}

// Groups the variables with a counting sort: one pass assigns groups and counts members, prefix
// sums give each group its start, and a last pass fills the slots. Each group thus owns one
// contiguous run of vars, and both groups and members keep registration order. The UI state must
// be loaded first, since the open flags come from it.
void panelBuild() {
  if (!uiStateLoaded()) uiStateLoad();
  static Cvar* order[kPanelMaxVars];
  static int32_t groupOf[kPanelMaxVars];
  const int32_t n = registrationOrder(order);
  g_panel.groupCount = 0;
  int32_t kept = 0;
  for (int32_t i = 0; i < n; i++) {
    char name[kPanelGroupNameSize];
    panelGroupName(order[i]->name, name);
    int32_t g = findGroup(name);
    if (g < 0 && g_panel.groupCount < kPanelMaxGroups) {
      g = g_panel.groupCount++;
      PanelGroup& group = g_panel.groups[g];
      memcpy(group.name, name, sizeof name);
      group.count = 0;
      const UiStateEntry* e = uiStateFindGroup(name);
      // A group starts closed unless a nonzero entry is stored for it.
      group.open = e && e->number != 0;
    }
    groupOf[i] = g;
    // Once the group table is full, variables that would need a new group are left out of the
    // model; those of existing groups still get in.
    if (g < 0) continue;
    g_panel.groups[g].count++;
    kept++;
  }
  int32_t first = 0;
  for (int32_t g = 0; g < g_panel.groupCount; g++) {
    g_panel.groups[g].first = first;
    first += g_panel.groups[g].count;
    // Counts of 3, 2 and 4 give starts 0, 3 and 5. The count then restarts at zero to serve as the
    // fill position below, which brings it back to its total.
    g_panel.groups[g].count = 0;
  }
  for (int32_t i = 0; i < n; i++) {
    if (groupOf[i] < 0) continue;
    PanelGroup& group = g_panel.groups[groupOf[i]];
    Cvar* v = order[i];
    g_panel.vars[group.first + group.count++] = v;
    const UiStateEntry* e = uiStateFind(v->name);
    // Unlike groups, variables start open; only a stored 0 closes one.
    v->uiOpen = e && e->number == 0 ? 0 : 1;
  }
  g_panel.varCount = kept;
  g_panel.built = true;
  // Remembered so that panelFollowUiState can tell when the state has been loaded again since this
  // build.
  g_panel.uiStateLoads = g_uiState.loads;
}

void panelFollowUiState() {
  if (g_panel.built && g_panel.uiStateLoads != g_uiState.loads) panelBuild();
}

// Clears the built mark too, so panelFollowUiState does nothing until the panel is next built.
void panelReset() { memset(&g_panel, 0, sizeof g_panel); }

// Substring search that ignores ASCII case, tried from every position of the name; an empty filter
// matches everything.
bool panelMatches(const char* name, const char* filter) {
  if (!filter[0]) return true;
  for (const char* start = name; *start; start++) {
    size_t k = 0;
    while (filter[k] && start[k] && lower(start[k]) == lower(filter[k])) k++;
    if (!filter[k]) return true;
  }
  return false;
}

void panelSetFilter(const char* text) {
  size_t n = 0;
  // Copies up to the first blank, so "post pal" filters by "post" and text with a leading blank
  // leaves the filter empty.
  while (text[n] && !isBlank(text[n]) && n < sizeof g_uiState.filter - 1) {
    g_uiState.filter[n] = text[n];
    n++;
  }
  g_uiState.filter[n] = 0;
}

int32_t panelShownCount(const PanelGroup& group, const char* filter) {
  int32_t shown = 0;
  for (int32_t i = 0; i < group.count; i++)
    if (panelMatches(g_panel.vars[group.first + i]->name, filter)) shown++;
  return shown;
}

// Writes the model and the UI state together, otherwise the next build would bring back the old
// setting.
void panelSetGroupOpen(PanelGroup* group, bool open) {
  group->open = open;
  uiStateSetGroup(group->name, open ? 1 : 0);
}

void panelSetVarOpen(Cvar* v, bool open) {
  v->uiOpen = open ? 1 : 0;
  uiStateSetVar(v->name, v->uiOpen);
}

PanelRange panelRange(const Cvar* v) {
  if (v->kind == kCvarColour) return {0.0f, 1.0f, true};
  // Equal limits, reversed limits and infinite or NaN ones give no usable range; the caller must
  // check the flag before using the numbers.
  bool valid = std::isfinite(v->min) && std::isfinite(v->max) && v->min < v->max;
  return {v->min, v->max, valid};
}

int32_t panelChoiceCount(const Cvar* v) {
  if (v->kind != kCvarChoice || !v->choices) return 0;
  int32_t n = 0;
  while (v->choices[n]) n++;
  return n;
}

PanelDriver panelDriver(const Cvar* v) {
  if (!CvarDriven(v)) return kDriverNone;
  // A connected tracker gives every bound variable its track's value in place of the baked
  // one.
  return syncLive() ? kDriverTracker : kDriverBaked;
}

bool panelHeld(const Cvar* v) { return CvarHeld(v); }
void panelRelease(Cvar* v) { CvarRelease(v); }

void panelSetScalar(Cvar* v, float value) {
  if (!std::isfinite(value)) return;  // no text of the variable files reads back as one
  char text[32];
  // Produces the shortest text that reads back as the same float, independent of locale. It adds
  // no terminator, hence the byte kept free for it.
  std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value);
  *r.ptr = 0;
  CvarSetFromText(v->name, text);
  holdIfDriven(v);
}

void panelSetChoice(Cvar* v, int32_t index) {
  char text[16];
  snprintf(text, sizeof text, "%d", index);
  CvarSetFromText(v->name, text);
  holdIfDriven(v);
}

// Writes the components directly rather than through text. Colours need four values in comp,
// vectors three with the fourth set to 1; other kinds are neither changed nor held.
void panelSetComponents(Cvar* v, const float* comp) {
  if (v->kind == kCvarColour) {
    for (int j = 0; j < 4; j++) v->comp[j] = comp[j];
  } else if (v->kind == kCvarVector) {
    for (int j = 0; j < 3; j++) v->comp[j] = comp[j];
    v->comp[3] = 1.0f;
  } else {
    return;
  }
  holdIfDriven(v);
}

int32_t panelCurrentSegment() { return composeCurrentSegment(); }

bool panelSetSlot(int32_t segment, int32_t slot, int32_t mode, int32_t flag) {
  // A refused change returns before the edited mark is set.
  if (!segSetSlot(segment, slot, mode, flag)) return false;
  g_panel.segmentsEdited = true;
  return true;
}

bool panelSaveSegments() {
  // A failed write keeps the mark, so the edits still count as unsaved.
  if (!segWrite()) return false;
  g_panel.segmentsEdited = false;
  return true;
}
