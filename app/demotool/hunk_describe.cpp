/*
 * Walks a hunk object from its unit header to an end hunk, an unknown type or the last byte,
 * printing as it goes. hunkDescribe reads a type word and passes it to step, which picks the
 * parser for that hunk and returns the offset of the next one. The parsers share a Walk that
 * carries the bytes, the running hunk number and the size of the last code hunk. Offsets are
 * computed in 64 bits, so a huge 32-bit count from the file fails the size test instead of
 * wrapping round.
 */
#include "app/demotool/hunk_describe.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/memory.h"
#include "tools/hunk.h"

namespace {
struct Walk {
  const uint8_t* file;
  int64_t size;
  int hunkNumber;     // code, data and BSS hunks are numbered in file order
  int64_t codeBytes;  // size of the last code hunk, which relocations apply to
};

bool word(const Walk& w, int64_t at, uint32_t* out) {
  if (hunkRead32(w.file, w.size, at, out)) return true;
  printf("truncated: word at offset %lld is past the end (%lld bytes)\n", (long long)at,
         (long long)w.size);
  return false;
}

// The 4 * words bytes at offset at as text, or false when they run past the end.
bool text(const Walk& w, int64_t at, uint32_t words, std::string* out) {
  if (at + 4 * (int64_t)words > w.size) {
    printf("truncated: %u words at offset %lld run past the end (%lld bytes)\n", words,
           (long long)at, (long long)w.size);
    return false;
  }
  out->assign((const char*)w.file + at, 4 * (size_t)words);
  // Names fill whole words and are padded with zero bytes, so the text is cut at the first one: a
  // five-letter name takes two words, 8 bytes, and is cut back to 5.
  out->resize(strnlen(out->c_str(), out->size()));
  return true;
}

// p is the offset of the type word, with the word count at p + 4 and the contents at p + 8. BSS
// has a count but no bytes in the file. A code hunk of 3 words at offset 12 has its contents at 20
// and the next hunk at 32.
int64_t sized(Walk& w, int64_t p, const char* kind, bool hasContents) {
  uint32_t n;
  if (!word(w, p + 4, &n)) return -1;
  int64_t next = p + 8 + (hasContents ? 4 * (int64_t)n : 0);
  if (next > w.size) {
    printf("truncated: %s hunk of %u words at offset %lld runs past the end\n", kind, n,
           (long long)p);
    return -1;
  }
  printf("hunk #%d %s: %u bytes at offset %lld\n", w.hunkNumber++, kind, 4 * n, (long long)p + 8);
  if (strcmp(kind, "code") == 0) w.codeBytes = 4 * (int64_t)n;
  return next;
}

int64_t relocs(Walk& w, int64_t p) {
  printf("reloc32:\n");
  int64_t q = p + 4;
  uint32_t count, target;
  for (;;) {
    if (!word(w, q, &count)) return -1;
    // A zero count ends the groups; the next hunk starts right after it.
    if (count == 0) return q + 4;
    if (!word(w, q + 4, &target)) return -1;
    if (q + 8 + 4 * (int64_t)count > w.size) {
      printf("truncated: %u offsets at offset %lld run past the end\n", count, (long long)q + 8);
      return -1;
    }
    printf("  %u against hunk #%u at:", count, target);
    for (uint32_t i = 0; i < count; i++) {
      uint32_t offset = g_endian.read32(w.file + q + 8 + 4 * (int64_t)i);
      // A relocation covers four bytes, which must all lie inside: in 12 bytes of code, offset 8
      // fits and offset 9 is flagged.
      bool inside = (int64_t)offset + 4 <= w.codeBytes;
      printf(" 0x%x%s", offset, inside ? "" : " (outside the code hunk)");
    }
    printf("\n");
    q += 8 + 4 * (int64_t)count;
  }
}

int64_t symbols(Walk& w, int64_t p) {
  printf("ext:\n");
  int64_t q = p + 4;
  for (;;) {
    uint32_t head, value;
    std::string name;
    if (!word(w, q, &head)) return -1;
    if (head == 0) return q + 4;
    // The top byte is the type and the rest the name's length in words: 0x01000002 is type 1 with
    // a name of 8 bytes.
    uint32_t type = head >> 24, n = head & 0xFFFFFF;
    if (!text(w, q + 4, n, &name)) return -1;
    q += 4 + 4 * (int64_t)n;
    if (type >= 128) {
      printf("  xref type %u <%s>\n", type, name.c_str());
    } else if (type == 1) {
      if (!word(w, q, &value)) return -1;
      printf("  xdef type 1 <%s> = %d\n", name.c_str(), (int32_t)value);
      q += 4;
    } else {
      printf("  xdef type %u <%s>\n", type, name.c_str());
    }
  }
}

// Returns the offset of the next hunk, -1 when the object is cut short, or -2 for a regular stop,
// which hunkDescribe turns into exit codes 1 and 0.
int64_t step(Walk& w, int64_t p, uint32_t type) {
  std::string name;
  uint32_t n;
  switch (type) {
    case kHunkName:
      if (!word(w, p + 4, &n) || !text(w, p + 8, n, &name)) return -1;
      printf("name: <%s>\n", name.c_str());
      return p + 8 + 4 * (int64_t)n;
    case kHunkCode: return sized(w, p, "code", true);
    case kHunkData: return sized(w, p, "data", true);
    case kHunkBss: return sized(w, p, "bss", false);
    case kHunkReloc32: return relocs(w, p);
    case kHunkExt: return symbols(w, p);
    case kHunkEnd: printf("end\n"); return -2;
    default: printf("unknown hunk type 0x%x at offset %lld: loading ends here\n", type,
                    (long long)p);
      return -2;
  }
}

}  // namespace

int hunkDescribe(const uint8_t* file, int64_t size) {
  Walk w = {file, size, 0, 0};
  uint32_t first, n;
  std::string unit;
  if (!word(w, 0, &first)) return 1;
  if (first != kHunkUnit) {
    printf("not a hunk object: first word 0x%x\n", first);
    return 1;
  }
  if (!word(w, 4, &n) || !text(w, 8, n, &unit)) return 1;
  printf("unit: <%s>\n", unit.c_str());
  // An object that finishes exactly on a hunk boundary without an end hunk leaves the loop
  // normally and also gives 0.
  for (int64_t p = 8 + 4 * (int64_t)n; p < size;) {
    uint32_t type;
    if (!word(w, p, &type)) return 1;
    p = step(w, p, type);
    if (p == -1) return 1;
    if (p == -2) return 0;
  }
  return 0;
}
