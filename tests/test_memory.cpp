/*
 * Tests the allocator and the big-endian accessors through the bytes they leave in memory. A block
 * carries its total size in a word placed before the payload, with zero filler words between, and
 * freeing depends on finding that word by walking back. The tests approach this from both ends,
 * inspecting allocated blocks and releasing ones built by hand.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory.h"
#include "support/support.h"

using testsupport::captureOutput;

// The announcement needs more than 1048576 bytes and rounds down: 320 x 9600 = 3072000 is about
// 2.93 MiB and prints 2. A zero product yields null.
TEST(Memory, LargeRequestsAreAnnouncedInWholeMebibytes) {
  struct Case {
    uint32_t count, size;
    const char* printed;
  } cases[] = {
      {1, 1048576, ""},
      {1, 1048577, "**allocating 1 MB\n"},
      {3, 524288, "**allocating 1 MB\n"},  // 1.5 MiB
      {2048, 1024, "**allocating 2 MB\n"},
      {320, 9600, "**allocating 2 MB\n"},
      {0, 12345, ""},
  };
  for (const Case& c : cases) {
    void* p = nullptr;
    std::string out = captureOutput([&] { p = memAlloc(c.count, c.size); });
    EXPECT_EQ(out, c.printed) << c.count << "x" << c.size;
    EXPECT_EQ(p == nullptr, c.count * c.size == 0);
    memFree(p);
  }
}

TEST(Memory, RequestsThatWouldWrapTheHeaderAreRefused) {
  void* p = reinterpret_cast<void*>(1);
  // Adding the 16 bytes of overhead to 0xFFFFFFF8 wraps to 8 in 32 bits, so without the refusal a
  // tiny block would be returned.
  std::string out = captureOutput([&] { p = memAlloc(1, 0xFFFFFFF8u); });
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(out, "**allocating 4095 MB\n");  // announced before the attempt, as always
}

TEST(Memory, BlocksAreAlignedZeroedAndCarryTheirSize) {
  for (uint32_t n = 1; n < 600; n += 7) {
    uint8_t* p = (uint8_t*)memAlloc(n, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    for (uint32_t i = 0; i < n; i++) ASSERT_EQ(p[i], 0) << n;
    // The header word holds n + 16 and every word between it and the payload is zero.
    int back = 1;
    uint32_t w;
    // Steps back one word at a time to the first nonzero one, at most four words or 16 bytes
    // before the payload.
    for (;; back++) {
      memcpy(&w, p - 4 * back, 4);
      if (w) break;
      ASSERT_LT(back, 4);
    }
    EXPECT_EQ(w, n + 16);
    memset(p, 0xAB, n);
    memFree(p);
  }
  memFree(nullptr);
}

TEST(Memory, FreeFindsTheHeaderAtEveryFillerLength) {
  // Blocks laid out by hand with zero, one, two and three filler words.
  for (int filler = 0; filler < 4; filler++) {
    uint8_t* base = (uint8_t*)malloc(64);
    uint32_t total = 48;
    // The size must be nonzero, since zero words are taken for filler.
    memcpy(base, &total, 4);
    memset(base + 4, 0, 4 * (size_t)filler);
    memFree(base + 4 + 4 * filler);  // LeakSanitizer and ASan report a wrong release
  }
}

TEST(Endian, OperationsReadAndWriteBigEndian) {
  ASSERT_EQ(endianInit(), 1);
  const uint8_t b[] = {0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD, 0x3F, 0x80, 0x00, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(g_endian.read32(b), 0x12345678u);
  EXPECT_EQ(g_endian.readInt32(b), 0x12345678);
  EXPECT_EQ(g_endian.read16(b + 4), 0xABCD);
  EXPECT_EQ(g_endian.read16(b + 10), 65535);  // never negative
  EXPECT_EQ(g_endian.read8(b + 4), 0xAB);
  EXPECT_EQ(g_endian.readFloat(b + 6), 1.0f);
  uint8_t o[4] = {};
  g_endian.write16(o, 0x1234);
  EXPECT_EQ(o[0], 0x12);
  EXPECT_EQ(o[1], 0x34);
  g_endian.write32(o, 0xA1B2C3D4);
  EXPECT_EQ(memcmp(o, "\xA1\xB2\xC3\xD4", 4), 0);
  g_endian.write32LE(o, 0xA1B2C3D4);
  EXPECT_EQ(memcmp(o, "\xD4\xC3\xB2\xA1", 4), 0);
  g_endian.writeInt32(o, -2);
  EXPECT_EQ(memcmp(o, "\xFF\xFF\xFF\xFE", 4), 0);
  g_endian.writeFloat(o, -2.5f);
  EXPECT_EQ(g_endian.readFloat(o), -2.5f);
  // Only the low byte of 0x1FF is stored.
  g_endian.write8(o, 0x1FF);
  EXPECT_EQ(o[0], 0xFF);
  // Unaligned access is fine.
  uint8_t u[7] = {0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(g_endian.read32(u + 3), 0x01020304u);
}
