/*
 * Checks the run-length encoders and the routines that draw from their streams. Pixel runs and
 * masked blocks share one row layout, a two-byte length followed by headers and pixel bytes;
 * transparency counts hold no pixels, so drawing them also needs the bitmap. Results are compared
 * with bytes worked out by hand, with a reference decoder, or with a pixel-by-pixel rule after
 * drawing over a marker value. Encoders run under captured output because they log, and streams
 * are released with memFree or along with their bitmap.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory.h"
#include "images/rle.h"
#include "runtime/screen.h"
#include "support/support.h"

using namespace testsupport;

namespace {
using Bytes = std::vector<uint8_t>;

struct RleTest : ::testing::Test {
  void SetUp() override {
    endianInit();
    // Some tests leave -debug set, so clearing the arguments here keeps it from reaching the next
    // test.
    setArgs({});
  }
};

// Row bytes of a stream (after the length), checking the length field on the way.
std::vector<Bytes> streamRows(const uint8_t* stream, int height) {
  std::vector<Bytes> rows;
  for (int y = 0; y < height; y++) {
    // The length has its high byte first and does not count its own two bytes. A row of 321 bytes
    // begins with 1, 65.
    int len = stream[0] * 256 + stream[1];
    rows.emplace_back(stream + 2, stream + 2 + len);
    stream += 2 + len;
  }
  return rows;
}

// Reference decoder of the pixel run stream; also checks every header's count.
Bytes decodePixelRuns(const uint8_t* stream, int width, int height) {
  Bytes out;
  for (const Bytes& row : streamRows(stream, height)) {
    size_t i = 0;
    int covered = 0;
    while (i < row.size()) {
      // The low two bits are the type and the upper six the count, which is why a run ends at 63.
      // Byte 9 is type 1 with count 2, so two pixel bytes follow.
      int type = row[i] & 3, count = row[i] >> 2;
      EXPECT_GE(count, 1);
      EXPECT_LE(count, 63);
      i++;
      // Type 1 takes its pixels from the stream; for another type the count alone stands for that
      // many zeros.
      for (int k = 0; k < count; k++) out.push_back(type == 1 ? row[i++] : 0);
      covered += count;
    }
    // The runs of a row must add up to its width exactly, as no run may go on into the next row.
    EXPECT_EQ(covered, width);
  }
  return out;
}

uint8_t header(int type, int count) { return (uint8_t)(type + count * 4); }

// A 320 × 140 picture with distinct values and a mask from a per-pixel rule.
struct MaskedPicture {
  Bytes pixels, mask;
  // The rule is a plain function pointer, so a lambda passed here cannot capture anything.
  MaskedPicture(int width, int height, bool (*opaque)(int x, int y)) {
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        pixels.push_back((uint8_t)(x * 3 + y * 7));
        // Opaque mask values spread over 128 to 255 and transparent ones over 0 to 127, so a test
        // for 255 or for non-zero would fail.
        mask.push_back(opaque(x, y) ? (uint8_t)(128 + (x & 127)) : (uint8_t)(x & 127));
      }
  }
};

struct ScreenFixture : RleTest {
  Screen screen{};
  uint8_t* strip = nullptr;
  void SetUp() override {
    RleTest::SetUp();
    ASSERT_TRUE(screenCreate(&screen));
    strip = screen.pixels + kStripOffset;
    // The fill starts at the guard before the pixels and covers the whole allocation, so stray
    // writes on both sides can be found.
    memset(screen.pixels - kScreenGuard, 0xEE, kScreenAlloc);
  }
  // Every byte of the allocation outside strip rows [first, last] is untouched.
  void expectOnlyRowsWritten(int first, int last) {
    const uint8_t* base = screen.pixels - kScreenGuard;
    const uint8_t* lo = strip + first * 320;
    const uint8_t* hi = strip + (last + 1) * 320;
    for (const uint8_t* p = base; p < base + kScreenAlloc; p++)
      if (p < lo || p >= hi) {
        ASSERT_EQ(*p, 0xEE) << "offset " << (p - strip);
      }
  }
};
}  // namespace

TEST_F(RleTest, MaskRowsFromTheirBlocks) {
  struct Case {
    const char* what;
    int width;
    bool (*opaque)(int x, int y);
    Bytes expected;  // row bytes after the length
  };
  auto opaqueRow = [] {
    // Counts are in blocks of 8 pixels here: 40 blocks share one header, followed by all 320
    // pixels.
    Bytes b{header(1, 40)};
    for (int x = 0; x < 320; x++) b.push_back((uint8_t)(x * 3));
    return b;
  };
  auto alternating = [] {
    Bytes b;
    for (int blk = 0; blk < 40; blk++) {
      // A mixed block has a mask byte after its header, with bit 0 for the leftmost pixel: the
      // first four opaque give 0x0F. All 8 pixels follow, the transparent ones too.
      if (blk % 2 == 0) b.insert(b.end(), {header(2, 1), 0x0F});
      else b.push_back(header(1, 1));
      for (int k = 0; k < 8; k++) b.push_back((uint8_t)((blk * 8 + k) * 3));
    }
    return b;
  };
  auto longOpaque = [] {
    // A count of 63 is the limit, so 64 blocks split into 63 (504 pixels) and 1 with a header of
    // its own.
    Bytes b{header(1, 63)};
    for (int x = 0; x < 504; x++) b.push_back((uint8_t)(x * 3));
    b.push_back(header(1, 1));
    for (int x = 504; x < 512; x++) b.push_back((uint8_t)(x * 3));
    return b;
  };
  // In the 12-pixel case the second block has just four real columns. The missing ones count as
  // transparent, giving mask 0x0F, and their pixel bytes are zero.
  Case cases[] = {
      {"all transparent", 320, [](int, int) { return false; }, {header(0, 40)}},
      {"all opaque", 320, [](int, int) { return true; }, opaqueRow()},
      {"mixed and opaque blocks", 320, [](int x, int) { return (x / 8) % 2 == 1 || x % 8 < 4; },
       alternating()},
      {"64 opaque blocks", 512, [](int, int) { return true; }, longOpaque()},
      {"partial last block", 12, [](int, int) { return true; },
       {header(1, 1), 0, 3, 6, 9, 12, 15, 18, 21, header(2, 1), 0x0F, 24, 27, 30, 33, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    MaskedPicture pic(c.width, 2, c.opaque);
    uint8_t* stream = nullptr;
    captureOutput([&] { stream = rle_encode_mask(pic.pixels.data(), pic.mask.data(), c.width, 2); });
    ASSERT_NE(stream, nullptr);
    std::vector<Bytes> rows = streamRows(stream, 2);
    EXPECT_EQ(rows[0], c.expected) << c.what;
    // The size includes both two-byte length fields: the transparent picture takes 4 + 1 + 1 = 6
    // bytes.
    EXPECT_EQ(rleStreamSize(stream, 2), (int)(4 + rows[0].size() + rows[1].size())) << c.what;
    memFree(stream);
  }
}

TEST_F(RleTest, PixelRunsSplitAtTypeChangesAndFullCounts) {
  // Different non-zero values share one run, as 5 and 6 do; a change between zero and non-zero
  // starts a new one. Long runs split at 63: 100 becomes 63 + 37, and 130 becomes 63 + 63 + 4.
  struct Case {
    Bytes row;
    Bytes expected;
  } cases[] = {
      {{0, 0, 5, 6, 0}, {header(0, 2), header(1, 2), 5, 6, header(0, 1)}},
      {Bytes(100, 9), [] {
         Bytes b{header(1, 63)};
         b.insert(b.end(), 63, 9);
         b.push_back(header(1, 37));
         b.insert(b.end(), 37, 9);
         return b;
       }()},
      {Bytes(130, 0), {header(0, 63), header(0, 63), header(0, 4)}},
  };
  for (const Case& c : cases) {
    uint8_t* stream = nullptr;
    captureOutput([&] { stream = rle_encode(c.row.data(), (int)c.row.size(), 1); });
    EXPECT_EQ(streamRows(stream, 1)[0], c.expected);
    memFree(stream);
  }
}

TEST_F(RleTest, StreamsRoundTripEveryPatternWithinTheirBuffers) {
  // Scattered single pixels are the worst case for the stream size.
  for (int pattern = 0; pattern < 4; pattern++) {
    const int w = 320, h = 8;
    Bytes pixels(w * h), mask(w * h);
    // A fixed seed gives the same pictures on each run, so a reported pattern and pixel can be
    // reproduced.
    uint32_t seed = 12345u + (uint32_t)pattern;
    for (int i = 0; i < w * h; i++) {
      seed = seed * 1103515245u + 12345u;
      bool on = pattern == 0 ? i % 2 == 0 : pattern == 1 ? (seed >> 16) % 3 == 0 : i % 9 == 0;
      // Chosen pixels get 1 to 255 and never 0, so a zero in the picture means a pixel left out.
      pixels[i] = on ? (uint8_t)(1 + (seed >> 24) % 255) : 0;
      // Pattern 3 makes whole blocks opaque regardless of the pixels, so zeros inside them have to
      // be drawn as zeros.
      mask[i] = (pattern == 3 ? (i / 8) % 3 == 0 : on) ? 200 : 3;
    }
    uint8_t* runs = nullptr;
    uint8_t* masked = nullptr;
    captureOutput([&] {
      runs = rle_encode(pixels.data(), w, h);
      masked = rle_encode_mask(pixels.data(), mask.data(), w, h);
    });
    EXPECT_EQ(decodePixelRuns(runs, w, h), pixels) << pattern;
    // Drawn over a known background, the mask decides every pixel.
    Bytes dest(320 * 140, 0xAB);
    rleDrawMasked(dest.data(), 0, masked, w, h);
    for (int i = 0; i < w * h; i++)
      ASSERT_EQ(dest[i], mask[i] >= 128 ? pixels[i] : 0xAB) << pattern << " at " << i;
    memFree(runs);
    memFree(masked);
  }
}

TEST_F(RleTest, EncodersTraceTheirSizes) {
  Bytes row{0, 1, 1, 0};
  Bytes mask(8, 255), pix(8, 4);
  setArgs({"-debug"});
  uint8_t* a = nullptr;
  uint8_t* b = nullptr;
  std::string log = captureOutput([&] {
    a = rle_encode(row.data(), 4, 1);
    b = rle_encode_mask(pix.data(), mask.data(), 8, 1);
  });
  EXPECT_NE(log.find("[rle_encode : "), std::string::npos) << log;
  // 2 length bytes, 1 for the first zero, 1 + 2 for the two ones and 1 for the last zero make 7.
  EXPECT_NE(log.find("]\"encoded image 4, 1 to 7 bytes  \"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[rle_encode_mask : "), std::string::npos) << log;
  // One opaque block takes 2 length bytes, 1 header and 8 pixels, which makes 11.
  EXPECT_NE(log.find("]\"encoded image 8, 1 to 11 bytes  \"\n"), std::string::npos) << log;
  memFree(a);
  memFree(b);
}

TEST_F(ScreenFixture, MaskedDrawsClipToTheStripRows) {
  MaskedPicture pic(320, 140, [](int, int) { return true; });
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 320; x++) pic.pixels[y * 320 + x] = (uint8_t)(y + 1);
  // Each picture row is filled with its number plus one, so a drawn row tells its source. The
  // values end at 140 and cannot be mistaken for the marker 0xEE.
  uint8_t* stream = nullptr;
  captureOutput([&] { stream = rle_encode_mask(pic.pixels.data(), pic.mask.data(), 320, 140); });
  // At y = -10 the first ten picture rows fall above the strip: row 0 shows source row 10 and row
  // 129 the last one. The pairs -139 and -140, 130 and 140 test both edges, and the huge offsets
  // must draw nothing.
  struct Case {
    int y;
    int firstRow, lastRow;  // strip rows written (last < first: none)
    int firstSource;        // picture row at firstRow
  } cases[] = {{-10, 0, 129, 10}, {130, 130, 139, 0}, {140, 0, -1, 0}, {0, 0, 139, 0},
               {-139, 0, 0, 139}, {-140, 0, -1, 0}, {-100000, 0, -1, 0}, {100000, 0, -1, 0}};
  for (const Case& c : cases) {
    memset(screen.pixels - kScreenGuard, 0xEE, kScreenAlloc);
    rleDrawMasked(strip, c.y, stream, 320, 140);
    for (int r = c.firstRow; r <= c.lastRow; r++)
      ASSERT_EQ(strip[r * 320 + 17], c.firstSource + (r - c.firstRow) + 1) << c.y << " row " << r;
    expectOnlyRowsWritten(c.firstRow, c.lastRow);
  }
  memFree(stream);
}

TEST_F(ScreenFixture, MaskOpacityWritesZeroPixelsAndKeepsTheRest) {
  // Every mask byte value once per row block, over a zero-valued picture.
  MaskedPicture pic(320, 8, [](int x, int y) { return (((y * 40 + x / 8) >> (x % 8)) & 1) != 0; });
  // With an all-zero picture, a draw that took zero pixels as transparent would leave the marker
  // in place.
  std::fill(pic.pixels.begin(), pic.pixels.end(), 0);
  uint8_t* stream = nullptr;
  captureOutput([&] { stream = rle_encode_mask(pic.pixels.data(), pic.mask.data(), 320, 8); });
  rleDrawMasked(strip, 3, stream, 320, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 320; x++) {
      bool opaque = (((y * 40 + x / 8) >> (x % 8)) & 1) != 0;
      ASSERT_EQ(strip[(y + 3) * 320 + x], opaque ? 0 : 0xEE) << x << "," << y;
    }
  memFree(stream);
}

TEST_F(RleTest, SphereSpritesHaveTheirSizesAndHeights) {
  struct Case {
    float r;
    int width, height;
  } cases[] = {{1.0f, 4, 2}, {1.5f, 4, 3}, {2.0f, 8, 3}, {3.2f, 8, 4}, {27.5f, 56, 29}};
  for (const Case& c : cases) {
    ChunkyBitmap* b = nullptr;
    captureOutput([&] { b = rleSphereSprite(c.r); });
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, c.width) << c.r;
    EXPECT_EQ(b->height, c.height) << c.r;
    Bytes pixels(b->pixels, b->pixels + b->width * b->height);
    // The sprite carries plain pixels and a run stream, and both must describe the same picture.
    EXPECT_EQ(decodePixelRuns(b->runs, b->width, b->height), pixels) << c.r;
    chkBitmapFree(b);
  }
  ChunkyBitmap* b = nullptr;
  captureOutput([&] { b = rleSphereSprite(2.0f); });
  // Rows come from source rows 0, 2, 4: the centre row 1 holds the full height 2.
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0,   //
                          0, 1, 2, 1, 0, 0, 0, 0,   //
                          0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(b->pixels, b->pixels + 24), expected);
  chkBitmapFree(b);
}

// A count byte with the top bit set skips that many pixels; one without it copies them. Zeros are
// skipped from a stretch of 5, and shorter stretches join the copy around them. Counts stop at
// 126, so 130 zeros are split as 125 + 5, because 126 would leave 4, too few for a skip. In the
// last case 60 + 3 + 80 = 143 copied pixels become 126 + 17.
TEST_F(RleTest, TransparencyCountsFollowTheGapRules) {
  auto ones = [](int n) { return Bytes(n, 1); };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  struct Case {
    const char* what;
    Bytes row;
    Bytes expected;
    int skipped;
  } cases[] = {
      {"3 zeros are copied", {1, 0, 0, 0, 1}, {5}, 0},
      {"5 zeros are skipped", {1, 0, 0, 0, 0, 0, 1}, {1, 0x85, 1}, 5},
      {"4 zeros are copied", {2, 0, 0, 0, 0, 2}, {6}, 0},
      {"leading skip", {0, 0, 0, 0, 0, 0, 7}, {0x86, 1}, 6},
      {"short stretches at both ends", {0, 0, 3, 0, 0}, {5}, 0},
      {"trailing skip", {9, 0, 0, 0, 0, 0}, {1, 0x85}, 5},
      {"long literal", ones(300), {126, 126, 48}, 0},
      {"long skip keeps every count from 5", Bytes(130, 0), {0x80 + 125, 0x85}, 130},
      {"longer skip", Bytes(131, 0), {0x80 + 126, 0x85}, 131},
      {"literal absorbing gaps", cat({ones(60), Bytes(3, 0), ones(80), Bytes(5, 0), ones(2)}),
       {126, 17, 0x85, 2}, 5},
  };
  for (const Case& c : cases) {
    uint8_t out[1024];
    int32_t skipped = 0;
    int32_t n = 0;
    // The return value is the number of count bytes written; the number of skipped pixels comes
    // back through the pointer.
    captureOutput([&] { n = encoderle(c.row.data(), (int32_t)c.row.size(), out, &skipped); });
    EXPECT_EQ(Bytes(out, out + n), c.expected) << c.what;
    EXPECT_EQ(skipped, c.skipped) << c.what;
  }
}

TEST_F(RleTest, TransparencyTracesNameEachCount) {
  Bytes row(140, 1);
  row[3] = 0;                                      // a short gap inside the first 126
  for (int i = 130; i < 136; i++) row[i] = 0;     // a skip
  setArgs({"-debug"});
  uint8_t out[300];
  int32_t skipped = 0;
  std::string log = captureOutput([&] { encoderle(row.data(), 140, out, &skipped); });
  // The first stretch is 130 pixels long, zeros at index 3 included. Its first 126 are written at
  // once, the other 4 when the skip at 130 is met, and pixels 136 to 139 end the row.
  const char* lines[] = {
      "]\"4:nontransparent run with short transparent starting at 0, length 130  \"\n",
      "]\"2:nontransparent run before transparent starting at 126, length 4  \"\n",
      "]\"3:transparent run > 4 pixels starting at 130, length 6  \"\n",
      "]\"5:nontransparent run ending the row starting at 136, length 4  \"\n",
  };
  size_t at = 0;
  for (const char* l : lines) {
    size_t found = log.find(l, at);
    ASSERT_NE(found, std::string::npos) << l << "\nin\n" << log;
    // The message is preceded by the 12 characters compared here and a line number padded to 5,
    // hence 17.
    EXPECT_EQ(log.compare(found - 17, 12, "[encoderle :"), 0) << log;
    // Searching on from the last match makes the order of the lines part of the check.
    at = found;
  }
  // A row of exactly 126 ends before the split is needed; with 127 the full count is written out
  // in mid-run and traced.
  Bytes plain(126, 1);
  log = captureOutput([&] { encoderle(plain.data(), 126, out, &skipped); });
  EXPECT_EQ(log.find("1:nontransparent run of 126 starting at 0"), std::string::npos);
  Bytes full(127, 1);
  log = captureOutput([&] { encoderle(full.data(), 127, out, &skipped); });
  EXPECT_NE(log.find("]\"1:nontransparent run of 126 starting at 0  \"\n"), std::string::npos)
      << log;
}

TEST_F(RleTest, AnalysisEndsEveryRowAndTraces) {
  ChunkyBitmap* b = chkBitmapCreate(16, 3);
  for (int x = 0; x < 16; x++) b->pixels[16 + x] = x < 8 ? 0 : 5;  // row 1: skip 8, copy 8
  b->pixels[2 * 16 + 15] = 1;                                      // row 2: skip 15, copy 1
  setArgs({"-debug"});
  std::string log = captureOutput([&] { chkAnalyzeRLE(b); });
  ASSERT_NE(b->runs, nullptr);
  // Each row closes with a zero byte, even the blank one: 2 + 3 + 3 = 8 bytes, with 16 + 8 + 15 =
  // 39 pixels skipped.
  const Bytes expected = {0x80 + 16, 0, 0x88, 8, 0, 0x8F, 1, 0};
  EXPECT_EQ(Bytes(b->runs, b->runs + expected.size()), expected);
  EXPECT_NE(log.find("[chkAnalyzeRLE : "), std::string::npos);
  EXPECT_NE(log.find("]\"transparent runs:39 out of 48. rle buffer size:8  \"\n"),
            std::string::npos)
      << log;
  chkBitmapFree(b);
}

TEST_F(ScreenFixture, TransparentCopyClipsAndLeavesZeroPixels) {
  ChunkyBitmap* b = chkBitmapCreate(64, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 64; x++) b->pixels[y * 64 + x] = (x % 11 < 3 || x > 40) ? 0 : (uint8_t)(x + y);
  captureOutput([&] { chkAnalyzeRLE(b); });
  // The offsets cut the bitmap at each side, or put it just outside at 320, 140 and -64. At (-63,
  // -3) the single source pixel left in view is zero, so nothing is drawn.
  struct Case {
    int x, y;
  } cases[] = {{-10, -2}, {290, 138}, {5, 60}, {320, 0}, {0, 140}, {-64, 0}, {-63, -3}};
  for (const Case& c : cases) {
    Bytes dest(320 * 140, 0xEE);
    rleDrawTransparent(b, c.x, c.y, dest.data(), 320, 140);
    for (int y = 0; y < 140; y++)
      for (int x = 0; x < 320; x++) {
        int sx = x - c.x, sy = y - c.y;
        uint8_t want = 0xEE;
        if (sx >= 0 && sx < 64 && sy >= 0 && sy < 4 && b->pixels[sy * 64 + sx]) want = b->pixels[sy * 64 + sx];
        ASSERT_EQ(dest[y * 320 + x], want) << c.x << "," << c.y << " at " << x << "," << y;
      }
  }
  chkBitmapFree(b);
}
