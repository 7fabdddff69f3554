// Byte-wise rANS coding of byte strings, 14-bit probabilities, a 23-bit lower state bound and
// one frequency table per stream. The city's precalculated frames are stored this way.
//
// Coded stream:
//
//   offset  size     content
//   0       256 × 4  f[s], the frequency of symbol s = 0..255, u32 big-endian; they sum to
//                    16384
//   1024    4        spare word, not used (written 0)
//   1028    4        initial state X, u32 little-endian (byte 0 lowest)
//   1032    rest     renormalisation bytes, consumed one at a time
//
// With the cumulative frequencies c[0] = 0, c[s + 1] = c[s] + f[s] and the slot table that
// maps every x in c[s] .. c[s + 1] - 1 to s, one symbol decodes as
//
//   s = slot[X & 16383];  X = f[s] × (X >> 14) + (X & 16383) - c[s];
//   while X < 2^23:  X = (X << 8) | next byte
//
// The encoder runs the exact inverse over the data from its last byte to its first,
// starting from X = 2^23 and writing its bytes backwards, so a stream it made ends the
// decoder at X = 2^23 with every renormalisation byte consumed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kRansProbBits = 14;
constexpr uint32_t kRansProbScale = 1u << kRansProbBits;  // 16384
constexpr uint32_t kRansLowerBound = 1u << 23;
constexpr size_t kRansHeaderSize = 1032;

struct RansTable {
  uint32_t freq[256];
  uint32_t cum[257];
  // freq[s] | cum[s] << 16 per symbol: one load for both in the decoding step.
  uint32_t packed[256];
  uint8_t slot[kRansProbScale];
};

struct RansDecoder {
  const RansTable* table;
  const uint8_t* next;  // the next renormalisation byte
  const uint8_t* end;
  uint32_t state;
};

// ---------------------------------------------------------------- decoding

// Reads the frequencies at the start of a stream and builds the cumulative and slot tables.
// False when the stream is shorter than its 1032-byte header or the frequencies do not sum
// to 16384.
bool ransReadTable(const uint8_t* stream, size_t size, RansTable* table);
// Takes the initial state and points the decoder at the first renormalisation byte; the
// stream must hold its whole header.
void ransDecoderInit(RansDecoder* decoder, const RansTable* table, const uint8_t* stream,
                     size_t size);
// Decodes count bytes into out. False when the stream runs out of renormalisation bytes; the
// bytes decoded before that are in out, and nothing is read past the stream's end.
bool ransDecode(RansDecoder* decoder, uint8_t* out, size_t count);

// Decodes countA bytes of stream a and countB of stream b with their steps interleaved (two
// independent streams overlap their latencies); ok[0] and ok[1] tell as ransDecode would.
void ransDecodePair(RansDecoder* a, uint8_t* outA, size_t countA, RansDecoder* b,
                    uint8_t* outB, size_t countB, bool ok[2]);

// ---------------------------------------------------------------- encoding

// Normalised frequencies for symbol counts: they sum to 16384, every symbol that occurs gets
// at least 1 and the others 0; false when no symbol occurs.
bool ransNormalise(const uint32_t counts[256], uint32_t freq[256]);
// The largest stream ransEncode writes for count bytes.
size_t ransEncodeBound(size_t count);
// Writes the whole coded stream of data with the frequencies freq (summing to 16384) into
// out and returns its size; 0 when a byte of data has frequency 0, the frequencies do not
// sum to 16384 or capacity is below ransEncodeBound(count).
size_t ransEncode(const uint8_t* data, size_t count, const uint32_t freq[256], uint8_t* out,
                  size_t capacity);
