/*
 * Turns the XML text of a sync document into tracks of keys, and back again. Parsing is driven by
 * expat: syncDocParse hands over the whole text in one call, and the element handlers fill the
 * caller's document through a shared Reader. The first failure stops expat and leaves its message
 * in the Reader for syncDocParse to pass on. Keys gather in document order and are sorted once the
 * whole text has parsed. Writing builds the text directly, without expat.
 */
#include "vars/sync_doc.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Reaches the handlers as expat's user data. An empty error means nothing has failed so far; doc
// is the caller's document, not a copy.
struct Reader {
  XML_Parser parser;
  SyncDocument* doc;
  std::string error;
  bool inTrack;
  int depth;
};

// Expat passes names and values alternating in one array that ends with a null, hence the step of
// two.
const char* attribute(const XML_Char** attributes, const char* name) {
  for (int i = 0; attributes[i]; i += 2)
    if (strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

// A leading minus must be refused here, because strtoull would accept it and wrap the number.
// 4294967295 passes, 4294967296 does not.
bool parseUnsigned(const char* text, uint32_t* out) {
  if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(text, &end, 10);
  if (*end || errno || v > UINT32_MAX) return false;
  *out = (uint32_t)v;
  return true;
}

bool parseValue(const char* text, float* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  double v = strtod(text, &end);
  // The second test catches values that fit a double but not a float, such as 1e39.
  if (*end || !std::isfinite(v) || !std::isfinite((float)v)) return false;
  *out = (float)v;
  return true;
}

void fail(Reader* r, const char* what, const char* value) {
  // Expat may still deliver a callback after being stopped, so a later failure must not replace
  // the first message.
  if (!r->error.empty()) return;
  char line[64];
  snprintf(line, sizeof line, "line %lu: ", (unsigned long)XML_GetCurrentLineNumber(r->parser));
  r->error = std::string(line) + what + (value ? std::string(" '") + value + "'" : std::string());
  XML_StopParser(r->parser, XML_FALSE);
}

void key(Reader* r, const XML_Char** attributes) {
  const char* row = attribute(attributes, "row");
  const char* value = attribute(attributes, "value");
  const char* interpolation = attribute(attributes, "interpolation");
  SyncKey k = {0, 0.0f, kSyncStep};
  uint32_t i = 0;
  if (!r->inTrack) return fail(r, "a key outside a track", nullptr);
  if (!parseUnsigned(row, &k.row)) return fail(r, "a key's row is not a row number:", row ? row : "");
  if (!parseValue(value, &k.value)) return fail(r, "a key's value is not a finite number:", value ? value : "");
  if (interpolation && (!parseUnsigned(interpolation, &i) || i > kSyncRamp))
    return fail(r, "a key's interpolation is not 0 to 3:", interpolation);
  k.interpolation = (uint8_t)i;
  // back() is valid because inTrack is set only after a track has been appended.
  r->doc->tracks.back().keys.push_back(k);
}

void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
  Reader* r = (Reader*)data;
  r->depth++;
  if (strcmp(name, "sync") == 0 && r->depth == 1) {
    uint32_t rows = kSyncBakedRows;
    const char* text = attribute(attributes, "rows");
    if (text && (!parseUnsigned(text, &rows) || rows > (uint32_t)INT32_MAX))
      return fail(r, "the row count is not a number:", text);
    r->doc->rows = (int32_t)rows;
  } else if (strcmp(name, "track") == 0) {
    const char* trackName = attribute(attributes, "name");
    if (r->inTrack) return fail(r, "a track inside a track", nullptr);
    if (!trackName || !*trackName) return fail(r, "a track without a name", nullptr);
    for (const SyncDocTrack& t : r->doc->tracks)
      if (t.name == trackName) return fail(r, "a second track named", trackName);
    r->doc->tracks.push_back({trackName, {}});
    r->inTrack = true;
  } else if (strcmp(name, "key") == 0) {
    key(r, attributes);
  }
}

void XMLCALL end(void* data, const XML_Char* name) {
  Reader* r = (Reader*)data;
  r->depth--;
  if (strcmp(name, "track") == 0) r->inTrack = false;
}

// Row order, one key per row: the last key of a row counts.
void settle(std::vector<SyncKey>* keys) {
  // The sort must be stable: rows 5, 2, 5 become 2, 5, 5 with the two fives in document order, so
  // the overwrite below leaves the later one.
  std::stable_sort(keys->begin(), keys->end(), [](const SyncKey& a, const SyncKey& b) { return a.row < b.row; });
  std::vector<SyncKey> out;
  for (const SyncKey& k : *keys) {
    if (!out.empty() && out.back().row == k.row) out.back() = k;
    else out.push_back(k);
  }
  keys->swap(out);
}

void escape(std::string* out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default: *out += c;
    }
  }
}
}  // namespace

bool syncDocParse(const char* text, size_t size, SyncDocument* out, std::string* error) {
  *out = {kSyncBakedRows, {}};
  Reader r = {XML_ParserCreate(nullptr), out, "", false, 0};
  if (!r.parser) {
    *error = "out of memory";
    return false;
  }
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, start, end);
  if (size > (size_t)INT32_MAX) {
    XML_ParserFree(r.parser);
    *error = "too large";
    return false;
  }
  // XML_TRUE marks the text as final, so a document cut short is an error.
  const bool parsed = XML_Parse(r.parser, text, (int)size, XML_TRUE) == XML_STATUS_OK;
  // A stop requested by fail also ends up here, but its own message is kept over expat's generic
  // one.
  if (!parsed && r.error.empty()) {
    char line[64];
    snprintf(line, sizeof line, "line %lu: ", (unsigned long)XML_GetCurrentLineNumber(r.parser));
    r.error = std::string(line) + XML_ErrorString(XML_GetErrorCode(r.parser));
  }
  XML_ParserFree(r.parser);
  if (!r.error.empty()) {
    *error = r.error;
    // Only the tracks are dropped on failure; rows keeps whatever was read.
    out->tracks.clear();
    return false;
  }
  for (SyncDocTrack& t : out->tracks) settle(&t.keys);
  return true;
}

std::string syncDocWrite(const SyncDocument& document) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out += "<sync rows=\"" + std::to_string(document.rows) + "\">\n<tracks>\n";
  for (const SyncDocTrack& t : document.tracks) {
    out += "<track name=\"";
    escape(&out, t.name);
    out += "\">\n";
    for (const SyncKey& k : t.keys) {
      // The longest line is about 68 characters: 40 fixed, 10 for the row, 15 for a value like
      // -1.17549435e-38 and 3 for the interpolation.
      char line[128];
      // Nine significant digits give every single-precision value back.
      snprintf(line, sizeof line, "<key row=\"%u\" value=\"%.9g\" interpolation=\"%d\"/>\n", k.row,
               (double)k.value, k.interpolation);
      out += line;
    }
    out += "</track>\n";
  }
  out += "</tracks>\n</sync>\n";
  return out;
}
