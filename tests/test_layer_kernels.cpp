// The fast kernels of the 2D layers against their reference forms on random inputs: every
// blend mode of the blit, the Glitch layer plain and tinted, the tunnel, the masked picture
// and the picture drawn through its transparency runs. Each case compares every byte of the buffer around the strip and the frame random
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
#include "support/support.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Random bytes, mixed with the edge values of the level and colour bit fields.
void fillRandom(uint8_t* p, size_t n, std::mt19937& rng) {
  // One value in eight is an edge byte: bits 8 to 10 decide, bits 16 and up pick the entry, and
  // otherwise the low byte is used as it is. For v = 0x00030012 the test bits are zero and 3 % 10
  // picks 0x20.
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

// Positions chosen for clipping: 3x5 at 317,135 just touches the far corner, 5x5 at 319,139 and
// 13x4 at -12,-3 leave a single pixel visible, 321 wide at -1 covers the row exactly, and 640 wide
// at -7 is cut on both sides of a 601 wide destination. Odd widths leave remainders for kernels
// that work in groups.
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
      // The 64 bytes past the picture area are random too and take part in the comparison, so a
      // kernel that writes beyond the last row is caught.
      Bytes destination((size_t)c.W * (size_t)c.H + 64);
      fillRandom(destination.data(), destination.size(), rng);
      for (int32_t mode = -1; mode <= 10; mode++) {
        const int32_t seedRandom = (int32_t)rng();
        // Both copies start from the same untouched destination, so one mode's result doesn't feed
        // the next.
        Bytes fast = destination, reference = destination;
        g_frameRandom = seedRandom;
        chkBlitReference(picture, c.x, c.y, reference.data(), c.W, c.H, mode);
        const int32_t referenceRandom = g_frameRandom;
        // The seed is put back because the reference may have stepped it; without this the two
        // calls would start from different random states.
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
  // A group of four restarts on each row and a partial group costs a full step. A 21 pixel row is
  // five groups and one pixel over, hence 6 steps and 18 for three rows; counting all 63 pixels as
  // one stream would give 16.
  struct Case {
    int32_t mode, width, height, stepsPerRow;
  } cases[] = {{kBlendTintOr, 21, 3, 6}, {kBlendTintAdd, 21, 3, 21}, {kBlendTintSub, 16, 2, 4}};
  for (const Case& c : cases) {
    ChunkyBitmap* picture = chkBitmapCreate(c.width, c.height);
    std::vector<uint8_t> d((size_t)c.width * (size_t)c.height, 0x55);
    g_frameRandom = 0x1357;
    chkBlit(picture, 0, 0, d.data(), c.width, c.height, c.mode);
    // Replays the chain from the same seed by itself, so the expected state doesn't depend on the
    // reference blit.
    uint32_t r = 0x1357;
    for (int i = 0; i < c.stepsPerRow * c.height; i++) r = ditherStep(r);
    EXPECT_EQ((uint32_t)g_frameRandom, r) << c.mode;
    chkBitmapFree(picture);
  }
}

// Displacement images of blocks (runs of equal pairs, as the real ones have) with noisy rows
// between them; a few entries left empty so they read as zeros.
void makeGlitchImages(std::mt19937& rng) {
  for (int k = 0; k < kGlitchImages; k++) {
    // The images are global and survive from the previous seed, so the old one is released before
    // its slot is emptied or refilled.
    chkDestroy(g_glitchImages[k]);
    g_glitchImages[k] = nullptr;
    if (rng() % 9 == 0) continue;
    g_glitchImages[k] = chkCreate(160, 90);
    uint8_t* p = g_glitchImages[k]->bitmap->pixels;
    for (int row = 0; row < 90; row++) {
      if (rng() % 3 == 0) {
        fillRandom(p + row * 160, 160, rng);
        continue;
      }
      // The inner loop advances x and stops at 160, so a run at the right edge is cut short and
      // doesn't spill into the next row. Runs are 1 to 40 bytes long, and about a quarter of them
      // are zero.
      for (int x = 0; x < 160;) {
        const int run = 1 + (int)(rng() % 40);
        const uint8_t v = rng() % 4 == 0 ? 0 : (uint8_t)rng();
        for (int i = 0; i < run && x < 160; i++) p[row * 160 + x++] = v;
      }
    }
  }
}

void clearGlitchImages() {
  // Taken by reference so that the global slot itself becomes null and no later test finds a freed
  // image there.
  for (ChunkyImage*& image : g_glitchImages) {
    chkDestroy(image);
    image = nullptr;
  }
}

TEST(LayerKernels, GlitchMatchesItsReferenceForEveryStrength) {
  endianInit();
  Screen screen{};
  ASSERT_TRUE(screenCreate(&screen));
  // The allocation begins kScreenGuard bytes before the pixels. Filling and comparing from here
  // covers the guards as well as the strip, and this is also the pointer that has to be freed.
  uint8_t* base = screen.pixels - kScreenGuard;
  uint8_t* strip = screen.pixels + kStripOffset;
  // Strengths inside the variables' ranges, at their edges, negative, and past what the
  // vector rows take (those run the reference).
  const float xStrengths[] = {0, 1, 2, 7, 16, 31, 32, 33, 255, 639, 640, 641, 642, 1024, 3000,
                              -1, -2, -5, -639, -640, -641, -1024, -5000};
  const float yStrengths[] = {0, 1, 8, 32, 33, 179, 300, 1024, 9999, -1, -7, -51, -100};
  const float brightnesses[] = {0, 1, 100, 255, 256, 257, 300, 512, 3000, -5000, 1e7f};
  for (uint32_t seed : {5u, 6u, 7u}) {
    std::mt19937 rng(seed);
    makeGlitchImages(rng);
    for (float xs : xStrengths) {
      for (float ys : yStrengths) {
        for (int tinted = 0; tinted < 2; tinted++) {
          post_glitch_xstrength.value = xs;
          post_glitch_ystrength.value = ys;
          // Brightness, speed and time are drawn at random while both strengths and the tint are
          // looped in full. That keeps a seed to 23 x 13 x 2 = 598 comparisons.
          post_glitch_brightness.value = brightnesses[rng() % (sizeof brightnesses / sizeof brightnesses[0])];
          post_glitch_speed.value = (float)(rng() % 21);
          post_glitch_tinted.value = tinted ? 0.75f : 0.25f;
          // Times run from -20 to just under 105 in sixteenths, which a float holds exactly, so
          // negative times are covered too.
          const float time = (float)(rng() % 2000) / 16.0f - 20.0f;
          fillRandom(base, kScreenAlloc, rng);
          // Both versions work in place, so the random contents are saved here and copied back
          // before the second one runs.
          const Bytes before(base, base + kScreenAlloc);
          glitchApplyReference(strip, time);
          const Bytes reference(base, base + kScreenAlloc);
          memcpy(base, before.data(), kScreenAlloc);
          // Read after the reference and before the fast version: this checks that glitchApply
          // leaves the frame random number as it found it.
          const int32_t random = g_frameRandom;
          glitchApply(strip, time);
          ASSERT_EQ(Bytes(base, base + kScreenAlloc), reference)
              << "seed " << seed << " xs " << xs << " ys " << ys << " tinted " << tinted
              << " brightness " << post_glitch_brightness.value << " time " << time;
          ASSERT_EQ(g_frameRandom, random);
        }
      }
    }
  }
  clearGlitchImages();
  // The variables are global, so they are reset for whatever test runs next in this process.
  // Brightness goes to 256, not to 0 like the others.
  for (Cvar* v : {&post_glitch_xstrength, &post_glitch_ystrength, &post_glitch_speed, &post_glitch_tinted})
    v->value = 0;
  post_glitch_brightness.value = 256;
  memFree(base);
  memFree(screen.work - kScreenGuard);
}

TEST(LayerKernels, TunnelMatchesItsReferenceForEveryVariable) {
  tunnelBuildTables();
  Screen screen{};
  ASSERT_TRUE(screenCreate(&screen));
  uint8_t* base = screen.pixels - kScreenGuard;
  const float textures[] = {0, 1, 2, 3, -1, -2, 0.5f, 1.7f};
  const float angles[] = {0, 1, 40, 127, 128, 254, 255, 300, -5};
  const float shifts[] = {0, 1, 90, 128, 254, 255, 256, 1000, -3};
  const float periods[] = {0, -1, 0.25f, 0.5f, 1, 2, 3, 7.3f, 16, 255};
  const float colourShifts[] = {0, 1, 3, 7, 8, 9, 31, 32, 33};
  // The array must arrive by reference: passed by value it would decay to a pointer and sizeof
  // would no longer give the number of entries.
  auto pick = [](std::mt19937& rng, const auto& values) {
    return values[rng() % (sizeof values / sizeof values[0])];
  };
  for (uint32_t seed : {11u, 12u, 13u, 14u}) {
    std::mt19937 rng(seed);
    // Sixty random draws for each of four seeds, 240 in all, stand in for the full product of the
    // lists, which would be 58320 combinations.
    for (int n = 0; n < 60; n++) {
      simpletunnel_texture_idx.value = pick(rng, textures);
      simpletunnel_angle.value = pick(rng, angles);
      simpletunnel_shift.value = pick(rng, shifts);
      simpletunnel_split_period.value = pick(rng, periods);
      simpletunnel_colorshift.value = pick(rng, colourShifts);
      fillRandom(base, kScreenAlloc, rng);
      const Bytes before(base, base + kScreenAlloc);
      simpletunnel_perspective.value = 0;
      tunnelRenderReference(screen.pixels);
      const Bytes reference(base, base + kScreenAlloc);
      memcpy(base, before.data(), kScreenAlloc);
      // Cleared again so that the check for 1 below proves tunnelRender set it, whatever the
      // reference left there.
      simpletunnel_perspective.value = 0;
      tunnelRender(screen.pixels);
      ASSERT_EQ(Bytes(base, base + kScreenAlloc), reference)
          << "texture " << simpletunnel_texture_idx.value << " angle " << simpletunnel_angle.value
          << " shift " << simpletunnel_shift.value << " period " << simpletunnel_split_period.value
          << " colour shift " << simpletunnel_colorshift.value;
      ASSERT_EQ(simpletunnel_perspective.value, 1.0f);
    }
  }
  for (Cvar* v : {&simpletunnel_texture_idx, &simpletunnel_angle, &simpletunnel_shift,
                  &simpletunnel_split_period, &simpletunnel_perspective, &simpletunnel_colorshift})
    v->value = 0;
  memFree(base);
  memFree(screen.work - kScreenGuard);
}

TEST(LayerKernels, MaskedPictureMatchesItsReferenceAtEveryRow) {
  endianInit();
  const int32_t widths[] = {8, 13, 64, 161, 316, 319, 320};
  const int32_t heights[] = {1, 7, 140, 141, 200};
  // Row -201 puts even the 200 row picture wholly above the strip, and 140 and 141 put it wholly
  // below. At -1 the 141 row picture covers all 140 rows with its first one cut off.
  const int32_t rowsAt[] = {-201, -150, -10, -1, 0, 1, 50, 130, 139, 140, 141};
  for (uint32_t seed : {21u, 22u, 23u}) {
    std::mt19937 rng(seed);
    for (int32_t w : widths) {
      for (int32_t h : heights) {
        Bytes picture((size_t)w * (size_t)h), mask((size_t)w * (size_t)h);
        fillRandom(picture.data(), picture.size(), rng);
        // Stretches of transparent, opaque and mixed blocks.
        for (size_t i = 0; i < mask.size();) {
          // Stretches are 1 to 60 pixels long and ignore row ends, so with the 8 pixel width a
          // single stretch can span several rows.
          const uint32_t kind = rng() % 3, run = 1 + rng() % 60;
          // The mixed kind picks 200 or 100 afresh for each pixel, giving values on both sides of
          // the middle that are neither 0 nor 255.
          for (uint32_t k = 0; k < run && i < mask.size(); k++, i++)
            mask[i] = kind == 0 ? 0 : kind == 1 ? 255 : (uint8_t)(rng() & 0x80 ? 200 : 100);
        }
        uint8_t* runs = nullptr;
        // The encoder runs inside captureOutput so that anything it prints stays out of the test
        // log. The runs it returns belong to the test, which frees them after the last row
        // position.
        testsupport::captureOutput([&] { runs = rle_encode_mask(picture.data(), mask.data(), w, h); });
        ASSERT_NE(runs, nullptr);
        for (int32_t y : rowsAt) {
          Bytes destination(320 * 140 + 64);
          fillRandom(destination.data(), destination.size(), rng);
          Bytes reference = destination;
          rleDrawMaskedReference(reference.data(), y, runs, w, h);
          rleDrawMasked(destination.data(), y, runs, w, h);
          ASSERT_EQ(destination, reference) << "seed " << seed << " " << w << "x" << h << " at row " << y;
        }
        memFree(runs);
      }
    }
  }
}

TEST(LayerKernels, TransparentPictureMatchesItsReferenceClippedAnywhere) {
  endianInit();
  for (uint32_t seed : {31u, 32u, 33u}) {
    std::mt19937 rng(seed);
    for (const BlitCase& c : kBlitCases) {
      ChunkyBitmap* picture = chkBitmapCreate(c.width, c.height);
      // Opaque stretches with short and long zero gaps (copied and skipped).
      uint8_t* p = picture->pixels;
      const size_t n = (size_t)c.width * (size_t)c.height;
      // Neighbouring stretches can be of the same kind and merge, so a zero gap may grow beyond
      // the 12 pixels of a single draw, and gaps may cross from one row into the next.
      for (size_t i = 0; i < n;) {
        const bool zero = rng() % 2 == 0;
        const uint32_t run = 1 + rng() % (zero ? 12 : 150);
        // Opaque pixels are 1 to 255: a zero here would count as transparent and break up the
        // stretch.
        for (uint32_t k = 0; k < run && i < n; k++, i++) p[i] = zero ? 0 : (uint8_t)(1 + rng() % 255);
      }
      // Has to come after the pixels are written and before either draw, as the runs are worked
      // out from the picture's contents.
      testsupport::captureOutput([&] { chkAnalyzeRLE(picture); });
      Bytes destination((size_t)c.W * (size_t)c.H + 64);
      fillRandom(destination.data(), destination.size(), rng);
      Bytes reference = destination;
      rleDrawTransparentReference(picture, c.x, c.y, reference.data(), c.W, c.H);
      rleDrawTransparent(picture, c.x, c.y, destination.data(), c.W, c.H);
      ASSERT_EQ(destination, reference) << "seed " << seed << " " << c.width << "x" << c.height
                                        << " at " << c.x << "," << c.y;
      chkBitmapFree(picture);
    }
  }
}
}  // namespace
