#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/console_overlay.h"
#include "display/display.h"
#include "runtime/post_vars.h"
#include "support/support.h"
#include "runtime/baked.h"
#include "vars/console.h"
#include "vars/cvar.h"
#include "vars/hold.h"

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

TEST_F(ConsoleFixture, EveryWaitingMessageIsHandledInItsFrame) {
  static Display* d = displayOpen(&kScripted);
  ASSERT_NE(d, nullptr);
  auto frame = [&] { displayEndFrame(d); };
  s_queue = {{kMsgChar, 96}};
  for (int i = 0; i < 4; i++) frame();  // the frames without input do not toggle it back
  EXPECT_EQ(g_console.visible, 1);
  s_queue = {{kMsgChar, 'a'}, {kMsgChar, 'b'}};
  for (int i = 0; i < 5; i++) frame();  // nor repeat the last character
  EXPECT_EQ(current(), "ab");
  consoleSetLine("");
  // A typed key arrives as key-down, character and key-up messages: a burst of them is
  // typed in the frame it arrives, in order, each key once.
  const std::string typed = "fx_idx 3";
  for (char c : typed) {
    s_queue.push_back({kMsgKeyDown, (uint32_t)toupper(c)});
    s_queue.push_back({kMsgChar, (uint32_t)c});
    s_queue.push_back({kMsgOther, 0});
  }
  s_queue.push_back({kMsgChar, 13});
  s_queue.push_back({kMsgKeyDown, 8});
  frame();
  EXPECT_TRUE(s_queue.empty());
  EXPECT_EQ(line(0), typed);
  EXPECT_EQ(fx_idx.value, 3.0f);
  EXPECT_EQ(g_console.lineIndex, 2);
  EXPECT_EQ(current(), "");
  // Navigation keys act at key-down; the same codes as characters ('&', '!') do not.
  s_queue = {{kMsgChar, 38}, {kMsgChar, 33}};
  frame();
  EXPECT_EQ(current(), "");
  s_queue = {{kMsgKeyDown, 38}};
  frame();
  EXPECT_EQ(current(), typed);
  // Nothing after Escape is handled: the run ends with that frame.
  s_queue = {{kMsgChar, 'z'}, {kMsgKeyDown, 27}, {kMsgChar, 'y'}};
  EXPECT_FALSE(displayEndFrame(d));
  EXPECT_EQ(current(), typed + "z");
  EXPECT_EQ(s_queue.size(), 1u);
  g_window.quit = false;
  s_queue = {{kMsgChar, 96}};
  frame();
  EXPECT_EQ(g_console.visible, 0);
}

TEST_F(ConsoleFixture, UpAndDownRecallEarlierLines) {
  consoleHandleKey(96);
  keys("fx_idx 1\rfx_time 2\rfx_time 2\rfx_idx\r");  // a repeated line is kept once
  keys("fx");
  const char* const older[] = {"fx_idx", "fx_time 2", "fx_idx 1", "fx_idx 1"};  // stops at the oldest
  for (const char* want : older) {
    consoleHandleKeyDown(kKeyUp);
    EXPECT_EQ(current(), want);
    EXPECT_EQ(g_console.cursor, (int32_t)strlen(want));
  }
  const char* const newer[] = {"fx_time 2", "fx_idx", "fx", "fx"};  // back to the line typed
  for (const char* want : newer) {
    consoleHandleKeyDown(kKeyDown);
    EXPECT_EQ(current(), want);
  }
  // A recalled line runs like a typed one, and can be edited first.
  consoleHandleKeyDown(kKeyUp);
  consoleHandleKeyDown(kKeyUp);
  consoleHandleKey(8);
  keys("5\r");
  EXPECT_EQ(fx_time.value, 5.0f);
  consoleHandleKeyDown(kKeyUp);
  EXPECT_EQ(current(), "fx_time 5");
  // The newest 32 lines are kept.
  consoleSetLine("");
  for (int i = 0; i < 40; i++) keys("fx_idx " + std::to_string(i) + "\r");
  for (int i = 0; i < 40; i++) consoleHandleKeyDown(kKeyUp);
  EXPECT_EQ(current(), "fx_idx 8");
  // Hidden, the keys do nothing.
  consoleHandleKey(96);
  consoleHandleKeyDown(kKeyDown);
  EXPECT_EQ(current(), "fx_idx 8");
}

TEST_F(ConsoleFixture, PageUpAndDownScrollThroughTheKeptLines) {
  consoleHandleKey(96);
  g_console.pageRows = 10;  // what the front end shows: 9 kept lines above the input line
  for (int i = 0; i < 60; i++) consolePrint("line %d", i);
  EXPECT_EQ(consoleMaxScroll(), 49 - 9);
  struct Step {
    int32_t key;
    int32_t scroll;
  } steps[] = {{kKeyPageUp, 8},    {kKeyPageUp, 16}, {kKeyPageDown, 8}, {kKeyPageDown, 0},
               {kKeyPageDown, 0},  {kKeyPageUp, 8},  {kKeyPageUp, 16},  {kKeyPageUp, 24},
               {kKeyPageUp, 32},   {kKeyPageUp, 40}, {kKeyPageUp, 40}};
  for (const Step& s : steps) {
    consoleHandleKeyDown(s.key);
    EXPECT_EQ(g_console.scroll, s.scroll);
  }
  // The overlay shows the oldest kept line first, the input line last.
  ConsoleOverlayLayout l = consoleOverlayLayout(1280, 720, 20, 12, 24, g_console.lineIndex, g_console.scroll);
  EXPECT_EQ(l.firstLine, 0);
  EXPECT_EQ(line(l.firstLine), "line 11");
  keys("x");  // typing keeps the view
  EXPECT_EQ(g_console.scroll, 40);
  consolePrint("new");  // output shows the latest lines again
  EXPECT_EQ(g_console.scroll, 0);
  // With few lines there is nothing to scroll.
  consoleReset();
  consoleHandleKey(96);
  g_console.pageRows = 10;
  consolePrint("one");
  consoleHandleKeyDown(kKeyPageUp);
  EXPECT_EQ(g_console.scroll, 0);
}

TEST_F(ConsoleFixture, TabCyclesThroughTheMatchesAndListsThemOnce) {
  consoleHandleKey(96);
  keys("post_glow");
  // The matches in list order (the registry's newest first).
  const char* const matches[] = {"post_glow_threshold", "post_glow_strength", "post_glow_blur_h",
                                 "post_glow_32", "post_glow"};
  consoleHandleKey(9);
  EXPECT_EQ(current(), "post_glow_threshold ");
  EXPECT_EQ(g_console.lineIndex, 0);
  consoleHandleKey(9);  // the second press lists them above the line, packed into 79 columns
  EXPECT_EQ(line(0), "post_glow");
  EXPECT_EQ(line(1), "post_glow_threshold  post_glow_strength  post_glow_blur_h  post_glow_32");
  EXPECT_EQ(line(2), "post_glow");
  EXPECT_EQ(g_console.lineIndex, 3);
  EXPECT_EQ(current(), "post_glow_strength ");
  for (int k = 2; k < 7; k++) {  // and goes round without listing again
    consoleHandleKey(9);
    EXPECT_EQ(current(), std::string(matches[k % 5]) + " ");
  }
  EXPECT_EQ(g_console.lineIndex, 3);
  // An edited line starts afresh from what it holds.
  for (int i = 0; i < 11; i++) consoleHandleKey(8);
  EXPECT_EQ(current(), "post_glo");
  consoleHandleKey(9);
  EXPECT_EQ(current(), "post_glow_threshold ");
  EXPECT_EQ(g_console.lineIndex, 3);
  // A single match stays as it is.
  consoleSetLine("fx_id");
  consoleHandleKey(9);
  consoleHandleKey(9);
  EXPECT_EQ(current(), "fx_idx ");
  EXPECT_EQ(g_console.lineIndex, 3);
}

TEST_F(ConsoleFixture, HelpNamesTheCommandsAndTheKeys) {
  consoleHandleKey(96);
  keys("help\r");
  std::string all;
  for (int i = 1; i < g_console.lineIndex; i++) {
    EXPECT_LE(line(i).size(), 79u);
    all += line(i) + "\n";
  }
  for (const char* word : {"NAME VALUE", "vars", "save", "release NAME", "release all", "Tab",
                           "Up/Down", "PgUp/PgDn", "F1", "Esc", "`", "Space pause", "Left/Right",
                           "Home", "L loop", "F2"})
    EXPECT_NE(all.find(word), std::string::npos) << word << "\n" << all;
  keys("release\r");
  EXPECT_EQ(line(g_console.lineIndex - 1), "release NAME or release all");
}

namespace {
Cvar s_vector = cvarDefine("con_vector", "0", -1, 1, kCvarVector, 1, 2, 3, 1);

// Every frame k holds `value` (in ten-thousandths).
int32_t* track(int32_t value) {
  int32_t* t = (int32_t*)malloc(sizeof(int32_t) * kBakedFrames);
  for (int32_t k = 0; k < kBakedFrames; k++) t[k] = value;
  return t;
}

void drive(Cvar* v, int component, int32_t value) {
  v->channel[0] = 1;
  free(v->baked[component]);
  v->baked[component] = track(value);
}

void undrive(Cvar* v) {
  v->channel[0] = 0;
  for (int32_t*& b : v->baked) {
    free(b);
    b = nullptr;
  }
}
}  // namespace

TEST_F(ConsoleFixture, ADrivenVariableSetHereIsHeldUntilReleased) {
  CvarRegister(&s_vector);
  drive(&post_glow, 0, 5000);
  drive(&post_pal_base1, 1, 2500);
  drive(&s_vector, 0, 7000);
  consoleHandleKey(96);
  struct Case {
    const char* typed;
    std::vector<std::string> output;
  } cases[] = {
      {"post_glow 1", {"post_glow = 1", "  held (release post_glow gives it back to its track)"}},
      {"post_compress 1", {"post_compress = 1"}},  // not driven: nothing to hold
      {"post_pal_base1 1 0 0 1",
       {"post_pal_base1 = 1 0 0 1", "  held (release post_pal_base1 gives it back to its track)"}},
      {"con_vector 4 5 6", {"con_vector = 4 5 6", "  held (release con_vector gives it back to its track)"}},
      {"release post_glow", {"post_glow follows its track again"}},
      {"release post_glow", {"post_glow is not held"}},
      {"release nope", {"Variable nope not found"}},
      {"release all", {"released 2 held variables"}},
      {"release all", {"released 0 held variables"}},
  };
  for (const Case& c : cases) {
    int at = g_console.lineIndex;
    keys(std::string(c.typed) + "\r");
    EXPECT_EQ(line(at), c.typed);
    for (size_t k = 0; k < c.output.size(); k++) EXPECT_EQ(line(at + 1 + (int)k), c.output[k]) << c.typed;
    EXPECT_EQ(g_console.lineIndex, at + 1 + (int)c.output.size()) << c.typed;
    if (!strcmp(c.typed, "con_vector 4 5 6")) {
      // The playback would write what the console typed; held, it does not.
      bakedApply(10);
      EXPECT_EQ(post_glow.value, 1.0f);
      EXPECT_EQ(post_pal_base1.comp[0], 1.0f);
      EXPECT_EQ(post_pal_base1.comp[1], 0.0f);
      EXPECT_EQ(s_vector.comp[0], 4.0f);
      EXPECT_EQ(s_vector.comp[3], 1.0f);
      EXPECT_EQ(post_compress.value, 1.0f);
    }
    if (!strcmp(c.typed, "release post_glow") && CvarFollowsTrack(&post_glow)) {
      bakedApply(10);
      EXPECT_EQ(post_glow.value, 5000 * 0.0001f);
    }
  }
  bakedApply(10);
  EXPECT_EQ(post_pal_base1.comp[1], 2500 * 0.0001f);
  EXPECT_EQ(s_vector.comp[0], 7000 * 0.0001f);
  // One number on a colour sets its value, which the playback never writes: no hold.
  keys("post_pal_base1 0.5\r");
  EXPECT_EQ(line(g_console.lineIndex - 1), "post_pal_base1 = 0.5");
  EXPECT_FALSE(CvarHeld(&post_pal_base1));
  for (Cvar* v : {&post_glow, &post_pal_base1, &s_vector}) undrive(v);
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
  const int band = (1080 * 45 / 100 - 17) / 35;
  EXPECT_EQ(l.rows, band);
  EXPECT_EQ(l.bandRows, band);
  EXPECT_EQ(l.firstLine, 49 - l.rows + 1);
  // Scrolled back, the rows above the input line start earlier, never before line 0.
  struct Scroll {
    int lineIndex, scroll, firstLine;
  } scrolls[] = {{49, 5, 49 - 5 - (band - 1)}, {49, 1000, 0}, {49, -3, 49 - (band - 1)},
                 {2, 1, 0}};
  for (const Scroll& c : scrolls) {
    l = consoleOverlayLayout(1920, 1080, 30, 18, 35, c.lineIndex, c.scroll);
    EXPECT_EQ(l.firstLine, c.firstLine) << c.lineIndex << " " << c.scroll;
    EXPECT_EQ(l.bandRows, band);
  }
}
