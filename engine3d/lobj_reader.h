// The .lobj object file reader (the writer is engine3d/lobj_writer.h). Layout, big-endian:
//   u32 magic (not checked), u32 flags, i32 vertex count V, V × (f32 x, y, z),
//   i32 face count F, F × (u16 a, b, c, u16 surface),
//   i32 surface count S, S × entry of 136 bytes (144 with flag 0x40) whose last 128 bytes
//     hold the texture name (NUL-padded; empty for none); surfaces past 32 are skipped,
//   flag 0x01: V × 12 unread bytes,
//   flag 0x04: V × (f32 u, v) texture coordinates,
//   flag 0x08: i32 outline count, per outline u8 (bit 7: two unread bytes follow, bits 0-6:
//     index count n), then n × u16 vertex index,
//   flag 0x20: V × 4 bytes of vertex colours (skipped),
//   flag 0x80: i32 weight-map count, per map 64 bytes of name, i32 pair count P, then
//     P × (i32 vertex, f32 weight).
// Positions are scaled by the load scale and truncated; u and v become 16.16.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine3d/records.h"

// Loads a whole .lobj file of size bytes; null (with a located-log line) when the file is
// shorter than its sections, has a negative count or an index outside the vertex range, or
// when memory runs out.
Object* objLoadV2(const uint8_t* data, int32_t size, float scale);

// Loads the asset name (the archive first, then the tree) and names the object after the
// file; null with the reason in why when the file is missing or the reader refuses it.
Object* objLoadFile(const char* name, float scale, char* why, size_t whySize);
