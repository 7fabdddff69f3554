/*
 * Replaces files by way of a temporary neighbour that is renamed over the target at the end.
 * safeOpen settles the real target and creates the temporary file, the caller writes to the
 * stream, and exactly one of safeCommit, safeAbort or safeFail then ends the save. An empty temp
 * name marks a target that is written directly, and the later steps test it to skip the sync, the
 * rename and the removal.
 */
#include "foundation/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/log.h"

namespace {
unsigned g_tempCounter = 0;

void fail(SafeFile* f) {
  if (f->temp[0]) unlink(f->temp);
  logPrint("[DATA]: Failed to write %s, kept the previous file\n", f->path);
}

// The folder of a path ("." when it names none) and the name within it.
std::string folderOf(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash) return ".";
  if (slash == path) return "/";
  return std::string(path, (size_t)(slash - path));
}

// A kill during an earlier save leaves its temporary file behind; once a save of the same
// target succeeds, those whose process is gone are removed.
void removeStaleTemps(const char* path) {
  // For target "a/save.dat" this scans folder "a" for names such as "save.dat.tmp-412-3", where
  // 412 is the process and 3 the counter.
  const std::string folder = folderOf(path);
  const char* slash = strrchr(path, '/');
  const std::string prefix = std::string(slash ? slash + 1 : path) + ".tmp-";
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    int pid = 0;
    unsigned n = 0;
    if (sscanf(e->d_name + prefix.size(), "%d-%u", &pid, &n) != 2 || pid <= 0) continue;
    // This process may have another save of the same target open, so its own files stay. Signal 0
    // only probes: ESRCH means the process is gone, while a refusal for lack of permission means
    // it still runs.
    if (pid == (int)getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// The rename changes the folder, not the file, so the folder needs its own sync to make the new
// name last through a crash. Failure is ignored, as the replacement has already happened.
void syncFolder(const char* path) {
  int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

FILE* openDevice(SafeFile* out) {
  int fd = open(out->path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return nullptr;
  out->file = fdopen(fd, "wb");
  if (!out->file) close(fd);
  return out->file;
}
}  // namespace

FILE* safeOpen(SafeFile* out, const char* path) {
  memset(out, 0, sizeof *out);
  if (strlen(path) >= sizeof out->path) return nullptr;
  snprintf(out->path, sizeof out->path, "%s", path);
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) && strlen(resolved) < sizeof out->path)
      snprintf(out->path, sizeof out->path, "%s", resolved);
  }
  const bool exists = stat(out->path, &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return openDevice(out);
  // A rename needs write permission on the folder only, so without this test a read-only file
  // would be replaced.
  if (exists && S_ISREG(st.st_mode) && access(out->path, W_OK) != 0) return nullptr;
  for (int attempt = 0; attempt < 100; attempt++) {
    snprintf(out->temp, sizeof out->temp, "%s.tmp-%d-%u", out->path, (int)getpid(),
             g_tempCounter++);
    // O_EXCL refuses a name that already exists; the counter has moved on, so the next attempt
    // tries another.
    int fd = open(out->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      out->temp[0] = 0;
      return nullptr;
    }
    // The owner goes first, because changing it can clear the set-user-ID and set-group-ID bits
    // that the mode call then restores.
    if (exists && S_ISREG(st.st_mode)) {
      // The replacement keeps the old file's owner where that is allowed, and its mode.
      (void)!fchown(fd, st.st_uid, st.st_gid);
      (void)!fchmod(fd, st.st_mode & 07777);
    }
    out->file = fdopen(fd, "wb");
    if (!out->file) {
      close(fd);
      unlink(out->temp);
      out->temp[0] = 0;
      return nullptr;
    }
    return out->file;
  }
  out->temp[0] = 0;
  return nullptr;
}

bool safeCommit(SafeFile* f) {
  if (!f->file) return false;
  const bool device = !f->temp[0];
  bool ok = fflush(f->file) == 0 && !ferror(f->file);
  // fsync sees only what fflush has handed to the kernel, hence the order. Devices skip it, since
  // many do not support syncing.
  ok = ok && (device || fsync(fileno(f->file)) == 0);
  // fclose stands on the left so that the stream is closed even after an earlier failure.
  ok = fclose(f->file) == 0 && ok;
  f->file = nullptr;
  if (!device) ok = ok && rename(f->temp, f->path) == 0;
  if (!ok) {
    fail(f);
    return false;
  }
  if (!device) {
    syncFolder(f->path);
    removeStaleTemps(f->path);
  }
  return true;
}

void safeAbort(SafeFile* f) {
  if (f->file) fclose(f->file);
  f->file = nullptr;
  if (f->temp[0]) unlink(f->temp);
}

void safeFail(SafeFile* f) {
  if (f->file) fclose(f->file);
  f->file = nullptr;
  fail(f);
}

bool safeWriteFile(const char* path, const void* data, size_t size) {
  SafeFile f;
  if (!safeOpen(&f, path)) return false;
  if (size && fwrite(data, 1, size, f.file) != size) {
    safeFail(&f);
    return false;
  }
  return safeCommit(&f);
}

bool safeMakeParents(const char* path) {
  char folder[sizeof(SafeFile::path)];
  // Starting at 1 skips the root slash, and the last component is never made: "a/b/c.txt" creates
  // "a", then "a/b".
  for (size_t i = 1; path[i] && i < sizeof folder; i++) {
    if (path[i] != '/') continue;
    memcpy(folder, path, i);
    folder[i] = 0;
    if (mkdir(folder, 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}
