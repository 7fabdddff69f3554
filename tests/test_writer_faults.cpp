// Fault injection on every writer of the system: a write that fails after N bytes (the file
// size limit, as a quota would), a full disk (a small tmpfs, where this machine lets the
// test mount one) and a kill in the middle of the save. Each leaves the previous file as it
// was, removes its temporary file (a kill cannot, the next save does) and, when the write
// failed after the temporary file was made, logs the one line that names the file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/display.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/timer.h"
#include "runtime/palette.h"
#include "runtime/segments.h"
#include "support/support.h"
#include "vars/cvar.h"
#include "vars/ui_state.h"

using namespace testsupport;

namespace {
const std::string kOld = "the previous file\n";

// ----- a child process with a file size limit

enum class Fault { kNone, kFailAfter, kKillAfter };

struct Outcome {
  int code = -1;    // exit code, -1 when killed
  int signal = 0;   // the signal that ended it
  std::string log;  // its standard output
};

void killSelf(int) { kill(getpid(), SIGKILL); }

// In the child: beyond `limit` bytes every write to a regular file fails with EFBIG, or the
// process is killed (SIGKILL from the limit's signal, or the signal itself after an exec).
void applyFault(Fault fault, rlim_t limit, bool execs) {
  if (fault == Fault::kNone) return;
  if (fault == Fault::kFailAfter) signal(SIGXFSZ, SIG_IGN);
  if (fault == Fault::kKillAfter) signal(SIGXFSZ, execs ? SIG_DFL : killSelf);
  rlimit core = {0, 0};
  setrlimit(RLIMIT_CORE, &core);
  rlimit r;
  getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &r);
}

// Runs prepare and then, under the fault, body in a child whose standard output (a pipe,
// which the limit does not touch) is returned; `execs` when body replaces the process.
Outcome inChild(Fault fault, rlim_t limit, bool execs, const std::function<void()>& prepare,
                const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    prepare();
    applyFault(fault, limit, execs);
    body();
    fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  Outcome out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.log.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

// Names in dir that begin with name + ".tmp".
std::vector<std::string> tempsOf(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strncmp(e->d_name, (name + ".tmp").c_str(), name.size() + 4) == 0) found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// ----- the writers of the demo

std::vector<uint8_t>& noiseStrip() {
  static std::vector<uint8_t> strip = [] {
    std::vector<uint8_t> s(320 * 140);
    uint32_t r = 7;
    for (uint8_t& b : s) b = (uint8_t)((r = r * 1103515245u + 12345u) >> 24);
    return s;
  }();
  return strip;
}

Cvar g_vars[64];
char g_varNames[64][16];

struct Writer {
  const char* name;
  const char* target;  // below the tree
  // Sets up the state to save (scratch is a folder outside the tree), then saves it.
  void (*prepare)(const std::string& tree, const std::string& scratch);
  void (*save)();
  rlim_t failAfter;  // fewer bytes than the writer writes
};

const Writer kWriters[] = {
    {"demo.segments", "demo.segments",
     [](const std::string& tree, const std::string&) {
       useAssetTree(tree);
       segReset();
       segRegisterModes();
       segDefaultFill();
     },
     [] { fx_segments_save(); }, 1000},
    {"ui_state.ini", "ui_state.ini",
     [](const std::string& tree, const std::string& scratch) {
       std::string rich;
       for (int i = 0; i < 300; i++) rich += "CVAR:variable_" + std::to_string(i) + " 1\n";
       writeFile(scratch + "ui_state.ini", rich + "UI:filter glow\n");
       useAssetTree(scratch);
       uiStateLoad();
       useAssetTree(tree);
     },
     [] { uiStateSave(); }, 1000},
    {"variable file", "test.vars",
     [](const std::string& tree, const std::string&) {
       useAssetTree(tree);
       CvarResetRegistry();
       for (int i = 0; i < 64; i++) {
         snprintf(g_varNames[i], sizeof g_varNames[i], "var_%d", i);
         g_vars[i] = cvarDefine(g_varNames[i], "12.5", 0, 1);
         CvarRegister(&g_vars[i]);
       }
       CvarAddFile("test.vars");
     },
     [] { CvarSaveAll(); }, 500},
    {"timing summary", "demo.timing",
     [](const std::string& tree, const std::string&) {
       static std::string program;
       static char* argv[2];
       program = tree + "demo";
       argv[0] = program.data();
       logSetArgs(1, argv);
       timerReset();
       timerDisabled = 0;
       static char names[40][16];
       for (int i = 0; i < 40; i++) {
         snprintf(names[i], sizeof names[i], "stage_%d", i);
         timerStart(names[i]);
         timerStop(names[i]);
       }
     },
     [] { timerDump(); }, 1000},
    {"PNG capture", "frame0000.png",
     [](const std::string& tree, const std::string&) { useAssetTree(tree); },
     [] {
       static Palette* palette = palCreate();
       captureWritePng(noiseStrip().data(), 320, 140, 320, palette, dataFullPath("frame0000.png"));
     },
     8192},
};

// The writer's save in a child, its state set up before the fault applies.
Outcome runWriter(const Writer& w, const std::string& tree, const std::string& scratch,
                  Fault fault, rlim_t limit) {
  return inChild(fault, limit, false, [&] { w.prepare(tree, scratch); }, w.save);
}

std::string failedLine(const std::string& path) {
  return "[DATA]: Failed to write " + path + ", kept the previous file\n";
}

// ----- the tools' writers, demotool run with the limit

std::string demotool() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }

struct ToolWriter {
  const char* name;
  std::vector<std::string> args;  // IN/ and OUT/ stand for the input and output folders
  const char* target;             // below OUT/
  rlim_t failAfter;
};

const ToolWriter kToolWriters[] = {
    {"lobj import", {"lobj", "import", "IN/cube.obj", "OUT/cube.lobj"}, "cube.lobj", 64},
    {"hunk make", {"hunk", "make", "OUT/demo.o"}, "demo.o", 16},
    {"chk import", {"chk", "import", "IN/picture.png", "OUT/picture"}, "picture.chk", 4096},
    {"chk export", {"chk", "export", "IN/noise", "OUT/noise.png"}, "noise.png", 1000},
    {"render --raw", {"render", "--resource", "IN/tree", "--raw", "OUT/frame.raw"}, "frame.raw", 8192},
    {"render --png", {"render", "--resource", "IN/tree", "--png", "OUT/frame.png"}, "frame.png", 40},
};

void writeToolInputs(const std::string& in) {
  writeFile(in + "cube.obj",
            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
            "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n");
  std::string pixels(44800, '\0');
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (char)noiseStrip()[i];
  writeFile(in + "noise.chk", pixels);
  writeFile(in + "tree/backgrounds/qmr/list.txt", "");
  static Palette* palette = palCreate();
  ASSERT_EQ(captureWritePng(noiseStrip().data(), 320, 140, 320, palette, (in + "picture.png").c_str()), 1);
}

Outcome runTool(const ToolWriter& t, const std::string& in, const std::string& out, Fault fault,
                rlim_t limit) {
  std::vector<std::string> args = {demotool()};
  for (std::string a : t.args) {
    if (a.rfind("IN/", 0) == 0) a = in + a.substr(3);
    if (a.rfind("OUT/", 0) == 0) a = out + a.substr(4);
    args.push_back(a);
  }
  return inChild(fault, limit, true, [] {}, [&] {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  });
}

// ----- a small file system that fills up

struct SmallDisk {
  std::string path;
  bool mounted = false;
  std::string why;
  explicit SmallDisk(const std::string& at) : path(at) {
    mkdir(path.c_str(), 0755);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0) mounted = true;
    else why = strerror(errno);
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  // Writes a filler until no byte is left.
  void fill() {
    int fd = open((path + "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char> block(65536, 'f');
    for (size_t size = block.size(); size > 0; size /= 2)
      while (write(fd, block.data(), size) == (ssize_t)size) {
      }
    close(fd);
  }
};
}  // namespace

TEST(WriterFaults, AWriteThatFailsPartWayKeepsThePreviousFile) {
  for (const Writer& w : kWriters) {
    for (bool hadFile : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (hadFile ? ", over a previous file" : ", no previous file"));
      TempDir tree, scratch;
      const std::string target = tree.file(w.target);
      if (hadFile) writeFile(target, kOld);
      Outcome o = runWriter(w, tree.path, scratch.path, Fault::kFailAfter, w.failAfter);
      EXPECT_EQ(o.code, 0) << o.log;
      if (hadFile) EXPECT_EQ(readFile(target), kOld);
      else EXPECT_FALSE(fileExists(target)) << "a failed write left a file";
      EXPECT_TRUE(tempsOf(tree.path, w.target).empty());
      EXPECT_EQ(count(o.log, failedLine(target)), 1) << o.log;
      // The same save without the fault writes the new file.
      o = runWriter(w, tree.path, scratch.path, Fault::kNone, 0);
      EXPECT_GT(readFile(target).size(), (size_t)w.failAfter);
      EXPECT_EQ(count(o.log, "[DATA]"), 0) << o.log;
    }
  }
}

TEST(WriterFaults, AKillDuringTheSaveKeepsThePreviousFileAndTheNextSaveTidiesUp) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir tree, scratch;
    const std::string target = tree.file(w.target);
    writeFile(target, kOld);
    Outcome o = runWriter(w, tree.path, scratch.path, Fault::kKillAfter, w.failAfter);
    EXPECT_EQ(o.signal, SIGKILL) << o.log;
    EXPECT_EQ(readFile(target), kOld);
    EXPECT_EQ(tempsOf(tree.path, w.target).size(), 1u) << "the kill came before the save began";
    runWriter(w, tree.path, scratch.path, Fault::kNone, 0);
    EXPECT_NE(readFile(target), kOld);
    EXPECT_TRUE(tempsOf(tree.path, w.target).empty());
  }
}

TEST(WriterFaults, ToolsKeepThePreviousOutputWhenTheirWriteFailsOrTheyAreKilled) {
  if (!fileExists(demotool())) GTEST_SKIP() << "demotool is not built";
  TempDir in, out;
  writeToolInputs(in.path);
  for (const ToolWriter& t : kToolWriters) {
    SCOPED_TRACE(t.name);
    const std::string target = out.file(t.target);
    writeFile(target, kOld);
    Outcome o = runTool(t, in.path, out.path, Fault::kFailAfter, t.failAfter);
    EXPECT_NE(o.code, 0) << "a failed write reported success: " << o.log;
    EXPECT_EQ(readFile(target), kOld);
    EXPECT_TRUE(tempsOf(out.path, t.target).empty());
    EXPECT_EQ(count(o.log, failedLine(target)), 1) << o.log;
    o = runTool(t, in.path, out.path, Fault::kKillAfter, t.failAfter);
    EXPECT_EQ(o.signal, SIGXFSZ) << o.log;
    EXPECT_EQ(readFile(target), kOld);
    o = runTool(t, in.path, out.path, Fault::kNone, 0);
    EXPECT_EQ(o.code, 0) << o.log;
    EXPECT_GT(readFile(target).size(), (size_t)t.failAfter);
    EXPECT_TRUE(tempsOf(out.path, t.target).empty());
  }
}

TEST(WriterFaults, AFullDiskKeepsThePreviousFiles) {
  TempDir dir, scratch, in;
  SmallDisk disk(dir.file("disk/"));
  if (!disk.mounted)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why << "); the size limit stands in";
  const std::string tree = disk.path;
  for (const Writer& w : kWriters) writeFile(tree + w.target, kOld);
  const bool tools = fileExists(demotool());
  if (tools) {
    writeToolInputs(in.path);
    for (const ToolWriter& t : kToolWriters) writeFile(tree + t.target, kOld);
  }
  disk.fill();
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    Outcome o = runWriter(w, tree, scratch.path, Fault::kNone, 0);
    EXPECT_EQ(readFile(tree + w.target), kOld);
    EXPECT_TRUE(tempsOf(tree, w.target).empty());
    EXPECT_EQ(count(o.log, failedLine(tree + w.target)), 1) << o.log;
  }
  if (!tools) return;
  for (const ToolWriter& t : kToolWriters) {
    SCOPED_TRACE(t.name);
    Outcome o = runTool(t, in.path, tree, Fault::kNone, 0);
    EXPECT_NE(o.code, 0) << o.log;
    EXPECT_EQ(readFile(tree + t.target), kOld);
    EXPECT_TRUE(tempsOf(tree, t.target).empty());
  }
}
