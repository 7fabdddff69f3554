// Writes small AmigaOS hunk objects word by word, for tests and demotool hunk make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HunkRelocGroup {
  uint32_t target;  // hunk number
  std::vector<uint32_t> offsets;
};

struct HunkSymbolDef {
  uint32_t type;  // 1 defines with a value word; 128 and up are references
  std::string name;
  uint32_t value;
};

void hunkEmit32(std::vector<uint8_t>& out, uint32_t word);
// type, length in words, then text padded with zero bytes to whole words (unit and name).
void hunkEmitText(std::vector<uint8_t>& out, uint32_t type, const std::string& text);
// type, length in words, then the words (code and data).
void hunkEmitWords(std::vector<uint8_t>& out, uint32_t type, const std::vector<uint32_t>& words);
void hunkEmitBss(std::vector<uint8_t>& out, uint32_t words);
void hunkEmitReloc32(std::vector<uint8_t>& out, const std::vector<HunkRelocGroup>& groups);
void hunkEmitExt(std::vector<uint8_t>& out, const std::vector<HunkSymbolDef>& symbols);
void hunkEmitEnd(std::vector<uint8_t>& out);

// The sample 68k source as an assembler would leave it: unit "demo_zandrel", name, four
// code words, a relocation group of two (offsets 4 and 8), two definitions, end.
std::vector<uint8_t> hunkSampleObject();
