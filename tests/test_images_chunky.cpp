/*
 * Loads chunky images from files made on the spot and checks their shape, pixels, palette and log
 * lines. A raw pixel file gives its dimensions through its byte count alone, and a palette of the
 * same base name supplies 256 entries, with a grey ramp standing in for those it lacks. The
 * fixture gives each test its own asset directory, so files are written there first and then
 * loaded by base name. Loads run under captured output, which lets a test compare the log exactly.
 * Loaded images belong to the test until chkDestroy.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "images/chunky.h"
#include "runtime/palette.h"
#include "support/support.h"

using namespace testsupport;

namespace {
struct ChunkyFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    useAssetTree(dir.path);
  }
  // Byte i is i * 7 + 1 modulo 256 (1, 8, 15, ...). As 7 is odd, 256 neighbouring bytes all
  // differ, so a shifted read shows up.
  void writeChk(const std::string& base, size_t size) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; i++) bytes[i] = (char)(i * 7 + 1);
    writeFile(dir.file(base + ".chk"), bytes);
  }
  // A palette file whose entry i is (i ^ 0x55, 255 - i, i / 2) with the intensity in
  // the fourth byte of each group and marker bytes in the other three.
  static std::string palBytes(size_t size) {
    // 3076 is a 4-byte header plus 256 entries of 3 components of 4 bytes. The full file is built
    // first and cut or padded at the end.
    std::string full(3076, 0);
    full[0] = 'H';
    for (int i = 0; i < 256; i++) {
      const int rgb[3] = {i ^ 0x55, 255 - i, i / 2};
      for (int c = 0; c < 3; c++) {
        size_t at = 4 + (size_t)(i * 3 + c) * 4;
        full[at] = 0x11;
        full[at + 1] = 0x22;
        full[at + 2] = 0x33;
        full[at + 3] = (char)rgb[c];
      }
    }
    // A smaller size may cut an entry in two; a larger one adds 0x7F bytes that must not reach the
    // palette.
    full.resize(size, 0x7F);
    return full;
  }
  ChunkyImage* loadQuiet(const char* name, std::string* log = nullptr) {
    ChunkyImage* image = nullptr;
    std::string out = captureOutput([&] { image = chkLoad(name); });
    if (log) *log = out;
    return image;
  }
};

// The intensity sits in the top byte of a component word: 0xC8000000 gives 200.
uint8_t top(uint32_t component) { return (uint8_t)(component >> 24); }
}  // namespace

TEST_F(ChunkyFixture, EveryPresetSizeGivesItsShape) {
  for (const ChunkyPreset& p : kChunkyPresets) {
    char base[32];
    snprintf(base, sizeof base, "p%d", p.size);
    writeChk(base, (size_t)p.size);
    ChunkyImage* image = loadQuiet(base);
    ASSERT_NE(image, nullptr) << p.size;
    EXPECT_EQ(image->bitmap->width, p.width) << p.size;
    EXPECT_EQ(image->bitmap->height, p.height) << p.size;
    // The last byte proves that the whole file was read; for 4 bytes it is 3 * 7 + 1 = 22.
    EXPECT_EQ(image->bitmap->pixels[p.size - 1], (uint8_t)((p.size - 1) * 7 + 1)) << p.size;
    EXPECT_EQ(image->bitmap->runs, nullptr);
    EXPECT_STREQ(image->name, base);
    chkDestroy(image);
  }
  // One shape per size: the square reading of 57600 bytes is never chosen.
  EXPECT_EQ(chkPresetForSize(57600)->width, 320);
  EXPECT_EQ(chkPresetForSize(4)->width, 2);
  EXPECT_EQ(chkPresetForSize(4)->height, 2);
}

TEST_F(ChunkyFixture, SizesOutsideThePresetsAreRejectedWithTheirSize) {
  // One byte more than the valid 320 x 140 = 44800, so a size has to match exactly.
  writeChk("big", 44801);
  writeChk("tiny", 3);
  writeFile(dir.file("empty.chk"), "");
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"big", "[Image]: File dimensions don't match any preset:big.chk 44801\n"},
      {"tiny", "[Image]: File dimensions don't match any preset:tiny.chk 3\n"},
      {"empty", "[Image]: File dimensions don't match any preset:empty.chk 0\n"},
      {"missing", "[Image]: File dimensions don't match any preset:missing.chk 0\n"},
  };
  for (const Case& c : cases) {
    std::string log;
    EXPECT_EQ(loadQuiet(c.name, &log), nullptr) << c.name;
    EXPECT_EQ(log, c.message);
  }
}

TEST_F(ChunkyFixture, PaletteTakesTheHostOrderWordsAfterTheHeader) {
  writeChk("img", 44800);
  writeFile(dir.file("img.pal"), palBytes(3076));
  ChunkyImage* image = loadQuiet("img");
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->palette, nullptr);
  EXPECT_EQ(image->colours, 256);
  EXPECT_EQ(image->palette->count, 256);
  for (int i : {0, 1, 100, 255}) {
    EXPECT_EQ(top(image->palette->rgb[i][0]), i ^ 0x55) << i;
    EXPECT_EQ(top(image->palette->rgb[i][1]), 255 - i) << i;
    EXPECT_EQ(top(image->palette->rgb[i][2]), i / 2) << i;
  }
  // The other bytes are carried along unchanged.
  EXPECT_EQ(image->palette->rgb[7][1] & 0xFFFFFF, 0x332211u);
  chkDestroy(image);
}

TEST_F(ChunkyFixture, MissingOrShortPalettesFillWithTheGreyRamp) {
  writeChk("img", 4);
  struct Case {
    int size;  // -1: no palette file
    // (size - 4) / 12 rounded down, between 0 and 256: 39 bytes leave 35, hence 2 entries, and the
    // cut third one is grey.
    int held;  // whole entries taken from the file
  } cases[] = {{-1, 0}, {0, 0}, {3, 0}, {4, 0}, {15, 0}, {16, 1}, {39, 2},
               {3075, 255}, {3076, 256}, {5000, 256}};
  for (const Case& c : cases) {
    if (c.size >= 0) writeFile(dir.file("img.pal"), palBytes((size_t)c.size));
    else std::remove(dir.file("img.pal").c_str());
    ChunkyImage* image = loadQuiet("img");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->colours, 256) << c.size;
    for (int i = 0; i < 256; i++) {
      const int want[3] = {i < c.held ? i ^ 0x55 : i, i < c.held ? 255 - i : i,
                           i < c.held ? i / 2 : i};
      for (int k = 0; k < 3; k++)
        ASSERT_EQ(top(image->palette->rgb[i][k]), want[k]) << "size " << c.size << " entry " << i;
    }
    chkDestroy(image);
  }
}

TEST_F(ChunkyFixture, LoadingWritesTwoLocatedEntriesPixelFileFirst) {
  writeChk("backgrounds/logo", 16);
  setArgs({"-debug"});
  std::string log;
  chkDestroy(loadQuiet("backgrounds/logo", &log));
  EXPECT_EQ(log,
            "[loadfileN :   42]\"Loading <backgrounds/logo.chk>  \"\n"
            "[loadfileN :   42]\"Loading <backgrounds/logo.pal>  \"\n");
  // Without -debug each entry shrinks to a bare newline.
  setArgs({});
  chkDestroy(loadQuiet("backgrounds/logo", &log));
  EXPECT_EQ(log, "\n\n");
}

TEST(Chunky, CreateGivesABlankNamelessImageWithAGreyRamp) {
  ChunkyImage* image = chkCreate(32, 32);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->bitmap->width, 32);
  EXPECT_EQ(image->bitmap->height, 32);
  for (int i = 0; i < 1024; i++) ASSERT_EQ(image->bitmap->pixels[i], 0);
  EXPECT_EQ(image->bitmap->runs, nullptr);
  EXPECT_EQ(image->colours, 0);
  EXPECT_EQ(image->name, nullptr);
  ASSERT_NE(image->palette, nullptr);
  // Comparing the whole word also shows that the ramp leaves the three low bytes zero.
  EXPECT_EQ(image->palette->rgb[200][2], 200u << 24);
  // Releasing an image also releases a run stream made later.
  image->bitmap->runs = (uint8_t*)memAlloc(16, 1);
  chkDestroy(image);
  chkDestroy(nullptr);
  chkBitmapFree(nullptr);
}
