/*
 * Follows a picture and an input event through the display layer. On the output side a palette
 * becomes a table of bytes, the table turns indexed pixels into 32-bit words, and a zoom and
 * raster position place the result in the window. On the input side SDL events are translated into
 * window messages, and the window procedure turns those into a key code, a quit flag, captures or
 * calls to the key hook. The quit flag, console, hook and status switch are globals, so tests that
 * change them put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/sdl_window.h"
#include "foundation/data.h"
#include "runtime/palette.h"
#include "support/support.h"
#include "vars/console.h"

using namespace testsupport;

TEST(Present, ColourTableAddsOneAboveIndexZeroAndSaturates) {
  Palette* p = palCreate();
  p->rgb[0][0] = p->rgb[0][1] = p->rgb[0][2] = 0;
  p->rgb[1][0] = p->rgb[1][1] = p->rgb[1][2] = 0;
  // Only the top byte of a channel counts. 254 becomes 255, 10 becomes 11 (0x0B), and 255 stays at
  // 255 instead of wrapping to 0.
  p->rgb[2][0] = 255u << 24;
  p->rgb[2][1] = (254u << 24) | 0xFFFFFF;  // low bits are ignored
  p->rgb[2][2] = 10u << 24;
  uint8_t table[256][4];
  displayBuildColourTable(p, table);
  EXPECT_EQ(memcmp(table[0], "\0\0\0\0", 4), 0);
  // A black entry at index 1 still gets one added, while index 0 stays at zero.
  EXPECT_EQ(memcmp(table[1], "\0\1\1\1", 4), 0);
  EXPECT_EQ(memcmp(table[2], "\0\xFF\xFF\x0B", 4), 0);
  // The remaining entries are those palCreate sets up, with the index itself as level: 200 + 1 =
  // 201, and 255 is held at 255.
  EXPECT_EQ(table[200][1], 201);
  EXPECT_EQ(table[255][3], 255);
  palDestroy(p);
}

TEST(Present, PixelsExpandToOpaqueRgb) {
  uint8_t table[256][4] = {};
  table[3][1] = 0x12;
  table[3][2] = 0x34;
  table[3][3] = 0x56;
  const uint8_t pixels[] = {3, 0, 3};
  uint32_t out[3];
  displayExpand(pixels, 3, table, out);
  EXPECT_EQ(out[0], 0xFF123456u);
  // Index 0 is drawn as opaque black, not left transparent.
  EXPECT_EQ(out[1], 0xFF000000u);
  // In memory: blue, green, red, 255, which is what a BGRA draw expects.
  EXPECT_EQ(memcmp(&out[2], "\x56\x34\x12\xFF", 4), 0);
}

namespace {
// A xorshift generator: the same seed gives the same sequence, so a failing case can be repeated.
// A state of 0 would stay 0 for good, so callers must start with another value.
uint32_t nextRandom(uint32_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 17;
  *state ^= *state << 5;
  return *state;
}
}  // namespace

// Every kernel against the one-by-one form on random tables and pictures: odd lengths and
// offsets (the groups' tails), runs of index 0 (the groups taken whole) beside lone zeros,
// and the top index.
TEST(Present, ExpandKernelsGiveTheReferenceBytes) {
  struct Case {
    const char* what;
    uint32_t seed;
    int count;
    int offset;     // of the first pixel and the first output word
    int zeroRun;    // every pixel of a run this long at every 64th pixel is 0 (0: none)
    int maxIndex;   // pixels drawn from 0..maxIndex
  } cases[] = {
      {"empty", 1, 0, 0, 0, 255},
      {"one pixel", 2, 1, 0, 0, 255},
      {"one short of a group", 3, 7, 1, 0, 255},
      {"one group", 4, 8, 0, 0, 255},
      {"a group and one", 5, 9, 3, 0, 255},
      {"odd length, odd offset", 6, 333, 5, 0, 255},
      {"whole picture", 7, 76800, 0, 0, 255},
      {"whole picture, zero runs", 8, 76800, 0, 24, 255},
      {"zero runs across groups", 9, 1001, 2, 9, 255},
      {"few indexes (many zeros)", 10, 5000, 1, 0, 1},
      {"only the top index", 11, 77, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The unsigned product wraps by definition. Adding one keeps the state away from zero for the
    // seeds used here.
    uint32_t state = c.seed * 2654435761u + 1;
    uint8_t table[256][4];
    for (auto& e : table)
      for (uint8_t& b : e) b = (uint8_t)nextRandom(&state);
    // The brightest colour is set explicitly for the top index. The entry's first byte stays
    // random, so a kernel has to treat it just as the reference does.
    table[255][1] = table[255][2] = table[255][3] = 255;
    std::vector<uint8_t> pixels((size_t)c.count + c.offset);
    for (int i = 0; i < c.count; i++) {
      uint32_t r = nextRandom(&state);
      // A maxIndex of 0 is a special case that fills the picture with index 255. Otherwise the
      // remainder limits the draw, so a maxIndex of 1 gives only 0 and 1.
      uint8_t v = c.maxIndex == 0 ? 255 : (uint8_t)(r % (uint32_t)(c.maxIndex + 1));
      // With a run of 24, pixels 0 to 23, 64 to 87 and so on become 0. A run of 9 covers one group
      // of eight and the first pixel of the next.
      if (c.zeroRun > 0 && i % 64 < c.zeroRun) v = 0;
      pixels[(size_t)(c.offset + i)] = v;
    }
    // The words before the offset and one word after the picture keep the fill pattern. Whole
    // vectors are compared, so a kernel that writes outside its range fails too.
    std::vector<uint32_t> expected((size_t)c.count + c.offset + 1, 0xA5A5A5A5u);
    displayExpandReference(pixels.data() + c.offset, c.count, table, expected.data() + c.offset);
    for (DisplayExpandKernel k : {kExpandTable, kExpandSse2, kExpandSse41}) {
      // A kernel that cannot run on this machine is skipped, since calling it could stop the whole
      // test program.
      if (!displayExpandSupported(k)) continue;
      std::vector<uint32_t> out((size_t)c.count + c.offset + 1, 0xA5A5A5A5u);
      displayExpandWith(k, pixels.data() + c.offset, c.count, table, out.data() + c.offset);
      EXPECT_EQ(out, expected) << c.what << ", kernel " << k;  // nothing written outside
    }
    // The last check goes through the normal entry point, whichever kernel that selects.
    std::vector<uint32_t> out((size_t)c.count + c.offset + 1, 0xA5A5A5A5u);
    displayExpand(pixels.data() + c.offset, c.count, table, out.data() + c.offset);
    EXPECT_EQ(out, expected) << c.what << ", the chosen kernel";
  }
}

// The 32-bit table holds exactly what the reference builds per pixel.
TEST(Present, ExpandTableMatchesTheReferenceEntryByEntry) {
  uint8_t table[256][4];
  uint32_t state = 99;
  for (auto& e : table)
    for (uint8_t& b : e) b = (uint8_t)nextRandom(&state);
  uint32_t t[256];
  displayExpandTable(table, t);
  for (int i = 0; i < 256; i++) {
    // Expanding a picture of one pixel gives the reference word for that index, so the loop covers
    // all 256 table entries.
    const uint8_t pixel = (uint8_t)i;
    uint32_t expected = 0;
    displayExpandReference(&pixel, 1, table, &expected);
    EXPECT_EQ(t[i], expected) << i;
  }
}

TEST(Present, ZoomAndRasterPosition) {
  struct Case {
    int w, h;
    float zoom;
    int rasterY;
  } cases[] = {{1920, 1080, 6.0f, 1260}, {1280, 1024, 4.0f, 992}, {1366, 768, 4.26875f, 896},
               {320, 240, 1.0f, 240}};
  for (const Case& c : cases) {
    float zoom = displayZoom(c.w);
    EXPECT_FLOAT_EQ(zoom, c.zoom) << c.w;
    // The expected rows are halfway between the scaled picture height and the window height. For
    // 1920x1080 the zoom is 1920 / 320 = 6, the picture is 240 * 6 = 1440 high, and (1440 + 1080)
    // / 2 = 1260. For 1366x768 the result 896.25 is cut to 896.
    EXPECT_EQ(displayRasterY(240, zoom, c.h), c.rasterY) << c.w << "x" << c.h;
  }
}

namespace {
struct WindowProcFixture : ::testing::Test {
  TempDir dir;
  Display display = {};
  CaptureRecord capture = {};
  Palette* palette = nullptr;
  void SetUp() override {
    setArgs({});
    // Captures are written below the base path, so pointing it at the temporary folder keeps them
    // out of the real assets.
    captureOutput([&] { dataSetBasePath(dir.path.c_str()); });
    ASSERT_TRUE(screenCreate(&display.screen));
    palette = palCreate();
    // The capture record only borrows the palette. The fixture owns it and destroys it in
    // TearDown.
    capture.palette = palette;
    display.capture = &capture;
    g_window.quit = false;
  }
  void TearDown() override {
    g_window.quit = false;
    palDestroy(palette);
  }
};
}  // namespace

// Editing and arrow keys arrive as key-down codes, while a letter key (65) leaves the code at 0
// because its text comes in a separate character message. Escape and a close message set the quit
// flag and leave no key code. Key-down and close return 1, the other messages here return 0.
TEST_F(WindowProcFixture, MessagesSetTheKeyCodeAndQuitFlag) {
  struct Case {
    WindowMessage m;
    int32_t key;
    bool quit;
    int result;
  } cases[] = {
      {{kMsgKeyDown, 8}, 8, false, 1},    {{kMsgKeyDown, 9}, 9, false, 1},
      {{kMsgKeyDown, 37}, 37, false, 1},  {{kMsgKeyDown, 40}, 40, false, 1},
      {{kMsgKeyDown, 46}, 46, false, 1},  {{kMsgKeyDown, 65}, 0, false, 1},
      {{kMsgChar, 'a'}, 'a', false, 0},   {{kMsgChar, 13}, 13, false, 0},
      {{kMsgChar, 96}, 96, false, 0},     {{kMsgSysCommand, 0xF140}, 0, false, 0},
      {{kMsgMouse, 0}, 0, false, 0},      {{kMsgOther, 0}, 0, false, 0},
      {{kMsgKeyDown, 27}, 0, true, 1},    {{kMsgClose, 0}, 0, true, 1},
  };
  for (const Case& c : cases) {
    g_window.quit = false;
    display.keyCode = 1234;  // every message resets it first
    EXPECT_EQ(displayWindowProc(&display, c.m), c.result) << c.m.type << "/" << c.m.param;
    EXPECT_EQ(display.keyCode, c.key) << c.m.type << "/" << c.m.param;
    EXPECT_EQ(g_window.quit, c.quit) << c.m.type << "/" << c.m.param;
  }
}

TEST_F(WindowProcFixture, F1WritesNumberedCapturesAndLeavesNoKeyCode) {
  for (int i = 0; i < 3; i++) {
    // A leftover code shows that F1 (112) clears it and does not pass on a code of its own.
    display.keyCode = 5;
    EXPECT_EQ(displayWindowProc(&display, {kMsgKeyDown, 112}), 1);
    EXPECT_EQ(display.keyCode, 0);
  }
  EXPECT_TRUE(fileExists(dir.file("frame0000.png")));
  EXPECT_TRUE(fileExists(dir.file("frame0001.png")));
  EXPECT_TRUE(fileExists(dir.file("frame0002.png")));
  EXPECT_FALSE(fileExists(dir.file("frame0003.png")));
  // The counter holds the number for the next capture, not that of the last one written.
  EXPECT_EQ(capture.counter, 3);
}

// The next number follows the highest one present and not the number of files: 3, 10 and 2 give
// 11. Padding is not required, so "frame7.png" counts as 7, but a number too large for 32 bits is
// ignored.
TEST(Capture, NumberingContinuesAfterTheHighestCaptureInTheFolder) {
  struct Case {
    std::vector<std::string> present;
    int32_t next;
  } cases[] = {
      {{}, 0},
      {{"frame0000.png"}, 1},
      {{"frame0003.png", "frame0010.png", "frame0002.png"}, 11},
      {{"frame12345.png", "frame0007.png"}, 12346},  // past 9999 the number has five digits
      {{"frame7.png"}, 8},
      // Not captures: other names, other extensions, cut-off temporary files, signs.
      {{"frame.png", "frameX.png", "frame0009.PNG", "frame0009.png.tmp-1-0", "frame-3.png",
        "frame+4.png", "xframe0005.png", "frame0005png", "frame99999999999.png"},
       0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Only names are examined, so the content does not have to be a picture.
    for (const std::string& name : c.present) writeFile(dir.file(name), "x");
    EXPECT_EQ(captureNextNumber(dir.path.c_str()), c.next) << c.present.size();
  }
  // A folder that cannot be read starts the numbering at 0.
  EXPECT_EQ(captureNextNumber("/no/such/folder/"), 0);
}

TEST_F(WindowProcFixture, F1ContinuesTheCapturesOfAnEarlierRun) {
  // The record's counter is 0 in this fixture, so the 5 must come from the folder. Two captures
  // take 5 and 6 and leave 7 as the next number.
  writeFile(dir.file("frame0004.png"), "an earlier capture");
  EXPECT_EQ(displayWindowProc(&display, {kMsgKeyDown, 112}), 1);
  EXPECT_EQ(displayWindowProc(&display, {kMsgKeyDown, 112}), 1);
  EXPECT_EQ(readFile(dir.file("frame0004.png")), "an earlier capture");
  EXPECT_TRUE(fileExists(dir.file("frame0005.png")));
  EXPECT_TRUE(fileExists(dir.file("frame0006.png")));
  EXPECT_EQ(capture.counter, 7);
}

namespace {
// The hook is a plain function pointer without user data, so the recorded keys have to go into a
// global.
std::string g_hooked;
void recordKey(int32_t key) { g_hooked += std::to_string(key) + " "; }
}  // namespace

// The timeline hears every key-down while the console is hidden and none while it is open;
// F2 shows and hides the status line either way. Key codes stay as they were.
TEST_F(WindowProcFixture, TimelineKeysOnlyWhileTheConsoleIsHidden) {
  g_hooked.clear();
  g_displayKeyHook = recordKey;
  consoleReset();
  // The switch may start in either state, so the test remembers it and checks for a change, not
  // for a fixed value.
  const bool shown = g_displayStatusShown;
  // The hook receives these keys except the last: 113 is F2, which flips the status line and is
  // not passed on.
  for (uint32_t key : {32u, 37u, 39u, 33u, 34u, 36u, 76u, 113u}) displayWindowProc(&display, {kMsgKeyDown, key});
  EXPECT_EQ(g_hooked, "32 37 39 33 34 36 76 ");
  EXPECT_NE(g_displayStatusShown, shown);
  displayWindowProc(&display, {kMsgChar, 32});  // the character a space also sends
  EXPECT_EQ(g_hooked, "32 37 39 33 34 36 76 ");
  g_console.visible = 1;
  // The second F2 restores the starting state, while the other three keys no longer reach the
  // hook.
  for (uint32_t key : {32u, 37u, 76u, 113u}) displayWindowProc(&display, {kMsgKeyDown, key});
  EXPECT_EQ(g_hooked, "32 37 39 33 34 36 76 ");
  EXPECT_EQ(g_displayStatusShown, shown);
  // With the console open the arrow key still sets the key code.
  EXPECT_EQ(displayWindowProc(&display, {kMsgKeyDown, 37}), 1);
  EXPECT_EQ(display.keyCode, 37);
  consoleReset();
  // The hook is global, so leaving it set would let messages from later tests call it.
  g_displayKeyHook = nullptr;
}

namespace {
SDL_Event keyDown(SDL_Keycode key) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  return e;
}
SDL_Event text(const char* s) {
  SDL_Event e = {};
  e.type = SDL_TEXTINPUT;
  // The copy stops one byte short of the array and the event was zeroed, so the text is terminated
  // even if it is cut.
  strncpy(e.text.text, s, sizeof e.text.text - 1);
  return e;
}
}  // namespace

TEST(Input, SdlEventsMapOntoWindowMessages) {
  struct Case {
    SDL_Event e;
    // Key-down parameters are Windows virtual-key codes, so SDLK_l becomes 'L' (76). Both enter
    // keys become the character 13 instead of a key-down. Text is decoded from UTF-8 to its code
    // point: the two bytes C3 A9 give the single value 0xE9.
    WindowMessage want;
  } cases[] = {
      {keyDown(SDLK_BACKSPACE), {kMsgKeyDown, 8}}, {keyDown(SDLK_TAB), {kMsgKeyDown, 9}},
      {keyDown(SDLK_LEFT), {kMsgKeyDown, 37}},     {keyDown(SDLK_UP), {kMsgKeyDown, 38}},
      {keyDown(SDLK_RIGHT), {kMsgKeyDown, 39}},    {keyDown(SDLK_DOWN), {kMsgKeyDown, 40}},
      {keyDown(SDLK_DELETE), {kMsgKeyDown, 46}},   {keyDown(SDLK_ESCAPE), {kMsgKeyDown, 27}},
      {keyDown(SDLK_F1), {kMsgKeyDown, 112}},      {keyDown(SDLK_RETURN), {kMsgChar, 13}},
      {keyDown(SDLK_SPACE), {kMsgKeyDown, 32}},    {keyDown(SDLK_PAGEUP), {kMsgKeyDown, 33}},
      {keyDown(SDLK_PAGEDOWN), {kMsgKeyDown, 34}}, {keyDown(SDLK_HOME), {kMsgKeyDown, 36}},
      {keyDown(SDLK_l), {kMsgKeyDown, 'L'}},       {keyDown(SDLK_F2), {kMsgKeyDown, 113}},
      {keyDown(SDLK_KP_ENTER), {kMsgChar, 13}},    {text("p"), {kMsgChar, 'p'}},
      {text("`"), {kMsgChar, 96}},                 {text("\xC3\xA9"), {kMsgChar, 0xE9}},
  };
  for (const Case& c : cases) {
    WindowMessage m = {};
    ASSERT_TRUE(sdlTranslateEvent(c.e, &m));
    EXPECT_EQ(m.type, c.want.type) << c.want.param;
    EXPECT_EQ(m.param, c.want.param) << c.want.param;
  }
  // Quitting the application and closing the window are separate SDL events, but both end up as
  // the same close message.
  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  WindowMessage m = {};
  ASSERT_TRUE(sdlTranslateEvent(quit, &m));
  EXPECT_EQ(m.type, kMsgClose);
  SDL_Event close = {};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_TRUE(sdlTranslateEvent(close, &m));
  EXPECT_EQ(m.type, kMsgClose);
  SDL_Event motion = {};
  motion.type = SDL_MOUSEMOTION;
  ASSERT_TRUE(sdlTranslateEvent(motion, &m));
  EXPECT_EQ(m.type, kMsgSetCursor);
  EXPECT_EQ(m.param, 1u);
}

TEST(Input, ExactlyOneEventIsTakenPerPoll) {
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  // Initialising SDL may queue events of its own. They are dropped so that the first poll meets
  // the first event pushed below.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event a = text("a"), b = text("b"), c = keyDown(SDLK_TAB);
  SDL_PushEvent(&a);
  SDL_PushEvent(&b);
  SDL_PushEvent(&c);
  WindowMessage m = {};
  // One poll must return after a single event. If it drained the queue, the 'a' would be
  // overwritten by what followed and lost.
  ASSERT_TRUE(kSdlBackend.pollMessage(&m));
  EXPECT_EQ(m.param, (uint32_t)'a');
  ASSERT_TRUE(kSdlBackend.pollMessage(&m));
  EXPECT_EQ(m.param, (uint32_t)'b');
  ASSERT_TRUE(kSdlBackend.pollMessage(&m));
  EXPECT_EQ(m.param, 9u);
  // With the queue empty the poll returns false at once and does not wait for input.
  EXPECT_FALSE(kSdlBackend.pollMessage(&m));
  SDL_Quit();
}
