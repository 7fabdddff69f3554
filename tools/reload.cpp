/*
 * Turns inotify events into reload actions. Events, lost watches and newly met resources only mark
 * a resource as suspect; reloadCheck then compares the suspects with their stored snapshots and
 * runs the actions of those that differ. The state sits in g_reload, while the resources come from
 * the registry's list, each caching the index of its folder's watch. During an action,
 * reloadFailed, reloadLater and reloadSilent leave flags that run reads afterwards to settle the
 * log line. Events are used only after reloadStart has opened the descriptor; without it each
 * check examines the whole list.
 */
#include "tools/reload.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/data.h"
#include "foundation/log.h"
#include "tools/resource.h"

namespace {
constexpr int kMaxWatches = 64;
constexpr int kMaxChanged = 1024;
constexpr int kMaxLater = 8;
constexpr uint32_t kWatchEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

struct Watch {
  char path[1100];  // the folder, below the base path
  int wd;           // -1 while the folder cannot be watched
};

struct Later {
  char name[256];
  ReloadPoll poll;
  void* context;
};

struct Reloader {
  int fd;  // the inotify descriptor, -1 without
  Watch watches[kMaxWatches];
  int watchCount;
  Later later[kMaxLater];
  int laterCount;
  int examined;
  char failure[256];
  // The text in failure counts only while this is set: run clears the flag before an action, not
  // the text.
  bool failed;
  // Set when the action's line comes from elsewhere or not at all, so that run prints none.
  bool deferred;
};
Reloader g_reload = {-1, {}, 0, {}, 0, 0, {}, false, false};

// The folder part of a resource's full path ("" for the base folder itself).
void folderOf(const Resource* r, char* out, size_t size) {
  char full[1100];
  snprintf(full, sizeof full, "%s", dataFullPath(r->name));
  // One watch per folder, however it is named: no trailing "/" or "/.".
  size_t n = strlen(full);
  // Repeats until neither ending is left: "a/b/./" becomes "a/b/." and then "a/b". The length
  // tests leave a lone "/" as it is.
  for (;;) {
    if (n > 1 && full[n - 1] == '/') full[--n] = 0;
    else if (n > 2 && full[n - 1] == '.' && full[n - 2] == '/') full[n -= 2] = 0;
    else break;
  }
  // A directory is watched itself, so its events name its entries. A file is watched through its
  // parent, which also sees it replaced by a rename.
  if (r->isDirectory) {
    snprintf(out, size, "%s", full);
    return;
  }
  const char* slash = strrchr(full, '/');
  if (!slash) snprintf(out, size, ".");
  else snprintf(out, size, "%.*s", (int)(slash - full), full);
}

// Leaves wd at -1 without a descriptor or when the call fails; reloadCheck tries such slots again.
void addWatch(Watch* w) {
  w->wd = g_reload.fd >= 0 ? inotify_add_watch(g_reload.fd, w->path, kWatchEvents) : -1;
}

// The watch of a resource's folder, found or made when first needed. A resource new to the
// watches is examined once: the events before it had one were not seen.
int watchOf(Resource* r) {
  // The cached index holds as long as the table does. A resource at -1 goes on below and is marked
  // suspect again at each call.
  if (r->watch >= 0 && r->watch < g_reload.watchCount) return r->watch;
  r->suspect = true;
  char folder[1100];
  folderOf(r, folder, sizeof folder);
  for (int i = 0; i < g_reload.watchCount; i++)
    if (strcmp(g_reload.watches[i].path, folder) == 0) return r->watch = i;
  // With the table full the resource stays without a watch, so reloadCheck examines it at each
  // check.
  if (g_reload.watchCount == kMaxWatches) return r->watch = -1;
  Watch* w = &g_reload.watches[g_reload.watchCount];
  snprintf(w->path, sizeof w->path, "%s", folder);
  // The slot is filled before it is counted. inotify returns the existing descriptor for a folder
  // it already watches, so a match below leaves watchCount alone and the slot free for the next
  // folder.
  addWatch(w);
  // The same folder by another path (a link, "..") is the same watch.
  for (int i = 0; w->wd >= 0 && i < g_reload.watchCount; i++)
    if (g_reload.watches[i].wd == w->wd) return r->watch = i;
  // A folder that could not be watched is counted too, which is what lets reloadCheck retry it.
  return r->watch = g_reload.watchCount++;
}

void suspectFolder(int watch) {
  for (Resource* r = g_resources; r; r = r->next)
    if (r->watch == watch) r->suspect = true;
}

// A directory resource is suspect whatever the name, because its hash covers the entries; a file
// only when its own name matches.
void suspectNamed(int watch, const char* name) {
  for (Resource* r = g_resources; r; r = r->next)
    if (r->watch == watch && (r->isDirectory || strcmp(pathFileName(r->name), name) == 0))
      r->suspect = true;
}

int watchOfDescriptor(int wd) {
  for (int i = 0; i < g_reload.watchCount; i++)
    if (g_reload.watches[i].wd == wd) return i;
  return -1;
}

void takeEvents() {
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t n = read(g_reload.fd, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an empty queue ends the loop here instead of stalling the
    // check.
    if (n <= 0) return;
    for (char* p = buffer; p < buffer + n;) {
      const inotify_event* e = (const inotify_event*)p;
      // Events vary in length: len counts the name with its padding, and the next header follows
      // directly.
      p += sizeof(inotify_event) + e->len;
      // Tested before the descriptor lookup, since an overflow event belongs to no watch. Events
      // were lost, so any resource may have changed.
      if (e->mask & IN_Q_OVERFLOW) {
        for (Resource* r = g_resources; r; r = r->next) r->suspect = true;
        continue;
      }
      const int w = watchOfDescriptor(e->wd);
      if (w < 0) continue;
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // After IN_IGNORED the kernel has dropped the watch; -1 makes reloadCheck add it anew.
        if (e->mask & IN_IGNORED) g_reload.watches[w].wd = -1;
        suspectFolder(w);
      } else if (e->len > 0) {
        suspectNamed(w, e->name);
      }
    }
  }
}

// Compares a resource with the disk and takes the new snapshot; true when it changed.
bool changed(Resource* r) {
  DataStatInfo info;
  if (!dataStat(r->name, &info)) {
    bool was = r->missing;
    r->missing = true;
    // Only the step from present to missing counts as a change; a file that stays away does not
    // run its action at each check.
    return !was;
  }
  // Computed before the snapshot is overwritten below. A file that came back differs through
  // missing, even with the same status as before.
  bool differs = r->missing || info.mtimeNs != r->mtimeNs || info.size != r->size ||
                 info.inode != r->inode || info.isDirectory != r->isDirectory;
  r->missing = false;
  r->mtime = info.mtime;
  r->mtimeNs = info.mtimeNs;
  r->size = info.size;
  r->inode = info.inode;
  r->isDirectory = info.isDirectory;
  if (r->isDirectory) {
    // Rewriting a file in place leaves the directory's own status alone, so only the hash shows
    // it.
    int32_t hash = hashdirectory(dataFullPath(r->name));
    differs = differs || hash != r->dirHash;
    r->dirHash = hash;
  }
  return differs;
}

void report(const char* name, const char* failure) {
  if (failure) logPrint("[Reload]: %s not reloaded, kept the previous data: %s\n", name, failure);
  else logPrint("[Reload]: reloaded %s\n", name);
}

void run(Resource* r) {
  // Cleared first, because the action sets these through reloadFailed, reloadLater or
  // reloadSilent. The snapshot is already the new one, so a failed action runs again only after
  // another change.
  g_reload.failed = false;
  g_reload.deferred = false;
  logSetQuiet(true);
  r->action(r, r->userData);
  logSetQuiet(false);
  if (!g_reload.deferred) report(r->name, g_reload.failed ? g_reload.failure : nullptr);
}

void pollLater() {
  for (int i = 0; i < g_reload.laterCount;) {
    Later& l = g_reload.later[i];
    const char* failure = nullptr;
    logSetQuiet(true);
    const bool done = l.poll(l.context, &failure);
    logSetQuiet(false);
    if (!done) {
      i++;
      continue;
    }
    // Reported before the slot is reused, as l refers to it. The last job then moves in, and i
    // stays put so that this one is polled too.
    report(l.name, failure);
    g_reload.later[i] = g_reload.later[--g_reload.laterCount];
  }
}
}  // namespace

bool reloadStart() {
  reloadStop();
  g_reload.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  for (Resource* r = g_resources; r; r = r->next) {
    r->watch = -1;
    watchOf(r);
    r->suspect = false;  // the registration's snapshot is the starting point
  }
  return g_reload.fd >= 0;
}

void reloadCheck() {
  g_reload.examined = 0;
  if (g_reload.fd >= 0) takeEvents();
  for (int i = 0; i < g_reload.watchCount; i++) {
    Watch& w = g_reload.watches[i];
    if (w.wd >= 0) continue;
    // Added before the resources are compared: a write after the comparison then raises an event
    // for the next check.
    addWatch(&w);  // a folder that came back, or one that never could be watched
    suspectFolder(i);
  }
  static Resource* changedList[kMaxChanged];
  int changedCount = 0;
  for (Resource* r = g_resources; r; r = r->next) {
    // Called before suspect is read, since it sets the flag for resources registered after the
    // last check.
    const int w = watchOf(r);
    if (!r->suspect && w >= 0 && g_reload.watches[w].wd >= 0) continue;
    r->suspect = false;
    g_reload.examined++;
    if (!changed(r)) continue;
    if (changedCount == kMaxChanged) {
      r->suspect = true;  // the next check takes it
      continue;
    }
    changedList[changedCount++] = r;
  }
  // The registry lists the newest first; the actions run in registration order.
  for (int i = changedCount - 1; i >= 0; i--) {
    Resource* r = changedList[i];
    // Entries above i have had their turn. If two resources with the same action and user data
    // both changed, the one registered first is passed to the action and the other is skipped.
    bool done = false;
    for (int k = changedCount - 1; k > i && !done; k--)
      done = changedList[k]->action == r->action && changedList[k]->userData == r->userData;
    if (!done) run(r);
  }
  pollLater();
}

void reloadStop() {
  if (g_reload.fd >= 0) close(g_reload.fd);
  g_reload.fd = -1;
  g_reload.watchCount = 0;
  g_reload.laterCount = 0;
  // The table starts again from slot 0, so an old index could point at another folder's watch.
  for (Resource* r = g_resources; r; r = r->next) r->watch = -1;
}

int reloadExamined() { return g_reload.examined; }

void reloadFailed(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(g_reload.failure, sizeof g_reload.failure, format, ap);
  va_end(ap);
  g_reload.failed = true;
}

void reloadLater(const char* name, ReloadPoll poll, void* context) {
  g_reload.deferred = true;
  if (g_reload.laterCount == kMaxLater) {
    report(name, "too many reloads at once");
    return;
  }
  Later& l = g_reload.later[g_reload.laterCount++];
  snprintf(l.name, sizeof l.name, "%s", name);
  l.poll = poll;
  l.context = context;
}

void reloadSilent() { g_reload.deferred = true; }
