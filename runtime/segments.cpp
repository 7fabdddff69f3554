#include "runtime/segments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/safe_write.h"

LayerModeEntry g_layerModes[kLayerModeCount];
int32_t g_layerModeMax = -1;
SegmentTable g_segments;

namespace {
const char* const kModeNames[15] = {"None",   "Clear",        "Background", "Front image1",
                                    "Front image2", "Front image3", "Front image4", "Effect",
                                    "EdgeDetect",   "Blur",         "Glow",         "Glitch",
                                    "Pixelize",     "Aberration",   "CompressPal"};

const int32_t kDefaultSlots[12] = {kModeBackground, kModeEffect,   kModeBlur,    kModeEdgeDetect,
                                   kModeCompressPal, kModeGlow,    kModePixelize, kModeGlitch,
                                   kModeFront1,     kModeFront2,   kModeFront3,   kModeFront4};

// A decimal int the way scanf's %d reads it (leading blanks, optional sign); saturates.
bool parseInt(const char* p, const char** end, int32_t* out) {
  char* e = nullptr;
  long v = strtol(p, &e, 10);
  if (e == p) return false;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *out = (int32_t)v;
  *end = e;
  return true;
}

// One "segment:flag:mode name" line into table; false when the name is no layer mode
// (*badName then points at it, inside line).
bool loadLine(SegmentTable& table, char* line, const char** badName) {
  int32_t segment = 0, flag = 1;
  const char* p = line;
  if (!parseInt(p, &p, &segment)) return true;
  if (*p == ':') {
    int32_t second;
    const char* q;
    if (parseInt(p + 1, &q, &second)) flag = second;
  }
  char* name = strrchr(line, ':');
  if (!name) return true;
  name++;
  size_t n = strlen(name);
  if (n > 0 && name[n - 1] == '\n') name[--n] = 0;
  if (n > 0 && name[n - 1] == '\r') name[--n] = 0;
  int32_t mode = segFindMode(name);
  if (mode < 0) {
    LOG_AT_SITE("fx_segments_load", 179, "Failed to setup layer name:%s\n", name);
    *badName = name;
    return false;
  }
  // The table has 32 segments of 16 slots; anything beyond is dropped, never written.
  if (segment < 0 || segment >= kSegmentCount) {
    LOG_AT("Segment %d of line <%s> is outside 0-31, line skipped\n", segment, line);
    return true;
  }
  Segment& s = table.segments[segment];
  if (s.fillCount >= kSegmentSlots) {
    LOG_AT("Segment %d already holds 16 slots, line <%s> skipped\n", segment, line);
    return true;
  }
  s.modes[s.fillCount] = &g_layerModes[mode];
  s.flags[s.fillCount] = flag;
  s.fillCount++;
  return true;
}
}  // namespace

void segRegisterModes() {
  for (int i = 0; i < 15; i++) snprintf(g_layerModes[i].name, sizeof g_layerModes[i].name, "%s", kModeNames[i]);
  g_layerModes[15].name[0] = 0;
  g_layerModeMax = 14;
}

namespace {
void defaultFill(SegmentTable& table) {
  for (Segment& s : table.segments) {
    for (int k = 0; k < 12; k++) {
      const LayerModeEntry* mode = &g_layerModes[kDefaultSlots[k]];
      if (s.modes[k] != mode || s.flags[k] != 1) {
        s.modes[k] = mode;
        s.flags[k] = 1;
        table.changed = true;
      }
    }
  }
}

// The lines of "demo.segments" into table; -1 at a name that is no layer mode (with
// *failure filled when given), 0 when the file is read to its end, 1 when there is none.
int readLines(SegmentTable& table, SegLoadFailure* failure) {
  DataStream* stream = dataStreamOpen("demo.segments");
  for (Segment& s : table.segments) s.fillCount = 0;
  if (!stream) return 1;
  char line[512];
  int result = 0;
  int number = 1;  // of the file line the piece read belongs to (a long line comes in pieces)
  while (dataStreamReadLine(stream, line, 511)) {
    size_t n = strlen(line);
    const bool whole = n > 0 && line[n - 1] == '\n';  // before the name is cut off it
    const char* badName = nullptr;
    if (!loadLine(table, line, &badName)) {
      if (failure) {
        failure->line = number;
        snprintf(failure->name, sizeof failure->name, "%s", badName);
      }
      result = -1;
      break;
    }
    if (whole) number++;
  }
  dataStreamClose(stream);
  return result;
}
}  // namespace

void segDefaultFill() { defaultFill(g_segments); }

int32_t segFindMode(const char* name) {
  for (int32_t i = 0; i < kLayerModeCount; i++)
    if (strcmp(g_layerModes[i].name, name) == 0) return i;
  return -1;
}

int32_t segModeIndex(const LayerModeEntry* mode) {
  if (!mode) return 0;
  return (int32_t)(mode - g_layerModes);
}

int segLoad(SegLoadFailure* failure) { return readLines(g_segments, failure) < 0 ? -1 : 0; }

int fx_segments_load(SegLoadFailure* failure) { return segLoad(failure); }

bool segReload(char* why, size_t whySize) {
  // The table start-up would build from this file: the default slots, then the lines.
  static SegmentTable fresh;
  memset(&fresh, 0, sizeof fresh);
  defaultFill(fresh);
  SegLoadFailure failure = {};
  const int read = readLines(fresh, &failure);
  if (read != 0) {
    if (read > 0) snprintf(why, whySize, "missing");
    else snprintf(why, whySize, "line %d names no layer mode: '%s'", failure.line, failure.name);
    return false;
  }
  fresh.changed = g_segments.changed;
  g_segments = fresh;
  return true;
}

void fx_segments_save() {
  if (g_segments.changed) segWrite();
  g_segments.changed = false;
}

bool segWrite() {
  // A target that cannot be written stays silent; a write that fails part-way keeps the
  // previous file and says so.
  SafeFile out;
  FILE* f = safeOpen(&out, dataFullPath("demo.segments"));
  if (!f) return false;
  for (int i = 0; i < kSegmentCount; i++) {
    const Segment& s = g_segments.segments[i];
    for (int k = 0; k < kSegmentSlots; k++)
      if (s.modes[k]) fprintf(f, "%d:%d:%s\n", i, s.flags[k], s.modes[k]->name);
  }
  if (!safeCommit(&out)) return false;
  LOG_AT_SITE("fx_segments_save", 116, "Saved segments definition to %s\n", "demo.segments");
  g_segments.changed = false;
  return true;
}

bool segSetSlot(int32_t segment, int32_t slot, int32_t mode, int32_t flag) {
  if (segment < 0 || segment >= kSegmentCount || slot < 0 || slot >= kSegmentSlots ||
      mode < 0 || mode >= kLayerModeCount)
    return false;
  Segment& s = g_segments.segments[segment];
  s.modes[slot] = &g_layerModes[mode];
  s.flags[slot] = flag;
  g_segments.changed = true;
  return true;
}

void segReset() {
  memset(g_layerModes, 0, sizeof g_layerModes);
  memset(&g_segments, 0, sizeof g_segments);
  g_layerModeMax = -1;
}
