/*
 * Gives the unit tests scratch directories, file access, captured output, shell commands and a
 * headless start of the demo. captureStdout redirects descriptor 1 of the whole process, and
 * captureOutput, which wraps it, swallows the traces of useAssetTree and startHeadlessDemo. Both
 * of these call setArgs first, so that the log sees a command line without options. buildArchive
 * and quadLobj make their assets in memory, leaving the test to write them where it wants.
 */
#include "support/support.h"

#include "engine3d/lobj_writer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/display.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/demo.h"

namespace testsupport {

TempDir::TempDir() {
  std::string base = std::string(DEMO_BINARY_DIR) + "/tmp";
  // mkdtemp creates only the last path component, so base has to exist first; when it already
  // does, this call just fails and changes nothing.
  mkdir(base.c_str(), 0755);
  std::string templ = base + "/t_XXXXXX";
  // mkdtemp replaces the X characters in place and needs a writable, zero-terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  char* made = mkdtemp(buf.data());
  path = std::string(made ? made : base.c_str()) + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), (std::streamsize)bytes.size());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  writeFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

namespace {
// Stores big-endian: 0x01020304 becomes the bytes 01 02 03 04.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = (uint8_t)(x >> 24);
  v[at + 1] = (uint8_t)(x >> 16);
  v[at + 2] = (uint8_t)(x >> 8);
  v[at + 3] = (uint8_t)x;
}
}  // namespace

std::vector<uint8_t> buildArchive(const std::vector<ArchiveFile>& files) {
  // Offsets count from the start of the archive: with two files the index ends at 8 + 2 * 272 =
  // 552, where the first file's data begins.
  size_t indexEnd = 8 + 272 * files.size();
  std::vector<uint8_t> out(indexEnd, 0);
  memcpy(out.data(), "DATA", 4);
  size_t offset = indexEnd;
  for (size_t i = 0; i < files.size(); i++) {
    size_t e = 8 + 272 * i;
    // The first word is 1 while another entry follows and 0 in the last one.
    put32(out, e, i + 1 < files.size() ? 1 : 0);
    // The name field is 256 bytes long; copying at most 255 keeps a terminating zero.
    memcpy(out.data() + e + 8, files[i].name.c_str(), std::min<size_t>(files[i].name.size(), 255));
    put32(out, e + 264, (uint32_t)files[i].data.size());
    put32(out, e + 268, (uint32_t)offset);
    offset += files[i].data.size();
  }
  // The data must follow in index order, because the offsets above were summed that way.
  for (const ArchiveFile& f : files) out.insert(out.end(), f.data.begin(), f.data.end());
  return out;
}

uint64_t fnv1a(const uint8_t* bytes, size_t count, uint64_t h) {
  for (size_t i = 0; i < count; i++) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string captureStdout(void (*fn)(void*), void* context) {
  // Text buffered earlier goes to the real output here, not into the capture.
  fflush(stdout);
  char name[] = "/tmp/demo_stdout_XXXXXX";
  int fd = mkstemp(name);
  int saved = dup(1);
  dup2(fd, 1);
  fn(context);
  // What fn left in the buffer must reach the file before descriptor 1 is restored.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string text = readFile(name);
  close(fd);
  unlink(name);
  return text;
}

std::string segmentLines(int segment, std::initializer_list<const char*> modes) {
  std::string text;
  int k = 0;
  for (const char* m : modes) {
    text += std::to_string(segment) + ":1:" + m + "\n";
    k++;
  }
  for (; k < 12; k++) text += std::to_string(segment) + ":0:None\n";
  return text;
}

void useAssetTree(const std::string& base) {
  endianInit();
  dataCloseAll();
  setArgs({});
  captureOutput([&] { dataSetBasePath(base.c_str()); });
}

void setArgs(const std::vector<std::string>& args) {
  // Static, because logArgv() still hands out these pointers after the return.
  static std::vector<std::string> storage;
  static std::vector<char*> argv;
  storage.assign(1, "prog");
  storage.insert(storage.end(), args.begin(), args.end());
  argv.clear();
  // Pointers are taken only once storage is complete, since growing it could move the strings.
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  logSetArgs((int)storage.size(), argv.data());
}

int runCommand(const std::string& command, std::string* output) {
  std::string full = command + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool startHeadlessDemo(const std::string& base, bool live, const char* sync) {
  setArgs({});
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
  options.live = live;
  options.sync = sync;
  bool ok = false;
  captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  return ok;
}

}  // namespace testsupport

std::vector<uint8_t> testsupport::quadLobj() {
  LobjMesh m;
  const float corner[4][4] = {{-1, -1, 0, 0.99f}, {-1, 1, 0, 0}, {1, 1, 0.99f, 0}, {1, -1, 0.99f, 0.99f}};
  for (const auto& c : corner) {
    m.addVertex(c[0], c[1], 0);
    m.uvs.push_back(c[2]);
    m.uvs.push_back(c[3]);
  }
  m.addFace(0, 1, 2, 0);
  m.addFace(0, 2, 3, 0);
  m.surfaces = {""};
  return lobjEncode(m);
}
