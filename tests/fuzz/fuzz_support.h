// What the fuzz targets share: a scratch folder in memory (/dev/shm where there is one, so
// that the files each input is written to cost no disk I/O), writing those files, input
// split into several files, and a quiet standard output.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "vars/cvar.h"

namespace fuzz {

// A folder of this process's own, ending in '/', with the given subfolders made.
inline std::string scratch(const char* target, const std::vector<std::string>& subfolders = {}) {
  struct stat st;
  const char* root = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  std::string dir = std::string(root) + "/" + target + "_" + std::to_string(getpid()) + "/";
  mkdir(dir.c_str(), 0755);
  for (const std::string& sub : subfolders) {
    for (size_t at = 0; at <= sub.size(); at++)
      if (at == sub.size() || sub[at] == '/') mkdir((dir + sub.substr(0, at)).c_str(), 0755);
  }
  return dir;
}

// Scratch inputs are written in place: a temporary file, sync and rename per input would
// cost the targets most of their executions, and nothing keeps these files.
inline bool put(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}
inline bool put(const std::string& path, const std::string& bytes) {
  return put(path, bytes.data(), bytes.size());
}

// The parts of text between lines that are exactly marker, at most max of them (the last
// takes the rest).
inline std::vector<std::string> split(const std::string& text, const std::string& marker, size_t max) {
  std::vector<std::string> parts;
  std::string current;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (parts.size() + 1 < max && (line == marker + "\n" || line == marker)) {
      parts.push_back(current);
      current.clear();
    } else {
      current += line;
    }
    at = end;
  }
  parts.push_back(current);
  return parts;
}

// A well-formed sample overwritten from data[0] on by data[2..] and cut short by up to half
// of its size (data[1]): inputs that reach every part of a format without the fuzzer first
// finding its layout.
inline std::vector<uint8_t> patched(const std::vector<uint8_t>& sample, const uint8_t* data, size_t size) {
  std::vector<uint8_t> out = sample;
  if (size < 2 || out.size() < 2) return out;
  size_t at = data[0] % out.size();
  for (size_t i = 2; i < size && at < out.size(); i++) out[at++] = data[i];
  out.resize(out.size() - data[1] % (out.size() / 2));
  return out;
}

// fn on the input, and from two bytes on also on the sample patched by it.
template <typename F>
void inputAndPatched(const std::vector<uint8_t>& sample, const uint8_t* data, size_t size, F&& fn) {
  fn(data, size);
  if (size < 2) return;
  const std::vector<uint8_t> object = patched(sample, data, size);
  fn(object.data(), object.size());
}

// Exactly size bytes on the heap (malloc'd, the caller frees them), so that a read past
// the end is caught.
inline uint8_t* exactCopy(const uint8_t* data, size_t size) {
  uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
  if (copy && size) memcpy(copy, data, size);
  return copy;
}

// Variables of every kind, registered once: named as the sample's variable files name them
// (no sample variable is a vector), one a prefix of another for Tab completion.
inline void registerVariables() {
  static const char* const choices[] = {"(0)a", "(1)b", nullptr};
  static Cvar vars[] = {
      cvarDefine("post_glow", "0", 0, 1),
      cvarDefine("post_glow_strength", "1", 0, 20),
      cvarDefine("post_pal_base1", "0 0 0 0", 0, 1, kCvarColour, 1, 1, 1, 1),
      cvarDefine("fz_vector", "0", 0, 1, kCvarVector),
      cvarDefine("post_pal_mode", "0", 0, 11, kCvarChoice, 0, 0, 0, 0, choices),
  };
  for (Cvar& v : vars) CvarRegister(&v);
}

// Standard output goes nowhere (libFuzzer reports on standard error). With debug the
// located log is on, so that every trace is formatted as well.
inline void quiet(bool debug) {
  static char program[] = "fuzz";
  static char flag[] = "-debug";
  static char* argv[] = {program, flag, nullptr};
  logSetArgs(debug ? 2 : 1, argv);
  if (!freopen("/dev/null", "w", stdout)) abort();
}

}  // namespace fuzz
