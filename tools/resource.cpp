/*
 * Keeps the registered resources in a singly linked list and takes the first snapshot of each. The
 * list head g_resources is shared with the live reload, which walks it and updates the snapshots
 * in place. The identity of a registration is its name, action and user data together, so one file
 * may serve several actions. Directories are also summed up by hashdirectory, both here and at
 * later comparisons.
 */
#include "tools/resource.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/data.h"
#include "foundation/log.h"

Resource* g_resources = nullptr;

namespace {
constexpr size_t kPatternMax = 259;

Resource* resFind(const char* name, ResourceAction action, void* userData) {
  for (Resource* r = g_resources; r; r = r->next)
    if (r->action == action && r->userData == userData && strcmp(r->name, name) == 0) return r;
  return nullptr;
}

// Low 32 bits of the modification time in nanoseconds: sub-second rewrites still change it.
uint32_t resFileTime(const struct stat& st) {
  // Unsigned arithmetic keeps the remainder modulo 2^32: 5 s is 5000000000 ns and gives 705032704.
  uint64_t ns = (uint64_t)st.st_mtim.tv_sec * 1000000000ull + (uint64_t)st.st_mtim.tv_nsec;
  return (uint32_t)ns;
}
}  // namespace

int resRegister(const char* name, ResourceAction action, void* userData) {
  if (resFind(name, action, userData)) {
    logPrint("resource:%s already registered\n", name);
    return 0;
  }
  // The zeroed memory already says not missing, not suspect and, for a file, dirHash 0.
  Resource* r = (Resource*)calloc(1, sizeof(Resource));
  if (!r) return 0;
  r->name = strdup(name);
  DataStatInfo info;
  // Both failures share one way out; free accepts the null name when strdup failed.
  if (!r->name || !dataStat(name, &info)) {
    LOG_AT("Failed to register resource:<%s>\n", name);
    free(r->name);
    free(r);
    return 0;
  }
  r->mtime = info.mtime;
  r->mtimeNs = info.mtimeNs;
  r->inode = info.inode;
  r->watch = -1;
  r->size = info.size;
  r->isDirectory = info.isDirectory;
  r->action = action;
  r->userData = userData;
  if (r->isDirectory) {
    r->dirHash = hashdirectory(dataFullPath(name));
    LOG_AT("Initial hash for directory <%s> : 0x%x\n", name, (uint32_t)r->dirHash);
  }
  // Linked in only once complete, so a failed registration never shows up in the list.
  r->next = g_resources;
  g_resources = r;
  return 1;
}

bool resIsRegistered(const char* name, ResourceAction action, void* userData) {
  return resFind(name, action, userData) != nullptr;
}

int resRegisterOnce(const char* name, ResourceAction action, void* userData) {
  // An existing registration counts as success here, whereas resRegister returns 0 for it.
  if (resIsRegistered(name, action, userData)) return 1;
  DataStatInfo info;
  return dataStat(name, &info) ? resRegister(name, action, userData) : 0;
}

int32_t hashdirectory(const char* path) {
  // The search pattern names the directory's entries; it is also what a failure reports.
  size_t len = strlen(path);
  bool endsWithSeparator = len > 0 && path[len - 1] == '/';
  char pattern[kPatternMax + 1];
  int n = snprintf(pattern, sizeof pattern, endsWithSeparator ? "%s*" : "%s/*", path);
  DIR* dir = nullptr;
  char directory[kPatternMax + 1];
  if (n > 0 && (size_t)n <= kPatternMax) {
    snprintf(directory, sizeof directory, "%.*s", n - 1, pattern);
    dir = opendir(directory);
  }
  if (!dir) {
    LOG_AT("Failed to inspect directory:%s\n", pattern);
    return 0;
  }
  uint32_t sum = 0;
  while (struct dirent* e = readdir(dir)) {
    char entry[kPatternMax + 1 + 256];
    snprintf(entry, sizeof entry, "%s%s", directory, e->d_name);
    struct stat st;
    // Skips subdirectories, "." and ".." included, and entries that vanished since readdir listed
    // them.
    if (stat(entry, &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // Addition makes the result independent of the order in which readdir returns the entries.
    sum += resFileTime(st);
    sum += (uint32_t)st.st_size;
  }
  closedir(dir);
  return (int32_t)sum;
}

// Frees the resources themselves, so no pointer to one may be used afterwards.
void resForgetAll() {
  while (g_resources) {
    Resource* next = g_resources->next;
    free(g_resources->name);
    free(g_resources);
    g_resources = next;
  }
}
