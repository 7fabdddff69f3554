// No reader of outside input runs without a bound: an asset above 64 MiB is refused before a
// byte of it is read (a sparse file of several GiB is refused at once), and neither the
// asset readers nor the tools' readers open anything but a regular file (a FIFO would block,
// /dev/zero never ends, a directory reads nothing).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "foundation/data.h"
#include "images/bckimg.h"
#include "support/support.h"
#include "vars/cvar.h"
#include "vars/ui_state.h"

using namespace testsupport;

namespace {
constexpr long long kHuge = 5ll << 30;

void sparseFile(const std::string& path, long long size) {
  writeFile(path, std::string("x"));
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Fails the test instead of hanging it when a reader blocks or never ends.
struct Watchdog {
  explicit Watchdog(unsigned seconds) { alarm(seconds); }
  ~Watchdog() { alarm(0); }
};

double secondsOf(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct AssetReader {
  const char* name;
  const char* file;  // the asset it reads
  void (*read)();
};

Cvar s_var = cvarDefine("bound_var", "0", 0, 1);

const AssetReader kAssetReaders[] = {
    {"dataLoadFile", "big.bin", [] { EXPECT_EQ(dataLoadFile("big.bin"), nullptr); }},
    {"dataStreamOpen", "big.bin", [] { EXPECT_EQ(dataStreamOpen("big.bin"), nullptr); }},
    {"a variable file", "big.vars",
     [] {
       CvarResetRegistry();
       CvarRegister(&s_var);
       CvarAddFile("big.vars");
       CvarLoad();
     }},
    {"the image list", "list.txt",
     [] {
       if (ImageTable* t = bckimg::load("list.txt")) imageTableFree(t);
     }},
    {"ui_state.ini", "ui_state.ini", [] { uiStateLoad(); }},
};
}  // namespace

TEST(BoundedReads, AssetsAboveTheBoundAreRefusedAtOnceWithALocatedLine) {
  Watchdog dog(60);
  for (const AssetReader& r : kAssetReaders) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    useAssetTree(dir.path);
    setArgs({"-debug"});
    CvarSetSaveOnExit(false);
    sparseFile(dir.file(r.file), kHuge);
    std::string log;
    double took = secondsOf([&] { log = captureOutput([&] { r.read(); }); });
    EXPECT_LT(took, 1.0);
    EXPECT_NE(log.find("Refused <" + std::string(r.file) + ">: 5368709120 bytes, more than the 67108864"),
              std::string::npos)
        << log;
    setArgs({});
  }
}

TEST(BoundedReads, TheBoundItselfStillLoadsAndAnArchiveEntryAboveItIsRefused) {
  TempDir dir;
  useAssetTree(dir.path);
  sparseFile(dir.file("edge.bin"), kDataMaxAssetBytes);
  uint8_t* b = dataLoadFile("edge.bin");
  EXPECT_NE(b, nullptr);
  free(b);
  // An archive whose one entry is a byte above the bound (the archive itself is sparse).
  std::vector<uint8_t> archive = buildArchive({{"inside.bin", "x"}});
  const uint32_t size = (uint32_t)kDataMaxAssetBytes + 1;
  for (int k = 0; k < 4; k++) archive[8 + 264 + k] = (uint8_t)(size >> (24 - 8 * k));
  writeFile(dir.file("demo.dat"), archive);
  ASSERT_EQ(truncate(dir.file("demo.dat").c_str(), (off_t)archive.size() + size), 0);
  std::string log = captureOutput([&] {
    ASSERT_NE(dataOpenArchive(dir.file("demo.dat").c_str()), nullptr);
    EXPECT_EQ(dataLoadFile("inside.bin"), nullptr);
    EXPECT_EQ(dataStreamOpen("inside.bin"), nullptr);
  });
  dataCloseAll();
}

TEST(BoundedReads, OnlyRegularFilesOpenAsAssets) {
  Watchdog dog(30);
  TempDir dir;
  useAssetTree(dir.path);
  ASSERT_EQ(mkfifo(dir.file("fifo.vars").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.vars").c_str()), 0);
  writeFile(dir.file("real.vars"), "bound_var 2\n");
  ASSERT_EQ(symlink(dir.file("real.vars").c_str(), dir.file("link.vars").c_str()), 0);
  for (const char* name : {"fifo.vars", "zero.vars"}) {
    EXPECT_EQ(dataStreamOpen(name), nullptr) << name;
    EXPECT_EQ(dataLoadFile(name), nullptr) << name;
    EXPECT_EQ(dataFileSize(name), 0) << name;
  }
  // A link to a regular file is that file.
  DataStream* s = dataStreamOpen("link.vars");
  EXPECT_NE(s, nullptr);
  dataStreamClose(s);
}

namespace {
std::string demotool() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }
}  // namespace

TEST(BoundedReads, ToolsReadOnlyRegularFilesWithinTheBound) {
  if (!fileExists(demotool())) GTEST_SKIP() << "demotool is not built";
  TempDir dir;
  sparseFile(dir.file("big"), kHuge);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  mkdir(dir.file("folder").c_str(), 0755);
  const std::string tooBig = "is 5368709120 bytes, more than the 64 MiB an input may have";
  struct Case {
    std::string args;
    std::string message;
  };
  std::vector<Case> cases;
  for (const char* input : {"big", "fifo", "folder"}) {
    const std::string in = dir.file(input);
    const std::string why = std::string(input) == "big" ? tooBig : "is not a regular file";
    cases.push_back({"hunk " + in, "demotool hunk: " + in + " " + why});
    cases.push_back({"lobj import " + in + " " + dir.file("o.lobj"), "demotool lobj: " + in + " " + why});
    cases.push_back({"lobj info " + in, "demotool lobj: " + in + " " + why});
    cases.push_back({"chk import " + in + " " + dir.file("o"), "demotool chk: " + in + " " + why});
    cases.push_back({"mesh " + in + " --raw " + dir.file("o.raw"), "demotool mesh: " + in + " " + why});
  }
  cases.push_back({"hunk /dev/zero", "demotool hunk: /dev/zero is not a regular file"});
  for (const Case& c : cases) {
    std::string out;
    // `timeout` turns a reader that never ends into a failure rather than a hung suite.
    EXPECT_EQ(runCommand("timeout 20 " + demotool() + " " + c.args, &out), 1) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
  }
  // Material libraries are read the same way: the mesh is imported without their textures.
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nmtllib zero.mtl\nmtllib big.mtl\nf 1 2 3\n";
  writeFile(dir.file("m.obj"), obj);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.mtl").c_str()), 0);
  ASSERT_EQ(rename(dir.file("big").c_str(), dir.file("big.mtl").c_str()), 0);
  std::string out;
  EXPECT_EQ(runCommand("timeout 20 " + demotool() + " lobj import " + dir.file("m.obj") + " " +
                           dir.file("m.lobj"), &out), 0) << out;
  EXPECT_NE(out.find("warning: cannot read material library " + dir.file("zero.mtl") +
                     ": is not a regular file"), std::string::npos) << out;
  EXPECT_NE(out.find("warning: cannot read material library " + dir.file("big.mtl") + ": " + tooBig),
            std::string::npos) << out;
}
