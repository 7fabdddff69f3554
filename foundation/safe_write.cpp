#include "foundation/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/log.h"

namespace {
unsigned g_tempCounter = 0;

void fail(SafeFile* f) {
  unlink(f->temp);
  logPrint("[DATA]: Failed to write %s, kept the previous file\n", f->path);
}
}  // namespace

FILE* safeOpen(SafeFile* out, const char* path) {
  memset(out, 0, sizeof *out);
  if (strlen(path) >= sizeof out->path) return nullptr;
  snprintf(out->path, sizeof out->path, "%s", path);
  for (int attempt = 0; attempt < 100; attempt++) {
    snprintf(out->temp, sizeof out->temp, "%s.tmp-%d-%u", path, (int)getpid(), g_tempCounter++);
    int fd = open(out->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    out->file = fdopen(fd, "wb");
    if (!out->file) {
      close(fd);
      unlink(out->temp);
      return nullptr;
    }
    return out->file;
  }
  return nullptr;
}

bool safeCommit(SafeFile* f) {
  if (!f->file) return false;
  bool ok = fflush(f->file) == 0 && !ferror(f->file);
  ok = ok && fsync(fileno(f->file)) == 0;
  ok = fclose(f->file) == 0 && ok;
  f->file = nullptr;
  ok = ok && rename(f->temp, f->path) == 0;
  if (!ok) fail(f);
  return ok;
}

void safeAbort(SafeFile* f) {
  if (f->file) fclose(f->file);
  f->file = nullptr;
  unlink(f->temp);
}

bool safeWriteFile(const char* path, const void* data, size_t size) {
  SafeFile f;
  if (!safeOpen(&f, path)) return false;
  if (size && fwrite(data, 1, size, f.file) != size) {
    fclose(f.file);
    f.file = nullptr;
    fail(&f);
    return false;
  }
  return safeCommit(&f);
}

bool safeMakeParents(const char* path) {
  char folder[sizeof(SafeFile::path)];
  for (size_t i = 1; path[i] && i < sizeof folder; i++) {
    if (path[i] != '/') continue;
    memcpy(folder, path, i);
    folder[i] = 0;
    if (mkdir(folder, 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}
