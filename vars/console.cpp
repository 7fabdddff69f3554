/*
 * Runs a command prompt whose input and output share one array of text lines: the current line is
 * being typed, the ones above it are the transcript. Character codes edit that line, Tab rewrites
 * it from the variable registry, and Enter splits it into words that run a command or show or set
 * a variable. Printing starts at the cursor and then opens a fresh line, so a typed line is closed
 * before its output. All of this works on g_console, for which all zeros is a valid start.
 */
#include "vars/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vars/cvar.h"
#include "vars/cvar_save.h"
#include "vars/hold.h"

ConsoleState g_console = {};

namespace {
constexpr int32_t kDefaultPageRows = 10;  // until a front end says how many rows it shows

const char* const kHelp[] = {
    "commands: NAME  NAME VALUE  NAME X Y Z  NAME R G B A  vars  save  help",
    "  release NAME, release all: give held variables back to their tracks",
    "keys: ` console  Enter run  Tab complete (again: list, next)",
    "  Up/Down earlier lines  PgUp/PgDn scroll  F1 capture frameNNNN.png  Esc quit",
    "console closed: Space pause  Left/Right 1 s  PgUp/PgDn 10 s  Home to 0  L loop",
    "  F2 status line",
};

char* currentLine() { return g_console.lines[g_console.lineIndex]; }

// A line's text into an 80-byte line, cut to 79 characters; the two may be lines of the
// console itself.
void copyLine(char* to, const char* from) {
  size_t n = strnlen(from, kConsoleMaxChars);
  memmove(to, from, n);
  memset(to + n, 0, kConsoleLineSize - n);
}

// The back-quote, which toggles the console, is not in this set, nor are the codes 33, 34, 38 and
// 40, so a navigation key's code that also arrives here types nothing.
bool accepted(int32_t k) {
  return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == ' ' ||
         k == '_' || k == '/' || k == '.' || k == '-';
}

bool startsWith(const char* name, const char* prefix) {
  return strncmp(name, prefix, strlen(prefix)) == 0;
}

// The n-th variable in list order whose name begins with prefix, and how many there are.
Cvar* match(const char* prefix, int32_t n, int32_t* count) {
  Cvar* found = nullptr;
  int32_t k = 0;
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    if (!startsWith(v->name, prefix)) continue;
    if (k == n) found = v;
    k++;
  }
  *count = k;
  return found;
}

// Puts a name on the input line, and a blank after it if there is room. tab.line is copied last,
// since complete compares the whole line with it to tell a repeated Tab from an edited line.
void setCompletion(const char* name) {
  consoleSetLine(name);
  char* line = currentLine();
  if (g_console.cursor < kConsoleMaxChars) {
    line[g_console.cursor++] = ' ';
    line[g_console.cursor] = 0;
  }
  copyLine(g_console.tab.line, line);
  g_console.tab.active = true;
}

// The matches, as many to a line as fit.
void listMatches(const char* prefix) {
  char row[kConsoleLineSize] = "";
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    if (!startsWith(v->name, prefix)) continue;
    size_t used = strlen(row), n = strlen(v->name);
    // The 2 is the gap between names: with 70 characters used, a name of 7 still fits (70 + 2 + 7
    // = 79) and one of 8 starts a new row.
    if (used > 0 && used + 2 + n > (size_t)kConsoleMaxChars) {
      consolePrint("%s", row);
      row[0] = 0;
      used = 0;
    }
    snprintf(row + used, sizeof row - used, "%s%s", used ? "  " : "", v->name);
  }
  if (row[0]) consolePrint("%s", row);
}

// Tab: the first match, as a line of its own; pressed again on that line, the next match in
// turn, and the first time the list of all of them above the line.
void complete() {
  ConsoleTab& tab = g_console.tab;
  char* line = currentLine();
  if (!line[0]) return;
  int32_t count = 0;
  if (tab.active && strcmp(line, tab.line) == 0) {
    match(tab.prefix, 0, &count);
    if (count < 2) return;
    if (!tab.listed) {
      // The prefix goes back on the line before it is closed, so the transcript shows what was
      // searched for above the list; setCompletion then fills the new input line.
      consoleSetLine(tab.prefix);
      consoleNewLine();
      listMatches(tab.prefix);
      tab.listed = true;
    }
    // With three matches the index runs 0, 1, 2 and back to 0.
    tab.index = (tab.index + 1) % count;
    setCompletion(match(tab.prefix, tab.index, &count)->name);
    return;
  }
  Cvar* first = match(line, 0, &count);
  tab.active = false;
  if (!first) return;
  copyLine(tab.prefix, line);
  tab.index = 0;
  tab.listed = false;
  setCompletion(first->name);
}

// Stores an executed line as the newest entry, overwriting the oldest once 32 are kept. A line
// equal to the newest is not stored twice, but browsing still ends, so the next Up starts at the
// newest.
void remember(const char* line) {
  ConsoleHistory& h = g_console.history;
  h.browse = 0;
  if (h.count > 0 && strcmp(h.lines[h.newest], line) == 0) return;
  h.newest = (h.newest + 1) % kConsoleHistory;
  copyLine(h.lines[h.newest], line);
  if (h.count < kConsoleHistory) h.count++;
}

// Up (older, +1) and Down (newer, -1) through the executed lines; below the newest is the
// line that was being typed.
void recall(int32_t step) {
  ConsoleHistory& h = g_console.history;
  int32_t to = h.browse + step;
  if (to < 0 || to > h.count) return;
  // Only the step away from the typed line saves the draft; saving on later steps would replace it
  // with a recalled entry.
  if (h.browse == 0) copyLine(h.draft, currentLine());
  h.browse = to;
  if (to == 0) {
    consoleSetLine(h.draft);
  } else {
    // Entry 1 is the newest. With newest at 1, the third newest is (1 - 2 + 32) % 32 = 31; adding
    // 32 keeps the left side of % from going negative.
    int32_t at = (h.newest - (to - 1) + kConsoleHistory) % kConsoleHistory;
    consoleSetLine(h.lines[at]);
  }
  g_console.tab.active = false;
}

void scrollBy(int32_t lines) {
  int32_t to = g_console.scroll + lines, most = consoleMaxScroll();
  g_console.scroll = to < 0 ? 0 : to > most ? most : to;
}

int32_t pageRows() { return g_console.pageRows > 0 ? g_console.pageRows : kDefaultPageRows; }

void save() {
  int changed = 0;
  for (int slot = 0; slot < CvarFileCount(); slot++) {
    if (!CvarFileChanged(slot)) continue;
    changed++;
    if (CvarSaveFile(slot)) consolePrint("saved %s", CvarFileName(slot));
    else consolePrint("cannot write %s, the previous file is kept", CvarFileName(slot));
  }
  if (changed == 0) consolePrint("no variable file changed, nothing written");
}

void release(const char* name) {
  if (strcmp(name, "all") == 0) {
    consolePrint("released %d held variables", CvarReleaseAll());
  } else if (Cvar* v = CvarFind(name)) {
    if (CvarRelease(v)) consolePrint("%s follows its track again", name);
    else consolePrint("%s is not held", name);
  } else {
    consolePrint("Variable %s not found", name);
  }
}

// NAME VALUE, or the loader's component forms for a vector (three numbers) or a colour
// (four); a driven variable is held at what was typed.
void set(Cvar* v, int count, char words[][256]) {
  // Other word counts fall to the single-value form, where words after the second are ignored.
  bool components = (count == 4 && v->kind == kCvarVector) || (count == 5 && v->kind == kCvarColour);
  if (components) {
    CvarApplyWords(count, words);
    if (count == 4) consolePrint("%s = %s %s %s", words[0], words[1], words[2], words[3]);
    else consolePrint("%s = %s %s %s %s", words[0], words[1], words[2], words[3], words[4]);
  } else {
    CvarSetFromText(words[0], words[1]);
    consolePrint("%s = %s", words[0], words[1]);
  }
  // A hold is taken only when the typed form matches what the drivers write. One number typed for
  // a colour sets its value, not its components: the left side is false, the right side true, and
  // the variable stays with its track.
  if (components == CvarTrackWritesComponents(v) && CvarDriven(v)) {
    CvarHold(v);
    consolePrint("  held (release %s gives it back to its track)", v->name);
  }
}
}  // namespace

void consoleNewLine() {
  if (g_console.lineIndex >= kConsoleLines - 1) {
    memmove(g_console.lines[0], g_console.lines[1], sizeof g_console.lines[0] * (kConsoleLines - 1));
    memset(g_console.lines[kConsoleLines - 1], 0, sizeof g_console.lines[0]);
    g_console.lineIndex = kConsoleLines - 1;
  } else {
    g_console.lineIndex++;
    memset(currentLine(), 0, kConsoleLineSize);
  }
  g_console.cursor = 0;
  g_console.scroll = 0;
}

void consolePrint(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  char* line = currentLine();
  int32_t at = g_console.cursor;
  for (const char* p = text; *p && at < kConsoleMaxChars; p++) line[at++] = *p;
  line[at] = 0;
  g_console.cursor = at;
  consoleNewLine();
}

void consoleSetLine(const char* text) {
  char* line = currentLine();
  copyLine(line, text);
  g_console.cursor = (int32_t)strlen(line);
}

void consoleExecute() {
  if (g_console.cursor == 0) return;
  char words[6][256];
  int count = sscanf(currentLine(), "%255s %255s %255s %255s %255s %255s", words[0], words[1],
                     words[2], words[3], words[4], words[5]);
  if (count < 1) return;
  // Done before consoleNewLine, which makes another line current or moves this one up.
  remember(currentLine());
  g_console.tab.active = false;
  consoleNewLine();
  const char* first = words[0];
  if (count == 1) {
    if (strcmp(first, "vars") == 0) {
      for (Cvar* v = CvarFirst(); v; v = v->next) consolePrint("%s = %s", v->name, v->text);
    } else if (strcmp(first, "help") == 0) {
      for (const char* line : kHelp) consolePrint("%s", line);
    } else if (strcmp(first, "save") == 0) {
      save();
    } else if (strcmp(first, "release") == 0) {
      consolePrint("release NAME or release all");
    } else if (Cvar* v = CvarFind(first)) {
      consolePrint("  %s = %s ", v->name, v->text);
    } else {
      consolePrint("Variable %s not found", first);
    }
    return;
  }
  if (strcmp(first, "release") == 0) {
    release(words[1]);
  } else if (Cvar* v = CvarFind(first)) {
    set(v, count, words);
  } else {
    consolePrint("Variable %s not found", first);
  }
}

void consoleHandleKey(int32_t k) {
  // Toggled before the visibility test, as a hidden console could not be opened otherwise.
  if (k == 96) g_console.visible = !g_console.visible;
  if (!g_console.visible) return;
  char* line = currentLine();
  if (k == 13) {
    consoleExecute();
  } else if (k == 8) {
    if (g_console.cursor > 0) line[--g_console.cursor] = 0;
    // An edited recalled line counts as the typed line from here on, so the next Up keeps it as
    // the draft.
    g_console.history.browse = 0;
  } else if (k == 9) {
    complete();
  } else if (accepted(k)) {
    if (g_console.cursor < kConsoleMaxChars) {
      line[g_console.cursor++] = (char)k;
      line[g_console.cursor] = 0;
    }
    g_console.history.browse = 0;
  }
}

void consoleHandleKeyDown(int32_t key) {
  if (!g_console.visible) return;
  int32_t page = pageRows() > 2 ? pageRows() - 2 : 1;  // a line of context stays
  switch (key) {
    case kKeyPageUp: scrollBy(page); break;
    case kKeyPageDown: scrollBy(-page); break;
    case kKeyUp: recall(1); break;
    case kKeyDown: recall(-1); break;
    default: break;
  }
}

int32_t consoleMaxScroll() {
  // The input line takes one row; the lines above it fill the rest.
  int32_t above = pageRows() - 1;
  int32_t most = g_console.lineIndex - above;
  return most > 0 ? most : 0;
}

void consoleReset() { memset(&g_console, 0, sizeof g_console); }
