/*
 * Holds the tunable variables as a linked list threaded through the records themselves, newest
 * first, and moves their values between that list and a list of text files. A variable is
 * registered before its file is added, because it notes the slot that the next file will get;
 * loading then marks it with the slot that last set it. Words from files, reloads and the console
 * end in CvarApplyWords or CvarSetFromText. Slots are positions in the file list and stay put
 * until the reset, so stored slot numbers remain usable.
 */
#include "vars/cvar.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/safe_write.h"
#include "vars/cvar_save.h"

namespace {
Cvar* g_registry = nullptr;
uint32_t g_registryGeneration = 0;
char* g_files[kCvarMaxFiles];
int g_fileCount = 0;
char* g_fileTexts[kCvarMaxFiles];  // each file as last read, for the reloads
bool g_saveOnExit = true;
bool g_saveArranged = false;

// The flag is read again at exit, so switching the save off after CvarLoad still takes effect.
void saveAtExit() {
  if (g_saveOnExit) CvarSaveAll();
}

void replaceText(Cvar* v, const char* text) {
  // Copied before the old text is freed, so the new text may be the old one.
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
  // No digits: p has not moved, or has passed only a lone point. For -.5 digits stands at the
  // point and p two further on, so it goes through.
  if (p == digits || (p == digits + 1 && *digits == '.')) return 0.0f;
  if (*p == 'e' || *p == 'E') {
    // The exponent counts only with a digit in it: 2e+ is read as 2, while 2e+1 gives 20.
    const char* e = p + 1;
    if (*e == '+' || *e == '-') e++;
    if (isdigit((unsigned char)*e)) {
      while (isdigit((unsigned char)*e)) e++;
      p = e;
    }
  }
  // strtod gets just the scanned span, since by itself it would also take hexadecimal, inf and
  // nan; 0x10 therefore gives 0.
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
  // The slot the next CvarAddFile will fill; if no file follows, it lies past the end of the list
  // and homeSlot in the save code falls back to slot 0.
  cvar->home = g_fileCount;
  cvar->next = g_registry;
  g_registry = cvar;
  g_registryGeneration++;
}

Cvar* CvarFind(const char* name) {
  for (Cvar* v = g_registry; v; v = v->next)
    if (strcmp(v->name, name) == 0) return v;
  return nullptr;
}

void CvarSetFromText(const char* name, const char* text) {
  Cvar* v = CvarFind(name);
  if (!v) {
    logPrint("[Cvar]: Variable %s not found\n", name);
    return;
  }
  replaceText(v, text);
  v->value = CvarParseNumber(v->text);
  // Runs after text and value are both replaced, so the callback sees the new state.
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

// Takes a split line by its word count: 2 sets text and value, 4 a vector's components, 5 a
// colour's. Two words succeed even when the name is unknown, which CvarSetFromText only logs; the
// other forms need a registered variable of the right kind.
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

namespace {
// The words of one line, at most six (each cut to 255 characters); the count of words.
int splitWords(const char* line, char words[6][256]) {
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
  // Six marks a line with too many words: a colour needs 5, so longer lines are refused instead of
  // losing their tail.
  return count > 6 ? 6 : count;
}

// The next line of a text as the file reader cuts it (at a line feed or after 256
// characters); false at the end.
bool nextLine(const char* text, size_t size, size_t* at, char line[257]) {
  if (*at >= size) return false;
  int n = 0;
  while (n < 256 && *at < size) {
    char c = text[(*at)++];
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = 0;
  return true;
}

// Whether a line's words would be applied (a two-word line names any variable).
bool wordsValid(int count, char words[][256]) {
  // Must agree with CvarApplyWords, since a reload applies lines after this check without looking
  // at the result.
  if (count == 2) return true;
  const Cvar* v = count == 4 || count == 5 ? CvarFind(words[0]) : nullptr;
  return v && v->kind == (count == 4 ? kCvarVector : kCvarColour);
}

// The words after the name of the last line of text that names name, joined by blanks;
// false when no line does.
bool wordsInText(const char* text, const char* name, std::string* out) {
  // Null stands for a file that has not been read before: with no earlier words to compare, each
  // of its settings counts as changed.
  if (!text) return false;
  size_t at = 0;
  char line[257], words[6][256];
  bool found = false;
  while (nextLine(text, strlen(text), &at, line)) {
    int count = splitWords(line, words);
    if (count < 2 || strcmp(words[0], name) != 0) continue;
    out->clear();
    // Joining the words with one blank makes a change of spacing compare equal, though 1 and 1.0
    // still differ.
    for (int i = 1; i < count; i++) (*out += words[i]) += ' ';
    found = true;
  }
  return found;
}

// A whole file as a zero-ended text.
char* readWhole(const char* name, size_t* size) {
  int32_t n = 0;
  char* text = (char*)dataLoadFileSized(name, &n);
  *size = text ? (size_t)n : 0;
  return text;
}
}  // namespace

int CvarFileSlot(const char* name) {
  for (int i = 0; i < g_fileCount; i++)
    if (strcmp(g_files[i], name) == 0) return i;
  return -1;
}

void CvarRememberFiles() {
  for (int slot = 0; slot < g_fileCount; slot++) {
    size_t size;
    free(g_fileTexts[slot]);
    g_fileTexts[slot] = readWhole(g_files[slot], &size);
  }
}

bool CvarReloadFile(int slot, char* why, size_t whySize) {
  if (slot < 0 || slot >= g_fileCount) {
    snprintf(why, whySize, "not a variable file");
    return false;
  }
  size_t size = 0;
  char* text = readWhole(g_files[slot], &size);
  if (!text) {
    snprintf(why, whySize, "missing");
    return false;
  }
  char line[257], words[6][256];
  size_t at = 0;
  // First pass: the whole text is checked before a variable is touched, so one malformed line
  // leaves the values and the remembered text as they were.
  for (int number = 1; nextLine(text, size, &at, line); number++) {
    int count = splitWords(line, words);
    if (count == 0 || wordsValid(count, words)) continue;
    line[strcspn(line, "\r\n")] = 0;
    snprintf(why, whySize, "line %d is not a variable setting: %s", number, line);
    free(text);
    return false;
  }
  at = 0;
  while (nextLine(text, size, &at, line)) {
    int count = splitWords(line, words);
    Cvar* v = count > 0 ? CvarFind(words[0]) : nullptr;
    if (!v) continue;
    std::string before, now;
    wordsInText(text, words[0], &now);
    // Comparing with the earlier text, not with the current value, is what spares console changes:
    // if the file still says 1 and the console set 5, the 5 stays.
    if (wordsInText(g_fileTexts[slot], words[0], &before) && before == now) continue;
    CvarApplyWords(count, words);
    v->source = slot;
    CvarSnapshotVar(v);  // what the file holds now, for the console's save
  }
  free(g_fileTexts[slot]);
  // The remembered text takes over the buffer; the next successful reload, CvarRememberFiles or
  // the reset frees it.
  g_fileTexts[slot] = text;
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
    // A last line without a line feed still has n above 0 and is applied before the return below.
    if (end && n == 0) return;

    char words[6][256];
    int count = splitWords(line, words);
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
      // The fourth component is left out; reading the line sets it to 1 again.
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
    // Variables that no file has set carry source -1 and go into the first file.
    if (slot == 0) CvarWriteFile(f, -1);
    safeCommit(&out);
  }
}

Cvar* CvarFirst() { return g_registry; }

uint32_t CvarRegistryGeneration() { return g_registryGeneration; }

void CvarResetRegistry() {
  Cvar* v = g_registry;
  while (v) {
    Cvar* next = v->next;
    v->next = nullptr;
    v = next;
  }
  g_registry = nullptr;
  g_registryGeneration++;
  for (int i = 0; i < g_fileCount; i++) {
    free(g_files[i]);
    free(g_fileTexts[i]);
    g_fileTexts[i] = nullptr;
  }
  g_fileCount = 0;
}
