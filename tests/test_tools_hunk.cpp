/*
 * Checks the hunk object loader by building objects in memory, loading them and comparing both the
 * record and the trace it prints. The load helper copies the bytes into a heap block of exactly
 * their size, runs the loader with -debug set and captures the output, which is then stripped to
 * bare messages. A record that comes back owns that block, so cleanup goes through the record, and
 * the block is freed directly when the object was refused. Well-formed objects come first, then
 * malformed and cut ones, where the trace must name the place that stopped the load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "support/support.h"
#include "tools/hunk.h"
#include "tools/hunk_writer.h"

using namespace testsupport;

namespace {
using Bytes = std::vector<uint8_t>;

// One load and what it left behind. The pointers have no initial value, so load() must fill the
// struct before it is destroyed, and a copy would release the same memory twice.
struct Loaded {
  HunkObject* object;
  uint8_t* buffer;                 // exactly the object's size, so any over-read shows
  std::vector<std::string> trace;  // messages of the located log, prefix and quotes removed
  std::string raw;
  ~Loaded() {
    // Releasing the record releases the buffer too. When the load was refused, the buffer still
    // belongs to the test.
    if (object) hunkFree(object);
    else free(buffer);
  }
};

// "[hunk_loadfunctions :  123]"message  "" -> message (the written \n became two blanks).
std::vector<std::string> messages(const std::string& out) {
  std::vector<std::string> list;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    // Accepts a last line without a newline.
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    at = end + 1;
    // The load may print nothing but its own located lines; a stray line is reported here and the
    // parsing goes on.
    EXPECT_EQ(line.rfind("[hunk_loadfunctions : ", 0), 0u) << line;
    size_t open = line.find("]\"");
    // Needs room for the two characters ]" and a closing quote, otherwise the length below would
    // wrap around.
    if (open == std::string::npos || line.size() < open + 3) continue;
    // Starts after ]" and leaves out the closing quote, hence 2 + 1 = 3 characters less than what
    // follows open. Blanks at the front stay, since the trace indents with them.
    std::string m = line.substr(open + 2, line.size() - open - 3);
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, "  ") == 0) m.resize(m.size() - 2);
    list.push_back(m);
  }
  return list;
}

// Loads a copy of bytes and fills out with the result. The arguments are set to -debug for the
// call because the tests read the trace, and cleared afterwards.
void load(const Bytes& bytes, Loaded* out) {
  endianInit();
  setArgs({"-debug"});
  // malloc(0) may return null, and a null buffer is a case of its own, so an empty object gets one
  // byte while its size is still passed as 0.
  out->buffer = (uint8_t*)malloc(bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) memcpy(out->buffer, bytes.data(), bytes.size());
  out->raw = captureOutput(
      [&] { out->object = hunk_loadfunctions(out->buffer, (int32_t)bytes.size()); });
  out->trace = messages(out->raw);
  setArgs({});
}

// Reads a big-endian word whatever the host's byte order: 0, 0, 3, 0xe7 gives 0x3e7.
uint32_t word(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Relocated words are 32 bits wide, so the low half of a 64-bit pointer is what gets added. Sums
// in the tests wrap in the same way.
uint32_t address(const uint8_t* p) { return (uint32_t)(uintptr_t)p; }

// Starts an object with its unit hunk. The default name fills one padded word, so the header is 4
// + 4 + 4 = 12 bytes and the next hunk starts at offset 12; an empty name makes it 8.
Bytes unit(const std::string& name = "u") {
  Bytes b;
  hunkEmitText(b, kHunkUnit, name);
  return b;
}
}  // namespace

TEST(HunkLoad, CompleteObjectIsTracedRelocatedAndCollected) {
  Loaded l;
  load(hunkSampleObject(), &l);
  ASSERT_NE(l.object, nullptr);
  // The relocation lines show values as offsets in the file, the word plus the code's offset 40: 0
  // becomes 0x28 and 0xc becomes 0x34. The words in memory gain the real address instead, as
  // checked below.
  const std::vector<std::string> want = {
      "resident_library_name:<demo_zandrel>",
      "encountered hunk type:0x3e8",
      "name hunk:<CODE>",
      "encountered hunk type:0x3e9",
      "code hunk:16 bytes base offset:40",
      "encountered hunk type:0x3ec",
      "reloc32. begin",
      "  num relocs:2 for hunk:0",
      "    relocated original value at offset:0x4 - 0x0 to 0x28",
      "    relocated original value at offset:0x8 - 0xc to 0x34",
      "encountered hunk type:0x3ef",
      "xdef: 1 <_zandrel_init>",
      "  offset:0",
      "xdef: 1 <_zandrel_table>",
      "  offset:4",
      "encountered hunk type:0x3f2",
      "unknown hunk type:0x3f2",
  };
  EXPECT_EQ(l.trace, want) << l.raw;
  HunkObject* o = l.object;
  EXPECT_STREQ(o->name, "demo_zandrel");
  // The record points into the buffer it was given and makes no copy, so the buffer has to live as
  // long as the record.
  EXPECT_EQ(o->file, l.buffer);
  EXPECT_EQ(o->code, 40);
  // Words at code offsets 4 and 8 gained the code hunk's address; the others are as written.
  const uint8_t* code = o->file + o->code;
  EXPECT_EQ(word(code + 0), 0x70004e75u);
  EXPECT_EQ(word(code + 4), 0x0u + address(code));
  EXPECT_EQ(word(code + 8), 0xcu + address(code));
  EXPECT_EQ(word(code + 12), 0x4e714e75u);
  ASSERT_EQ(o->xdefCount, 2);
  EXPECT_STREQ(o->xdefs[0].name, "_zandrel_init");
  EXPECT_EQ(o->xdefs[0].value, 0);
  EXPECT_STREQ(o->xdefs[1].name, "_zandrel_table");
  EXPECT_EQ(o->xdefs[1].value, 4);
}

// The hunk number in a relocation group is traced but selects nothing: groups for hunks 0, 3 and 7
// all change the one code hunk.
TEST(HunkLoad, EveryGroupOfEveryRelocationHunkAppliesToTheCodeHunk) {
  Bytes b = unit();
  hunkEmitWords(b, kHunkCode, {0x100, 0x200, 0x300, 0x400});
  hunkEmitReloc32(b, {{0, {4, 8}}, {3, {12}}});
  hunkEmitReloc32(b, {{7, {12}}});
  hunkEmitEnd(b);
  Loaded l;
  load(b, &l);
  ASSERT_NE(l.object, nullptr);
  const uint8_t* code = l.object->file + l.object->code;
  // 12 bytes of unit header and 8 for the code hunk's type and length.
  EXPECT_EQ(l.object->code, 20);
  EXPECT_EQ(word(code + 0), 0x100u);
  EXPECT_EQ(word(code + 4), 0x200u + address(code));
  EXPECT_EQ(word(code + 8), 0x300u + address(code));
  EXPECT_EQ(word(code + 12), 0x400u + 2 * address(code));  // relocated by both hunks
  std::vector<std::string> groups;
  for (const std::string& m : l.trace)
    if (m.find("num relocs") != std::string::npos) groups.push_back(m);
  EXPECT_EQ(groups, (std::vector<std::string>{"  num relocs:2 for hunk:0",
                                              "  num relocs:1 for hunk:3",
                                              "  num relocs:1 for hunk:7"}));
  EXPECT_EQ(l.trace.back(), "unknown hunk type:0x3f2");
}

TEST(HunkLoad, OnlyTypeOneDefinitionsAreCollectedInFileOrder) {
  Bytes b = unit("");
  // Type 129 is traced as a reference and type 2 as a definition, but neither is kept, so two of
  // the four symbols reach the record. The last value has its top bit set to show that values are
  // signed: 0xfffffff0 reads as -16.
  hunkEmitExt(b, {{1, "_first", 0x10}, {129, "_imported", 0}, {2, "_absolute", 0},
                  {1, "_second_with_a_long_name", 0xfffffff0}});
  hunkEmitEnd(b);
  Loaded l;
  load(b, &l);
  ASSERT_NE(l.object, nullptr);
  EXPECT_STREQ(l.object->name, "");
  EXPECT_EQ(l.object->code, 0);
  ASSERT_EQ(l.object->xdefCount, 2);
  EXPECT_STREQ(l.object->xdefs[0].name, "_first");
  EXPECT_EQ(l.object->xdefs[0].value, 16);
  EXPECT_STREQ(l.object->xdefs[1].name, "_second_with_a_long_name");
  EXPECT_EQ(l.object->xdefs[1].value, -16);
  const std::vector<std::string> want = {
      "resident_library_name:<>",          "encountered hunk type:0x3ef",
      "xdef: 1 <_first>",                  "  offset:16",
      "xref: 129 <_imported>",             "xdef: 2 <_absolute>",
      "xdef: 1 <_second_with_a_long_name>", "  offset:-16",
      "encountered hunk type:0x3f2",       "unknown hunk type:0x3f2"};
  EXPECT_EQ(l.trace, want);
}

TEST(HunkLoad, DataAndBssHunksAreSteppedOver) {
  Bytes b = unit();
  hunkEmitWords(b, kHunkCode, {0x11, 0x22});
  hunkEmitBss(b, 100);  // two words, whatever its size
  hunkEmitWords(b, kHunkData, {0xdead, 0xbeef, 0xf00d});
  // Comes after the bss and data hunks but still applies to the code hunk, so the word 0x22 at
  // offset 4 is the one that changes.
  hunkEmitReloc32(b, {{0, {4}}});
  hunkEmitEnd(b);
  Loaded l;
  load(b, &l);
  ASSERT_NE(l.object, nullptr);
  const uint8_t* code = l.object->file + l.object->code;
  EXPECT_EQ(word(code + 4), 0x22u + address(code));
  std::vector<std::string> types;
  // Keeps the hunk types in the order met. A wrong step over bss or data would land inside a hunk
  // and give a different list.
  for (const std::string& m : l.trace)
    if (m.rfind("encountered", 0) == 0) types.push_back(m.substr(m.find(':') + 1));
  EXPECT_EQ(types, (std::vector<std::string>{"0x3e9", "0x3eb", "0x3ea", "0x3ec", "0x3f2"}));
}

// The object is 12 + 8 + 4 = 24 bytes and ends right after its code. Reaching the size at the end
// of a hunk is a normal end, so no truncation line follows.
TEST(HunkLoad, ObjectsEndingWithoutAnEndHunkStopAtTheirSize) {
  Bytes b = unit();
  hunkEmitWords(b, kHunkCode, {1});
  Loaded l;
  load(b, &l);
  ASSERT_NE(l.object, nullptr);
  EXPECT_EQ(l.object->code, 20);
  EXPECT_EQ(l.trace.back(), "code hunk:4 bytes base offset:20");
}

TEST(HunkLoad, AnythingButAUnitIsRefused) {
  // Lengths count words: a name of 2 words needs 8 bytes where 4 are left. The length 0xffffffff
  // would wrap to 0xfffffffc when multiplied by four in 32 bits, and must be refused like any
  // other that is too long.
  struct Case {
    Bytes bytes;
    const char* message;
  } cases[] = {
      {{0, 0, 3, 0xf3, 0, 0, 0, 0}, "not a hunk object, first word:0x3f3"},  // an executable
      {{0x12, 0x34, 0x56, 0x78}, "not a hunk object, first word:0x12345678"},
      {{}, "truncated object: first word at offset:0 of 0 bytes"},
      {{0, 0, 3}, "truncated object: first word at offset:0 of 3 bytes"},
      {{0, 0, 3, 0xe7}, "truncated object: unit name at offset:4 of 4 bytes"},
      {{0, 0, 3, 0xe7, 0, 0, 0, 2, 'a', 'b', 'c', 'd'}, "truncated object: unit name at offset:4 of 12 bytes"},
      {{0, 0, 3, 0xe7, 0xff, 0xff, 0xff, 0xff, 'a', 'b', 'c', 'd'},
       "truncated object: unit name at offset:4 of 12 bytes"},
  };
  for (const Case& c : cases) {
    Loaded l;
    load(c.bytes, &l);
    EXPECT_EQ(l.object, nullptr) << c.message;
    EXPECT_EQ(l.trace, std::vector<std::string>{c.message});
  }
  // A null buffer is refused before anything is read, even with a size of 64.
  captureOutput([] { EXPECT_EQ(hunk_loadfunctions(nullptr, 64), nullptr); });
}

namespace {
// Puts the code at offset 20, so a hunk added after n words of code starts at 20 + 4n.
Bytes withCode(const std::vector<uint32_t>& code) {
  Bytes b = unit();
  hunkEmitWords(b, kHunkCode, code);
  return b;
}
// Adds raw words, which allows hunks with wrong counts or missing ends. The object is taken by
// value, so one base object can serve several cases.
Bytes append(Bytes b, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) hunkEmit32(b, w);
  return b;
}
// Names run from sym0 to sym(n-1) and the value equals the number, so the name of the last one
// kept tells where the collecting stopped.
Bytes manyDefinitions(int n) {
  std::vector<HunkSymbolDef> defs;
  for (int i = 0; i < n; i++) defs.push_back({1, "sym" + std::to_string(i), (uint32_t)i});
  Bytes b = unit();
  hunkEmitExt(b, defs);
  hunkEmitEnd(b);
  return b;
}
}  // namespace

// Lengths, counts and offsets that run past the end or outside the code end the load with
// a trace and the record built so far.
TEST(HunkLoad, MalformedObjectsEndTheLoadWithWhatWasBuilt) {
  const Bytes code4 = withCode({0xa, 0xb, 0xc, 0xd});  // code at 20, 16 bytes
  // With code4, 36 bytes long, an added hunk has its type at 36 and its first count at 40.
  // Relocations are applied as they are read: with offsets 4 and 16, the first is done before the
  // second is refused, hence 1. Offset 13 fails because 13 + 4 is past 16, and 0xfffffffc because
  // adding 4 would wrap to 0. A symbol word holds the type in its top byte and the name length in
  // the rest, so 0x01000100 is type 1 with 256 words.
  struct Case {
    const char* what;
    Bytes bytes;
    const char* last;   // final trace message
    int32_t xdefs;      // kept definitions
    int relocated;      // code words (of the first 4) that gained the address
  } cases[] = {
      {"name hunk longer than the file", append(unit(), {kHunkName, 3, 0x41424344}),
       "truncated object: name hunk at offset:12 of 24 bytes", 0, 0},
      {"code hunk longer than the file", append(unit(), {kHunkCode, 100, 1, 2}),
       "truncated object: code hunk at offset:12 of 28 bytes", 0, 0},
      {"code length word missing", append(unit(), {kHunkCode}),
       "truncated object: code hunk at offset:12 of 16 bytes", 0, 0},
      {"data hunk longer than the file", append(code4, {kHunkData, 0x40000000, 1}),
       "truncated object: data hunk at offset:36 of 48 bytes", 0, 0},
      {"bss length word missing", append(code4, {kHunkBss}),
       "truncated object: bss hunk at offset:36 of 40 bytes", 0, 0},
      {"relocation count past the end", append(code4, {kHunkReloc32, 5, 0, 4, 8}),
       "truncated object: reloc32 hunk at offset:40 of 56 bytes", 0, 0},
      {"relocation target word missing", append(code4, {kHunkReloc32, 1}),
       "truncated object: reloc32 hunk at offset:40 of 44 bytes", 0, 0},
      {"relocation hunk without its 0", append(code4, {kHunkReloc32, 1, 0, 4}),
       "truncated object: reloc32 hunk at offset:52 of 52 bytes", 0, 1},
      {"relocation just past the code", append(code4, {kHunkReloc32, 2, 0, 4, 16, 0}),
       "relocation at offset:0x10 outside the code hunk of 16 bytes", 0, 1},
      {"relocation straddling the code's end", append(code4, {kHunkReloc32, 1, 0, 13, 0}),
       "relocation at offset:0xd outside the code hunk of 16 bytes", 0, 0},
      {"relocation offset wrapping around", append(code4, {kHunkReloc32, 1, 0, 0xfffffffc, 0}),
       "relocation at offset:0xfffffffc outside the code hunk of 16 bytes", 0, 0},
      {"relocation before any code hunk", append(unit(), {kHunkReloc32, 1, 0, 0, 0}),
       "relocation at offset:0x0 outside the code hunk of 0 bytes", 0, 0},
      {"symbol name longer than the name buffer", append(unit(), {kHunkExt, 0x01000100, 0}),
       "symbol name of 256 words too long", 0, 0},
      {"symbol name past the end", append(unit(), {kHunkExt, 0x01000003, 0x41424344}),
       "truncated object: symbol name at offset:16 of 24 bytes", 0, 0},
      {"definition value missing", append(unit(), {kHunkExt, 0x01000001, 0x41424300}),
       "truncated object: symbol value at offset:24 of 24 bytes", 0, 0},
      {"symbol hunk without its 0", append(unit(), {kHunkExt, 0x01000001, 0x41424300, 7}),
       "truncated object: ext hunk at offset:28 of 28 bytes", 1, 0},
      {"type word missing after the unit", unit(),
       "truncated object: hunk type at offset:12 of 12 bytes", 0, 0},
      {"129 definitions", manyDefinitions(129), "more than 128 definitions, <sym128> not kept",
       128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    load(c.bytes, &l);
    ASSERT_NE(l.object, nullptr);
    ASSERT_FALSE(l.trace.empty());
    EXPECT_EQ(l.trace.back(), c.last);
    EXPECT_EQ(l.object->xdefCount, c.xdefs);
    // The limit is 128, so the last one kept is sym127 and sym128 is the first left out.
    if (c.xdefs == 128) {
      EXPECT_STREQ(l.object->xdefs[127].name, "sym127");
    }
    // Holds for the objects built on code4 once their code hunk was accepted; the others have no
    // code words to count.
    if (l.object->code == 20) {
      const uint8_t* code = l.object->file + 20;
      int relocated = 0;
      // The words were written as 0xa to 0xd, so a word that no longer equals 0xa + i was changed.
      // This would also show a refused relocation that had written part of a word.
      for (int i = 0; i < 4; i++) relocated += word(code + 4 * i) != 0xau + (uint32_t)i;
      EXPECT_EQ(relocated, c.relocated);
    }
  }
}

// Every cut of an object with every hunk type: nothing is read past the cut (the buffer is
// exactly that long), a cut inside the unit header refuses the object, a cut inside a hunk
// ends the load with the truncation trace and a cut between hunks ends it quietly.
TEST(HunkLoad, EveryTruncationIsRefusedInsideTheBuffer) {
  Bytes b = unit("truncation");
  // The end of the unit is left out on purpose: a cut there still gives a truncation line, because
  // a hunk type is required after the unit. From the first hunk on, a cut at a boundary ends the
  // load without one.
  std::vector<size_t> boundaries;  // ends of hunks after the unit
  size_t unitEnd = b.size();
  hunkEmitText(b, kHunkName, "CODE");
  boundaries.push_back(b.size());
  hunkEmitWords(b, kHunkCode, {1, 2, 3, 4});
  boundaries.push_back(b.size());
  hunkEmitBss(b, 9);
  boundaries.push_back(b.size());
  hunkEmitWords(b, kHunkData, {5, 6});
  boundaries.push_back(b.size());
  hunkEmitReloc32(b, {{0, {0, 12}}, {1, {8}}});
  boundaries.push_back(b.size());
  hunkEmitExt(b, {{1, "_a", 1}, {130, "_ref", 0}, {1, "_b", 2}});
  boundaries.push_back(b.size());
  hunkEmitEnd(b);
  // Stops one byte short of the whole object, so the last cuts fall inside the end hunk's type
  // word and count as truncated.
  for (size_t cut = 0; cut < b.size(); cut++) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Bytes part(b.begin(), b.begin() + (long)cut);
    Loaded l;
    load(part, &l);
    if (cut < unitEnd) {
      EXPECT_EQ(l.object, nullptr);
      continue;
    }
    ASSERT_NE(l.object, nullptr);
    EXPECT_STREQ(l.object->name, "truncation");
    bool between = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
    ASSERT_FALSE(l.trace.empty());
    // Compares two truth values: the last message is a truncation exactly when the cut is not at a
    // boundary.
    EXPECT_EQ(l.trace.back().rfind("truncated object: ", 0) == 0, !between) << l.trace.back();
    // Just _a and _b are of type 1; the reference _ref must not be counted at any cut.
    EXPECT_LE(l.object->xdefCount, 2);
  }
}

TEST(HunkLoad, FreeReleasesEverythingTheRecordOwns) {
  Loaded l;
  load(hunkSampleObject(), &l);
  ASSERT_NE(l.object, nullptr);
  hunkFree(l.object);  // under the sanitizer a double or missing release would show
  // Both pointers are cleared because the destructor runs as well: with no object it calls free on
  // the buffer, and free of null does nothing.
  l.object = nullptr;
  l.buffer = nullptr;
  hunkFree(nullptr);
}
