// "ui_state.ini": per-variable and per-group numbers and the filter text, read at the
// first binding and written back at exit.
#pragma once

#include <cstdint>

struct UiStateEntry {
  UiStateEntry* next;
  char* name;
  int32_t number;
};

constexpr int kUiStateBuckets = 1024;

struct UiState {
  UiStateEntry** vars;    // kUiStateBuckets buckets, null until loaded
  UiStateEntry** groups;  // the same for groups
  char filter[256];
  int32_t loads;  // how often the file was read, so that views of the tables can follow
};

extern UiState g_uiState;

// h = 5381, then h = (h * 33) ^ c for each character taken as a signed byte.
uint32_t uiStateHash(const char* name);
bool uiStateLoaded();
void uiStateLoad();
void uiStateSave();
// Whether the save arranged by the first load runs at exit (on unless switched off).
void uiStateSetSaveAtExit(bool on);
UiStateEntry* uiStateFind(const char* name);
UiStateEntry* uiStateFindGroup(const char* name);
// Stores a number under a name (an existing entry takes the new number, a new one goes to
// the head of its bucket); nothing happens before the tables are loaded.
void uiStateSetVar(const char* name, int32_t number);
void uiStateSetGroup(const char* name, int32_t number);
// Releases the tables and empties the filter (tests only); the exit-time save stays arranged.
void uiStateRelease();
