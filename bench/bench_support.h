// Helpers shared by the benchmarks.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/safe_write.h"

// Runs fn with standard output sent to /dev/null (the loaders and start-up log as they go).
template <typename F>
void quietly(F&& fn) {
  fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  fn();
  fflush(stdout);
  if (saved >= 0) dup2(saved, 1);
  if (saved >= 0) close(saved);
  if (null >= 0) close(null);
}

// A folder of its own below /tmp ("/tmp/bench-NAME-XXXXXX/", with the slash), removed with
// everything in it when the benchmark ends; an empty string when none could be made.
inline std::string benchTempTree(const char* name) {
  static std::vector<std::string>* trees = nullptr;
  char path[PATH_MAX];
  snprintf(path, sizeof path, "/tmp/bench-%s-XXXXXX", name);
  if (!mkdtemp(path)) return std::string();
  if (!trees) {
    trees = new std::vector<std::string>;
    atexit([] {
      for (const std::string& t : *trees)
        nftw(t.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
             16, FTW_DEPTH | FTW_PHYS);
    });
  }
  trees->push_back(path);
  return std::string(path) + "/";
}

// Writes a file below a benchmark's tree, making its folders.
inline bool benchWriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return safeMakeParents(path.c_str()) && safeWriteFile(path.c_str(), bytes.data(), bytes.size());
}
