// The assembler run: a stand-in assembler on PATH (or at ../tools) records its arguments
// and leaves a known object where -o says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "display/display.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/timer.h"
#include "runtime/demo.h"
#include "support/support.h"
#include "tools/hunk.h"
#include "tools/hunk_writer.h"
#include "tools/reload.h"
#include "tools/resource.h"

using namespace testsupport;

namespace {
// Single-quoted for sh; the test directories hold no quote of their own.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Gives a test its own tree under a temporary directory: run/ is the working directory, bin/ is
// the whole of PATH, and the base path is relative to run/. With base "res/", the source
// "../src/demo.s" becomes res/../src/demo.s and so lies at run/src/demo.s, while "../tools" is the
// tools directory next to run/.
struct AssembleFixture : ::testing::Test {
  TempDir dir;
  std::string run, savedPath, savedCwd;
  std::string base = "res/";

  // The order counts: the old PATH and working directory are saved before either changes, and run/
  // must exist before chdir. useBase comes last because the base is relative to the new working
  // directory.
  void SetUp() override {
    endianInit();
    dataCloseAll();
    resForgetAll();
    setArgs({});
    savedPath = getenv("PATH") ? getenv("PATH") : "";
    char cwd[4096];
    savedCwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
    run = dir.path + "run/";
    // The base directory has to exist even when it holds no file, since the system resolves
    // res/../src through res itself.
    std::filesystem::create_directories(run + base);
    std::filesystem::create_directories(dir.path + "bin");
    ASSERT_EQ(chdir(run.c_str()), 0);
    setenv("PATH", (dir.path + "bin").c_str(), 1);
    useBase(base);
  }
  // Runs before the members are destroyed, so the process has left run/ by the time dir goes away.
  // The working directory and PATH belong to the whole process and would otherwise carry over into
  // the next test.
  void TearDown() override {
    if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
    setenv("PATH", savedPath.c_str(), 1);
    // Some tests free a record that they registered as userData, so the registrations are cleared
    // before another test can walk them.
    resForgetAll();
    setArgs({});
  }
  // Switches the base in the middle of a test as well as in SetUp. The directory is created first,
  // and whatever setting the path prints is captured so that it stays out of the test's own
  // output.
  void useBase(const std::string& b) {
    base = b;
    std::filesystem::create_directories(run + base);
    captureOutput([&] { dataSetBasePath(base.c_str()); });
  }
  // A stand-in that counts its runs, records its arguments one per line in <>, and copies
  // the known object to the path after -o (or fails without writing, with exitCode).
  void standIn(const std::string& path, const std::string& tag, int exitCode = 0) {
    // runs.txt is appended to and args.txt is overwritten, so runs() gives the history of all runs
    // of a test while args() shows the last one. The echoed line lets a test check where the
    // assembler's output lands among the log lines.
    std::string script = "#!/bin/sh\n"
                         "printf '%s\\n' " + quoted(tag) + " >> " + quoted(dir.file("runs.txt")) + "\n"
                         "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > " + quoted(dir.file("args.txt")) + "\n"
                         "echo 'stand-in assembler output'\n";
    if (exitCode) {
      script += "exit " + std::to_string(exitCode) + "\n";
    } else {
      // The loop remembers the previous argument and takes the one that follows -o. For "demo.s -o
      // demo.o", prev is -o when a is demo.o, so out becomes demo.o. The quotes keep a path with
      // blanks or shell characters in one piece.
      script += "out=; prev=\n"
                "for a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                "/bin/cp " + quoted(dir.file("known.o")) + " \"$out\"\n";
    }
    writeFile(path, script);
    // The execute bits are what make the script a candidate; a test below takes them away to have
    // it passed over.
    chmod(path.c_str(), 0755);
  }
  void known(const std::vector<uint8_t>& object) { writeFile(dir.file("known.o"), object); }
  // Runs the assembly with or without -debug and puts all that was printed meanwhile into out. The
  // arguments are cleared again afterwards, so the switch covers just this call. The caller owns
  // the record and releases it with hunkFree.
  HunkObject* assemble(const std::string& source, std::string* out, bool debug = true) {
    setArgs(debug ? std::vector<std::string>{"-debug"} : std::vector<std::string>{});
    HunkObject* o = nullptr;
    *out = captureOutput([&] { o = assembleandloadfunctions(source.c_str()); });
    setArgs({});
    return o;
  }
  std::string runs() { return readFile(dir.file("runs.txt")); }
  std::string args() { return readFile(dir.file("args.txt")); }
};

// True when line is a located-log entry of function (any line number) with the text.
bool located(const std::string& line, const std::string& function, const std::string& text) {
  // The line number may be padded with blanks and is not compared. For [f : 123]"x" with one more
  // blank before 123, the head takes 5 characters, the blank is skipped and the digits run from 6
  // to 8, leaving ]"x" to match.
  std::string head = "[" + function + " : ";
  if (line.compare(0, head.size(), head) != 0) return false;
  size_t at = head.size();
  while (at < line.size() && line[at] == ' ') at++;
  size_t digits = at;
  while (at < line.size() && isdigit((unsigned char)line[at])) at++;
  // At least one digit is required, and the comparison runs to the end of the line, so text after
  // the closing quote makes it fail.
  return at > digits && line.compare(at, std::string::npos, "]\"" + text + "\"") == 0;
}

// Splits at newlines and keeps complete lines; a tail without a newline is dropped, so "a\nb"
// gives just "a". Empty lines are kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> list;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    list.push_back(text.substr(at, end - at));
  return list;
}

// The contents of args.txt for one run. The brackets show where an argument starts and ends, so a
// path split at a blank would give extra lines and not match.
std::string expectArgs(const std::string& source, const std::string& object) {
  return "<-Fhunk>\n<-m68060>\n<-phxass>\n<" + source + ">\n<-o>\n<" + object + ">\n";
}

// Differs from the sample object in unit name and in its definitions, so a test can tell from the
// record which of the two was loaded.
std::vector<uint8_t> otherObject() {
  std::vector<uint8_t> b;
  hunkEmitText(b, kHunkUnit, "second");
  hunkEmitWords(b, kHunkCode, {0x4e75});
  hunkEmitExt(b, {{1, "_only", 2}});
  hunkEmitEnd(b);
  return b;
}

// A failed load still hands back a record, with nothing in it. A null pointer therefore does not
// count as empty here.
bool emptyRecord(const HunkObject* o) {
  return o && !o->name && o->code == 0 && !o->file && o->xdefCount == 0;
}
}  // namespace

TEST_F(AssembleFixture, ArgumentsArriveExactlyAndTheObjectIsLoaded) {
  writeFile(run + "src/demo.s", "\trts\n");
  known(hunkSampleObject());
  standIn(dir.path + "bin/vasmm68k_mot", "path");
  std::string out;
  HunkObject* o = assemble("../src/demo.s", &out);
  EXPECT_EQ(runs(), "path\n");
  // The base is put in front of the name as it stands, without folding "res/..", and the object
  // path is the source path with .s turned into .o.
  EXPECT_EQ(args(), expectArgs("res/../src/demo.s", "res/../src/demo.o"));
  // The trace, then the assembler's own output, then the load.
  std::vector<std::string> log = lines(out);
  // The first three lines are indexed below, so a shorter log has to stop the test here.
  ASSERT_GE(log.size(), 3u) << out;
  EXPECT_TRUE(located(log[0], "assembleandloadfunctions",
                      "Executing command line:<vasmm68k_mot -Fhunk -m68060 -phxass "
                      "res/../src/demo.s -o res/../src/demo.o>  "))
      << log[0];
  EXPECT_EQ(log[1], "stand-in assembler output");
  EXPECT_TRUE(located(log[2], "hunk_loadfunctions", "resident_library_name:<demo_zandrel>  "));
  // The closing hunk 0x3f2 is reported as unknown and ends the walk, so this line also marks a
  // load that reached the end of the object.
  EXPECT_TRUE(located(log.back(), "hunk_loadfunctions", "unknown hunk type:0x3f2  "));
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, "demo_zandrel");
  // The unit hunk takes 4 + 4 + 12 bytes for "demo_zandrel", the name hunk 4 + 4 + 4 for "CODE",
  // and the code hunk's type and length 8 more: 20 + 12 + 8 = 40.
  EXPECT_EQ(o->code, 40);
  ASSERT_EQ(o->xdefCount, 2);
  EXPECT_STREQ(o->xdefs[1].name, "_zandrel_table");
  hunkFree(o);
}

// A path full of quotes, blanks and shell characters must arrive as one argument, byte for byte. A
// shell between the loader and the assembler would split or expand it, and args.txt would differ.
TEST_F(AssembleFixture, HostilePathsReachOnlyTheAssembler) {
  const std::string nasty = "a b'c\"d;touch INJECTED;$(touch INJECTED2)`touch INJECTED3`|&>x";
  useBase(nasty + "/");
  // Goes up from the base directory to a sibling whose name has the same characters plus " src",
  // so both the base and the source name carry them.
  std::string sourceName = "../" + nasty + " src/de;mo.s";
  writeFile(run + nasty + " src/de;mo.s", "\trts\n");
  known(hunkSampleObject());
  standIn(dir.path + "bin/vasmm68k_mot", "path");
  std::string out;
  HunkObject* o = assemble(sourceName, &out);
  std::string source = nasty + "/" + sourceName;
  std::string object = nasty + "/../" + nasty + " src/de;mo.o";
  EXPECT_EQ(runs(), "path\n");
  EXPECT_EQ(args(), expectArgs(source, object));
  // The trace shows the paths raw, without quoting, so it is a record of the arguments and not a
  // line to paste into a shell.
  EXPECT_NE(out.find("Executing command line:<vasmm68k_mot -Fhunk -m68060 -phxass " + source +
                     " -o " + object + ">"),
            std::string::npos)
      << out;
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, "demo_zandrel");
  hunkFree(o);
  // Nothing else ran: the tree holds exactly what the test and the stand-in wrote.
  std::set<std::string> files;
  // Paths are cut down to the part below dir.path, and directories are skipped, so the set
  // compares files alone.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
    if (!e.is_directory()) files.insert(e.path().string().substr(dir.path.size()));
  EXPECT_EQ(files, (std::set<std::string>{"args.txt", "bin/vasmm68k_mot", "known.o", "runs.txt",
                                          "run/" + nasty + " src/de;mo.s",
                                          "run/" + nasty + " src/de;mo.o"}));
}

// Whether the assembler is absent or exits with an error, the loader goes on to the object path
// and takes what is there. With no object there either, the result is an empty record and not
// null, and it still has to be freed.
TEST_F(AssembleFixture, WithoutAWorkingAssemblerTheEarlierObjectIsLoaded) {
  struct Case {
    const char* what;
    bool failingAssembler;
    bool earlierObject;
  } cases[] = {
      {"no assembler, earlier object", false, true},
      {"no assembler, no object", false, false},
      {"failing assembler, earlier object", true, true},
      {"failing assembler, no object", true, false},
  };
  writeFile(run + "src/demo.s", "\trts\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one tree, so the assembler and the object left by the previous case are
    // removed before this one sets up its own.
    std::filesystem::remove(dir.path + "bin/vasmm68k_mot");
    std::filesystem::remove(run + "src/demo.o");
    if (c.failingAssembler) standIn(dir.path + "bin/vasmm68k_mot", "fails", 3);
    if (c.earlierObject) writeFile(run + "src/demo.o", otherObject());
    std::string out;
    HunkObject* o = assemble("../src/demo.s", &out, false);
    ASSERT_NE(o, nullptr);
    if (c.earlierObject) {
      EXPECT_STREQ(o->name, "second");
      ASSERT_EQ(o->xdefCount, 1);
      EXPECT_STREQ(o->xdefs[0].name, "_only");
    } else {
      EXPECT_TRUE(emptyRecord(o));
    }
    hunkFree(o);
  }
  // An object that is no hunk object also leaves the record empty.
  writeFile(run + "src/demo.o", "not an object at all");
  std::string out;
  // The last case left the failing assembler in bin/, so the text file is not overwritten and is
  // what gets loaded.
  HunkObject* o = assemble("../src/demo.s", &out);
  EXPECT_TRUE(emptyRecord(o));
  // The first word is read big-endian: the characters "not " are the bytes 6e 6f 74 20.
  EXPECT_NE(out.find("not a hunk object, first word:0x6e6f7420"), std::string::npos) << out;
  hunkFree(o);
}

TEST_F(AssembleFixture, AnAssemblerPastItsTimeLimitIsStoppedAndTheEarlierObjectLoaded) {
  EXPECT_EQ(hunkAssemblerTimeLimit(), 30.0);
  writeFile(run + "src/demo.s", "\trts\n");
  writeFile(run + "src/demo.o", otherObject());
  // exec turns the shell into the sleeping process, so stopping the started process leaves no
  // sleeping child behind.
  writeFile(dir.path + "bin/vasmm68k_mot", "#!/bin/sh\nexec /bin/sleep 60\n");
  chmod((dir.path + "bin/vasmm68k_mot").c_str(), 0755);
  hunkSetAssemblerTimeLimit(0.3);
  std::string out;
  auto start = std::chrono::steady_clock::now();
  HunkObject* o = assemble("../src/demo.s", &out, false);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The limit is shared by the whole process, so it goes back to the default before any check
  // below can end the test early.
  hunkSetAssemblerTimeLimit(kHunkAssemblerSeconds);
  // The lower bound shows that the assembler was given its full 0.3 s, the upper one that nobody
  // waited for the 60 s sleep.
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, 5.0);
  EXPECT_NE(out.find("[Asm]: vasmm68k_mot ran longer than 0.3 s and was stopped; the earlier object is loaded\n"),
            std::string::npos) << out;
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, "second");
  hunkFree(o);
}

TEST_F(AssembleFixture, APathThatBeginsWithADashIsNoOption) {
  // With this base the source path would start with "-" and read like an option, so the expected
  // arguments carry "./" in front of both paths.
  useBase("-res/");
  writeFile(run + "src/demo.s", "\trts\n");
  known(hunkSampleObject());
  standIn(dir.path + "bin/vasmm68k_mot", "path");
  std::string out;
  HunkObject* o = assemble("../src/demo.s", &out);
  EXPECT_EQ(args(), expectArgs("./-res/../src/demo.s", "./-res/../src/demo.o"));
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, "demo_zandrel");
  hunkFree(o);
}

TEST_F(AssembleFixture, TheAssemblerBesideTheRunDirectoryComesFirst) {
  writeFile(run + "src/demo.s", "\trts\n");
  known(hunkSampleObject());
  standIn(dir.path + "bin/vasmm68k_mot", "path");
  std::string local = dir.path + "tools/vasmm68k_mot";
  standIn(local, "local");
  std::string out;
  hunkFree(assemble("../src/demo.s", &out));
  EXPECT_NE(out.find("Executing command line:<../tools/vasmm68k_mot -Fhunk -m68060 -phxass "
                     "res/../src/demo.s -o res/../src/demo.o>"),
            std::string::npos)
      << out;
  // Not executable, or not a file: the one on PATH runs.
  chmod(local.c_str(), 0644);
  hunkFree(assemble("../src/demo.s", &out));
  std::filesystem::remove(local);
  // A directory usually has execute bits too, so this case tells a check for a regular file from a
  // check of the permissions alone.
  std::filesystem::create_directories(local);
  hunkFree(assemble("../src/demo.s", &out));
  EXPECT_EQ(runs(), "local\npath\npath\n");
  EXPECT_EQ(args(), expectArgs("res/../src/demo.s", "res/../src/demo.o"));
}

TEST_F(AssembleFixture, ReloadActionRebuildsTheSameRecord) {
  writeFile(run + "src/demo.s", "\trts\n");
  known(hunkSampleObject());
  standIn(dir.path + "bin/vasmm68k_mot", "path");
  std::string out;
  HunkObject* o = assemble("../src/demo.s", &out);
  // The record itself is the userData, which is how the action later finds the object it has to
  // refill.
  ASSERT_EQ(resRegister("../src/demo.s", res_callback_reload_hunk, o), 1);
  ASSERT_NE(g_resources, nullptr);
  EXPECT_EQ(g_resources->userData, o);
  EXPECT_EQ(runs(), "path\n") << "registering runs nothing";

  known(otherObject());
  // Calls the action directly, with no file watching involved. It must refill the record in place,
  // because o is still held here and its contents are checked afterwards.
  captureOutput([&] { g_resources->action(g_resources, g_resources->userData); });
  EXPECT_EQ(runs(), "path\npath\n");
  EXPECT_STREQ(o->name, "second");
  ASSERT_EQ(o->xdefCount, 1);
  EXPECT_STREQ(o->xdefs[0].name, "_only");
  EXPECT_EQ(o->xdefs[0].value, 2);
  hunkFree(o);
}

// The live reload's reassembly runs in the background: the check that starts it writes no
// line, a later one takes the object into the same record and says so; without an
// assembler the record stays.
TEST_F(AssembleFixture, ReassemblyInTheBackgroundReplacesTheRecordWhenItEnds) {
  writeFile(run + "src/demo.s", "\trts\n");
  known(hunkSampleObject());
  standIn(dir.path + "bin/vasmm68k_mot", "path");
  std::string out;
  HunkObject* o = assemble("../src/demo.s", &out);
  ASSERT_EQ(resRegister("../src/demo.s", res_callback_reassemble_hunk, o), 1);
  ASSERT_TRUE(reloadStart());
  // Changed before the source is, so the reassembly started by the next check copies the new
  // object.
  known(otherObject());
  // A slow assembler: the check that starts it comes back at once.
  const std::string assembler = dir.path + "bin/vasmm68k_mot";
  std::string script = readFile(assembler);
  writeFile(assembler, script.insert(script.find('\n') + 1, "sleep 0.3\n"));
  writeFile(run + "src/demo.s", "\trts\n\trts\n");
  const double started = (double)perfCounter() / (double)perfFrequency();
  out = captureOutput([] { reloadCheck(); });
  EXPECT_LT((double)perfCounter() / (double)perfFrequency() - started, 0.2);
  EXPECT_EQ(out.find("[Reload]"), std::string::npos) << out;
  EXPECT_STREQ(o->name, "demo_zandrel");
  // The finished object is taken in by a later check, so the test keeps checking, for up to 400
  // pauses of 5 ms, about 2 s. The output is gathered over all rounds.
  for (int i = 0; i < 400 && out.find("[Reload]") == std::string::npos; i++) {
    usleep(5000);
    out += captureOutput([] { reloadCheck(); });
  }
  EXPECT_NE(out.find("[Reload]: reloaded ../src/demo.s\n"), std::string::npos) << out;
  EXPECT_STREQ(o->name, "second");
  std::filesystem::remove(dir.path + "bin/vasmm68k_mot");
  writeFile(run + "src/demo.s", "\trts\n");
  // One check is enough here: an assembler that cannot be started is known at once, with no run to
  // wait for.
  out = captureOutput([] { reloadCheck(); });
  EXPECT_EQ(out, "[Reload]: ../src/demo.s not reloaded, kept the previous data: the assembler "
                 "vasmm68k_mot did not start\n");
  EXPECT_STREQ(o->name, "second");
  // The reload is stopped first, since its registered action writes into the record that is freed
  // next.
  reloadStop();
  hunkFree(o);
}

// Start-up assembles the production's source and registers it with the loaded record.
TEST_F(AssembleFixture, StartupLoadsAndRegistersTheProductionObject) {
  writeFile(run + base + kHunkSourceName, "\trts\n");
  writeFile(run + base + "backgrounds/qmr/list.txt", "");  // start-up needs the image list
  known(hunkSampleObject());
  standIn(dir.path + "bin/vasmm68k_mot", "path");
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
  setArgs({});
  bool ok = false;
  captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  ASSERT_TRUE(ok);
  EXPECT_EQ(args(), expectArgs("res/../TessarineTest/src/test/demo_zandrel_asm.s",
                               "res/../TessarineTest/src/test/demo_zandrel_asm.o"));
  ASSERT_NE(g_hunkFunctions, nullptr);
  EXPECT_STREQ(g_hunkFunctions->name, "demo_zandrel");
  // Among the files start-up registers, the source with the record.
  const Resource* source = nullptr;
  // Start-up registers other files as well, so the entry is looked up by name and not taken from
  // the head of the list.
  for (const Resource* r = g_resources; r; r = r->next)
    if (strcmp(r->name, kHunkSourceName) == 0) source = r;
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->action, res_callback_reload_hunk);
  EXPECT_EQ(source->userData, g_hunkFunctions);
  // The source is a tab, "rts" and a newline: 5 bytes.
  EXPECT_EQ(source->size, 5);
}

// Without an object to load, the record stays empty and the source is not registered.
TEST_F(AssembleFixture, StartupRegistersTheSourceOnlyWhenTheObjectLoaded) {
  displayRelease();  // a start-up of an earlier test may hold the display
  writeFile(run + base + kHunkSourceName, "\trts\n");
  writeFile(run + base + "backgrounds/qmr/list.txt", "");
  DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
  bool ok = false;
  captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
  ASSERT_TRUE(ok);
  ASSERT_NE(g_hunkFunctions, nullptr);
  EXPECT_TRUE(emptyRecord(g_hunkFunctions));
  for (Resource* r = g_resources; r; r = r->next) EXPECT_STRNE(r->name, kHunkSourceName);
}
