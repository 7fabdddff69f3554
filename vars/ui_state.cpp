/*
 * Keeps two chained hash tables of named numbers and a filter text in one global state, and moves
 * them to and from a text file. Loading rebuilds both tables and feeds each line through the same
 * store routine that the setters use. The first load also registers the save at exit. Until a load
 * allocates the tables, lookups return null and stores do nothing.
 */
#include "vars/ui_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/data.h"
#include "foundation/safe_write.h"

UiState g_uiState = {nullptr, nullptr, {0}, 0};

namespace {
bool g_saveArranged = false;
bool g_saveAtExit = true;

// The flag is read when the process exits, so switching it off still works after the save was
// registered.
void saveAtExit() {
  if (g_saveAtExit) uiStateSave();
}

// Takes the pointer by reference to null it, which returns the table to its unloaded state. Entry
// pointers handed out earlier dangle after this.
void freeTable(UiStateEntry**& table) {
  if (!table) return;
  for (int b = 0; b < kUiStateBuckets; b++) {
    UiStateEntry* e = table[b];
    while (e) {
      // The link has to be read before its entry is freed.
      UiStateEntry* next = e->next;
      free(e->name);
      free(e);
      e = next;
    }
  }
  free(table);
  table = nullptr;
}

UiStateEntry* find(UiStateEntry** table, const char* name) {
  if (!table) return nullptr;
  // The mask equals a modulo only while the bucket count is a power of two.
  for (UiStateEntry* e = table[uiStateHash(name) & (kUiStateBuckets - 1)]; e; e = e->next)
    if (strcmp(e->name, name) == 0) return e;
  return nullptr;
}

void store(UiStateEntry** table, const char* name, int32_t number) {
  if (!table) return;
  if (UiStateEntry* e = find(table, name)) {
    e->number = number;
    return;
  }
  UiStateEntry* e = (UiStateEntry*)calloc(1, sizeof(UiStateEntry));
  if (!e) return;
  e->name = strdup(name);
  e->number = number;
  UiStateEntry*& head = table[uiStateHash(name) & (kUiStateBuckets - 1)];
  e->next = head;
  head = e;
}

// Chains are written head first and a load pushes each entry at the head, so entries sharing a
// bucket swap order on each round trip.
void writeTable(FILE* f, UiStateEntry** table, const char* tag) {
  if (!table) return;
  for (int b = 0; b < kUiStateBuckets; b++)
    for (UiStateEntry* e = table[b]; e; e = e->next) fprintf(f, "%s%s %d\n", tag, e->name, e->number);
}

// A line counts only if both fields parse: "CVAR:speed 3" stores 3 under speed, while "CVAR:speed"
// is ignored. The 255 limits leave room for the terminator.
void parseLine(const char* line) {
  char name[256], value[256];
  int number = 0;
  if (strncmp(line, "CVAR:", 5) == 0) {
    if (sscanf(line + 5, "%255s %d", name, &number) == 2) store(g_uiState.vars, name, number);
  } else if (strncmp(line, "GROUP:", 6) == 0) {
    if (sscanf(line + 6, "%255s %d", name, &number) == 2) store(g_uiState.groups, name, number);
  } else if (strncmp(line, "UI:", 3) == 0) {
    if (sscanf(line + 3, "%255s %255s", name, value) == 2 && strcmp(name, "filter") == 0)
      snprintf(g_uiState.filter, sizeof g_uiState.filter, "%s", value);
  }
}
}  // namespace

uint32_t uiStateHash(const char* name) {
  uint32_t h = 5381;
  // Going through int32_t sign-extends bytes above 127, which flips the high bits too. For "a",
  // 5381 * 33 = 177573, xor 97 gives 177604, which lands in bucket 452.
  for (const signed char* p = (const signed char*)name; *p; p++) h = (h * 33) ^ (uint32_t)(int32_t)*p;
  return h;
}

bool uiStateLoaded() { return g_uiState.vars != nullptr; }

void uiStateLoad() {
  int64_t size = 0;
  FILE* f = dataOpenRegularFile(dataFullPath("ui_state.ini"), &size);
  // A refused file is treated like a missing one: the tables are still created, just empty.
  if (f && dataRefuseLarge(__func__, __LINE__, "ui_state.ini", size)) {
    fclose(f);
    f = nullptr;
  }
  g_uiState.loads++;
  freeTable(g_uiState.vars);
  freeTable(g_uiState.groups);
  g_uiState.vars = (UiStateEntry**)calloc(kUiStateBuckets, sizeof(UiStateEntry*));
  g_uiState.groups = (UiStateEntry**)calloc(kUiStateBuckets, sizeof(UiStateEntry*));
  if (f) {
    char line[256];
    if (g_uiState.vars && g_uiState.groups)
      while (fgets(line, sizeof line, f)) parseLine(line);
    fclose(f);
  }
  // Repeated loads must not register the handler again, or the file would be saved several times
  // at exit.
  if (!g_saveArranged) {
    g_saveArranged = true;
    atexit(saveAtExit);
  }
}

void uiStateSave() {
  SafeFile out;
  FILE* f = safeOpen(&out, dataFullPath("ui_state.ini"));
  if (!f) return;
  writeTable(f, g_uiState.vars, "CVAR:");
  writeTable(f, g_uiState.groups, "GROUP:");
  fprintf(f, "UI:filter %s\n", g_uiState.filter);
  safeCommit(&out);
}

UiStateEntry* uiStateFind(const char* name) { return find(g_uiState.vars, name); }
UiStateEntry* uiStateFindGroup(const char* name) { return find(g_uiState.groups, name); }
void uiStateSetVar(const char* name, int32_t number) { store(g_uiState.vars, name, number); }
void uiStateSetGroup(const char* name, int32_t number) { store(g_uiState.groups, name, number); }

void uiStateRelease() {
  freeTable(g_uiState.vars);
  freeTable(g_uiState.groups);
  g_uiState.filter[0] = 0;
}

void uiStateSetSaveAtExit(bool on) { g_saveAtExit = on; }
