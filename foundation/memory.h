// Aligned zero-filled blocks and the big-endian byte-order table.
#pragma once

#include <cstdint>

// count × size bytes (32-bit product), zero-filled, 16-byte aligned; null for 0 bytes
// or when the allocation fails. Release with memFree only.
void* memAlloc(uint32_t count, uint32_t size);
void memFree(void* payload);

struct EndianOps {
  void (*write32)(uint8_t* dst, uint32_t value);
  uint32_t (*read32)(const uint8_t* src);
  uint8_t (*read8)(const uint8_t* src);
  void (*write16)(uint8_t* dst, uint32_t value);
  uint16_t (*read16)(const uint8_t* src);
  void (*write8)(uint8_t* dst, uint32_t value);
  void (*write32LE)(uint8_t* dst, uint32_t value);
  int32_t (*readInt32)(const uint8_t* src);
  float (*readFloat)(const uint8_t* src);
  void (*writeFloat)(uint8_t* dst, float value);
  void (*writeInt32)(uint8_t* dst, int32_t value);
};

extern EndianOps g_endian;

// Fills g_endian for the host; returns 1 on a little-endian host.
int endianInit();
