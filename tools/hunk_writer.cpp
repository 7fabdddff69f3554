/*
 * Builds AmigaOS hunk objects in memory by appending big-endian words to the caller's byte vector.
 * Call order matters to the loader: the unit hunk comes first or the object is refused, and code
 * precedes its relocations, whose offsets are checked against the code length.
 */
#include "tools/hunk_writer.h"

#include "tools/hunk.h"

void hunkEmit32(std::vector<uint8_t>& out, uint32_t word) {
  out.push_back((uint8_t)(word >> 24));
  out.push_back((uint8_t)(word >> 16));
  out.push_back((uint8_t)(word >> 8));
  out.push_back((uint8_t)word);
}

namespace {
uint32_t hunkWordsFor(const std::string& text) { return (uint32_t)((text.size() + 3) / 4); }

void hunkEmitPadded(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  // Zero-fills to a whole word: 13 characters take 4 words with 3 zeros, but 12 fill 3 words
  // exactly and leave no terminator.
  out.resize(out.size() + 4 * hunkWordsFor(text) - text.size(), 0);
}
}  // namespace

void hunkEmitText(std::vector<uint8_t>& out, uint32_t type, const std::string& text) {
  hunkEmit32(out, type);
  hunkEmit32(out, hunkWordsFor(text));
  hunkEmitPadded(out, text);
}

void hunkEmitWords(std::vector<uint8_t>& out, uint32_t type, const std::vector<uint32_t>& words) {
  hunkEmit32(out, type);
  hunkEmit32(out, (uint32_t)words.size());
  for (uint32_t w : words) hunkEmit32(out, w);
}

void hunkEmitBss(std::vector<uint8_t>& out, uint32_t words) {
  hunkEmit32(out, kHunkBss);
  hunkEmit32(out, words);
}

void hunkEmitReloc32(std::vector<uint8_t>& out, const std::vector<HunkRelocGroup>& groups) {
  hunkEmit32(out, kHunkReloc32);
  for (const HunkRelocGroup& g : groups) {
    // A group needs at least one offset, since a zero count ends the list.
    hunkEmit32(out, (uint32_t)g.offsets.size());
    hunkEmit32(out, g.target);
    for (uint32_t o : g.offsets) hunkEmit32(out, o);
  }
  hunkEmit32(out, 0);
}

void hunkEmitExt(std::vector<uint8_t>& out, const std::vector<HunkSymbolDef>& symbols) {
  hunkEmit32(out, kHunkExt);
  for (const HunkSymbolDef& s : symbols) {
    // The type sits above a 24-bit word count: type 1 with a 13-character name gives 0x01000004.
    hunkEmit32(out, s.type << 24 | hunkWordsFor(s.name));
    hunkEmitPadded(out, s.name);
    if (s.type == 1) hunkEmit32(out, s.value);
  }
  hunkEmit32(out, 0);
}

// The loader stops at this type and keeps what it has gathered.
void hunkEmitEnd(std::vector<uint8_t>& out) { hunkEmit32(out, kHunkEnd); }

std::vector<uint8_t> hunkSampleObject() {
  std::vector<uint8_t> out;
  hunkEmitText(out, kHunkUnit, "demo_zandrel");
  hunkEmitText(out, kHunkName, "CODE");
  // The sample source assembled: moveq #0,d0 / rts, two relocated longwords, nop / rts.
  hunkEmitWords(out, kHunkCode, {0x70004e75, 0x00000000, 0x0000000c, 0x4e714e75});
  // The words at 4 and 8 hold 0 and 12, so relocation points them at the code start and the nop.
  hunkEmitReloc32(out, {{0, {4, 8}}});
  hunkEmitExt(out, {{1, "_zandrel_init", 0}, {1, "_zandrel_table", 4}});
  hunkEmitEnd(out);
  return out;
}
