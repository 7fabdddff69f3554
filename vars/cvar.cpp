#include "vars/cvar.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/safe_write.h"

namespace {
Cvar* g_registry = nullptr;
char* g_files[kCvarMaxFiles];
int g_fileCount = 0;
bool g_saveOnExit = true;
bool g_saveArranged = false;

void saveAtExit() {
  if (g_saveOnExit) CvarSaveAll();
}

void replaceText(Cvar* v, const char* text) {
  char* copy = strdup(text);
  free((void*)v->text);
  v->text = copy;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

float CvarParseNumber(const char* text) {
  // Only a decimal prefix counts: sign, digits, fraction, exponent.
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  const char* start = p;
  if (*p == '+' || *p == '-') p++;
  const char* digits = p;
  while (isdigit((unsigned char)*p)) p++;
  if (*p == '.') {
    p++;
    while (isdigit((unsigned char)*p)) p++;
  }
  if (p == digits || (p == digits + 1 && *digits == '.')) return 0.0f;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') e++;
    if (isdigit((unsigned char)*e)) {
      while (isdigit((unsigned char)*e)) e++;
      p = e;
    }
  }
  char number[320];
  size_t n = (size_t)(p - start);
  if (n >= sizeof number) n = sizeof number - 1;
  memcpy(number, start, n);
  number[n] = 0;
  return (float)strtod(number, nullptr);
}

void CvarRegister(Cvar* cvar) {
  if (CvarFind(cvar->name)) {
    logPrint("[Cvar]: Cant register variable %s, allready defined\n", cvar->name);
    return;
  }
  cvar->text = strdup(cvar->text ? cvar->text : "");
  cvar->value = CvarParseNumber(cvar->text);
  cvar->channel[0] = cvar->channel[1] = cvar->channel[2] = 0;
  cvar->held = 0;
  cvar->home = g_fileCount;
  cvar->next = g_registry;
  g_registry = cvar;
}

Cvar* CvarFind(const char* name) {
  for (Cvar* v = g_registry; v; v = v->next)
    if (strcmp(v->name, name) == 0) return v;
  return nullptr;
}

Cvar* CvarFirst() { return g_registry; }

void CvarSetFromText(const char* name, const char* text) {
  Cvar* v = CvarFind(name);
  if (!v) {
    logPrint("[Cvar]: Variable %s not found\n", name);
    return;
  }
  replaceText(v, text);
  v->value = CvarParseNumber(v->text);
  if (v->onChange) v->onChange();
}

void CvarAddFile(const char* name) {
  if (g_fileCount >= kCvarMaxFiles) {
    logPrint("[Cvar]: Too many variable files, %s not added\n", name);
    return;
  }
  g_files[g_fileCount++] = strdup(name);
}

int CvarFileCount() { return g_fileCount; }
const char* CvarFileName(int slot) { return slot >= 0 && slot < g_fileCount ? g_files[slot] : nullptr; }

void CvarSetSaveOnExit(bool on) { g_saveOnExit = on; }
bool CvarSaveOnExit() { return g_saveOnExit; }

void CvarLoad() {
  if (g_fileCount == 0) return;
  for (int slot = 0; slot < g_fileCount; slot++) {
    DataStream* s = dataStreamOpen(g_files[slot]);
    LOG_AT("Loading variables for source file <%s>\n", g_files[slot]);
    if (s) {
      CvarReadVariables(s, slot);
      dataStreamClose(s);
    }
  }
  if (g_saveOnExit && !g_saveArranged) {
    g_saveArranged = true;
    atexit(saveAtExit);
  }
}

bool CvarApplyWords(int count, char words[][256]) {
  if (count == 2) {
    CvarSetFromText(words[0], words[1]);
    return true;
  }
  if (count != 4 && count != 5) return false;
  Cvar* v = CvarFind(words[0]);
  if (!v) return false;
  if (count == 4) {
    if (v->kind != kCvarVector) return false;
    for (int i = 0; i < 3; i++) v->comp[i] = CvarParseNumber(words[1 + i]);
    v->comp[3] = 1.0f;
  } else {
    if (v->kind != kCvarColour) return false;
    for (int i = 0; i < 4; i++) v->comp[i] = CvarParseNumber(words[1 + i]);
  }
  return true;
}

void CvarReadVariables(DataStream* stream, int slot) {
  char line[257];
  for (;;) {
    int n = 0;
    bool end = false;
    while (n < 256) {
      uint8_t c;
      if (!dataStreamReadByte(stream, &c)) {
        end = true;
        break;
      }
      line[n++] = (char)c;
      if (c == '\n') break;
    }
    line[n] = 0;
    if (end && n == 0) return;

    char words[6][256];
    int count = 0;
    const char* p = line;
    while (*p) {
      while (*p && isBlank(*p)) p++;
      if (!*p) break;
      const char* w = p;
      while (*p && !isBlank(*p)) p++;
      if (count < 6) {
        size_t len = (size_t)(p - w);
        if (len > 255) len = 255;
        memcpy(words[count], w, len);
        words[count][len] = 0;
      }
      count++;
    }
    if (count > 6) count = 6;
    if (!CvarApplyWords(count, words)) {
      LOG_AT("Invalid variable in file:%s, source:%s\n", line, CvarFileName(slot));
    } else if (Cvar* v = CvarFind(words[0])) {
      v->source = slot;
    }
    if (end) return;
  }
}

void CvarWriteLine(FILE* file, const Cvar* v, float value, const float comp[4]) {
  switch (v->kind) {
    case kCvarColour:
      fprintf(file, "%s %f %f %f %f\n", v->name, comp[0], comp[1], comp[2], comp[3]);
      break;
    case kCvarVector:
      fprintf(file, "%s %f %f %f\n", v->name, comp[0], comp[1], comp[2]);
      break;
    default:
      fprintf(file, "%s %f\n", v->name, value);
      break;
  }
}

void CvarWriteFile(FILE* file, int slot) {
  for (Cvar* v = g_registry; v; v = v->next)
    if (v->source == slot) CvarWriteLine(file, v, v->value, v->comp);
}

void CvarSaveAll() {
  for (int slot = 0; slot < g_fileCount; slot++) {
    SafeFile out;
    FILE* f = safeOpen(&out, dataFullPath(g_files[slot]));
    if (!f) {
      logPrint("failed to open file %s for cvar writing\n", g_files[slot]);
      continue;
    }
    CvarWriteFile(f, slot);
    if (slot == 0) CvarWriteFile(f, -1);
    safeCommit(&out);
  }
}

void CvarResetRegistry() {
  Cvar* v = g_registry;
  while (v) {
    Cvar* next = v->next;
    v->next = nullptr;
    v = next;
  }
  g_registry = nullptr;
  for (int i = 0; i < g_fileCount; i++) free(g_files[i]);
  g_fileCount = 0;
}
