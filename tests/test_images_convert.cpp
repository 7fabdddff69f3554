// demotool chk import / export, run as the makers run them.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/support.h"

using namespace testsupport;

namespace {
using Bytes = std::vector<uint8_t>;

std::string demotool() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }

// Writes a PNG of the given colour type from rows of packed samples.
void writePng(const std::string& path, int width, int height, int type, int depth, const Bytes& data,
              const std::vector<png_color>& palette = {}) {
  // The data must hold height rows of equal length, already packed as the colour type and depth
  // require.
  FILE* f = fopen(path.c_str(), "wb");
  // An ASSERT needs a void function and leaves just this helper; the calling test goes on to its
  // import, which then reports the missing picture.
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set after the header and before png_write_info, which writes out the
  // chunks that precede the pixel rows.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), (int)palette.size());
  png_write_info(png, info);
  // Taking the row length from the data lets one helper serve all formats: 16 pixels of 4 bits
  // make 128 / 16 = 8 bytes a row, 16 RGBA pixels make 64.
  size_t rowBytes = data.size() / (size_t)height;
  for (int y = 0; y < height; y++) png_write_row(png, data.data() + (size_t)y * rowBytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

// Reads any PNG as 8-bit RGB.
Bytes readRgb(const std::string& path, int* width, int* height) {
  png_image image;
  memset(&image, 0, sizeof image);
  // The simplified libpng interface wants a zeroed structure with its version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  // On failure the result is empty and width and height keep the caller's values.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format must be chosen between the begin and finish calls, and before the buffer is sized,
  // since PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGB;
  Bytes out(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, so component c of pixel i is at i * 3 + c.
  png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
  *width = (int)image.width;
  *height = (int)image.height;
  return out;
}

struct ConvertFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a build without the tool reports
    // skipped tests and not failures.
    if (!fileExists(demotool())) GTEST_SKIP() << "demotool is not built";
  }
  // Returns the command's exit code. The text is handed over whatever that code is, so that a
  // failed assertion can print what the tool said; it replaces the old content of out.
  int run(const std::string& args, std::string* out = nullptr) {
    std::string text;
    int rc = runCommand(demotool() + " chk " + args, &text);
    if (out) *out = text;
    return rc;
  }
  // The characters become unsigned bytes, so that values from 128 up compare correctly with the
  // expected ones.
  Bytes read(const std::string& name) {
    std::string s = readFile(dir.file(name));
    return Bytes(s.begin(), s.end());
  }
};

// Intensity of component c of entry i in a ".pal" file: the same in all four bytes.
int palEntry(const Bytes& pal, int i, int c) {
  // The 4-byte header is stepped over, then 12 bytes per entry: entry 77, component 1 begins at 4
  // + 232 * 4 = 932. Callers need a full 3076-byte palette.
  const uint8_t* p = pal.data() + 4 + (i * 3 + c) * 4;
  // With four equal bytes the intensity is the same whichever end of the word a reader takes it
  // from. EXPECT is used because an ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[2] == p[3]) << i << "," << c;
  return p[3];
}
}  // namespace

TEST_F(ConvertFixture, IndexedPicturesRoundTripExactly) {
  const int w = 64, h = 64;
  Bytes indices(w * h);
  // Indices stay below 200, which makes 200 the first unused one, and pixel 0 has index 0, so the
  // move has something to redraw.
  for (int i = 0; i < w * h; i++) indices[i] = (uint8_t)((i * 13 + i / 64) % 200);
  std::vector<png_color> palette(200);
  // No entry is black, since red is 0 just where green is 255; the importer therefore cannot trade
  // index 0 with a black one. Blue wraps: entry 100 has 300 - 256 = 44.
  for (int i = 0; i < 200; i++) palette[i] = {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 3)};
  writePng(dir.file("in.png"), w, h, PNG_COLOR_TYPE_PALETTE, 8, indices, palette);

  std::string out;
  ASSERT_EQ(run("import " + dir.file("in.png") + " " + dir.file("a"), &out), 0) << out;
  EXPECT_NE(out.find("64x64, indexed, 200 colours, index 0's colour moved to index 200"),
            std::string::npos) << out;
  // Index 0 paints the letterbox: its colour (0, 255, 0) moves to the first unused index.
  Bytes chk = read("a.chk"), pal = read("a.pal");
  Bytes moved = indices;
  for (uint8_t& v : moved) v = v == 0 ? 200 : v;
  EXPECT_EQ(chk, moved);
  ASSERT_EQ(pal.size(), 3076u);
  for (int i = 0; i < 256; i++) {
    // Entry 200 holds what entry 0 held, entries 1 to 199 stay as they were, and entry 0 and the
    // tail from 201 are black.
    int from = i == 200 ? 0 : i;
    EXPECT_EQ(palEntry(pal, i, 0), i > 0 && i <= 200 ? from : 0) << i;
    EXPECT_EQ(palEntry(pal, i, 1), i > 0 && i <= 200 ? 255 - from : 0) << i;
    EXPECT_EQ(palEntry(pal, i, 2), i > 0 && i <= 200 ? (from * 3) & 255 : 0) << i;
  }
  // The file's own name is taken for the base name as well.
  ASSERT_EQ(run("export " + dir.file("a.chk") + " " + dir.file("out.png"), &out), 0) << out;
  // Importing an exported picture must change nothing: index 0 is already black, so no colour
  // moves a second time and both files match byte for byte.
  ASSERT_EQ(run("import " + dir.file("out.png") + " " + dir.file("b"), &out), 0) << out;
  EXPECT_EQ(read("b.chk"), chk);
  EXPECT_EQ(read("b.pal"), pal);
}

TEST_F(ConvertFixture, IndexZeroIsAlwaysBlack) {
  // 16 x 16 pictures whose index 0 is red: with black elsewhere, with every index used and
  // none black.
  Bytes indices(256);
  // Pixel i has index i, so each index is drawn exactly once. No index is free to take the colour
  // of index 0, which rules out the move of the round-trip test.
  for (int i = 0; i < 256; i++) indices[i] = (uint8_t)i;
  struct Case {
    const char* name;
    int blackAt;  // -1: none
    int zeroGoesTo;
    const char* note;
  } cases[] = {
      {"swap", 77, 77, "index 0 traded with black index 77"},
      // (255, 0, 9) is nearest to red among the others.
      {"nearest", -1, 255, "index 0 made black and its 1 pixels drawn with index 255"},
  };
  for (const Case& c : cases) {
    std::vector<png_color> palette(256);
    // Entries below 250 are (i / 2, 100, 9) and the rest (i, 0, 9). Against red, entry 255 differs
    // by 9 in blue alone, while 254 is also 1 off in red.
    for (int i = 0; i < 256; i++) palette[i] = {(uint8_t)(i < 250 ? i / 2 : i), (uint8_t)(i < 250 ? 100 : 0), 9};
    palette[0] = {255, 0, 0};
    if (c.blackAt >= 0) palette[c.blackAt] = {0, 0, 0};
    writePng(dir.file("in.png"), 16, 16, PNG_COLOR_TYPE_PALETTE, 8, indices, palette);
    std::string out;
    ASSERT_EQ(run("import " + dir.file("in.png") + " " + dir.file(c.name), &out), 0) << out;
    EXPECT_NE(out.find(c.note), std::string::npos) << out;
    Bytes chk = read(std::string(c.name) + ".chk"), pal = read(std::string(c.name) + ".pal");
    for (int comp = 0; comp < 3; comp++) EXPECT_EQ(palEntry(pal, 0, comp), 0) << c.name;
    // Pixel 0 was drawn with index 0, so it shows where red went: to 77 after the trade, to the
    // closest match 255 otherwise.
    EXPECT_EQ(chk[0], c.zeroGoesTo) << c.name;
    if (c.blackAt >= 0) {
      // The trade works both ways: the pixel that was black at 77 now uses index 0, and entry 77
      // has become red.
      EXPECT_EQ(chk[c.blackAt], 0);
      EXPECT_EQ(palEntry(pal, c.blackAt, 0), 255);
    }
  }
  // A quantised picture has black at index 0 too, even with no black pixel in it.
  Bytes rgb(64 * 64 * 3);
  // Samples run from 100 to 249, so black can only come from the importer itself.
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(100 + i % 150);
  writePng(dir.file("rgb.png"), 64, 64, PNG_COLOR_TYPE_RGB, 8, rgb);
  ASSERT_EQ(run("import " + dir.file("rgb.png") + " " + dir.file("q")), 0);
  Bytes pal = read("q.pal");
  for (int comp = 0; comp < 3; comp++) EXPECT_EQ(palEntry(pal, 0, comp), 0);
}

TEST_F(ConvertFixture, TheLayoutOf32ColoursAt8Levels) {
  // A picture of four hues, each from dark to light across the width.
  const int w = 320, h = 140;
  Bytes rgb(w * h * 3);
  const int hues[4][3] = {{255, 60, 20}, {40, 200, 80}, {50, 90, 255}, {255, 255, 255}};
  // Each hue fills 35 of the 140 rows, from black at x = 0 to its full colour at x = 319.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 3; c++) rgb[(y * w + x) * 3 + c] = (uint8_t)(hues[y * 4 / h][c] * x / (w - 1));
  writePng(dir.file("hues.png"), w, h, PNG_COLOR_TYPE_RGB, 8, rgb);
  std::string out;
  ASSERT_EQ(run("import " + dir.file("hues.png") + " " + dir.file("l") + " --layout 32x8", &out), 0) << out;
  EXPECT_NE(out.find("32 colours x 8 levels, level step 24"), std::string::npos) << out;
  Bytes chk = read("l.chk"), pal = read("l.pal");
  // Entry 32 L + c is base colour c raised by 24 per level, as the tint builds the levels
  // from entries 0-31; base colours run from black, darkest first.
  int previous = -1;
  for (int c = 0; c < 32; c++) {
    // Luma weights in thousandths keep the sum an integer, so the order of the base colours is
    // compared without rounding.
    int luma = 299 * palEntry(pal, c, 0) + 587 * palEntry(pal, c, 1) + 114 * palEntry(pal, c, 2);
    EXPECT_GE(luma, previous) << c;
    previous = luma;
    // A base component of 120 must be 240 at level 5 and, as 264 is too large, 255 at level 6.
    for (int level = 0; level < 8; level++)
      for (int comp = 0; comp < 3; comp++)
        ASSERT_EQ(palEntry(pal, 32 * level + c, comp), std::min(255, palEntry(pal, c, comp) + 24 * level))
            << c << " " << level;
  }
  for (int comp = 0; comp < 3; comp++) EXPECT_EQ(palEntry(pal, 0, comp), 0);
  // Through its palette the picture is close to the original, and bright pixels use the
  // upper levels.
  double error = 0;
  int bright = 0, brightHigh = 0;
  for (int i = 0; i < w * h; i++) {
    for (int c = 0; c < 3; c++) error += std::abs(palEntry(pal, chk[i], c) - rgb[i * 3 + c]);
    // Only the white band passes this test, because the other hues have a component of at most 50.
    // It passes from x = 252, where 255 * 252 / 319 is 201.
    if (std::min({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]}) > 200) {
      bright++;
      // Index 160 is the first of level 5, so a bright pixel has to be drawn from levels 5 to 7.
      brightHigh += chk[i] >= 5 * 32;
    }
  }
  EXPECT_LT(error / (3.0 * w * h), 10.0);
  // Without a bright pixel the next comparison would hold as 0 == 0 and prove nothing.
  EXPECT_GT(bright, 0);
  EXPECT_EQ(brightHigh, bright);
}

TEST_F(ConvertFixture, TheAlphaChannelBecomesAMask) {
  // Opaque, half and clear pixels of one colour.
  const int w = 16, h = 16;
  Bytes rgba(w * h * 4);
  // 128 and 127 lie on the two sides of the opacity limit; 255 and 0 are the extremes.
  const uint8_t alphas[4] = {255, 128, 127, 0};
  for (int i = 0; i < w * h; i++) {
    uint8_t* p = &rgba[i * 4];
    p[0] = 200;
    p[1] = 100;
    p[2] = 50;
    p[3] = alphas[i % 4];
  }
  writePng(dir.file("sprite.png"), w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba);
  std::string out;
  // The mask is written as a second pair of files beside the picture, with a full-size palette of
  // its own.
  ASSERT_EQ(run("import " + dir.file("sprite.png") + " " + dir.file("s") + " --mask " + dir.file("m"), &out), 0)
      << out;
  EXPECT_NE(out.find("m.chk"), std::string::npos) << out;
  Bytes pic = read("s.chk"), pal = read("s.pal"), mask = read("m.chk");
  ASSERT_EQ(mask.size(), 256u);
  ASSERT_EQ(read("m.pal").size(), 3076u);
  for (int i = 0; i < w * h; i++) {
    SCOPED_TRACE(i);
    // The mask keeps the alpha value itself and is not reduced to two levels, so 127 stays 127.
    EXPECT_EQ(mask[i], alphas[i % 4]);  // the loader takes pixels of 128 and more as opaque
    if (alphas[i % 4] >= 128) {
      // Not blended onto black: the colour as it is.
      EXPECT_EQ(palEntry(pal, pic[i], 0), 200);
      EXPECT_EQ(palEntry(pal, pic[i], 1), 100);
      EXPECT_EQ(palEntry(pal, pic[i], 2), 50);
    } else {
      // Pixels below the limit take index 0 whatever their stored colour, even the one at 127 that
      // is nearly half opaque.
      EXPECT_EQ(pic[i], 0);
    }
  }
  // Without --mask the same picture is blended onto black.
  ASSERT_EQ(run("import " + dir.file("sprite.png") + " " + dir.file("b")), 0);
  Bytes blended = read("b.chk"), bpal = read("b.pal");
  // Pixel 1 has alpha 128: 25727 / 255 is cut to 100, half of the stored red.
  EXPECT_EQ(palEntry(bpal, blended[1], 0), 100);  // (200 * 128 + 127) / 255
}

TEST_F(ConvertFixture, LowDepthIndexedAndGreyPicturesKeepTheirValues) {
  // 4-bit indexes, two per byte; and an 8-bit grey picture.
  Bytes packed(16 / 2 * 16);
  // The high nibble is the left pixel. Byte 0 is 0x03 and byte 1 is 0x14, so the first pixels are
  // 0, 3, 1, 4.
  for (size_t i = 0; i < packed.size(); i++) packed[i] = (uint8_t)(((i % 16) << 4) | ((i + 3) % 16));
  std::vector<png_color> palette(16);
  // Entry 0 is black already, which leaves the importer no reason to renumber the indices compared
  // below.
  for (int i = 0; i < 16; i++) palette[i] = {(uint8_t)(i * 16), 0, 0};
  writePng(dir.file("nibbles.png"), 16, 16, PNG_COLOR_TYPE_PALETTE, 4, packed, palette);
  ASSERT_EQ(run("import " + dir.file("nibbles.png") + " " + dir.file("n")), 0);
  Bytes chk = read("n.chk");
  ASSERT_EQ(chk.size(), 256u);
  EXPECT_EQ(chk[0], 0);
  EXPECT_EQ(chk[1], 3);
  EXPECT_EQ(chk[2], 1);

  Bytes grey(32 * 32);
  for (size_t i = 0; i < grey.size(); i++) grey[i] = (uint8_t)(i * 5);
  writePng(dir.file("grey.png"), 32, 32, PNG_COLOR_TYPE_GRAY, 8, grey);
  ASSERT_EQ(run("import " + dir.file("grey.png") + " " + dir.file("g")), 0);
  // Grey values serve directly as indices, with entry v holding intensity v. Grey 0 is black at
  // index 0, so nothing needs to move.
  EXPECT_EQ(read("g.chk"), grey);
  Bytes pal = read("g.pal");
  EXPECT_EQ(palEntry(pal, 77, 1), 77);
}

TEST_F(ConvertFixture, TrueColourPicturesAreQuantisedCloseToTheOriginal) {
  const int w = 320, h = 140;
  Bytes rgb(w * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &rgb[(y * w + x) * 3];
      p[0] = (uint8_t)(x * 255 / 319);
      p[1] = (uint8_t)(y * 255 / 139);
      // Blue flips between 40 and 200 from one pixel to the next, so an importer that blurred
      // neighbours together would miss the error limit.
      p[2] = (uint8_t)((x + y) % 2 ? 200 : 40);
    }
  writePng(dir.file("rgb.png"), w, h, PNG_COLOR_TYPE_RGB, 8, rgb);
  std::string out;
  ASSERT_EQ(run("import " + dir.file("rgb.png") + " " + dir.file("q"), &out), 0) << out;
  EXPECT_NE(out.find("320x140, quantised"), std::string::npos) << out;
  EXPECT_EQ(read("q.chk").size(), 44800u);
  // Here the base name is given without .chk; the round-trip test names the file in full. Both
  // forms must work.
  ASSERT_EQ(run("export " + dir.file("q") + " " + dir.file("q.png"), &out), 0) << out;
  int ew = 0, eh = 0;
  Bytes back = readRgb(dir.file("q.png"), &ew, &eh);
  // The dimensions are settled with ASSERT first, because the loop below indexes the picture read
  // back by the size of the original.
  ASSERT_EQ(ew, w);
  ASSERT_EQ(eh, h);
  double error = 0;
  for (size_t i = 0; i < rgb.size(); i++) error += std::abs((int)back[i] - (int)rgb[i]);
  // The limit is an average of 12 out of 255 per component, so single pixels may be further off.
  EXPECT_LT(error / (double)rgb.size(), 12.0);

  // A picture of few colours keeps them exactly.
  Bytes few(16 * 16 * 4);
  for (int i = 0; i < 256; i++) {
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {10, 20, 30}, {250, 250, 250}};
    // Adding the row number shifts the four colours by one pixel on each row, so that a row offset
    // error cannot go unnoticed.
    memcpy(&few[i * 4], colours[(i / 16 + i) % 4], 3);
    // Full alpha keeps the blend onto black from altering the colours.
    few[i * 4 + 3] = 255;
  }
  writePng(dir.file("few.png"), 16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, few);
  ASSERT_EQ(run("import " + dir.file("few.png") + " " + dir.file("f")), 0);
  ASSERT_EQ(run("export " + dir.file("f") + " " + dir.file("f.png")), 0);
  back = readRgb(dir.file("f.png"), &ew, &eh);
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) ASSERT_EQ(back[i * 3 + c], few[i * 4 + c]) << i;
}

TEST_F(ConvertFixture, RefusalsSayWhy) {
  writePng(dir.file("odd.png"), 100, 50, PNG_COLOR_TYPE_GRAY, 8, Bytes(5000, 1));
  writeFile(dir.file("text.png"), "not a picture");
  writeFile(dir.file("bad.chk"), std::string(45, 'x'));
  // Exit code 1 stands for a file or picture that cannot be used, 2 for a wrong command line. The
  // option cases name a.png, which the test does not create, so the options must be judged before
  // the picture is opened.
  struct Case {
    std::string args;
    int code;
    std::string message;
  } cases[] = {
      {"import " + dir.file("odd.png") + " " + dir.file("o"), 1,
       "odd.png is 100x50; a chunky image must be one of 2x2, 4x4, 8x8"},
      {"import " + dir.file("text.png") + " " + dir.file("o"), 1, "text.png is not a PNG file"},
      {"import " + dir.file("none.png") + " " + dir.file("o"), 1, "none.png cannot be opened"},
      {"export " + dir.file("bad") + " " + dir.file("o.png"), 1,
       "bad.chk has 45 bytes, which matches no chunky image size"},
      {"export " + dir.file("nothing") + " " + dir.file("o.png"), 1, "nothing.chk cannot be opened"},
      {"import only-one", 2, "usage: demotool chk import IN.png OUT_BASENAME"},
      {"import a.png o --layout 16x16", 2, "unknown --layout '16x16': 32x8 expected"},
      {"import a.png o --layout", 2, "missing value for '--layout': 32x8 expected"},
      {"import a.png o --mask o", 2, "--mask names the picture itself 'o'"},
      {"import a.png o --fast", 2, "unknown option '--fast': --layout 32x8 or --mask MASK_BASENAME expected"},
      {"convert a b", 2, "usage:"},
  };
  for (const Case& c : cases) {
    std::string out;
    // EXPECT lets the remaining cases run after one fails, with its arguments in the message.
    EXPECT_EQ(run(c.args, &out), c.code) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
  }
  // A refused command must leave no output behind, not even an empty file.
  EXPECT_FALSE(fileExists(dir.file("o.chk")));
  EXPECT_FALSE(fileExists(dir.file("o.png")));
}
