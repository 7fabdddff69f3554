#include "foundation/rans.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory.h"

namespace {
constexpr uint32_t kSlotMask = kRansProbScale - 1;

uint32_t readLE32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// One decoding step without the renormalisation.
inline uint32_t decodeStep(const RansTable* t, uint32_t x, uint8_t* symbol) {
  uint32_t s = t->slot[x & kSlotMask];
  uint32_t fc = t->packed[s];
  *symbol = (uint8_t)s;
  return (fc & 0xFFFF) * (x >> kRansProbBits) + (x & kSlotMask) - (fc >> 16);
}
}  // namespace

bool ransReadTable(const uint8_t* stream, size_t size, RansTable* table) {
  if (size < kRansHeaderSize) return false;
  uint32_t sum = 0;
  for (int s = 0; s < 256; s++) {
    uint32_t f = g_endian.read32(stream + 4 * s);
    if (f > kRansProbScale) return false;
    table->freq[s] = f;
    table->cum[s] = sum;
    sum += f;
    if (sum > kRansProbScale) return false;
  }
  if (sum != kRansProbScale) return false;
  table->cum[256] = sum;
  for (int s = 0; s < 256; s++) {
    table->packed[s] = table->freq[s] | (table->cum[s] << 16);
    memset(table->slot + table->cum[s], s, table->freq[s]);
  }
  return true;
}

void ransDecoderInit(RansDecoder* decoder, const RansTable* table, const uint8_t* stream,
                     size_t size) {
  decoder->table = table;
  decoder->state = readLE32(stream + 1028);
  decoder->next = stream + kRansHeaderSize;
  decoder->end = stream + size;
}

namespace {
// Renormalisation after a step. A well-formed state takes at most two bytes (X >= 2^23 before
// the step leaves X >= 2^9 after it), which the caller guarantees are there; only a stream
// whose initial state is below 2^23 needs more, and those are checked one by one.
inline bool refill(uint32_t* state, const uint8_t** next, const uint8_t* end) {
  uint32_t x = *state;
  const uint8_t* p = *next;
  if (x < kRansLowerBound) {
    x = (x << 8) | *p++;
    if (x < kRansLowerBound) {
      x = (x << 8) | *p++;
      while (x < kRansLowerBound) {
        if (p == end) {
          *state = x;
          *next = p;
          return false;
        }
        x = (x << 8) | *p++;
      }
    }
  }
  *state = x;
  *next = p;
  return true;
}

// The same byte by byte, checking every one: for the last bytes of a stream.
inline bool refillChecked(uint32_t* state, const uint8_t** next, const uint8_t* end) {
  while (*state < kRansLowerBound) {
    if (*next == end) return false;
    *state = (*state << 8) | *(*next)++;
  }
  return true;
}
}  // namespace

bool ransDecode(RansDecoder* d, uint8_t* out, size_t count) {
  const RansTable* t = d->table;
  size_t i = 0;
  for (; i < count && d->end - d->next >= 2; i++) {
    d->state = decodeStep(t, d->state, out + i);
    if (!refill(&d->state, &d->next, d->end)) return false;
  }
  for (; i < count; i++) {
    d->state = decodeStep(t, d->state, out + i);
    if (!refillChecked(&d->state, &d->next, d->end)) return false;
  }
  return true;
}

void ransDecodePair(RansDecoder* a, uint8_t* outA, size_t countA, RansDecoder* b,
                    uint8_t* outB, size_t countB, bool ok[2]) {
  RansDecoder x = *a, y = *b;
  size_t n = countA < countB ? countA : countB, i = 0;
  bool fine = true;
  for (; fine && i < n && x.end - x.next >= 2 && y.end - y.next >= 2; i++) {
    x.state = decodeStep(x.table, x.state, outA + i);
    y.state = decodeStep(y.table, y.state, outB + i);
    bool xFine = refill(&x.state, &x.next, x.end), yFine = refill(&y.state, &y.next, y.end);
    fine = xFine && yFine;
  }
  *a = x;
  *b = y;
  // The rest one by one; a stream that ran dry in a step above fails its refill here.
  ok[0] = refillChecked(&a->state, &a->next, a->end) && ransDecode(a, outA + i, countA - i);
  ok[1] = refillChecked(&b->state, &b->next, b->end) && ransDecode(b, outB + i, countB - i);
}

bool ransNormalise(const uint32_t counts[256], uint32_t freq[256]) {
  uint64_t total = 0;
  for (int s = 0; s < 256; s++) total += counts[s];
  if (total == 0) return false;
  uint64_t remainder[256];
  int64_t sum = 0;
  for (int s = 0; s < 256; s++) {
    uint64_t scaled = (uint64_t)counts[s] * kRansProbScale;
    freq[s] = (uint32_t)(scaled / total);
    remainder[s] = scaled % total;
    if (counts[s] && freq[s] == 0) {
      freq[s] = 1;
      remainder[s] = 0;
    }
    sum += freq[s];
  }
  // Short of 16384 after rounding down: the largest remainders get one more each.
  if (sum < (int64_t)kRansProbScale) {
    int order[256];
    for (int s = 0; s < 256; s++) order[s] = s;
    std::stable_sort(order, order + 256, [&](int a, int b) { return remainder[a] > remainder[b]; });
    for (int k = 0; sum < (int64_t)kRansProbScale; k = (k + 1) % 256)
      if (counts[order[k]]) {
        freq[order[k]]++;
        sum++;
      }
  }
  // Over 16384 from the symbols raised to 1: the largest frequencies give one back each,
  // where a step costs the least.
  while (sum > (int64_t)kRansProbScale) {
    int largest = 0;
    for (int s = 1; s < 256; s++)
      if (freq[s] > freq[largest]) largest = s;
    freq[largest]--;
    sum--;
  }
  return true;
}

size_t ransEncodeBound(size_t count) { return kRansHeaderSize + 2 * count; }

size_t ransEncode(const uint8_t* data, size_t count, const uint32_t freq[256], uint8_t* out,
                  size_t capacity) {
  if (capacity < ransEncodeBound(count)) return 0;
  uint32_t cum[256], sum = 0;
  for (int s = 0; s < 256; s++) {
    if (freq[s] > kRansProbScale) return 0;
    cum[s] = sum;
    sum += freq[s];
  }
  if (sum != kRansProbScale) return 0;
  // The renormalisation bytes are written backwards from the end of out, then moved up
  // behind the header.
  uint8_t* p = out + capacity;
  uint8_t* limit = out + kRansHeaderSize;
  uint32_t x = kRansLowerBound;
  for (size_t i = count; i-- > 0;) {
    uint32_t f = freq[data[i]];
    if (f == 0) return 0;
    // The largest state that still fits [2^23, 2^31) after this symbol is put in.
    uint32_t xMax = ((kRansLowerBound >> kRansProbBits) << 8) * f;
    while (x >= xMax) {
      if (p == limit) return 0;
      *--p = (uint8_t)x;
      x >>= 8;
    }
    x = ((x / f) << kRansProbBits) + (x % f) + cum[data[i]];
  }
  size_t body = (size_t)(out + capacity - p);
  memmove(out + kRansHeaderSize, p, body);
  for (int s = 0; s < 256; s++) g_endian.write32(out + 4 * s, freq[s]);
  g_endian.write32(out + 1024, 0);
  g_endian.write32LE(out + 1028, x);
  return kRansHeaderSize + body;
}
