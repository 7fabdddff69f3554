/*
 * Hands out zeroed blocks that carry their own bookkeeping, and fills a table of byte-order
 * operations. Each block starts with a nonzero size word, followed by zero padding up to the
 * aligned payload; the release walks back over that padding to find the start of the allocation.
 * The two functions therefore depend on the same layout and must change together.
 */
#include "foundation/memory.h"

#include <cstdlib>
#include <cstring>

#include "foundation/log.h"

// With a 16-byte aligned base, the size word takes bytes 0 to 3, three zero words fill 4 to 15 and
// the payload starts at base + 16.
void* memAlloc(uint32_t count, uint32_t size) {
  uint32_t n = count * size;
  if (n > 1048576) logPrint("**allocating %d MB\n", (int)(n / 1048576));
  // The header word holds n + 16: a request that would wrap it cannot be released.
  if (n == 0 || n > 0xFFFFFFFFu - 16) return nullptr;
  uint8_t* base = (uint8_t*)malloc((size_t)n + 16);
  if (!base) return nullptr;
  uint32_t total = n + 16;
  memcpy(base, &total, 4);
  uint8_t* p = base + 4;
  while (((uintptr_t)p & 15) != 0) {
    memset(p, 0, 4);
    p += 4;
  }
  memset(p, 0, n);
  return p;
}

void memFree(void* payload) {
  if (!payload) return;
  uint8_t* p = (uint8_t*)payload;
  uint32_t word = 0;
  // Padding words are zero and the size word is at least 17, so the first nonzero word marks the
  // base. A caller that writes just below its payload breaks this search.
  for (int back = 1; back <= 4; back++) {
    memcpy(&word, p - 4 * back, 4);
    if (word != 0 || back == 4) {
      free(p - 4 * back);
      return;
    }
  }
}

namespace {
void beWrite32(uint8_t* d, uint32_t v) {
  d[0] = (uint8_t)(v >> 24); d[1] = (uint8_t)(v >> 16); d[2] = (uint8_t)(v >> 8); d[3] = (uint8_t)v;
}
uint32_t beRead32(const uint8_t* s) {
  return ((uint32_t)s[0] << 24) | ((uint32_t)s[1] << 16) | ((uint32_t)s[2] << 8) | s[3];
}
uint8_t read8(const uint8_t* s) { return s[0]; }
void beWrite16(uint8_t* d, uint32_t v) { d[0] = (uint8_t)(v >> 8); d[1] = (uint8_t)v; }
uint16_t beRead16(const uint8_t* s) { return (uint16_t)((s[0] << 8) | s[1]); }
void write8(uint8_t* d, uint32_t v) { d[0] = (uint8_t)v; }
void leWrite32(uint8_t* d, uint32_t v) {
  d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8); d[2] = (uint8_t)(v >> 16); d[3] = (uint8_t)(v >> 24);
}
int32_t beReadInt32(const uint8_t* s) { return (int32_t)beRead32(s); }
float beReadFloat(const uint8_t* s) {
  // The bits are assembled as an integer first and copied, which avoids aliasing and alignment
  // trouble.
  uint32_t bits = beRead32(s);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
void beWriteFloat(uint8_t* d, float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  beWrite32(d, bits);
}
void beWriteInt32(uint8_t* d, int32_t v) { beWrite32(d, (uint32_t)v); }
}  // namespace

// Filled statically, so the table is usable before endianInit runs.
EndianOps g_endian = {beWrite32, beRead32, read8, beWrite16, beRead16, write8,
                      leWrite32, beReadInt32, beReadFloat, beWriteFloat, beWriteInt32};

int endianInit() {
  // The operations are written byte-wise, so one set serves either host order; the
  // result only tells start-up which mode to announce.
  const uint16_t probe = 1;
  uint8_t first;
  memcpy(&first, &probe, 1);
  g_endian = EndianOps{beWrite32, beRead32, read8, beWrite16, beRead16, write8,
                       leWrite32, beReadInt32, beReadFloat, beWriteFloat, beWriteInt32};
  return first == 1 ? 1 : 0;
}
