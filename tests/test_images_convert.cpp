// demotool chk import / export, run as the makers run them.
#include <gtest/gtest.h>
#include <png.h>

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
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), (int)palette.size());
  png_write_info(png, info);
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
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  Bytes out(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
  *width = (int)image.width;
  *height = (int)image.height;
  return out;
}

struct ConvertFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    if (!fileExists(demotool())) GTEST_SKIP() << "demotool is not built";
  }
  int run(const std::string& args, std::string* out = nullptr) {
    std::string text;
    int rc = runCommand(demotool() + " chk " + args, &text);
    if (out) *out = text;
    return rc;
  }
  Bytes read(const std::string& name) {
    std::string s = readFile(dir.file(name));
    return Bytes(s.begin(), s.end());
  }
};

// Intensity of component c of entry i in a ".pal" file: the same in all four bytes.
int palEntry(const Bytes& pal, int i, int c) {
  const uint8_t* p = pal.data() + 4 + (i * 3 + c) * 4;
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[2] == p[3]) << i << "," << c;
  return p[3];
}
}  // namespace

TEST_F(ConvertFixture, IndexedPicturesRoundTripExactly) {
  const int w = 64, h = 64;
  Bytes indices(w * h);
  for (int i = 0; i < w * h; i++) indices[i] = (uint8_t)((i * 13 + i / 64) % 200);
  std::vector<png_color> palette(200);
  for (int i = 0; i < 200; i++) palette[i] = {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 3)};
  writePng(dir.file("in.png"), w, h, PNG_COLOR_TYPE_PALETTE, 8, indices, palette);

  std::string out;
  ASSERT_EQ(run("import " + dir.file("in.png") + " " + dir.file("a"), &out), 0) << out;
  EXPECT_NE(out.find("64x64, indexed, 200 colours"), std::string::npos) << out;
  Bytes chk = read("a.chk"), pal = read("a.pal");
  EXPECT_EQ(chk, indices);
  ASSERT_EQ(pal.size(), 3076u);
  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(palEntry(pal, i, 0), i < 200 ? i : 0);
    EXPECT_EQ(palEntry(pal, i, 2), i < 200 ? (i * 3) & 255 : 0);
  }
  ASSERT_EQ(run("export " + dir.file("a") + " " + dir.file("out.png"), &out), 0) << out;
  ASSERT_EQ(run("import " + dir.file("out.png") + " " + dir.file("b"), &out), 0) << out;
  EXPECT_EQ(read("b.chk"), chk);
  EXPECT_EQ(read("b.pal"), pal);
}

TEST_F(ConvertFixture, LowDepthIndexedAndGreyPicturesKeepTheirValues) {
  // 4-bit indexes, two per byte; and an 8-bit grey picture.
  Bytes packed(16 / 2 * 16);
  for (size_t i = 0; i < packed.size(); i++) packed[i] = (uint8_t)(((i % 16) << 4) | ((i + 3) % 16));
  std::vector<png_color> palette(16);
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
      p[2] = (uint8_t)((x + y) % 2 ? 200 : 40);
    }
  writePng(dir.file("rgb.png"), w, h, PNG_COLOR_TYPE_RGB, 8, rgb);
  std::string out;
  ASSERT_EQ(run("import " + dir.file("rgb.png") + " " + dir.file("q"), &out), 0) << out;
  EXPECT_NE(out.find("320x140, quantised"), std::string::npos) << out;
  EXPECT_EQ(read("q.chk").size(), 44800u);
  ASSERT_EQ(run("export " + dir.file("q") + " " + dir.file("q.png"), &out), 0) << out;
  int ew = 0, eh = 0;
  Bytes back = readRgb(dir.file("q.png"), &ew, &eh);
  ASSERT_EQ(ew, w);
  ASSERT_EQ(eh, h);
  double error = 0;
  for (size_t i = 0; i < rgb.size(); i++) error += std::abs((int)back[i] - (int)rgb[i]);
  EXPECT_LT(error / (double)rgb.size(), 12.0);

  // A picture of few colours keeps them exactly.
  Bytes few(16 * 16 * 4);
  for (int i = 0; i < 256; i++) {
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {10, 20, 30}, {250, 250, 250}};
    memcpy(&few[i * 4], colours[(i / 16 + i) % 4], 3);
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
      {"convert a b", 2, "usage:"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.args, &out), c.code) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
  }
  EXPECT_FALSE(fileExists(dir.file("o.chk")));
  EXPECT_FALSE(fileExists(dir.file("o.png")));
}
