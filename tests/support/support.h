// Shared fixtures for the unit tests: scratch directories, files and captured output.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory below the build tree, removed with its contents on destruction.
struct TempDir {
  std::string path;  // ends with '/'
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path + name; }
};

void writeFile(const std::string& path, const std::string& bytes);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Builds a "demo.dat" image: magic, index of 272-byte entries, then the data.
struct ArchiveFile {
  std::string name;
  std::string data;
};
std::vector<uint8_t> buildArchive(const std::vector<ArchiveFile>& files);

// 64-bit FNV-1a of a byte string: the golden-frame tests pin pictures by it.
uint64_t fnv1a(const uint8_t* bytes, size_t count, uint64_t h = 0xcbf29ce484222325ull);
inline uint64_t fnv1a(const std::string& bytes) {
  return fnv1a((const uint8_t*)bytes.data(), bytes.size());
}

// "demo.segments" lines that give a segment these modes, switched on, in its first slots and
// switched-off None slots for the rest of its 12 default slots.
std::string segmentLines(int segment, std::initializer_list<const char*> modes);

// Runs fn with standard output captured; returns what it printed.
std::string captureStdout(void (*fn)(void*), void* context);
template <typename F>
std::string captureOutput(F&& f) {
  return captureStdout([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// A clean asset state for a test: byte order set, no archive open, no "-debug", and the
// base path set to base (its trace swallowed).
void useAssetTree(const std::string& base);

// Starts the demo headless on the tree at base (which must outlive the run), with the live
// authoring on or off, its log swallowed; false when start-up did not finish.
bool startHeadlessDemo(const std::string& base, bool live, const char* sync = nullptr);

// Sets the command line the log sees ("prog" plus the given arguments).
void setArgs(const std::vector<std::string>& args);

// A ".lobj" square of side 2 in the z = 0 plane, facing a camera on the -z axis, its
// texture coordinates spanning the texture.
std::vector<uint8_t> quadLobj();

// Runs a shell command, returns its exit status; stdout and stderr into *output.
int runCommand(const std::string& command, std::string* output);

}  // namespace testsupport
