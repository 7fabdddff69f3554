/*
 * Checks the text the log writes by capturing output around small helper functions, each holding
 * one logging site. A test first sets the program arguments, because the debug switch among them
 * decides whether a site writes its located entry or a bare line break. Expected strings are
 * compared whole, so spacing, quotes and padding count.
 */
#include <gtest/gtest.h>

#include "foundation/log.h"
#include "support/support.h"

using testsupport::captureOutput;
using testsupport::setArgs;

namespace {
void siteLoading(const char* file) { LOG_AT_SITE("loadfileN", 42, "Loading <%s>\n", file); }
void siteTimer() { LOG_AT_SITE("timerCreateNode", 227, "Created %s", "engine3d"); }
void siteInit() { LOG_AT_SITE("initfsqrt", 56, ("Initializing...\n")); }
// The constant and the function share one line on purpose: __LINE__ must equal the line LOG_AT
// reports, and splitting them breaks the test of ordinary sites.
const int kOwnSiteLine = __LINE__; void ownSite() { LOG_AT("plain %d\n", 7); }
}  // namespace

TEST(Log, DebugSwitchIsTheExactWordInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    bool on;
  } cases[] = {
      {{"-debug"}, true}, {{"-DEBUG"}, true}, {{"x", "-Debug"}, true},
      {{"debug"}, false}, {{"--debug"}, false}, {{"-debugx"}, false}, {{}, false},
  };
  for (const Case& c : cases) {
    setArgs(c.args);
    EXPECT_EQ(logDebugEnabled(), c.on) << (c.args.empty() ? "" : c.args.back());
  }
}

TEST(Log, ProgramNameIsNeverTheSwitch) {
  static char name[] = "-debug";
  static char* argv[] = {name, nullptr};
  logSetArgs(1, argv);
  EXPECT_FALSE(logDebugEnabled());
  EXPECT_EQ(captureOutput([] { siteTimer(); }), "\n");
}

TEST(Log, LocatedEntriesKeepTheLiteralAsWritten) {
  setArgs({"-debug"});
  // The line break written in the literal comes out as two spaces before the closing quote; a
  // literal without one, as in the next check, gets none.
  EXPECT_EQ(captureOutput([] { siteLoading("backgrounds/logo.chk"); }),
            "[loadfileN :   42]\"Loading <backgrounds/logo.chk>  \"\n");
  EXPECT_EQ(captureOutput([] { siteTimer(); }), "[timerCreateNode :  227]\"Created engine3d\"\n");
  // Parenthesised message: its last three characters are n, quote and parenthesis.
  EXPECT_EQ(captureOutput([] { siteInit(); }), "[initfsqrt :   56](\"Initializing...\\n\")\n");
}

TEST(Log, OrdinarySitesNameTheirOwnFunctionAndLine) {
  setArgs({"-debug"});
  std::string out = captureOutput([] { ownSite(); });
  char want[64];
  snprintf(want, sizeof want, "[ownSite : %4d]\"plain 7  \"\n", kOwnSiteLine);
  EXPECT_EQ(out, want);
}

TEST(Log, PercentSignsInArgumentsAreWrittenUnchanged) {
  setArgs({"-debug"});
  // Even the doubled percent sign stays doubled, which shows the argument isn't formatted a second
  // time.
  EXPECT_EQ(captureOutput([] { siteLoading("a%sb%d%%.chk"); }),
            "[loadfileN :   42]\"Loading <a%sb%d%%.chk>  \"\n");
}

TEST(Log, WithoutTheSwitchEachSiteWritesOnlyALineBreak) {
  setArgs({});
  std::string out = captureOutput([] {
    for (int i = 0; i < 10; i++) siteLoading("x");
  });
  EXPECT_EQ(out, std::string(10, '\n'));
}

TEST(Log, PlainLogAlwaysWrites) {
  setArgs({});
  EXPECT_EQ(captureOutput([] { logPrint("[DATA]: %s %d\n", "x", 5); }), "[DATA]: x 5\n");
}
