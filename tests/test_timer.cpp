/*
 * Drives the profiler's group stack, nodes, averages and dump file through its free functions. The
 * state is global: the pushed groups form the prefix of a node's name, timerStart creates a node
 * on first use, and timerDump writes the nodes to a file named after the program. Messages are
 * read back through captureOutput, so the fixture passes -debug and resets the profiler around
 * each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/log.h"
#include "foundation/timer.h"
#include "support/support.h"

using namespace testsupport;

namespace {
// The tests share one process-wide profiler, so TearDown leaves it reset, off and without
// arguments for whatever test runs next.
struct TimerFixture : ::testing::Test {
  void SetUp() override {
    timerReset();
    timerDisabled = 0;
    setArgs({"-debug"});
  }
  void TearDown() override {
    timerReset();
    timerDisabled = 1;
    setArgs({});
  }
};
}  // namespace

TEST_F(TimerFixture, DisabledProfilerCreatesNothing) {
  timerDisabled = 1;
  timerStart("frame");
  timerStop("frame");
  EXPECT_EQ(timerFind("frame"), nullptr);
  TempDir dir;
  static std::string prog = dir.file("prog");
  static char* argv[] = {prog.data(), nullptr};
  logSetArgs(1, argv);
  timerDump();
  EXPECT_FALSE(fileExists(prog + ".timing"));
}

TEST_F(TimerFixture, GroupStackBuildsFullNames) {
  EXPECT_STREQ(timerFullName("frame"), "frame");
  timerPush("engine3d");
  timerPush("DoObjects");
  EXPECT_STREQ(timerFullName("transformpoints"), "engine3d:DoObjects:transformpoints");
  timerPop();
  EXPECT_STREQ(timerFullName("x"), "engine3d:x");
  timerPop();
  EXPECT_STREQ(timerFullName("x"), "x");
}

// The stack holds 20 groups. The 21st push is reported and dropped, so 20 pops empty it, and one
// more is reported while the depth stays at 0.
TEST_F(TimerFixture, StackOverflowAndUnderflowAreReported) {
  static const char* names[21];
  std::string out = captureOutput([] {
    for (int i = 0; i < 21; i++) timerPush("g");
  });
  EXPECT_EQ(timerDepth(), 20);
  EXPECT_NE(out.find("]\"Stack overflow (g)\"\n"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("[timerPush : "), 0u) << out;
  for (int i = 0; i < 20; i++) timerPop();
  out = captureOutput([] { timerPop(); });
  EXPECT_EQ(timerDepth(), 0);
  EXPECT_NE(out.find("[timerPop : "), std::string::npos) << out;
  EXPECT_NE(out.find("]\"Stack underflow\"\n"), std::string::npos) << out;
  (void)names;
}

TEST_F(TimerFixture, NodesAreCreatedOnceAndTraced) {
  timerPush("engine3d");
  std::string out = captureOutput([] { timerStart("DoObject"); });
  EXPECT_EQ(out, "[timerCreateNode :  227]\"Created engine3d:DoObject\"\n");
  // Nodes are told apart by full name, so this second create has to run while engine3d is still
  // pushed to count as a duplicate.
  out = captureOutput([] { EXPECT_EQ(timerCreateNode("DoObject"), nullptr); });
  EXPECT_NE(out.find("\"Timer node already created:DoObject (engine3d:DoObject)\""),
            std::string::npos)
      << out;
  timerPop();
}

TEST_F(TimerFixture, WarmUpSamplesAreKeptButNotAveraged) {
  TimerNode* n = nullptr;
  captureOutput([&] { n = timerCreateNode("t"); });
  for (int i = 0; i < 150; i++) timernodeAddValue(n, 0.5f);
  EXPECT_EQ(n->count, 150);
  EXPECT_EQ(n->average, 0.0f);
  EXPECT_EQ(n->total, 0.0);
  // The first 200 samples are warm-up. These 50 bring the count from 150 to 200, so just 1.0 and
  // 2.0 enter the total of 3.0, and the average is 3.0 / 2 = 1.5.
  for (int i = 0; i < 50; i++) timernodeAddValue(n, 0.5f);
  timernodeAddValue(n, 1.0f);
  timernodeAddValue(n, 2.0f);
  EXPECT_EQ(n->count, 202);
  EXPECT_DOUBLE_EQ(n->total, 3.0);
  EXPECT_FLOAT_EQ(n->average, 1.5f);
  // The count reaches 10202, and the first sample must still be in place once the array has 20000
  // slots.
  for (int i = 0; i < 10000; i++) timernodeAddValue(n, 1.0f);
  EXPECT_EQ(n->capacity, 20000);
  EXPECT_EQ(n->values[0], 0.5f);
}

TEST_F(TimerFixture, DumpWritesOneLinePerNodeNamedAfterTheProgram) {
  TempDir dir;
  static std::string prog;
  prog = dir.file("demo.exe");
  static char debug[] = "-debug";
  static char* argv[] = {prog.data(), debug, nullptr};
  logSetArgs(2, argv);
  TimerNode* n = nullptr;
  captureOutput([&] { n = timerCreateNode("frame"); });
  // 150 samples stay within the warm-up, so the dumped line counts 150 frames but shows a zero
  // average and total.
  for (int i = 0; i < 150; i++) timernodeAddValue(n, 0.25f);
  std::string out = captureOutput([] { timerDump(); });
  EXPECT_NE(out.find("Dumping timing information to " + prog + ".timing  "), std::string::npos);
  EXPECT_EQ(readFile(prog + ".timing"),
            "frame : avg :0.000000 (infps) : tot: 0.000000 : frames: 150\n");
}

TEST_F(TimerFixture, StartStopMeasuresSeconds) {
  captureOutput([] {
    timerStart("sleep");
    usleep(20000);
    timerStop("sleep");
  });
  TimerNode* n = timerFind("sleep");
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->count, 1);
  // Times are single precision seconds of a monotonic clock; allow for the rounding.
  EXPECT_GE(n->values[0], 0.0f);
  EXPECT_LT(n->values[0], 1.0f);
  timerStop("unknown");  // no node: nothing happens
  EXPECT_EQ(timerFind("unknown"), nullptr);
}
