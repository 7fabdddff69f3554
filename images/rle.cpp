/*
 * Turns 8-bit pictures into run streams and draws them. rle_encode and rle_encode_mask write
 * self-contained streams whose rows start with a byte length, so a draw can step over a row
 * undecoded; encoderle and chkAnalyzeRLE write only counts, and the pixels stay in the bitmap. A
 * bitmap's runs field can hold either form: rleSphereSprite stores the first and chkAnalyzeRLE the
 * second. rleDrawTransparent reads only the second, so the analysis must come before that draw.
 */
#include "images/rle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/log.h"
#include "foundation/memory.h"

namespace {
// Collects runs of one row: a header byte is reserved when a run starts and filled in when
// the type changes or the count field is full.
struct RunWriter {
  uint8_t* out;
  uint8_t* header = nullptr;
  int type = -1;
  int count = 0;

  // Call this before writing the item's bytes, because a new run takes the byte at out for its
  // header. A full run is closed like a changed one: 100 equal items become runs of 63 and 37.
  void add(int t) {
    if (count > 0 && (t != type || count == kRleMaxCount)) close();
    if (count == 0) header = out++;
    type = t;
    count++;
  }
  void close() {
    // The largest header, 63 * 4 + 2 = 254, still fits the byte.
    if (count > 0) *header = (uint8_t)(type + count * 4);
    count = 0;
  }
};

// Worst cases: every pixel its own run with its byte; every block a mixed run of its own.
uint32_t pixelRowBound(int32_t width) { return 2u + 2u * (uint32_t)width; }
uint32_t maskRowBound(int32_t width) { return 2u + 10u * (uint32_t)((width + 7) / 8); }

// The length leaves out its own two bytes and has to fit 16 bits.
void finishRow(uint8_t* rowStart, uint8_t* end) {
  g_endian.write16(rowStart, (uint32_t)(end - rowStart - 2));
}
}  // namespace

// The row 0 0 7 9 becomes the bytes 00 04 08 09 07 09: length 4, two transparent pixels, then two
// opaque ones with their values. An empty picture or a failed allocation gives null.
uint8_t* rle_encode(const uint8_t* pixels, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  uint8_t* stream = (uint8_t*)memAlloc((uint32_t)height, pixelRowBound(width));
  if (!stream) return nullptr;
  uint8_t* w = stream;
  for (int32_t y = 0; y < height; y++) {
    const uint8_t* row = pixels + (size_t)y * (size_t)width;
    uint8_t* rowStart = w;
    RunWriter runs{w + 2};
    for (int32_t x = 0; x < width; x++) {
      int type = row[x] != 0 ? 1 : 0;
      runs.add(type);
      if (type) *runs.out++ = row[x];
    }
    runs.close();
    w = runs.out;
    finishRow(rowStart, w);
  }
  LOG_AT("encoded image %d, %d to %d bytes\n", width, height, (int32_t)(w - stream));
  return stream;
}

// The mask alone decides what shows: a pixel of value 0 under an opaque mask is drawn, and a
// masked-out pixel of a mixed block is stored but not shown.
uint8_t* rle_encode_mask(const uint8_t* pixels, const uint8_t* maskPixels, int32_t width,
                         int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  uint8_t* stream = (uint8_t*)memAlloc((uint32_t)height, maskRowBound(width));
  if (!stream) return nullptr;
  uint8_t* w = stream;
  const int32_t blocks = (width + 7) / 8;
  for (int32_t y = 0; y < height; y++) {
    const uint8_t* row = pixels + (size_t)y * (size_t)width;
    const uint8_t* maskRow = maskPixels + (size_t)y * (size_t)width;
    uint8_t* rowStart = w;
    RunWriter runs{w + 2};
    for (int32_t b = 0; b < blocks; b++) {
      uint8_t block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      uint32_t mask = 0;
      int32_t n = std::min(8, width - b * 8);
      for (int32_t k = 0; k < n; k++) {
        // Bit 0 belongs to the leftmost pixel; both draws rely on this order.
        if (maskRow[b * 8 + k] & 0x80) mask |= 1u << k;
        block[k] = row[b * 8 + k];
      }
      // A partial block never reaches 255, so it cannot count as opaque: at width 12 the last mask
      // is at most 15, and a draw leaves the 4 pixels past the width alone.
      int type = mask == 0 ? 0 : mask == 255 ? 1 : 2;
      runs.add(type);
      if (type == 2) *runs.out++ = (uint8_t)mask;
      if (type != 0) {
        // Two words, read and written in the same byte order: screen order is kept.
        g_endian.write32(runs.out, g_endian.read32(block));
        g_endian.write32(runs.out + 4, g_endian.read32(block + 4));
        runs.out += 8;
      }
    }
    runs.close();
    w = runs.out;
    finishRow(rowStart, w);
  }
  LOG_AT("encoded image %d, %d to %d bytes\n", width, height, (int32_t)(w - stream));
  return stream;
}

int32_t rleStreamSize(const uint8_t* stream, int32_t height) {
  int32_t size = 0;
  for (int32_t y = 0; y < height; y++) size += 2 + g_endian.read16(stream + size);
  return size;
}

void rleDrawMaskedReference(uint8_t* destination, int32_t y, const uint8_t* stream, int32_t width,
                   int32_t height) {
  // Entry i spreads its four bits over four bytes. The little-endian write puts bit 0 at the
  // lowest address on any host, so entry 5 holds the bytes FF 00 FF 00.
  uint32_t masks[16];
  for (uint32_t i = 0; i < 16; i++) {
    uint32_t m = 0;
    for (int k = 0; k < 4; k++)
      if (i & (1u << k)) m |= 0xFFu << (8 * k);
    uint8_t bytes[4];
    g_endian.write32LE(bytes, m);
    memcpy(&masks[i], bytes, 4);
  }
  const uint8_t* s = stream;
  // Rows above the strip are stepped over; never more rows than the stream holds.
  int64_t skip = y < 0 ? std::min<int64_t>(-(int64_t)y, height) : 0;
  for (int64_t i = 0; i < skip; i++) s += 2 + g_endian.read16(s);
  // Counted in 64 bits so that an extreme y cannot overflow. With 140 strip lines and height 50, y
  // = -10 skips 10 rows and draws 40, and y = 120 draws 20.
  int64_t rows = std::min<int64_t>(height, (int64_t)kStripLines - y) - skip;
  if (rows <= 0) return;
  uint8_t* d = destination + (size_t)std::max(y, 0) * kStripWidth;
  // Only rows are clipped, and runs cover whole blocks, so the width rounded up to 8 must not
  // exceed the strip's.
  const int32_t blocks = (width + 7) / 8;
  for (int64_t row = 0; row < rows; row++, d += kStripWidth) {
    const uint8_t* next = s + 2 + g_endian.read16(s);
    const uint8_t* r = s + 2;
    uint8_t* out = d;
    for (int32_t covered = 0; covered < blocks && r < next;) {
      uint8_t header = *r++;
      int count = header >> 2;
      switch (header & 3) {
        case 0:
          out += count * 8;
          break;
        case 1:
          memcpy(out, r, (size_t)count * 8);
          r += count * 8;
          out += count * 8;
          break;
        default:
          for (int b = 0; b < count; b++, r += 9, out += 8) {
            // The low nibble covers the left four pixels, the high nibble the right four.
            uint32_t lo = masks[r[0] & 15], hi = masks[r[0] >> 4];
            uint32_t src[2], dst[2];
            memcpy(src, r + 1, 8);
            memcpy(dst, out, 8);
            dst[0] = (src[0] & lo) | (dst[0] & ~lo);
            dst[1] = (src[1] & hi) | (dst[1] & ~hi);
            memcpy(out, dst, 8);
          }
          break;
      }
      covered += count;
    }
    s = next;
  }
}

namespace {
// Per mask byte, the 8 pixel masks in screen order: one blend of two 8-byte words per block.
struct BlockMasks {
  uint8_t bytes[256][8];
};
constexpr BlockMasks blockMasks() {
  BlockMasks t{};
  for (int m = 0; m < 256; m++)
    for (int k = 0; k < 8; k++) t.bytes[m][k] = (m >> k) & 1 ? 0xFF : 0;
  return t;
}
constexpr BlockMasks kBlockMasks = blockMasks();

// Pixels and masks go through the same load, so the host's byte order does not affect the blend;
// memcpy allows any alignment.
inline uint64_t load8(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
inline void store8(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }
}  // namespace

// The same draw as rleDrawMaskedReference: mixed blocks blended as 8-byte words through a
// 256-entry table of whole-block masks, opaque runs copied a block at a time inline.
void rleDrawMasked(uint8_t* destination, int32_t y, const uint8_t* stream, int32_t width,
                   int32_t height) {
  const uint8_t* s = stream;
  int64_t skip = y < 0 ? std::min<int64_t>(-(int64_t)y, height) : 0;
  for (int64_t i = 0; i < skip; i++) s += 2 + g_endian.read16(s);
  int64_t rows = std::min<int64_t>(height, (int64_t)kStripLines - y) - skip;
  if (rows <= 0) return;
  uint8_t* d = destination + (size_t)std::max(y, 0) * kStripWidth;
  const int32_t blocks = (width + 7) / 8;
  for (int64_t row = 0; row < rows; row++, d += kStripWidth) {
    const uint8_t* next = s + 2 + g_endian.read16(s);
    const uint8_t* r = s + 2;
    uint8_t* out = d;
    for (int32_t covered = 0; covered < blocks && r < next;) {
      const uint8_t header = *r++;
      const int count = header >> 2;
      switch (header & 3) {
        case 0:
          break;
        case 1:
          for (int b = 0; b < count; b++) store8(out + 8 * b, load8(r + 8 * b));
          r += count * 8;
          break;
        default:
          for (int b = 0; b < count; b++, r += 9) {
            const uint64_t m = load8(kBlockMasks.bytes[r[0]]);
            const uint64_t old = load8(out + 8 * b);
            // Where m is FF, old cancels out and the source byte remains; where it is 00, old
            // passes unchanged.
            store8(out + 8 * b, old ^ ((old ^ load8(r + 1)) & m));
          }
          break;
      }
      out += count * 8;
      covered += count;
    }
    s = next;
  }
}

namespace {
// Staying below 0x80 lets the top bit alone tell a skip from a literal.
constexpr int kLiteralMax = 126;
// Zero stretches of 1 to 4 pixels stay inside literals, so the draw has to test literal pixels for
// zero.
constexpr int kSkipMin = 5;

struct RowEncoder {
  const uint8_t* row;
  uint8_t* out;
  int32_t written = 0;

  // A literal stretch [start, start + length); `beforeSkip` tells why it ends.
  void literal(int32_t start, int32_t length, bool beforeSkip) {
    // Leaves 1 to 126 for the last count, so none is 0, which would read as the end of the row. A
    // stretch of 300 gives 126, 126 and 48.
    while (length > kLiteralMax) {
      const uint8_t* end = row + start + kLiteralMax;
      bool gaps = std::find(row + start, end, 0) != end;
      if (gaps)
        LOG_AT_SITE("encoderle", __LINE__,
                    "4:nontransparent run with short transparent starting at %d, length %d\n",
                    start, length);
      else
        LOG_AT_SITE("encoderle", __LINE__, "1:nontransparent run of 126 starting at %d\n",
                    start);
      out[written++] = kLiteralMax;
      start += kLiteralMax;
      length -= kLiteralMax;
    }
    if (beforeSkip)
      LOG_AT_SITE("encoderle", __LINE__,
                  "2:nontransparent run before transparent starting at %d, length %d\n", start,
                  length);
    else
      LOG_AT_SITE("encoderle", __LINE__,
                  "5:nontransparent run ending the row starting at %d, length %d\n", start,
                  length);
    out[written++] = (uint8_t)length;
  }

  // A skip stretch of 5 or more; every count stays within 5..126.
  void skip(int32_t start, int32_t length) {
    while (length > 0) {
      int32_t take = length;
      // A full 126 is taken only if at least 5 remain: 131 splits into 126 and 5, but 128 into 123
      // and 5.
      if (take > kLiteralMax)
        take = length - kLiteralMax >= kSkipMin ? kLiteralMax : length - kSkipMin;
      LOG_AT_SITE("encoderle", __LINE__,
                  "3:transparent run > 4 pixels starting at %d, length %d\n", start, take);
      out[written++] = (uint8_t)(0x80 + take);
      start += take;
      length -= take;
    }
  }
};
}  // namespace

// The row 7 7 0 0 0 0 0 0 9 0 gives the counts 2, 0x86, 2 and adds 6 to *skipped; the single zero
// at the end joins the last literal.
int32_t encoderle(const uint8_t* row, int32_t width, uint8_t* out, int32_t* skipped) {
  RowEncoder e{row, out};
  int32_t literalStart = -1;
  for (int32_t i = 0; i < width;) {
    if (row[i] != 0) {
      if (literalStart < 0) literalStart = i;
      i++;
      continue;
    }
    int32_t j = i;
    while (j < width && row[j] == 0) j++;
    if (j - i >= kSkipMin) {
      if (literalStart >= 0) e.literal(literalStart, i - literalStart, true);
      e.skip(i, j - i);
      *skipped += j - i;
      literalStart = -1;
    } else if (literalStart < 0) {
      literalStart = i;  // short gaps are copied with the stretch around them
    }
    i = j;
  }
  if (literalStart >= 0) e.literal(literalStart, width - literalStart, false);
  return e.written;
}

void chkAnalyzeRLE(ChunkyBitmap* bitmap) {
  const int32_t w = bitmap->width, h = bitmap->height;
  // Two bytes a pixel suffice: each count covers at least one pixel, and the row's end adds one
  // byte. On failure the bitmap keeps the runs it had.
  uint8_t* stream = (uint8_t*)memAlloc((uint32_t)w * (uint32_t)h, 2);
  if (!stream) return;
  int32_t size = 0, skipped = 0;
  for (int32_t y = 0; y < h; y++) {
    size += encoderle(bitmap->pixels + (size_t)y * (size_t)w, w, stream + size, &skipped);
    stream[size++] = 0;
  }
  // The old runs go only once the new stream is whole. Pixels changed later need a new analysis,
  // as the draw does not look at skipped ones.
  memFree(bitmap->runs);
  bitmap->runs = stream;
  LOG_AT("transparent runs:%d out of %d. rle buffer size:%d\n", skipped, w * h, size);
}

namespace {
// Pixels [from, to) of a literal stretch: zero keeps the destination. Sixteen at a time the
// destination is written back where the source is zero, which leaves its bytes as they were.
inline void copyOpaque(const uint8_t* src, uint8_t* dst, int32_t from, int32_t to) {
  int32_t k = from;
#if defined(__SSE2__)
  for (; k + 16 <= to; k += 16) {
    const __m128i s = _mm_loadu_si128((const __m128i*)(src + k));
    const __m128i d = _mm_loadu_si128((const __m128i*)(dst + k));
    const __m128i keep = _mm_cmpeq_epi8(s, _mm_setzero_si128());
    // The source is zero wherever keep is FF, so a plain OR merges the two.
    _mm_storeu_si128((__m128i*)(dst + k), _mm_or_si128(_mm_and_si128(keep, d), s));
  }
#endif
  for (; k < to; k++)
    if (src[k]) dst[k] = src[k];
}
// The same pixel by pixel: what the 16-pixel copies are held to.
inline void copyOpaqueEach(const uint8_t* src, uint8_t* dst, int32_t from, int32_t to) {
  for (int32_t k = from; k < to; k++)
    if (src[k]) dst[k] = src[k];
}

// Walks the runs of the rows that land on the destination; literal stretches are copied by
// `copy`, skip counts leave the destination alone.
template <void (*copy)(const uint8_t*, uint8_t*, int32_t, int32_t)>
void drawTransparent(const ChunkyBitmap* bitmap, int32_t x, int32_t y, uint8_t* destination,
                     int32_t destWidth, int32_t destHeight) {
  const int32_t w = bitmap->width;
  ChunkyClip c;
  if (!chkClip(w, bitmap->height, x, y, destWidth, destHeight, &c)) return;
  const int32_t sx = c.sx, sy = c.sy, dx = c.dx, dy = c.dy, cols = c.cols, rows = c.rows;
  const uint8_t* s = bitmap->runs;
  // These rows carry no length, so rows clipped off at the top are read through to their 0.
  for (int32_t row = 0; row < sy; row++)
    while (*s++ != 0) {
    }
  for (int32_t row = 0; row < rows; row++) {
    const uint8_t* src = bitmap->pixels + (size_t)(sy + row) * (size_t)w;
    // Shifted so that one column index serves source and target: at x = -5, sx is 5 and dx is 0,
    // and dst[5] is the target's column 0.
    uint8_t* dst = destination + (size_t)(dy + row) * (size_t)destWidth - sx + dx;
    int32_t col = 0;
    for (uint8_t c; (c = *s++) != 0;) {
      int32_t n = c & 0x7F;
      // A stretch outside the visible columns gets from >= to and copies nothing; its count is
      // still read, which brings s to the next row.
      if (c < 0x80) copy(src, dst, std::max(col, sx), std::min(col + n, sx + cols));
      col += n;
    }
  }
}
}  // namespace

void rleDrawTransparent(const ChunkyBitmap* bitmap, int32_t x, int32_t y, uint8_t* destination,
                        int32_t destWidth, int32_t destHeight) {
  drawTransparent<copyOpaque>(bitmap, x, y, destination, destWidth, destHeight);
}

void rleDrawTransparentReference(const ChunkyBitmap* bitmap, int32_t x, int32_t y, uint8_t* destination,
                                 int32_t destWidth, int32_t destHeight) {
  drawTransparent<copyOpaqueEach>(bitmap, x, y, destination, destWidth, destHeight);
}

ChunkyBitmap* rleSphereSprite(float radius) {
  const int32_t n = (int32_t)(2.0f * radius + 1.0f);
  if (n < 1) return nullptr;
  // Radius 10 gives n = 21, a width of 24 and 11 rows, one for every second line. The columns
  // added by rounding stay zero and so transparent.
  ChunkyBitmap* b = chkBitmapCreate((n + 3) & ~3, n / 2 + 1);
  if (!b) return nullptr;
  for (int32_t i = 0; i < n; i += 2) {
    for (int32_t j = 0; j < n; j++) {
      float dx = (float)j - radius, dy = (float)i - radius;
      if (sqrtf(dx * dx + dy * dy) > radius) continue;
      // Rounding may leave the rim a hair below zero; its height is 0 either way.
      float h2 = std::max(0.0f, radius * radius - dx * dx - dy * dy);
      // With radius 10, a pixel 6 columns from the centre gets sqrt(100 - 36) = 8.
      int32_t v = (int32_t)sqrtf(h2);
      b->pixels[(i / 2) * b->width + j] = (uint8_t)std::clamp(v, 0, 255);
    }
  }
  // If this allocation fails, the bitmap is still returned, with null runs.
  b->runs = rle_encode(b->pixels, b->width, b->height);
  return b;
}
