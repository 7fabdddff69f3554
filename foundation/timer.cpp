/*
 * Measures named intervals and keeps each sample in a node found through a hash table. The pushed
 * names form a path that is put before the timer's own name, so one name used under two paths
 * gives two nodes. Starting a timer creates its node on first use, stopping it adds the elapsed
 * seconds, and the dump writes one line per node to a file named after the program. Path, name
 * buffer and table are shared static state without locking.
 */
#include "foundation/timer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/log.h"
#include "foundation/safe_write.h"

int32_t timerDisabled = 0;

namespace {
struct TimerEntry {
  int32_t hash;
  TimerNode* node;
  TimerEntry* next;
};

constexpr int kBuckets = 1024;
constexpr int kMaxDepth = 20;

TimerEntry** g_table = nullptr;
// Only the pointers are kept, so a pushed name must stay valid until it is popped.
const char* g_stack[kMaxDepth];
int g_depth = 0;
char g_path[256];
bool g_pathDirty = true;
char g_fullName[256];

// Characters are sign-extended before the XOR, so bytes from 128 up also change the high bits. For
// "a": 5381 * 33 = 177573, XOR 97 gives 177604, which falls in bucket 452.
int32_t timerHash(const char* s) {
  uint32_t h = 5381;
  for (const signed char* p = (const signed char*)s; *p; p++) h = (h * 33) ^ (uint32_t)(int32_t)*p;
  return (int32_t)h;
}

void ensureTable() {
  if (!g_table) g_table = (TimerEntry**)calloc(kBuckets, sizeof(TimerEntry*));
}

TimerEntry* findEntry(int32_t hash) {
  if (!g_table) return nullptr;
  // The mask keeps the low ten bits, so a negative hash still gives an index from 0 to 1023. The
  // hash alone identifies an entry.
  for (TimerEntry* e = g_table[hash & (kBuckets - 1)]; e; e = e->next)
    if (e->hash == hash) return e;
  return nullptr;
}

const char* currentPath() {
  // The joined path is rebuilt only after a push, pop or reset has marked it dirty.
  if (g_pathDirty) {
    g_path[0] = 0;
    size_t len = 0;
    for (int i = 0; i < g_depth; i++) {
      int n = snprintf(g_path + len, sizeof g_path - len, i ? ":%s" : "%s", g_stack[i]);
      if (n < 0) break;
      len += (size_t)n;
      // snprintf reports the untruncated length, so len can pass the buffer's end; a path that is
      // too long is cut at 255 characters.
      if (len >= sizeof g_path) {
        len = sizeof g_path - 1;
        break;
      }
    }
    g_pathDirty = false;
  }
  return g_path;
}
}  // namespace

uint64_t perfCounter() {
  // The monotonic clock is not set back when the wall time is adjusted, so intervals do not turn
  // negative.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t perfFrequency() { return 1000000000ull; }

float timerNow() { return (float)((double)perfCounter() / (double)perfFrequency()); }

void timerPush(const char* name) {
  if (g_depth >= kMaxDepth) {
    LOG_AT("Stack overflow (%s)", name);
    return;
  }
  g_stack[g_depth++] = name;
  g_pathDirty = true;
}

void timerPop() {
  if (g_depth == 0) {
    LOG_AT("Stack underflow");
    return;
  }
  g_depth--;
  g_pathDirty = true;
}

int timerDepth() { return g_depth; }

// With "frame" and "draw" pushed, "sky" becomes "frame:draw:sky". The result lives in one static
// buffer that the next call overwrites, which is why a node takes its own copy.
const char* timerFullName(const char* name) {
  if (g_depth == 0) {
    snprintf(g_fullName, sizeof g_fullName, "%s", name);
  } else {
    snprintf(g_fullName, sizeof g_fullName, "%s:%s", currentPath(), name);
  }
  return g_fullName;
}

TimerNode* timerFind(const char* name) {
  if (!g_table) return nullptr;
  TimerEntry* e = findEntry(timerHash(timerFullName(name)));
  return e ? e->node : nullptr;
}

TimerNode* timerCreateNode(const char* name) {
  ensureTable();
  const char* full = timerFullName(name);
  int32_t hash = timerHash(full);
  TimerEntry* existing = findEntry(hash);
  if (existing && existing->node) {
    LOG_AT("Timer node already created:%s (%s)", name, full);
    return nullptr;
  }
  TimerNode* node = (TimerNode*)calloc(1, sizeof(TimerNode));
  if (!node) return nullptr;
  node->name = strdup(full);
  node->start = timerNow();
  if (existing) {
    existing->node = node;
  } else {
    TimerEntry* e = (TimerEntry*)calloc(1, sizeof(TimerEntry));
    e->hash = hash;
    e->node = node;
    e->next = g_table[hash & (kBuckets - 1)];
    g_table[hash & (kBuckets - 1)] = e;
  }
  LOG_AT_SITE("timerCreateNode", 227, "Created %s", node->name);
  return node;
}

void timerStart(const char* name) {
  if (timerDisabled) return;
  ensureTable();
  TimerNode* node = timerFind(name);
  if (!node) node = timerCreateNode(name);
  if (node) node->start = timerNow();
}

// The lookup uses the current path, so the stack must hold the same names as at the matching
// timerStart; a timer that is not found is ignored.
void timerStop(const char* name) {
  if (timerDisabled) return;
  TimerNode* node = timerFind(name);
  if (!node) return;
  float now = timerNow();
  timernodeAddValue(node, (float)(now - node->start));
}

void timernodeAddValue(TimerNode* node, float sample) {
  // The table grows by 10000 samples at a time. If that fails, the new sample is dropped and the
  // old table stays intact.
  if (node->count == node->capacity) {
    float* grown = (float*)malloc(sizeof(float) * (size_t)(node->capacity + 10000));
    if (!grown) {
      LOG_AT("Not enough memory for new entries table: %s", node->name);
      return;
    }
    if (node->count) memcpy(grown, node->values, sizeof(float) * (size_t)node->count);
    free(node->values);
    node->values = grown;
    node->capacity += 10000;
  }
  node->values[node->count++] = sample;
  // The first 200 samples are stored but stay out of the total and the average: after 250 samples
  // the average is the total of the last 50 divided by 50.
  if (node->count > 200) {
    node->total += sample;
    node->average = (float)(node->total / (node->count - 200));
  }
}

void timerDump() {
  if (!g_table) return;
  bool any = false;
  // Looks for a node first, so that no file is created or replaced when there is nothing to
  // report.
  for (int b = 0; b < kBuckets && !any; b++)
    for (TimerEntry* e = g_table[b]; e; e = e->next)
      if (e->node) any = true;
  if (!any) return;
  char fileName[1100];
  const char* program = logArgc() > 0 && logArgv() ? logArgv()[0] : "demo";
  snprintf(fileName, sizeof fileName, "%s.timing", program);
  LOG_AT("Dumping timing information to %s\n", fileName);
  SafeFile out;
  FILE* f = safeOpen(&out, fileName);
  if (!f) return;
  for (int b = 0; b < kBuckets; b++)
    for (TimerEntry* e = g_table[b]; e; e = e->next) {
      TimerNode* n = e->node;
      if (!n) continue;
      // The total leaves out the first 200 samples while the frame count includes them, so
      // dividing one by the other does not give the average.
      fprintf(f, "%s : avg :%f (%.2fps) : tot: %f : frames: %d\n", n->name, n->average,
              1.0 / n->average, n->total, n->count);
    }
  // Write errors on the stream are sticky, so a failed fprintf surfaces here and safeCommit logs
  // it.
  safeCommit(&out);
}

// Frees the nodes too, so pointers obtained from timerFind or timerCreateNode are dead afterwards.
// The next timerStart allocates a new table.
void timerReset() {
  if (g_table) {
    for (int b = 0; b < kBuckets; b++) {
      TimerEntry* e = g_table[b];
      while (e) {
        TimerEntry* next = e->next;
        if (e->node) {
          free(e->node->values);
          free(e->node->name);
          free(e->node);
        }
        free(e);
        e = next;
      }
    }
    free(g_table);
    g_table = nullptr;
  }
  g_depth = 0;
  g_pathDirty = true;
}
