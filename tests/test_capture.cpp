/*
 * Checks that a captured frame reaches its PNG file with the right pixels, name and number, and
 * that failed writes are reported. The fixture fills the screen and a palette with known values,
 * captureFrame or the key message writes the file, and readPng decodes it with libpng for
 * comparison. A capture covers 140 rows from row 50 of the 320-pixel-wide screen. One display
 * serves all the tests, so SetUp resets its counter and palette and TearDown detaches the palette
 * again.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "display/display.h"
#include "foundation/data.h"
#include "runtime/palette.h"
#include "support/support.h"

using namespace testsupport;

namespace {
struct PngImage {
  // Stays false when the file cannot be opened or decoded; the other fields count only when it is
  // true.
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  std::vector<uint8_t> rgb;
};

bool decodePng(FILE* f, PngImage* image) {
  // The pixels go into the caller's object because a libpng error jumps back to the setjmp below,
  // and jumping past a local vector would skip its destructor.
  PngImage& out = *image;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Reached a second time, with a non-zero result, when a libpng call further down fails.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out.width, &out.height, &out.depth, &out.colourType, &out.interlace,
               nullptr, nullptr);
  size_t rowBytes = png_get_rowbytes(png, info);
  out.rgb.resize(rowBytes * out.height);
  for (png_uint_32 y = 0; y < out.height; y++) png_read_row(png, out.rgb.data() + y * rowBytes, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

PngImage readPng(const std::string& path) {
  PngImage out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  out.ok = decodePng(f, &out);
  fclose(f);
  return out;
}

// The count includes the descriptor that the directory iteration itself holds, so only the
// difference between two calls means anything.
int openFiles() {
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it) n++;
  return n;
}

Display* display() {
  // Opened at the first call and kept for the whole run; a failed open is kept as well, which
  // SetUp's assertion reports.
  static Display* d = displayOpen(&kHeadlessBackend);
  return d;
}

struct CaptureFixture : ::testing::Test {
  TempDir dir;
  Palette* palette = nullptr;
  void SetUp() override {
    setArgs({});
    captureOutput([&] { dataSetBasePath(dir.path.c_str()); });
    ASSERT_NE(display(), nullptr);
    palette = palCreate();
    // A palette that is not the grey ramp: entry i = (i, 255 - i, i ^ 0x5A), 1 = (10, 20, 30).
    for (int i = 0; i < 256; i++) palSetRGB(palette, i, i, 255 - i, i ^ 0x5A);
    palSetRGB(palette, 0, 0, 0, 0);
    palSetRGB(palette, 1, 10, 20, 30);
    // Entry 2 must still come out as 2, which shows that only the top byte of a component is used.
    palette->rgb[2][0] |= 0xFFFFFF;  // low bits are not part of the colour
    Screen& s = display()->screen;
    // Row 49, just above the strip, is filled with 77, so a capture starting one row early would
    // show up in the comparison.
    for (int i = 0; i < 76800; i++) s.pixels[i] = (uint8_t)(i / 320 == 49 ? 77 : (i * 13) >> 2);
    // The strip's first three pixels select the entries that were set specially: 0, 1 and 2.
    s.pixels[50 * 320] = 0;
    s.pixels[50 * 320 + 1] = 1;
    s.pixels[50 * 320 + 2] = 2;
    display()->capture->counter = 0;
    display()->capture->palette = palette;
  }
  void TearDown() override {
    // The display outlives the test and must not keep a pointer to a destroyed palette.
    display()->capture->palette = nullptr;
    palDestroy(palette);
  }
  void expectStrip(const PngImage& png) {
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 140u);
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
    const Screen& s = display()->screen;
    ASSERT_EQ(png.rgb.size(), 320u * 140u * 3u);
    for (int y = 0; y < 140; y++)
      for (int x = 0; x < 320; x++) {
        // The expected colour is worked out from the index, not read from the palette: 3 must give
        // (3, 252, 89), as 3 ^ 0x5A = 89. Indexes 0 and 1 are the exceptions.
        int v = s.pixels[(50 + y) * 320 + x];
        const uint8_t* p = &png.rgb[(y * 320 + x) * 3];
        ASSERT_EQ(p[0], v == 1 ? 10 : v) << x << "," << y;
        ASSERT_EQ(p[1], v == 1 ? 20 : v == 0 ? 0 : 255 - v) << x << "," << y;
        ASSERT_EQ(p[2], v == 1 ? 30 : v == 0 ? 0 : v ^ 0x5A) << x << "," << y;
      }
  }
};
}  // namespace

TEST_F(CaptureFixture, NumberedFilesOfTheStripThroughThePalette) {
  for (int i = 0; i < 3; i++) captureFrame(display());
  EXPECT_EQ(display()->capture->counter, 3);
  for (const char* name : {"frame0000.png", "frame0001.png", "frame0002.png"}) {
    SCOPED_TRACE(name);
    expectStrip(readPng(dir.file(name)));
  }
  PngImage first = readPng(dir.file("frame0000.png"));
  // Exact palette values, without the +1 of the display colour table.
  EXPECT_EQ(first.rgb[0], 0);
  EXPECT_EQ(first.rgb[3], 10);
  EXPECT_EQ(first.rgb[4], 20);
  EXPECT_EQ(first.rgb[5], 30);
  EXPECT_EQ(first.rgb[6], 2);
  EXPECT_FALSE(fileExists(dir.file("frame0003.png")));
}

TEST_F(CaptureFixture, F1CapturesWithoutChangingTheKeyCode) {
  // The expected result is 0: the old code 55 is cleared and the 112 of the message is not stored.
  display()->keyCode = 55;
  EXPECT_EQ(displayWindowProc(display(), {kMsgKeyDown, 112}), 1);
  EXPECT_EQ(display()->keyCode, 0);
  expectStrip(readPng(dir.file("frame0000.png")));
  // Existing files are overwritten; numbering follows the counter.
  writeFile(dir.file("frame0001.png"), "old");
  displayWindowProc(display(), {kMsgKeyDown, 112});
  expectStrip(readPng(dir.file("frame0001.png")));
}

TEST_F(CaptureFixture, FailuresWriteNothingAndReportZero) {
  captureOutput([] { dataSetBasePath("/nonexistent-dir/"); });
  std::string log = captureOutput([] { captureFrame(display()); });
  EXPECT_EQ(log, "");
  EXPECT_EQ(display()->capture->counter, 1);  // the number is used up all the same
  const Screen& s = display()->screen;
  // 16000 = 50 * 320, the start of the strip's first row.
  const uint8_t* strip = s.pixels + 16000;
  EXPECT_EQ(captureWritePng(strip, 320, 140, 320, palette, "/nonexistent-dir/x.png"), 0);
  // A device that refuses every write: the failure must not be reported as success, whether
  // it shows while libpng writes (noisy data, through the error point) or at the end.
  int before = openFiles();
  EXPECT_EQ(captureWritePng(strip, 320, 140, 320, palette, "/dev/full"), 0);
  std::vector<uint8_t> noise(320 * 140);
  uint32_t r = 1;
  // The top byte of a pseudo-random sequence hardly compresses, so the output is too large to wait
  // in a buffer until the end. The fixed seed makes each run the same.
  for (uint8_t& b : noise) b = (uint8_t)((r = r * 1103515245u + 12345u) >> 24);
  EXPECT_EQ(captureWritePng(noise.data(), 320, 140, 320, palette, "/dev/full"), 0);
  // A width of 0 is refused with the same result as a failed write.
  EXPECT_EQ(captureWritePng(noise.data(), 0, 140, 320, palette, dir.file("zero.png").c_str()), 0);
  EXPECT_EQ(openFiles(), before);  // no file left open on any failure
  // Without a capture palette nothing is written.
  captureOutput([&] { dataSetBasePath(dir.path.c_str()); });
  display()->capture->palette = nullptr;
  captureFrame(display());
  EXPECT_FALSE(fileExists(dir.file("frame0001.png")));
  // The counter advances even without a palette: 1 from the failed capture, 2 from this one.
  EXPECT_EQ(display()->capture->counter, 2);
}

TEST_F(CaptureFixture, ViewsOfOtherSizesAndStrides) {
  const Screen& s = display()->screen;
  std::string path = dir.file("view.png");
  // The view starts at column 5 and is 7 pixels wide, while the stride stays 320; a writer that
  // stepped by the width would take its second row from the wrong place.
  ASSERT_EQ(captureWritePng(s.pixels + 16000 + 5, 7, 3, 320, palette, path.c_str()), 1);
  PngImage png = readPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 7u);
  EXPECT_EQ(png.height, 3u);
  // Red alone gives back the index here, because entry 1 is the only one whose red differs from
  // its index and no pixel of the view holds 1; its first row runs from 48 to 67.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 7; x++)
      EXPECT_EQ(png.rgb[(y * 7 + x) * 3], s.pixels[(50 + y) * 320 + 5 + x]);
}
