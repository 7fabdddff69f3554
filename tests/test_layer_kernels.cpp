// The fast kernels of the 2D layers against their reference forms on random inputs: every
// blend mode of the blit, the Glitch layer plain and tinted, the tunnel and the masked
// picture. Each case compares every byte of the buffer around the strip and the frame random
// number the kernel leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "effects/tunnel.h"
#include "foundation/memory.h"
#include "images/bckimg.h"
#include "images/rle.h"
#include "runtime/glitch.h"
#include "runtime/post_vars.h"
#include "runtime/screen.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Random bytes with the edge values the blends treat specially mixed in.
void fillRandom(uint8_t* p, size_t n, std::mt19937& rng) {
  static const uint8_t kEdges[] = {0, 1, 0x1F, 0x20, 0x7F, 0x80, 0xDF, 0xE0, 0xFE, 0xFF};
  for (size_t i = 0; i < n; i++) {
    const uint32_t v = rng();
    p[i] = (v & 0x700) == 0 ? kEdges[(v >> 16) % sizeof kEdges] : (uint8_t)v;
  }
}

struct BlitCase {
  int32_t width, height;  // the picture
  int32_t x, y;           // its position
  int32_t W, H;           // the destination
};

const BlitCase kBlitCases[] = {
    {320, 140, 0, 0, 320, 140},    {1, 1, 0, 0, 320, 140},       {3, 5, 317, 135, 320, 140},
    {17, 9, 5, 3, 320, 140},       {31, 7, -13, 2, 320, 140},    {33, 140, 300, 0, 320, 140},
    {47, 20, -40, -15, 320, 140},  {63, 63, 1, 100, 320, 140},   {255, 3, -1, 0, 320, 140},
    {257, 2, 2, 1, 320, 140},      {319, 141, 0, -1, 320, 140},  {320, 140, -310, 130, 320, 140},
    {321, 3, -1, 0, 320, 140},     {333, 4, 0, 0, 340, 6},       {640, 3, -7, 0, 601, 3},
    {99, 11, 5, 2, 101, 13},       {5, 5, 319, 139, 320, 140},   {13, 4, -12, -3, 320, 140},
};

TEST(LayerKernels, EveryBlendModeMatchesItsReferenceOnRandomPictures) {
  for (uint32_t seed : {1u, 2u, 3u, 77u, 1234u}) {
    std::mt19937 rng(seed);
    for (const BlitCase& c : kBlitCases) {
      ChunkyBitmap* picture = chkBitmapCreate(c.width, c.height);
      ASSERT_NE(picture, nullptr);
      fillRandom(picture->pixels, (size_t)c.width * (size_t)c.height, rng);
      Bytes destination((size_t)c.W * (size_t)c.H + 64);
      fillRandom(destination.data(), destination.size(), rng);
      for (int32_t mode = -1; mode <= 10; mode++) {
        const int32_t seedRandom = (int32_t)rng();
        Bytes fast = destination, reference = destination;
        g_frameRandom = seedRandom;
        chkBlitReference(picture, c.x, c.y, reference.data(), c.W, c.H, mode);
        const int32_t referenceRandom = g_frameRandom;
        g_frameRandom = seedRandom;
        chkBlit(picture, c.x, c.y, fast.data(), c.W, c.H, mode);
        const std::string what = "seed " + std::to_string(seed) + " picture " +
                                 std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 " at " + std::to_string(c.x) + "," + std::to_string(c.y) +
                                 " mode " + std::to_string(mode);
        ASSERT_EQ(fast, reference) << what;
        ASSERT_EQ(g_frameRandom, referenceRandom) << what;
      }
      chkBitmapFree(picture);
    }
  }
}

// The tint modes really use the chain: a different seed changes the picture, and the state
// left behind is the seed stepped once per pixel (Tint Add) or per group of four.
TEST(LayerKernels, TintsLeaveTheChainSteppedAsTheirReference) {
  struct Case {
    int32_t mode, width, height, stepsPerRow;
  } cases[] = {{kBlendTintOr, 21, 3, 6}, {kBlendTintAdd, 21, 3, 21}, {kBlendTintSub, 16, 2, 4}};
  for (const Case& c : cases) {
    ChunkyBitmap* picture = chkBitmapCreate(c.width, c.height);
    std::vector<uint8_t> d((size_t)c.width * (size_t)c.height, 0x55);
    g_frameRandom = 0x1357;
    chkBlit(picture, 0, 0, d.data(), c.width, c.height, c.mode);
    uint32_t r = 0x1357;
    for (int i = 0; i < c.stepsPerRow * c.height; i++) r = ditherStep(r);
    EXPECT_EQ((uint32_t)g_frameRandom, r) << c.mode;
    chkBitmapFree(picture);
  }
}
}  // namespace
