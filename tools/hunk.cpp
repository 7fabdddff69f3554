#include "tools/hunk.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/data.h"
#include "foundation/log.h"
#include "tools/reload.h"
#include "foundation/memory.h"
#include "tools/resource.h"

extern char** environ;

HunkObject* g_hunkFunctions = nullptr;

namespace {
double g_assemblerSeconds = kHunkAssemblerSeconds;
}  // namespace

double hunkAssemblerTimeLimit() { return g_assemblerSeconds; }
void hunkSetAssemblerTimeLimit(double seconds) { g_assemblerSeconds = seconds; }

// Every trace of the loader carries the loader's name, whichever helper writes it.
#define HUNK_TRACE(message, ...) \
  LOG_AT_SITE("hunk_loadfunctions", __LINE__, message __VA_OPT__(, ) __VA_ARGS__)

namespace {
struct HunkLoad {
  uint8_t* file;
  int64_t size;
  HunkObject* object;
  int64_t codeBytes;  // length of the code hunk relocations apply to; 0 before one is seen
};

constexpr int64_t kHunkStop = -1;

int64_t hunkTruncated(const HunkLoad& load, const char* what, int64_t at) {
  HUNK_TRACE("truncated object: %s at offset:%d of %d bytes\n", what, (int)at, (int)load.size);
  return kHunkStop;
}

// A terminated copy of the 4 * words name bytes at offset at (already bounds-checked).
char* hunkCopyName(const uint8_t* file, int64_t at, uint32_t words) {
  size_t bytes = (size_t)words * 4;
  char* name = (char*)malloc(bytes + 1);
  if (!name) return nullptr;
  memcpy(name, file + at, bytes);
  name[bytes] = 0;
  return name;
}

// Reads the length word of a hunk at p whose contents follow it, and checks they fit.
bool hunkSized(const HunkLoad& load, int64_t p, uint32_t* words) {
  return hunkRead32(load.file, load.size, p + 4, words) &&
         p + 8 + 4 * (int64_t)*words <= load.size;
}

int64_t hunkName(HunkLoad& load, int64_t p) {
  uint32_t n;
  if (!hunkSized(load, p, &n)) return hunkTruncated(load, "name hunk", p);
  char* name = hunkCopyName(load.file, p + 8, n);
  HUNK_TRACE("name hunk:<%s>\n", name ? name : "");
  free(name);
  return p + 8 + 4 * (int64_t)n;
}

int64_t hunkCode(HunkLoad& load, int64_t p) {
  uint32_t n;
  if (!hunkSized(load, p, &n)) return hunkTruncated(load, "code hunk", p);
  HUNK_TRACE("code hunk:%d bytes base offset:%d\n", (int)(4 * n), (int)(p + 8));
  load.object->code = (int32_t)(p + 8);
  load.codeBytes = 4 * (int64_t)n;
  return p + 8 + 4 * (int64_t)n;
}

int64_t hunkData(HunkLoad& load, int64_t p) {
  uint32_t n;
  if (!hunkSized(load, p, &n)) return hunkTruncated(load, "data hunk", p);
  return p + 8 + 4 * (int64_t)n;
}

int64_t hunkBss(HunkLoad& load, int64_t p) {
  uint32_t n;
  if (!hunkRead32(load.file, load.size, p + 4, &n)) return hunkTruncated(load, "bss hunk", p);
  return p + 8;
}

// One offset of a relocation group: the word there gets the code hunk's address added.
bool hunkRelocate(HunkLoad& load, uint32_t offset) {
  if ((int64_t)offset + 4 > load.codeBytes) {
    HUNK_TRACE("relocation at offset:0x%x outside the code hunk of %d bytes\n", offset,
               (int)load.codeBytes);
    return false;
  }
  uint8_t* at = load.file + load.object->code + offset;
  uint32_t v = g_endian.read32(at);
  uint32_t base = (uint32_t)(uintptr_t)(load.file + load.object->code);
  g_endian.write32(at, v + base);
  HUNK_TRACE("    relocated original value at offset:0x%d - 0x%x to 0x%x\n", (int)offset, v,
             v + (uint32_t)load.object->code);
  return true;
}

int64_t hunkReloc32(HunkLoad& load, int64_t p) {
  HUNK_TRACE("reloc32. begin\n");
  int64_t q = p + 4;
  uint32_t count;
  for (;;) {
    if (!hunkRead32(load.file, load.size, q, &count)) return hunkTruncated(load, "reloc32 hunk", q);
    if (count == 0) break;
    uint32_t target;
    if (!hunkRead32(load.file, load.size, q + 4, &target) ||
        q + 8 + 4 * (int64_t)count > load.size)
      return hunkTruncated(load, "reloc32 hunk", q);
    HUNK_TRACE("  num relocs:%d for hunk:%d\n", (int)count, (int)target);
    for (uint32_t i = 0; i < count; i++)
      if (!hunkRelocate(load, g_endian.read32(load.file + q + 8 + 4 * (int64_t)i)))
        return kHunkStop;
    q += 8 + 4 * (int64_t)count;
  }
  return q + 4;
}

// One symbol at q whose head word is w; returns the offset of the next head word.
int64_t hunkSymbol(HunkLoad& load, int64_t q, uint32_t w) {
  uint32_t type = w >> 24;
  uint32_t n = w & 0xFFFFFF;
  if (n > kHunkMaxNameWords) {
    HUNK_TRACE("symbol name of %d words too long\n", (int)n);
    return kHunkStop;
  }
  if (q + 4 + 4 * (int64_t)n > load.size) return hunkTruncated(load, "symbol name", q);
  char name[1024];
  memcpy(name, load.file + q + 4, 4 * (size_t)n);
  name[4 * n] = 0;
  int64_t next = q + 4 + 4 * (int64_t)n;
  if (type >= 128) {
    HUNK_TRACE("xref: %d <%s>\n", (int)type, name);
    return next;
  }
  HUNK_TRACE("xdef: %d <%s>\n", (int)type, name);
  if (type != 1) return next;
  uint32_t value;
  if (!hunkRead32(load.file, load.size, next, &value)) return hunkTruncated(load, "symbol value", next);
  HUNK_TRACE("  offset:%d\n", (int32_t)value);
  HunkObject* o = load.object;
  if (o->xdefCount >= kHunkMaxXdefs) {
    HUNK_TRACE("more than %d definitions, <%s> not kept\n", (int)kHunkMaxXdefs, name);
    return kHunkStop;
  }
  o->xdefs[o->xdefCount].name = strdup(name);
  o->xdefs[o->xdefCount].value = (int32_t)value;
  o->xdefCount++;
  return next + 4;
}

int64_t hunkExt(HunkLoad& load, int64_t p) {
  int64_t q = p + 4;
  uint32_t w;
  for (;;) {
    if (!hunkRead32(load.file, load.size, q, &w)) return hunkTruncated(load, "ext hunk", q);
    if (w == 0) break;
    q = hunkSymbol(load, q, w);
    if (q == kHunkStop) return kHunkStop;
  }
  return q + 4;
}

// Handles the hunk at p; the offset of the next one, or kHunkStop to end the load.
int64_t hunkStep(HunkLoad& load, int64_t p, uint32_t type) {
  switch (type) {
    case kHunkName: return hunkName(load, p);
    case kHunkCode: return hunkCode(load, p);
    case kHunkData: return hunkData(load, p);
    case kHunkBss: return hunkBss(load, p);
    case kHunkReloc32: return hunkReloc32(load, p);
    case kHunkExt: return hunkExt(load, p);
    default:
      HUNK_TRACE("unknown hunk type:0x%x\n", type);
      return kHunkStop;
  }
}
}  // namespace

bool hunkRead32(const uint8_t* file, int64_t size, int64_t at, uint32_t* out) {
  if (!file || at < 0 || at + 4 > size) return false;
  *out = g_endian.read32(file + at);
  return true;
}

HunkObject* hunk_loadfunctions(uint8_t* file, int32_t size) {
  uint32_t first;
  if (!hunkRead32(file, size, 0, &first)) {
    LOG_AT("truncated object: %s at offset:%d of %d bytes\n", "first word", 0, (int)size);
    return nullptr;
  }
  if (first != kHunkUnit) {
    LOG_AT("not a hunk object, first word:0x%x\n", first);
    return nullptr;
  }
  uint32_t n;
  if (!hunkRead32(file, size, 4, &n) || 8 + 4 * (int64_t)n > size) {
    LOG_AT("truncated object: %s at offset:%d of %d bytes\n", "unit name", 4, (int)size);
    return nullptr;
  }
  HunkObject* o = (HunkObject*)calloc(1, sizeof(HunkObject));
  if (!o) return nullptr;
  o->name = hunkCopyName(file, 8, n);
  LOG_AT("resident_library_name:<%s>\n", o->name ? o->name : "");
  o->file = file;
  HunkLoad load = {file, size, o, 0};
  int64_t p = 8 + 4 * (int64_t)n;
  for (;;) {
    uint32_t type;
    if (!hunkRead32(file, size, p, &type)) {
      hunkTruncated(load, "hunk type", p);
      return o;
    }
    LOG_AT("encountered hunk type:0x%x\n", type);
    p = hunkStep(load, p, type);
    if (p == kHunkStop || p >= size) return o;
  }
}

void hunkFree(HunkObject* object) {
  if (!object) return;
  free(object->name);
  for (int32_t i = 0; i < object->xdefCount; i++) free(object->xdefs[i].name);
  free(object->file);
  free(object);
}

const char* hunkAssemblerPath() {
  static const char kLocal[] = "../tools/vasmm68k_mot";
  struct stat st;
  if (stat(kLocal, &st) == 0 && S_ISREG(st.st_mode) && access(kLocal, X_OK) == 0) return kLocal;
  return "vasmm68k_mot";
}

namespace {
// The argument vector as one line, for the trace only: it is never interpreted.
void hunkJoin(const char* const* argv, char* out, size_t capacity) {
  size_t used = 0;
  out[0] = 0;
  for (int i = 0; argv[i] && used + 1 < capacity; i++) {
    int n = snprintf(out + used, capacity - used, i ? " %s" : "%s", argv[i]);
    if (n < 0) break;
    used += (size_t)n;
  }
}

// A path as an argument that no program can take for an option.
std::string hunkOperand(const char* path) {
  return path[0] == '-' ? std::string("./") + path : std::string(path);
}

double hunkSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// Waits for the child until the time limit, then stops it; true when it ended by itself.
bool hunkWait(pid_t pid) {
  const double deadline = hunkSeconds() + g_assemblerSeconds;
  const timespec pause = {0, 5 * 1000 * 1000};
  int status;
  do {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    nanosleep(&pause, nullptr);
  } while (hunkSeconds() < deadline);
  if (waitpid(pid, &status, WNOHANG) == pid) return true;
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// Starts the assembler as a child with its arguments as they are (no command interpreter
// sees the paths); its process id, or -1 when it could not start.
pid_t hunkAssembleStart(const char* sourcePath, const char* objectPath) {
  const char* program = hunkAssemblerPath();
  const std::string source = hunkOperand(sourcePath), object = hunkOperand(objectPath);
  const char* argv[] = {program, "-Fhunk", "-m68060", "-phxass", source.c_str(), "-o",
                        object.c_str(), nullptr};
  char command[1024];
  hunkJoin(argv, command, sizeof command);
  LOG_AT_SITE("assembleandloadfunctions", __LINE__, "Executing command line:<%s>\n", command);
  fflush(stdout);  // the assembler's own output follows ours
  pid_t pid;
  if (posix_spawnp(&pid, program, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return -1;
  return pid;
}

// Runs the assembler and waits for it, at most the time limit. A missing, failing or
// stopped assembler is no error here: the object from an earlier run, or none, is what gets
// loaded.
void hunkAssemble(const char* sourcePath, const char* objectPath) {
  pid_t pid = hunkAssembleStart(sourcePath, objectPath);
  if (pid > 0 && !hunkWait(pid))
    logPrint("[Asm]: %s ran longer than %g s and was stopped; the earlier object is loaded\n",
             hunkAssemblerPath(), g_assemblerSeconds);
}

// Starts the assembler on a source below the base path; its process id or -1.
pid_t hunkAssembleSource(const char* sourceName) {
  char* source = strdup(dataFullPath(sourceName));
  char* object = source ? pathReplaceExtension(source, "o") : nullptr;
  pid_t pid = object ? hunkAssembleStart(source, object) : -1;
  free(source);
  free(object);
  return pid;
}

HunkObject* hunkLoadObject(const char* sourceName) {
  char* objectName = pathReplaceExtension(sourceName, "o");
  HunkObject* object = nullptr;
  DataStatInfo info;
  if (dataStat(objectName, &info)) {
    int32_t size = 0;
    if (uint8_t* file = dataLoadFileSized(objectName, &size)) {
      // The buffer holds what the load found, which need not be what was stat-ed.
      if (info.size < size) size = info.size;
      object = hunk_loadfunctions(file, size);
      if (!object) free(file);
    }
  }
  free(objectName);
  return object;
}

// Moves a freshly loaded record's contents into the record everyone holds.
void hunkReplace(HunkObject* target, HunkObject* fresh) {
  free(target->name);
  for (int32_t i = 0; i < target->xdefCount; i++) free(target->xdefs[i].name);
  free(target->file);
  *target = *fresh;
  free(fresh);
}

// The live reassembly: one assembler run at a time, another one after it when the source
// changed meanwhile.
struct Reassembly {
  HunkObject* target;
  char sourceName[1024];
  pid_t pid;
  double started;
  bool running;
  bool again;
};
Reassembly g_reassembly = {};

bool reassemblyDone(void* context, const char** failure) {
  Reassembly* r = (Reassembly*)context;
  int status;
  pid_t done = waitpid(r->pid, &status, WNOHANG);
  if (done == 0 && hunkSeconds() - r->started > g_assemblerSeconds) {
    kill(r->pid, SIGKILL);
    while (waitpid(r->pid, &status, 0) < 0 && errno == EINTR) {
    }
    r->running = false;
    *failure = "the assembler ran past its time limit and was stopped";
    return true;
  }
  if (done == 0 || (done < 0 && errno == EINTR)) return false;
  if (r->again) {
    r->again = false;
    r->pid = hunkAssembleSource(r->sourceName);
    r->started = hunkSeconds();
    if (r->pid > 0) return false;
  }
  r->running = false;
  *failure = nullptr;
  if (r->pid <= 0) {
    *failure = "the assembler did not start";
    return true;
  }
  HunkObject* fresh = hunkLoadObject(r->sourceName);
  if (!fresh) *failure = "the assembler left no object that loads";
  else hunkReplace(r->target, fresh);
  return true;
}

}  // namespace

HunkObject* assembleandloadfunctions(const char* sourceName) {
  char* source = strdup(dataFullPath(sourceName));
  char* object = source ? pathReplaceExtension(source, "o") : nullptr;
  if (object) hunkAssemble(source, object);
  free(source);
  free(object);
  HunkObject* loaded = hunkLoadObject(sourceName);
  return loaded ? loaded : (HunkObject*)calloc(1, sizeof(HunkObject));
}

void res_callback_reload_hunk(Resource* resource, void* userData) {
  HunkObject* target = (HunkObject*)userData;
  if (!target) return;
  HunkObject* fresh = assembleandloadfunctions(resource->name);
  if (fresh) hunkReplace(target, fresh);
}

void res_callback_reassemble_hunk(Resource* resource, void* userData) {
  Reassembly& r = g_reassembly;
  if (!userData) return;
  if (r.running) {
    r.again = true;
    reloadSilent();
    return;
  }
  r.target = (HunkObject*)userData;
  snprintf(r.sourceName, sizeof r.sourceName, "%s", resource->name);
  r.pid = hunkAssembleSource(r.sourceName);
  r.started = hunkSeconds();
  if (r.pid <= 0) {
    reloadFailed("the assembler %s did not start", hunkAssemblerPath());
    return;
  }
  r.running = true;
  r.again = false;
  reloadLater(resource->name, reassemblyDone, &r);
}
