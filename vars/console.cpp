#include "vars/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vars/cvar.h"

ConsoleState g_console = {};

namespace {
char* currentLine() { return g_console.lines[g_console.lineIndex]; }

bool accepted(int32_t k) {
  return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == ' ' ||
         k == '_' || k == '/' || k == '.' || k == '-';
}

void complete() {
  char* line = currentLine();
  if (!line[0]) return;
  size_t n = strlen(line);
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    if (strncmp(v->name, line, n) != 0) continue;
    consoleSetLine(v->name);
    if (g_console.cursor < kConsoleMaxChars) {
      line[g_console.cursor++] = ' ';
      line[g_console.cursor] = 0;
    }
    return;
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
  memset(line, 0, kConsoleLineSize);
  snprintf(line, kConsoleLineSize, "%s", text);
  g_console.cursor = (int32_t)strlen(line);
}

void consoleExecute() {
  if (g_console.cursor == 0) return;
  char first[kConsoleLineSize], second[kConsoleLineSize];
  int words = sscanf(currentLine(), "%79s %79s", first, second);
  if (words < 1) return;
  consoleNewLine();
  if (words == 1) {
    if (strcmp(first, "vars") == 0) {
      for (Cvar* v = CvarFirst(); v; v = v->next) consolePrint("%s = %s", v->name, v->text);
    } else if (Cvar* v = CvarFind(first)) {
      consolePrint("  %s = %s ", v->name, v->text);
    } else {
      consolePrint("Variable %s not found", first);
    }
    return;
  }
  if (CvarFind(first)) {
    CvarSetFromText(first, second);
    consolePrint("%s = %s", first, second);
  } else {
    consolePrint("Variable %s not found", first);
  }
}

void consoleHandleKey(int32_t k) {
  if (k == 96) g_console.visible = !g_console.visible;
  if (!g_console.visible) return;
  char* line = currentLine();
  if (k == 13) {
    consoleExecute();
  } else if (k == 8) {
    if (g_console.cursor > 0) line[--g_console.cursor] = 0;
  } else if (k == 9) {
    complete();
  } else if (accepted(k)) {
    if (g_console.cursor < kConsoleMaxChars) {
      line[g_console.cursor++] = (char)k;
      line[g_console.cursor] = 0;
    }
  }
}

void consoleReset() { memset(&g_console, 0, sizeof g_console); }
