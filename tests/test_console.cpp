#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/console_overlay.h"
#include "display/display.h"
#include "runtime/post_vars.h"
#include "support/support.h"
#include "vars/console.h"
#include "vars/cvar.h"

using namespace testsupport;

namespace {
const std::string kLongName(85, 'q');
Cvar s_long = cvarDefine(kLongName.c_str(), "0", 0, 1);

struct ConsoleFixture : ::testing::Test {
  void SetUp() override {
    CvarResetRegistry();
    postVarsRegister();
    consoleReset();
  }
  void TearDown() override { CvarResetRegistry(); }
  static void keys(const std::string& text) {
    for (char c : text) consoleHandleKey((unsigned char)c);
  }
  static std::string line(int i) { return g_console.lines[i]; }
  static std::string current() { return line(g_console.lineIndex); }
};
}  // namespace

TEST_F(ConsoleFixture, BackQuoteTogglesAndHiddenKeysAreIgnored) {
  keys("abc\r");
  EXPECT_EQ(current(), "");
  consoleHandleKey(96);
  EXPECT_EQ(g_console.visible, 1);
  keys("ab");
  consoleHandleKey(96);
  EXPECT_EQ(g_console.visible, 0);
  keys("cd");
  consoleHandleKey(8);
  consoleHandleKey(96);
  keys("e");
  EXPECT_EQ(current(), "abe");
  EXPECT_EQ(g_console.cursor, 3);
}

TEST_F(ConsoleFixture, SettingAVariableLeavesCommandResultAndInputLine) {
  consoleHandleKey(96);
  keys("post_glow 1\r");
  EXPECT_EQ(post_glow.value, 1.0f);
  EXPECT_STREQ(post_glow.text, "1");
  EXPECT_EQ(g_console.lineIndex, 2);
  EXPECT_EQ(line(0), "post_glow 1");
  EXPECT_EQ(line(1), "post_glow = 1");
  EXPECT_EQ(line(2), "");
  EXPECT_EQ(g_console.cursor, 0);
}

TEST_F(ConsoleFixture, CommandsAndTheirOutput) {
  struct Case {
    const char* typed;
    const char* output;
  } cases[] = {
      {"fx_idx", "  fx_idx = 0 "},
      {"post_pal_base2", "  post_pal_base2 = 0 0 0 0 "},
      {"nope", "Variable nope not found"},
      {"nope 3", "Variable nope not found"},
      {"  fx_time   7.5 extra", "fx_time = 7.5"},  // two words at most are read
      {"fx_idx 2.5", "fx_idx = 2.5"},
  };
  consoleHandleKey(96);
  for (const Case& c : cases) {
    int at = g_console.lineIndex;
    keys(std::string(c.typed) + "\r");
    EXPECT_EQ(line(at), c.typed);
    EXPECT_EQ(line(at + 1), c.output) << c.typed;
    EXPECT_EQ(g_console.lineIndex, at + 2);
  }
  EXPECT_EQ(fx_time.value, 7.5f);
  EXPECT_EQ(fx_idx.value, 2.5f);
}

TEST_F(ConsoleFixture, EmptyAndBlankLinesDoNothing) {
  consoleHandleKey(96);
  consoleHandleKey(13);
  EXPECT_EQ(g_console.lineIndex, 0);
  keys("   \r");
  EXPECT_EQ(g_console.lineIndex, 0);
  EXPECT_EQ(current(), "   ");
  EXPECT_EQ(g_console.cursor, 3);
}

TEST_F(ConsoleFixture, VarsListsTheRegistryAndScrollsToTheLast50Lines) {
  // 182 variables, as in the whole system: the 21 runtime ones and 161 more.
  static std::vector<std::string> names;
  static std::vector<Cvar> extra;
  names.clear();
  for (int i = 0; i < 161; i++) names.push_back("extra_" + std::to_string(i));
  extra.clear();
  for (int i = 0; i < 161; i++) extra.push_back(cvarDefine(names[i].c_str(), "0", 0, 1));
  for (Cvar& v : extra) CvarRegister(&v);
  std::vector<std::string> expected;
  for (Cvar* v = CvarFirst(); v; v = v->next) expected.push_back(std::string(v->name) + " = " + v->text);
  ASSERT_EQ(expected.size(), 182u);
  consoleHandleKey(96);
  keys("vars\r");
  // 184 lines in all (command, 182, input): the last 50 remain.
  EXPECT_EQ(g_console.lineIndex, 49);
  for (int i = 0; i < 49; i++) EXPECT_EQ(line(i), expected[182 - 49 + i]) << i;
  EXPECT_EQ(line(49), "");
  EXPECT_EQ(line(48), "post_pal_base1 = 0 0 0 0");  // first registered, listed last
}

TEST_F(ConsoleFixture, BackspaceAndTheAcceptedCharacters) {
  consoleHandleKey(96);
  consoleHandleKey(8);  // at the start: nothing
  EXPECT_EQ(g_console.cursor, 0);
  // Accepted: letters, digits, space, '_', '/', '.', '-'; the Delete key's code 46 is '.'.
  for (int k : std::initializer_list<int>{'a', 'Z', '5', ' ', '_', '/', '.', '-', 46}) consoleHandleKey(k);
  for (int k : std::initializer_list<int>{'!', '%', '(', 0, -1, 200, 0x263A, 27, 126, 10}) consoleHandleKey(k);
  EXPECT_EQ(current(), "aZ5 _/.-.");
  consoleHandleKey(8);
  consoleHandleKey(8);
  EXPECT_EQ(current(), "aZ5 _/.");
  EXPECT_EQ(g_console.cursor, 7);
}

TEST_F(ConsoleFixture, LinesHoldAtMost79Characters) {
  consoleHandleKey(96);
  keys(std::string(85, 'x'));
  EXPECT_EQ(current(), std::string(79, 'x'));
  EXPECT_EQ(g_console.cursor, 79);
  consoleHandleKey(8);
  keys("yz");
  EXPECT_EQ(current(), std::string(78, 'x') + "y");
  consoleNewLine();
  consolePrint("%s", std::string(120, 'p').c_str());
  EXPECT_EQ(line(g_console.lineIndex - 1), std::string(79, 'p'));
  consoleSetLine(std::string(100, 's').c_str());
  EXPECT_EQ(current(), std::string(79, 's'));
  EXPECT_EQ(g_console.cursor, 79);
}

TEST_F(ConsoleFixture, TabCompletesTheFirstNameInListOrder) {
  CvarRegister(&s_long);
  consoleHandleKey(96);
  consoleHandleKey(9);  // empty line: nothing
  EXPECT_EQ(current(), "");
  struct Case {
    const char* typed;
    std::string completed;
  } cases[] = {
      {"post_g", "post_glitch_ystrength "},  // newest first in the registry
      {"post_glow", "post_glow_threshold "},
      {"fx_idx", "fx_idx "},
      {"nomatch", "nomatch"},
      {"Post_g", "Post_g"},                // case-sensitive
      {"qqq", std::string(79, 'q')},       // 79 characters: no room for the space
  };
  for (const Case& c : cases) {
    consoleSetLine("");
    keys(c.typed);
    consoleHandleKey(9);
    EXPECT_EQ(current(), c.completed) << c.typed;
    EXPECT_EQ(g_console.cursor, (int32_t)c.completed.size());
  }
  // Completion then a value sets the variable.
  consoleSetLine("");
  keys("post_glow_thr");
  consoleHandleKey(9);
  keys("42\r");
  EXPECT_EQ(post_glow_threshold.value, 42.0f);
}

TEST_F(ConsoleFixture, NewLineScrollsAtTheLastLine) {
  for (int i = 0; i < 60; i++) consolePrint("line %d", i);
  EXPECT_EQ(g_console.lineIndex, 49);
  EXPECT_EQ(line(0), "line 11");
  EXPECT_EQ(line(48), "line 59");
  EXPECT_EQ(line(49), "");
}

namespace {
// A window whose messages come from a queue; an empty queue delivers none.
std::vector<WindowMessage> s_queue;
bool scriptedOpen(int* w, int* h) {
  *w = 1280;
  *h = 720;
  return true;
}
bool scriptedPoll(WindowMessage* out) {
  if (s_queue.empty()) return false;
  *out = s_queue.front();
  s_queue.erase(s_queue.begin());
  return true;
}
void scriptedNothing() {}
void scriptedDraw(const uint32_t*, int, int, float, int) {}
const DisplayBackend kScripted = {"scripted", scriptedOpen, scriptedPoll, scriptedNothing,
                                  scriptedDraw, scriptedNothing, scriptedNothing};
}  // namespace

TEST_F(ConsoleFixture, EachKeyIsHandledInTheFrameThatDeliveredIt) {
  static Display* d = displayOpen(&kScripted);
  ASSERT_NE(d, nullptr);
  auto frames = [&](int n) {
    for (int i = 0; i < n; i++) displayEndFrame(d);
  };
  s_queue = {{kMsgChar, 96}};
  frames(4);  // the frames without input do not toggle it back
  EXPECT_EQ(g_console.visible, 1);
  s_queue = {{kMsgChar, 'a'}, {kMsgChar, 'b'}};
  frames(5);  // nor repeat the last character
  EXPECT_EQ(current(), "ab");
  consoleSetLine("");
  // A typed key arrives as key-down, character and key-up messages, one per frame.
  for (char c : std::string("fx_idx 3")) {
    s_queue.push_back({kMsgKeyDown, (uint32_t)toupper(c)});
    s_queue.push_back({kMsgChar, (uint32_t)c});
    s_queue.push_back({kMsgOther, 0});
  }
  frames(40);
  EXPECT_EQ(current(), "fx_idx 3");
  s_queue = {{kMsgChar, 13}, {kMsgKeyDown, 8}};
  frames(5);
  EXPECT_EQ(fx_idx.value, 3.0f);
  EXPECT_EQ(g_console.lineIndex, 2);
  EXPECT_EQ(current(), "");
  s_queue = {{kMsgChar, 96}};
  frames(3);
  EXPECT_EQ(g_console.visible, 0);
}

TEST(ConsoleOverlay, LayoutFitsEveryWindowSize) {
  struct Case {
    int w, h;
  } cases[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}, {1080, 1920}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    int size = consoleOverlayFontSize(c.w, c.h);
    EXPECT_GE(size, 10);  // legible when small
    if (c.w >= 640) {
      EXPECT_LE(size * 0.61 * 82, c.w);  // 80 columns and the margins fit
    }
    int cell = (int)(size * 0.61), line = size * 6 / 5;
    for (int lineIndex : {0, 2, 49}) {
      ConsoleOverlayLayout l = consoleOverlayLayout(c.w, c.h, size, cell, line, lineIndex);
      EXPECT_GE(l.rows, 1);
      EXPECT_LE(l.rows, lineIndex + 1);
      EXPECT_GE(l.firstLine, 0);
      EXPECT_EQ(l.firstLine + l.rows - 1, lineIndex);  // the input line is the last one shown
      if (l.rows > 1) {
        EXPECT_LE(l.panelHeight, c.h / 2);
      }
    }
  }
  // On a 1080-line desktop the whole history does not fit: the latest lines are shown.
  ConsoleOverlayLayout l = consoleOverlayLayout(1920, 1080, 30, 18, 35, 49);
  EXPECT_EQ(l.rows, (1080 * 45 / 100 - 17) / 35);
  EXPECT_EQ(l.firstLine, 49 - l.rows + 1);
}
