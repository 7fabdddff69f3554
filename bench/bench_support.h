// Helpers shared by the benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/safe_write.h"
#include "runtime/screen.h"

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

// What the figures are read against: copying `bytes` (307,200 for the 32-bit picture, 44,800
// for one strip pass) from one patterned buffer into another.
constexpr size_t kBenchPictureBytes = 320 * 240 * 4;
constexpr size_t kBenchStripBytes = 320 * 140;
// The buffers are static, as the frame's are: fresh heap blocks of this size come from mmap
// and copied at a tenth of the speed here.
inline void benchCopy(benchmark::State& state, size_t bytes) {
  alignas(64) static uint8_t from[kBenchPictureBytes], to[kBenchPictureBytes];
  if (bytes > sizeof from) return state.SkipWithError("larger than the picture");
  for (size_t i = 0; i < bytes; i++) from[i] = (uint8_t)((i * 2654435761u) >> 24);
  for (auto _ : state) {
    memcpy(to, from, bytes);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}

// demotool beside this benchmark program, whatever the working folder.
inline std::string benchDemotool() {
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return "./demotool";
  std::string tool = self;
  return tool.substr(0, tool.rfind('/') + 1) + "demotool";
}

// Runs demotool with the given arguments (each quoted), its standard output discarded.
inline bool benchRun(std::initializer_list<const char*> args) {
  std::string command = benchDemotool();
  command.insert(0, 1, '\'');
  command += '\'';
  for (const char* a : args) {
    command += " '";
    command += a;
    command += '\'';
  }
  command += " > /dev/null";
  return system(command.c_str()) == 0;
}

// The sample tree, written once per process by `demotool sample` into a tree of its own below
// /tmp (removed at exit), with the slash; empty when it could not be written.
inline const std::string& benchSampleTree() {
  static const std::string dir = [] {
    const std::string tree = benchTempTree("sample");
    if (tree.empty()) return std::string();
    const std::string resource = tree + "resource/";
    return benchRun({"sample", resource.c_str()}) ? resource : std::string();
  }();
  return dir;
}

// A Screen holding a patterned picture, guard bands included, made once.
inline Screen* benchPatternScreen() {
  static Screen s;
  static bool made = [] {
    if (!screenCreate(&s)) return false;
    for (int i = -3200; i < 76800 + 3200; i++) s.pixels[i] = (uint8_t)((i * 7) ^ (i >> 7));
    return true;
  }();
  return made ? &s : nullptr;
}
