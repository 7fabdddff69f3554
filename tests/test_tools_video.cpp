/*
 * Checks the parts of video output that need no encoder: placing the 320 × 240 picture in a frame
 * by a whole factor, copying the scaled pixels, and choosing the container from the file name. The
 * layout that is calculated first is what the scaling step then works from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/video.h"

TEST(VideoLayout, WholeFactorsCentredOnEvenCorners) {
  struct Case {
    // A scale of 0 asks for the largest factor that fits. For 1920 × 1080 that is 4, as 5 * 240 =
    // 1200 is too tall, and the corner is (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60.
    int32_t width, height, scale;
    bool fits;
    int32_t wantScale, x, y;
  } cases[] = {
      {1920, 1080, 0, true, 4, 320, 60},  // the default: 1280 × 960 in 1920 × 1080
      {1920, 1080, 2, true, 2, 640, 300},
      {1920, 1080, 5, false, 0, 0, 0},    // 1600 × 1200 is taller than the frame
      {640, 480, 0, true, 2, 0, 0},
      {700, 500, 0, true, 2, 30, 10},
      {1922, 1082, 4, true, 4, 320, 60},  // centre at 321, 61: rounded down to even
      {642, 482, 0, true, 2, 0, 0},
      {320, 240, 0, true, 1, 0, 0},
      {319, 240, 0, false, 0, 0, 0},
      {320, 240, 2, false, 0, 0, 0},
      {3840, 2160, 0, true, 9, 480, 0},
  };
  for (const Case& c : cases) {
    VideoLayout l = {};
    ASSERT_EQ(videoLayout(c.width, c.height, c.scale, &l), c.fits) << c.width << "x" << c.height;
    if (!c.fits) continue;
    EXPECT_EQ(l.scale, c.wantScale) << c.width << "x" << c.height;
    EXPECT_EQ(l.x, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(l.y, c.y) << c.width << "x" << c.height;
  }
}

TEST(VideoLayout, ScaledPixelsAreSquareBlocksAndTheBorderIsKept) {
  VideoLayout l;
  ASSERT_TRUE(videoLayout(700, 500, 2, &l));
  std::vector<uint32_t> image(320 * 240);
  // The product is shifted before the OR, so the top byte stays FF and the lower 24 bits vary from
  // pixel to pixel. A misplaced pixel then shows up.
  for (int i = 0; i < 320 * 240; i++) image[i] = 0xFF000000u | (uint32_t)i * 2654435761u >> 8;
  // The frame is filled with 7, so a border byte that was overwritten can be noticed.
  std::vector<uint8_t> frame(700 * 500 * 3, 7);
  videoScaleFrame(image.data(), l, frame.data());
  for (int y = 0; y < 500; y++)
    for (int x = 0; x < 700; x++) {
      const uint8_t* p = &frame[(y * 700 + x) * 3];
      bool inside = x >= 30 && x < 670 && y >= 10 && y < 490;
      // Two by two frame pixels share one source pixel: x = 30 and 31 both give column 0, and 32
      // gives column 1.
      uint32_t c = inside ? image[(y - 10) / 2 * 320 + (x - 30) / 2] : 0x070707u;
      ASSERT_EQ(p[0], (uint8_t)(c >> 16)) << x << "," << y;
      ASSERT_EQ(p[1], (uint8_t)(c >> 8)) << x << "," << y;
      ASSERT_EQ(p[2], (uint8_t)c) << x << "," << y;
    }
}

TEST(VideoMuxer, ContainerByExtension) {
  // The extension counts in either case and only at the end of the path, and a name that is
  // nothing but an extension is refused. Lossless is accepted for .mkv and refused for .mp4.
  struct Case {
    const char* name;
    bool lossless;
    const char* muxer;  // null: refused
  } cases[] = {
      {"a.mp4", false, "mp4"},     {"dir.mkv/a.MP4", false, "mp4"}, {"a.mov", false, "mov"},
      {"a.mkv", false, "matroska"}, {"a.mkv", true, "matroska"},     {"a.mp4", true, nullptr},
      {"a.avi", false, nullptr},    {".mp4", false, nullptr},         {"mp4", false, nullptr},
  };
  for (const Case& c : cases) {
    const char* got = videoMuxer(c.name, c.lossless);
    if (!c.muxer) EXPECT_EQ(got, nullptr) << c.name;
    else EXPECT_STREQ(got, c.muxer) << c.name;
  }
}
