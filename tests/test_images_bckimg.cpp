/*
 * Checks background pictures from the list file to the pixels on the strip. List tests write small
 * asset files to a temporary tree, load them and compare log text, table slots, palettes and run
 * streams; layer tests put a table in g_backgroundImages, set layer variables and read the strip
 * back. The blit tests work on bare bitmaps and replay the dither state with their own step
 * function, so that both the bytes and the number of steps are checked. Tables, layer variables,
 * the palette and the variable registry are globals shared between tests, which is why fixtures
 * and tests reset them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "images/bckimg.h"
#include "images/rle.h"
#include "runtime/compose.h"
#include "runtime/palette.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"
#include "support/support.h"
#include "tools/resource.h"
#include "vars/bind.h"

using namespace testsupport;

namespace {
using Bytes = std::vector<uint8_t>;

// Points the asset tree at a temporary directory. A table returned by loadList belongs to the
// test, which frees it; one stored in g_backgroundImages is freed by TearDown and must not be
// freed twice.
struct ListFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    useAssetTree(dir.path);
  }
  void TearDown() override {
    imageTableFree(g_backgroundImages);
    // Cleared after the free so that the next test's TearDown does not free the same table again.
    g_backgroundImages = nullptr;
    // Only the four variables these tests set directly are put back to 0; a test that changes
    // another one must restore it itself.
    for (BckimgLayer& l : g_bckimgLayers)
      l.txt.value = l.x.value = l.y.value = l.mode.value = 0;
  }
  // A picture of the given file size whose pixels follow fn(i).
  void picture(const std::string& base, size_t size, const std::function<uint8_t(size_t)>& fn) {
    // The loader derives the dimensions from the file size alone: 16 bytes give 4 by 4, 1024 give
    // 32 by 32 and 44800 give 320 by 140.
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; i++) bytes[i] = (char)fn(i);
    writeFile(dir.file(base + ".chk"), bytes);
  }
  void palette(const std::string& base) {
    // Four leading bytes, then 768 components of four bytes each: 4 + 768 * 4 = 3076. Only the
    // last byte of a component is set, which the tests read back as the top byte of rgb. Entry 5,
    // component 1 is i = 16, so it holds 16 / 3 + 1 * 7 = 12.
    std::string pal(3076, 0);
    for (int i = 0; i < 768; i++) pal[4 + i * 4 + 3] = (char)(i / 3 + (i % 3) * 7);
    writeFile(dir.file(base + ".pal"), pal);
  }
  ImageTable* loadList(const std::string& text, std::string* log = nullptr) {
    // The name is fixed, so a second load in the same test overwrites the first list.
    writeFile(dir.file("list.txt"), text);
    ImageTable* t = nullptr;
    std::string out = captureOutput([&] { t = bckimg::load("list.txt"); });
    if (log) *log = out;
    return t;
  }
};

// Finds each needle after the previous one.
void expectInOrder(const std::string& log, const std::vector<std::string>& needles) {
  // The search resumes behind the end of the last match, so a message expected twice has to appear
  // twice. Other text between two needles is allowed.
  size_t at = 0;
  for (const std::string& n : needles) {
    size_t found = log.find(n, at);
    ASSERT_NE(found, std::string::npos) << "missing: " << n << "\nin:\n" << log;
    at = found + n.size();
  }
}
}  // namespace

TEST_F(ListFixture, EveryFailureOfTheListHasItsMessageAndResult) {
  picture("a", 44800, [](size_t i) { return (uint8_t)(i % 200 + 1); });
  // One byte more than 320 * 140, so it matches no preset size.
  picture("odd", 44801, [](size_t) { return 1; });
  picture("m", 44800, [](size_t i) { return (uint8_t)((i % 320) < 160 ? 255 : 0); });
  picture("msmall", 1024, [](size_t) { return 255; });
  picture("mbad", 5, [](size_t) { return 255; });
  setArgs({"-debug"});
  std::string log;
  ImageTable* t = loadList(
      "; a comment line\n"
      "\n"
      "x a\n"
      "5\n"
      "-1 a\n"
      "-3 a\n"
      "70000 a\n"
      "1 nothere\n"
      "2 odd\n"
      "3 a\n"
      "4 a MASK nomask\n"
      "6 a MASK mbad\n"
      "7 a MASK msmall\n"
      "8 a MASK m\n"
      "9 a MASK\n"
      "10 a NONE m\n",
      &log);
  ASSERT_NE(t, nullptr);
  // The empty line is reported like any other malformed one, while the comment line is silent. A
  // missing picture or mask file gives no "loaded" message, but a file of unknown size does,
  // because a dummy takes its place.
  expectInOrder(log, {
      "]\"Wrong line syntax. Use <index> <path> <mode> <extra> (\n)  \"\n",
      "]\"Wrong line syntax. Use <index> <path> <mode> <extra> (x a\n)  \"\n",
      "]\"Wrong line syntax. Use <index> <path> <mode> <extra> (5\n)  \"\n",
      "]\"Wrong line syntax. Use <index> <path> <mode> <extra> (-1 a\n)  \"\n",
      "]\"Wrong line syntax. Use <index> <path> <mode> <extra> (-3 a\n)  \"\n",
      "]\"Wrong line syntax. Use <index> <path> <mode> <extra> (70000 a\n)  \"\n",
      "]\"File <nothere.chk> not found  \"\n",
      "[Image]: File dimensions don't match any preset:odd.chk 44801\n",
      "]\"File <odd.chk> has unrecognized image dimensions  \"\n",
      "]\"loaded <odd> at index 2  \"\n",
      "]\"loaded <a> at index 3  \"\n",
      "]\"File <nomask.chk> not found for mask image  \"\n",
      "]\"File <mbad.chk> has unrecognized image dimensions. creating dummy  \"\n",
      "]\"loaded <a> at index 6  \"\n",
      "]\"Mask has dimensions not matching main image: (img:320 140) vs (mask:32 32). "
      "Replacing with dummy  \"\n",
      "]\"loaded <a> at index 7  \"\n",
      "]\"loaded <a> at index 8  \"\n",
      "]\"loaded <a> at index 9  \"\n",
      "]\"loaded <a> at index 10  \"\n",
  });
  EXPECT_EQ(log.find("comment"), std::string::npos);
  EXPECT_NE(log.find("[load : "), std::string::npos);

  // The highest index loaded is 10, hence 11 slots. Slot 4 stays empty because its mask file is
  // missing, although its picture exists; slot 5 had no line at all.
  EXPECT_EQ(t->count, 11);
  for (int i : {0, 1, 4, 5}) EXPECT_EQ(imageTableAt(t, i), nullptr) << i;
  ChunkyImage* dummy = imageTableAt(t, 2);
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy->bitmap->width, 32);
  EXPECT_EQ(dummy->bitmap->height, 32);
  EXPECT_STREQ(dummy->name, "odd");
  EXPECT_EQ(dummy->bitmap->pixels[0], 0);
  EXPECT_EQ(imageTableAt(t, 3)->bitmap->runs, nullptr);
  EXPECT_EQ(imageTableAt(t, 9)->bitmap->runs, nullptr);   // "MASK" without a mask name
  EXPECT_EQ(imageTableAt(t, 10)->bitmap->runs, nullptr);  // a mask name without "MASK"
  // Dummy masks are fully transparent: the rows are one type-0 run of 40 blocks.
  for (int i : {6, 7}) {
    // Each row is two length bytes and one run byte, 3 in all. The run byte keeps the type in its
    // low two bits and the block count above them: 40 blocks of 8 pixels cover the 320 columns,
    // giving 40 * 4 + 0.
    const uint8_t* runs = imageTableAt(t, i)->bitmap->runs;
    ASSERT_NE(runs, nullptr) << i;
    EXPECT_EQ(rleStreamSize(runs, 140), 140 * 3) << i;
    EXPECT_EQ(runs[2], 40 * 4) << i;
    EXPECT_EQ(t->runKinds[i], kRunsMask);
  }
  // The real mask: 20 opaque blocks, then 20 transparent ones.
  const uint8_t* runs = imageTableAt(t, 8)->bitmap->runs;
  // Type 1 with 20 blocks is 1 + 20 * 4 = 81, followed by its 20 * 8 = 160 pixel bytes. The next
  // run byte therefore sits at 2 + 1 + 160 = 163.
  EXPECT_EQ(runs[2], 1 + 20 * 4);
  EXPECT_EQ(runs[3], 1);  // the first opaque pixel
  EXPECT_EQ(runs[2 + 1 + 160], 20 * 4);
  imageTableFree(t);
}

TEST_F(ListFixture, SlotsGrowByElevenPastTheIndexAndLaterLinesReplace) {
  picture("a", 16, [](size_t) { return 1; });
  picture("b", 64, [](size_t) { return 2; });
  ImageTable* t = loadList("3 a\n");
  EXPECT_EQ(t->count, 4);
  // An index beyond the table makes the capacity index + 11, here 3 + 11 = 14, while the count is
  // just the highest index + 1.
  EXPECT_EQ(t->capacity, 14);
  for (int i = 0; i < 3; i++) EXPECT_EQ(t->items[i], nullptr);
  EXPECT_STREQ(t->items[3]->name, "a");
  imageTableFree(t);

  t = loadList("3 a\n20 b\n1 b\n");
  EXPECT_EQ(t->count, 21);
  // Index 20 grows the table again to 20 + 11 = 31; the later line for index 1 fits and changes
  // neither number.
  EXPECT_EQ(t->capacity, 31);
  EXPECT_STREQ(t->items[1]->name, "b");
  EXPECT_STREQ(t->items[3]->name, "a");
  imageTableFree(t);

  t = loadList("2 a\n2 b\n0 a");  // a duplicate index, and a last line without its break
  EXPECT_EQ(t->count, 3);
  EXPECT_EQ(t->capacity, 13);
  EXPECT_STREQ(t->items[2]->name, "b");
  // The width shows that the whole picture was replaced and not just its name: b has 64 bytes and
  // is 8 wide, a has 16 and is 4 wide.
  EXPECT_EQ(t->items[2]->bitmap->width, 8);
  EXPECT_STREQ(t->items[0]->name, "a");
  imageTableFree(t);
}

// The loader reports and returns no table; ending the program is start-up's (test_frame).
TEST_F(ListFixture, AMissingListIsReportedAndGivesNoTable) {
  setArgs({"-debug"});
  // Starts as a non-null marker that is not dereferenced, so the null below must come from the
  // loader.
  ImageTable* t = reinterpret_cast<ImageTable*>(1);
  const std::string out = captureOutput([&] { t = bckimg::load("backgrounds/qmr/list.txt"); });
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(out.find("[load : "), std::string::npos);
  EXPECT_NE(out.find("]\"Failed to load list file <backgrounds/qmr/list.txt>  \"\n"),
            std::string::npos)
      << out;
}

TEST_F(ListFixture, PalShiftsPixelsAndPaletteUpByThirtyTwo) {
  // The values straddle the limit of the shift: 223 + 32 = 255 still fits, while 224 and 255 would
  // pass the end of a byte and become 0.
  const uint8_t values[] = {0, 1, 100, 223, 224, 255};
  picture("p", 16, [&](size_t i) { return values[i % 6]; });
  palette("p");
  ImageTable* t = loadList("0 p PAL\n1 p\n");
  const ChunkyImage* shifted = imageTableAt(t, 0);
  const ChunkyImage* plain = imageTableAt(t, 1);
  const uint8_t expected[] = {32, 33, 132, 255, 0, 0};
  for (int i = 0; i < 16; i++) EXPECT_EQ(shifted->bitmap->pixels[i], expected[i % 6]) << i;
  for (int e = 0; e < 256; e++)
    for (int c = 0; c < 3; c++) {
      // The colours move up with the pixels, so a shifted pixel keeps its colour: pixel 1 becomes
      // 33, and entry 33 holds what entry 1 held. The 32 entries freed at the bottom are black.
      uint32_t want = e < 32 ? 0 : plain->palette->rgb[e - 32][c];
      ASSERT_EQ(shifted->palette->rgb[e][c], want) << e << "," << c;
    }
  EXPECT_EQ(plain->palette->rgb[5][1] >> 24, 5u + 7u);
  imageTableFree(t);

  // With both words the mask stream is made from the shifted pixels: one mixed block per
  // 4-pixel row (mask 0x0F), its bytes the shifted values.
  picture("pm", 16, [](size_t) { return 255; });
  t = loadList("0 p PAL_MASK pm\n");
  const uint8_t* runs = imageTableAt(t, 0)->bitmap->runs;
  ASSERT_NE(runs, nullptr);
  // 0, 10 is the length of the rest of the row. 2 + 4 is type 2 with one block, 0x0F marks its
  // four opaque pixels, and eight pixel bytes follow. The picture is only 4 wide, so the last four
  // are zero padding.
  EXPECT_EQ(Bytes(runs, runs + 12), (Bytes{0, 10, 2 + 4, 0x0F, 32, 33, 132, 255, 0, 0, 0, 0}));
  imageTableFree(t);

  // The transparency analysis runs before the shift: its skips are the zeros of the file.
  picture("q_RLE_", 64, [](size_t i) { return (uint8_t)(i % 8 == 7 ? 9 : 0); });
  t = loadList("0 q_RLE_ PAL\n");
  runs = imageTableAt(t, 0)->bitmap->runs;
  ASSERT_NE(runs, nullptr);
  // Seven zeros lead each row of the file, giving 0x80 + 7. Had the shift come first, those pixels
  // would already be 32 and there would be nothing to skip.
  EXPECT_EQ(Bytes(runs, runs + 3), (Bytes{0x80 + 7, 1, 0}));
  EXPECT_EQ(imageTableAt(t, 0)->bitmap->pixels[0], 32);
  imageTableFree(t);
}

namespace {
// Adds a screen whose whole allocation, guard bands included, is filled with 0xEE, so a pixel
// still holding 0xEE counts as untouched. Test pictures must avoid that value wherever a write is
// to be detected.
struct LayerFixture : ListFixture {
  Screen screen{};
  uint8_t* strip = nullptr;
  void SetUp() override {
    ListFixture::SetUp();
    ASSERT_TRUE(screenCreate(&screen));
    strip = screen.pixels + kStripOffset;
    memset(screen.pixels - kScreenGuard, 0xEE, kScreenAlloc);
  }
  BckimgLayer& layer(int i) { return g_bckimgLayers[i]; }
};
}  // namespace

TEST_F(LayerFixture, IndexIsFlooredAndOutOfTableDrawsNothing) {
  picture("s0", 4, [](size_t) { return 10; });
  picture("s2", 4, [](size_t) { return 12; });
  g_backgroundImages = loadList("0 s0\n2 s2\n");
  // Flooring differs from truncation below zero: -0.5 becomes -1 and draws nothing, where
  // truncation would pick picture 0. Index 1 is a hole in the table, 3 is its count, and 1e20 does
  // not fit an integer index.
  struct Case {
    float txt;
    int expected;  // strip pixel (0, 0), 0xEE untouched
  } cases[] = {{2.7f, 12}, {2.0f, 12}, {0.9f, 10}, {-0.5f, 0xEE}, {-1.0f, 0xEE},
               {1.0f, 0xEE}, {3.0f, 0xEE}, {1e20f, 0xEE}, {-1e20f, 0xEE}};
  for (const Case& c : cases) {
    // Put back for each case, or a draw from the case before would hide one that draws nothing.
    strip[0] = 0xEE;
    layer(1).txt.value = c.txt;
    bckimgDrawLayer("bckimg_ft", strip);
    EXPECT_EQ(strip[0], c.expected) << c.txt;
  }
  // Each prefix reads its own variables.
  layer(1).txt.value = 0;
  // Layer 1 is at picture 0 and x 0, so the 12 at column 5 can only come from layer 3's own index
  // and position.
  layer(3).txt.value = 2;
  layer(3).x.value = 5;
  bckimgDrawLayer("bckimg_ft3", strip);
  EXPECT_EQ(strip[5], 12);
}

TEST_F(LayerFixture, MaskedPicturesIgnoreXAndTheMode) {
  picture("pic", 44800, [](size_t i) { return (uint8_t)(i / 320); });
  // In each block of 8 columns the first two are opaque, so columns 0, 1, 8 and 9 are drawn and
  // column 2 is not.
  picture("mask", 44800, [](size_t i) { return (uint8_t)((i % 320) % 8 < 2 ? 200 : 0); });
  g_backgroundImages = loadList("0 pic MASK mask\n");
  layer(0).x.value = 100;
  // The fraction is dropped: picture row 0 lands on strip row 3.
  layer(0).y.value = 3.9f;
  layer(0).mode.value = 9;  // "(9)None" does not stop a mask stream
  bckimgDrawLayer("bckimg_bk", strip);
  EXPECT_EQ(strip[3 * 320 + 0], 0);  // picture row 0 at strip row 3, column 0: value 0 written
  EXPECT_EQ(strip[3 * 320 + 1], 0);
  EXPECT_EQ(strip[3 * 320 + 2], 0xEE);
  // Strip row 10 is picture row 10 - 3 = 7, and each row is filled with its own number. Column 8
  // opens the second block; with x honoured, the picture would have begun at column 100.
  EXPECT_EQ(strip[10 * 320 + 8], 7);
  EXPECT_EQ(strip[2 * 320 + 0], 0xEE);
}

TEST_F(LayerFixture, AnalysedPicturesDrawAsATransparentCopyAtTheirPosition) {
  // Columns 0 to 19 are zero and columns 20 to 31 hold their own number, so a byte on the strip
  // tells which column it came from.
  picture("logo_RLE_", 1024, [](size_t i) { return (uint8_t)((i % 32) < 20 ? 0 : i % 32); });
  picture("both_RLE_", 1024, [](size_t) { return 9; });
  picture("half", 1024, [](size_t i) { return (uint8_t)(i < 512 ? 255 : 0); });
  g_backgroundImages = loadList("0 logo_RLE_\n1 both_RLE_ MASK half\n");
  EXPECT_EQ(g_backgroundImages->runKinds[0], kRunsTransparency);
  EXPECT_EQ(g_backgroundImages->runKinds[1], kRunsMask);  // the mask stream replaces the analysis
  layer(2).txt.value = 0;
  layer(2).x.value = 300;
  // Rows 0 to 3 are cut off at the top, which leaves picture rows 4 to 31 on strip rows 0 to 27.
  layer(2).y.value = -4;
  // Mode 1 would add: 20 over 0xEE saturates at 255, so reading back 20 further down tells a copy
  // from an add.
  layer(2).mode.value = 1;
  bckimgDrawLayer("bckimg_ft2", strip);
  EXPECT_EQ(strip[0 * 320 + 300], 0xEE);  // transparent: untouched, not cleared
  for (int x = 300; x < 320; x++) {
    EXPECT_EQ(strip[27 * 320 + x], 0xEE);
    EXPECT_EQ(strip[28 * 320 + x], 0xEE);
  }
  // Columns 20 and up of the picture fell right of the strip; draw further left.
  layer(2).x.value = 290;
  bckimgDrawLayer("bckimg_ft2", strip);
  EXPECT_EQ(strip[0 * 320 + 309], 0xEE);
  EXPECT_EQ(strip[0 * 320 + 310], 20);  // copied as is, whatever the mode
  EXPECT_EQ(strip[27 * 320 + 319], 29);
  EXPECT_EQ(strip[28 * 320 + 310], 0xEE);  // picture row 32 does not exist
  // Nothing outside the strip was touched.
  for (int i = -kScreenGuard; i < kStripOffset; i++) ASSERT_EQ(screen.pixels[i], 0xEE) << i;
  for (int i = kStripOffset + 44800; i < 76800 + kScreenGuard; i++)
    ASSERT_EQ(screen.pixels[i], 0xEE) << i;
}

namespace {
// A shift of 0 is handled apart because r << 32 is undefined for a 32-bit value.
uint32_t rotr(uint32_t r, uint32_t s) { return s == 0 ? r : (r >> s) | (r << (32 - s)); }
uint32_t step(uint32_t r) { return rotr(r, r & 31) - 1; }

// One row to blit, with the destination expected afterwards and the number of dither steps the
// blit should have taken from the starting value in random.
struct BlitCase {
  const char* what;
  int mode;
  int32_t random;
  Bytes source;
  Bytes dest;
  Bytes expected;
  int steps;  // dither steps the row takes
  int x = 0;  // blit position in the destination row
};

void runBlitRow(const BlitCase& c) {
  ChunkyBitmap* b = chkBitmapCreate((int32_t)c.source.size(), 1);
  memcpy(b->pixels, c.source.data(), c.source.size());
  Bytes d = c.dest;
  g_frameRandom = c.random;
  chkBlit(b, c.x, 0, d.data(), (int32_t)d.size(), 1, c.mode);
  EXPECT_EQ(d, c.expected) << c.what;
  uint32_t r = (uint32_t)c.random;
  // Replays the steps with the test's own function, so a blit that writes the right pixels but
  // takes too many or too few steps still fails.
  for (int i = 0; i < c.steps; i++) r = step(r);
  EXPECT_EQ((uint32_t)g_frameRandom, r) << c.what;
  chkBitmapFree(b);
}
}  // namespace

TEST(Blit, DitherStepRotatesRightByItsLowBitsThenDecrements) {
  // Rotating 0 changes nothing, and the decrement wraps to all ones.
  EXPECT_EQ(ditherStep(0), 0xFFFFFFFFu);
  EXPECT_EQ(ditherStep(0x1234), 0x01233FFFu);  // rotate by 20
  EXPECT_EQ(ditherStep(0x20), 0x1Fu);          // rotate by 0
  // The low bits are 1, so the set bit at the bottom moves to the top: 0xC0000000 before the
  // decrement.
  EXPECT_EQ(ditherStep(0x80000001u), 0xC0000000u - 1);
}

// Tint Or and Tint Sub take one step for four pixels, Tint Add one for each pixel, even where 0xE5
// is kept. A Tint Or pixel adds 2n to the source, clamps at 255, keeps the top three bits and ORs
// them in: 0x41 + 30 = 0x5F gives 0x40, and over 0x05 that makes 0x45.
TEST(Blit, EachModeOnHandCheckedPixels) {
  // 0x1234 steps to 0x01233FFF: Tint Add n = 31; group bytes FF 3F 23 01.
  // 0 steps to 0xFFFFFFFF: every n is its maximum (15, 31, 7).
  // 0x20 steps to 0x1F: pixel 0 gets byte 0x1F, pixels 1-3 get 0.
  const BlitCase cases[] = {
      {"normal", 0, 7, {1, 0, 255}, {9, 9, 9}, {1, 0, 255}, 0},
      {"add saturates", 1, 7, {10, 200, 255, 0}, {20, 100, 255, 3}, {30, 255, 255, 3}, 0},
      {"sub saturates", 2, 7, {20, 30, 255, 0}, {10, 100, 255, 3}, {0, 70, 0, 3}, 0},
      // n = 15, 15, 3, 1, then 13, 15 from the second step (0x02467FFD).
      {"tint or", 3, 0x1234, {0x41, 0x3E, 0x3C, 0x3C, 0xFF, 0x00},
       {0x05, 0x05, 0x05, 0x1F, 0x00, 0x01}, {0x45, 0x45, 0x45, 0x3F, 0xE0, 0x01}, 2},
      {"tint add keeps 0xE5", 4, 0x1234, {0, 100, 255}, {0xE5, 0xE5, 0xE5}, {0xE5, 0xE5, 0xE5}, 3},
      // n = 31 for the first pixel: (1 + 31 + 0x20) >> 5 = 2.
      {"tint add", 4, 0x1234, {1}, {0x27}, {0x47}, 1},
      {"tint sub, source 0 and n 7", 5, 0, {0, 0, 0, 0}, {0xA3, 0x23, 0xE0, 0x1F},
       {0xA3, 0x23, 0xE0, 0x1F}, 1},
      {"tint sub, source 255 and n 0", 5, 0x20, {255, 255, 255, 255}, {0xFF, 0xFF, 0xE3, 0x41},
       // pixel 0: n 7 -> (63 + 0) >> 3 = 7, level 7 - 7 = 0; others n 0 -> 8, level 0.
       {0x1F, 0x1F, 0x03, 0x01}, 1},
      {"tint sub, level 4 minus 1", 5, 0, {40, 40, 40, 40}, {0x85, 0x85, 0x85, 0x85},
       {0x65, 0x65, 0x65, 0x65}, 1},
      // Groups of four start at the first drawn pixel (source column 1), not at a multiple
      // of four of the source: n = 15, 15, 3, 1, then 13.
      {"tint or groups from the clipped start", 3, 0x1234, Bytes(6, 0x30), Bytes(5, 0),
       {0x40, 0x40, 0x20, 0x20, 0x40}, 2, -1},
  };
  for (const BlitCase& c : cases) runBlitRow(c);
}

TEST(Blit, TintOrSecondGroupUsesTheNextStep) {
  // The second group of four takes the bytes of the second step.
  uint32_t r = step(step(0x1234));
  // The destination is zero, so the result is just the source plus 2n, clamped and cut to its top
  // three bits.
  Bytes source(8, 0x3E), dest(8, 0);
  Bytes expected(8, 0);
  for (int k = 0; k < 4; k++) {
    int n0 = (int)((step(0x1234) >> (8 * k)) & 15), n1 = (int)((r >> (8 * k)) & 15);
    expected[k] = (uint8_t)(std::min(0x3E + 2 * n0, 255) & 0xE0);
    expected[4 + k] = (uint8_t)(std::min(0x3E + 2 * n1, 255) & 0xE0);
  }
  runBlitRow({"tint or groups", 3, 0x1234, source, dest, expected, 2});
}

TEST(Blit, TheDitherStateIsWrittenBackEveryRowAndCarriesOn) {
  ChunkyBitmap* b = chkBitmapCreate(3, 2);
  Bytes dest(6, 0);
  g_frameRandom = 0x1234;
  chkBlit(b, 0, 0, dest.data(), 3, 2, 4);
  uint32_t r = 0x1234;
  for (int i = 0; i < 6; i++) r = step(r);
  EXPECT_EQ((uint32_t)g_frameRandom, r);
  // Clipped rows and columns take no steps.
  g_frameRandom = 0x1234;
  // Moving the 3 by 2 picture one up and one left leaves 2 by 1 pixels, hence two steps instead of
  // six.
  chkBlit(b, -1, -1, dest.data(), 3, 2, 4);
  EXPECT_EQ((uint32_t)g_frameRandom, step(step(0x1234)));
  // Modes that draw nothing leave the number alone.
  for (int mode : {6, 7, 8, 9, 12, -1}) {
    g_frameRandom = 77;
    Bytes before = dest;
    chkBlit(b, 0, 0, dest.data(), 3, 2, mode);
    EXPECT_EQ(g_frameRandom, 77) << mode;
    EXPECT_EQ(dest, before) << mode;
  }
  chkBitmapFree(b);
}

TEST(Blit, ClipsAtAllFourEdges) {
  ChunkyBitmap* b = chkBitmapCreate(32, 16);
  // The pattern repeats after 251 bytes, which is not a multiple of the width 32, so a copy that
  // is off by a row or a column gives different bytes.
  for (int i = 0; i < 32 * 16; i++) b->pixels[i] = (uint8_t)(i % 251 + 1);
  // Positions in pairs around each edge: -32 and 320 are just outside while -31 and 319 leave one
  // column; -16 and 140 are just outside while -15 and 139 leave one row. The two huge offsets lie
  // far beyond the strip and must draw nothing.
  struct Case {
    int x, y;
  } cases[] = {{-10, 0},  {320, 0}, {300, 0},  {0, -5},   {0, 130}, {0, 140},  {-32, 0},
               {-31, 0},  {0, -16}, {0, -15},  {289, 125}, {-31, -15}, {319, 139}, {100, 50},
               {-1000000000, 5}, {5, 1000000000}};
  for (const Case& c : cases) {
    Bytes dest(320 * 140, 0xEE);
    chkBlit(b, c.x, c.y, dest.data(), 320, 140, 0);
    for (int y = 0; y < 140; y++)
      for (int x = 0; x < 320; x++) {
        // Works backwards from each strip pixel to the picture pixel that belongs there,
        // independently of how the blit clips.
        int sx = x - c.x, sy = y - c.y;
        bool inside = sx >= 0 && sx < 32 && sy >= 0 && sy < 16;
        ASSERT_EQ(dest[y * 320 + x], inside ? b->pixels[sy * 32 + sx] : 0xEE)
            << c.x << "," << c.y << " at " << x << "," << y;
      }
  }
  // x = -10 starts at the picture's eleventh column.
  Bytes dest(320 * 140, 0);
  chkBlit(b, -10, 0, dest.data(), 320, 140, 0);
  EXPECT_EQ(dest[0], b->pixels[10]);
  chkBitmapFree(b);
}

TEST_F(ListFixture, SetupRegistersReadsLoadsAndRegistersTheList) {
  // Both global lists are emptied first, because the walk below expects nothing but the variables
  // that setup registers.
  CvarResetRegistry();
  resForgetAll();
  picture("a", 16, [](size_t) { return 3; });
  palette("a");
  writeFile(dir.file("backgrounds/qmr/list.txt"), "0 a\n");
  writeFile(dir.file("backimage.vars"), "bckimg_ft2_x 12\nbckimg_bk_mode 4\n");
  captureOutput([] { bckimgSetup(); });
  // 25 variables, prefix by prefix; the registry walks the newest first.
  const char* suffixes[] = {"_txt", "_x", "_y", "_mode", "_factor"};
  // Both loops run backwards to match the newest-first order. The walk must end on null after 5 *
  // 5 = 25 variables, which also rules out extra ones.
  Cvar* v = CvarFirst();
  for (int layer = kBckimgLayers - 1; layer >= 0; layer--)
    for (int s = 4; s >= 0; s--, v = v->next) {
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(std::string(v->name), std::string(g_bckimgLayers[layer].prefix) + suffixes[s]);
    }
  EXPECT_EQ(v, nullptr);
  // These variables exist in each layer but setup leaves them out of the registry; the binding
  // test further down reaches them all the same.
  EXPECT_EQ(CvarFind("bckimg_bk_sc"), nullptr);
  EXPECT_EQ(CvarFind("bckimg_ft_px"), nullptr);
  EXPECT_STREQ(CvarFileName(0), "backimage.vars");
  EXPECT_FLOAT_EQ(g_bckimgLayers[2].x.value, 12.0f);
  EXPECT_EQ(g_bckimgLayers[0].mode.kind, kCvarChoice);
  EXPECT_STREQ(g_bckimgLayers[0].mode.choices[4], "(4)Tint Add");
  EXPECT_FLOAT_EQ(g_bckimgLayers[0].mode.value, 4.0f);

  ASSERT_NE(g_backgroundImages, nullptr);
  EXPECT_EQ(g_backgroundImages->count, 1);
  EXPECT_EQ(bckimgPalette(0), g_backgroundImages->items[0]->palette);
  EXPECT_EQ(bckimgPalette(1), nullptr);
  EXPECT_EQ(bckimgPalette(-1), nullptr);
  // With the table as the palette's image source (the spine's wiring), the palette build
  // takes the background layer's picture palette in mode 2.
  g_palImageLookup = bckimgPalette;
  // The current palette is a global, so it is swapped for a fresh one here and put back before the
  // test ends.
  Palette* saved = g_currentPalette;
  g_currentPalette = palCreate();
  post_pal_mode.value = 2;
  // The index is floored here too: 0.5 selects picture 0.
  g_bckimgLayers[0].txt.value = 0.5f;
  palBuildCurrent();
  EXPECT_EQ(memcmp(g_currentPalette->rgb, g_backgroundImages->items[0]->palette->rgb,
                   sizeof g_currentPalette->rgb), 0);
  EXPECT_EQ(g_currentPalette->rgb[9][1] >> 24, 9u + 7u);
  // Entry 9, component 1 tells the sources apart: 9 + 7 = 16 from the picture, plain 9 from the
  // ramp.
  g_bckimgLayers[0].txt.value = -1;
  palBuildCurrent();
  EXPECT_EQ(g_currentPalette->rgb[9][1] >> 24, 9u);  // no picture: the grey ramp
  post_pal_mode.value = 0;
  palDestroy(g_currentPalette);
  g_currentPalette = saved;
  g_palImageLookup = nullptr;

  // The list is registered with its reload action, which loads the list again.
  ASSERT_NE(g_resources, nullptr);
  EXPECT_STREQ(g_resources->name, "backgrounds/qmr/list.txt");
  EXPECT_EQ(g_resources->action, res_callback_reload_image);
  EXPECT_EQ(g_resources->userData, nullptr);
  writeFile(dir.file("backgrounds/qmr/list.txt"), "0 a\n4 a\n");
  // The action is called by hand through the registered entry. The new line at index 4 raises the
  // count from 1 to 5, which shows that the global table was replaced.
  captureOutput([] { g_resources->action(g_resources, g_resources->userData); });
  EXPECT_EQ(g_backgroundImages->count, 5);
  CvarResetRegistry();
  resForgetAll();
}

TEST_F(ListFixture, BindingCoversFortyVariablesRegisteredOrNot) {
  // Five layers of eight variables, laid out as layer * 8 + position: 8 opens the second layer and
  // 39 is the last variable of the fifth.
  Cvar* list[kBckimgLayers * 8];
  bckimgBindList(list);
  EXPECT_STREQ(list[0]->name, "bckimg_bk_txt");
  EXPECT_STREQ(list[1]->name, "bckimg_bk_sc");
  EXPECT_STREQ(list[5]->name, "bckimg_bk_py");
  EXPECT_STREQ(list[7]->name, "bckimg_bk_factor");
  EXPECT_STREQ(list[8]->name, "bckimg_ft_txt");
  EXPECT_STREQ(list[39]->name, "bckimg_ft4_factor");
  EXPECT_STREQ(list[1]->text, "1");
  captureOutput([] { bckimgBind(); });
  for (Cvar* v : list) EXPECT_EQ(v->channel[0], kSyncNoDevice) << v->name;
  // The channel name is the variable's name with its first underscore turned into a colon.
  EXPECT_STREQ(g_bckimgLayers[2].x.channelName[0], "bckimg:ft2_x");
  EXPECT_STREQ(g_bckimgLayers[4].sc.channelName[0], "bckimg:ft4_sc");
}
