/*
 * Packs small folder trees with the archive tools and reads the results back, both as raw bytes
 * and through the demo's own loader. Packing runs in a fixed order: archiveCollect lists the
 * files, archiveLayout gives them offsets, and archiveWrite writes header, index and data. The
 * other direction goes through archiveUnpack and archiveList. Failures arrive as text in an error
 * vector that the tests clear between attempts, and the loader's open archives are global state
 * that the fixture closes after each test.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "support/support.h"
#include "tools/archive.h"

using namespace testsupport;

namespace {
// Reads a 32-bit number stored high byte first: the bytes 0, 0, 1, 16 give 272. The caller must
// make sure that four bytes exist at that position.
uint32_t word(const std::string& bytes, size_t at) {
  const uint8_t* p = (const uint8_t*)bytes.data() + at;
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Repeatable content for a file: byte i is the low byte of i * 7 + seed. The loader test uses the
// size as seed, so its files start differently (40000 gives 64, 300 gives 44) and data served from
// the wrong entry shows up.
std::string bytesOf(int n, int seed) {
  std::string s((size_t)n, 0);
  for (int i = 0; i < n; i++) s[(size_t)i] = (char)((i * 7 + seed) & 0xff);
  return s;
}

// Directory order is unspecified, so the names are sorted before they are compared. Skipping names
// with a leading dot removes "." and "..", and a folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each message ends in a newline, the last one included, so a search for a text with "\n" at its
// end also checks that the message stops there.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The asset tree is set to a folder that is not there, so the loader can find a name just in an
// archive the test opened. TearDown runs before dir is destroyed, so the archives are closed while
// their folder still exists.
struct ArchiveFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override { useAssetTree(dir.path + "empty/"); }
  void TearDown() override { dataCloseAll(); }

  // Collects, lays out and writes tree/ into out; the messages on failure.
  bool pack(const std::string& out, std::vector<std::string>* errors,
            const std::vector<std::string>& excludes = {}) {
    std::vector<ArchiveItem> items;
    // The && chain stops at the first step that fails, so archiveWrite is not reached, and the
    // output is not touched, when collecting or layout refuses the tree. The output path also goes
    // to archiveCollect, which has to leave that file out if it lies inside the tree.
    return archiveCollect(dir.file("tree"), excludes, out, &items, errors) &&
           archiveLayout(&items, errors) && archiveWrite(out, items, errors);
  }
  std::vector<std::string> collected(const std::vector<std::string>& excludes) {
    std::vector<ArchiveItem> items;
    std::vector<std::string> errors;
    EXPECT_TRUE(archiveCollect(dir.file("tree"), excludes, "", &items, &errors)) << joined(errors);
    std::vector<std::string> names;
    for (const ArchiveItem& i : items) names.push_back(i.name);
    return names;
  }
};
}  // namespace

TEST_F(ArchiveFixture, WrittenArchiveIsWhatTheLoaderReads) {
  // Sizes around the loader's 32762-byte stream buffer and an empty file.
  struct File {
    const char* name;
    int size;
  } files[] = {{"Music/Track.MP3", 40000}, {"a.vars", 1}, {"empty.txt", 0},
               {"lwobj/deep/x.lobj", 32762}, {"post.vars", 300}};
  for (const File& f : files) writeFile(dir.file("tree/") + f.name, bytesOf(f.size, f.size));
  std::vector<std::string> errors;
  ASSERT_TRUE(pack(dir.file("out.dat"), &errors)) << joined(errors);

  // The layout by hand: the index after the 8-byte header, the data back to back in name
  // order (byte order: upper case first).
  std::string bytes = readFile(dir.file("out.dat"));
  const int n = 5;
  EXPECT_EQ(bytes.substr(0, 4), "DATA");
  EXPECT_EQ(word(bytes, 4), 0u);
  const char* order[n] = {"Music/Track.MP3", "a.vars", "empty.txt", "lwobj/deep/x.lobj", "post.vars"};
  const int sizes[n] = {40000, 1, 0, 32762, 300};
  // Five entries of 272 bytes after the 8-byte header put the first data at 1368. The following
  // offsets are 41368, 41369, 41369 again because the empty file takes no room, and 74131; the
  // file ends at 74431.
  uint32_t offset = 8 + 272 * n;
  for (int i = 0; i < n; i++) {
    // An entry is a word that is 1 while another entry follows and 0 in the last, a zero word, a
    // 256-byte name field, the size and the offset: 4 + 4 + 256 + 4 + 4 = 272.
    size_t e = 8 + 272 * (size_t)i;
    EXPECT_EQ(word(bytes, e), i + 1 < n ? 1u : 0u) << i;
    EXPECT_EQ(word(bytes, e + 4), 0u);
    EXPECT_STREQ(bytes.c_str() + e + 8, order[i]);
    for (size_t at = e + 8 + strlen(order[i]); at < e + 264; at++)
      ASSERT_EQ(bytes[at], 0) << order[i] << ": the name field is zero-filled";
    EXPECT_EQ(word(bytes, e + 264), (uint32_t)sizes[i]);
    EXPECT_EQ(word(bytes, e + 268), offset) << order[i];
    offset += (uint32_t)sizes[i];
  }
  EXPECT_EQ(bytes.size(), offset);

  // Through the loader: every entry by any letter case, its size, its bytes, its stream.
  ASSERT_NE(dataOpenArchive(dir.file("out.dat").c_str()), nullptr);
  for (const File& f : files) {
    std::string want = bytesOf(f.size, f.size);
    std::string upper = f.name;
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    EXPECT_EQ(dataFileSize(upper.c_str()), f.size) << f.name;
    uint8_t* loaded = dataLoadFile(upper.c_str());
    // The empty file must load as a non-null pointer too, since null would read as a failure. The
    // buffer belongs to the caller, who releases it with free.
    ASSERT_NE(loaded, nullptr) << f.name;
    EXPECT_EQ(std::string((const char*)loaded, (size_t)f.size), want) << f.name;
    free(loaded);
    DataStream* s = dataStreamOpen(f.name);
    ASSERT_NE(s, nullptr);
    std::string streamed;
    uint8_t c;
    while (dataStreamReadByte(s, &c)) streamed.push_back((char)c);
    dataStreamClose(s);
    EXPECT_EQ(streamed, want) << f.name;
    // Lookup ignores letter case, but the entry keeps the spelling it was packed with.
    EXPECT_STREQ(dataFind(f.name)->storedName, f.name);
  }
}

// The built-in exclusions are narrow: frame names with four or five digits are dropped at the top
// level, while frame12.png and the same kind of name under shots/ stay, as does a ui_state.ini in
// a subfolder.
TEST_F(ArchiveFixture, StateFilesAndExcludedPatternsStayOut) {
  for (const char* name :
       {"demo.segments", "ui_state.ini", "frame0000.png", "frame12345.png", "frame12.png",
        "shots/frame0001.png", "sub/ui_state.ini", "post.vars.tmp-123-4", "work/a.psd",
        "work/keep.txt", "img/a.psd", "img/b.chk", "img/raw/c.chk", "notes.txt"})
    writeFile(dir.file("tree/") + name, "x");
  // The demo's own state (ui_state.ini, captures at the top, cut-off safe writes) never
  // goes in; the segment list does.
  std::vector<std::string> always = {"demo.segments", "frame12.png", "img/a.psd", "img/b.chk",
                                     "img/raw/c.chk", "notes.txt", "shots/frame0001.png",
                                     "sub/ui_state.ini", "work/a.psd", "work/keep.txt"};
  struct Case {
    std::vector<std::string> excludes;
    std::vector<std::string> gone;
  } cases[] = {
      {{}, {}},
      {{"*.psd"}, {"img/a.psd", "work/a.psd"}},                        // a name at any depth
      {{"work"}, {"work/a.psd", "work/keep.txt"}},                     // a directory whole
      {{"work/"}, {"work/a.psd", "work/keep.txt"}},
      {{"img/*.chk"}, {"img/b.chk"}},                                  // a path, one level
      {{"img/raw"}, {"img/raw/c.chk"}},
      {{"raw"}, {"img/raw/c.chk"}},
      {{"*.txt", "shots"}, {"notes.txt", "shots/frame0001.png", "work/keep.txt"}},
      {{"nothing*"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want;
    // Removing names from the sorted list keeps its order, so the comparison checks the order of
    // collection as well as which files were excluded.
    for (const std::string& n : always)
      if (std::find(c.gone.begin(), c.gone.end(), n) == c.gone.end()) want.push_back(n);
    EXPECT_EQ(collected(c.excludes), want) << (c.excludes.empty() ? "" : c.excludes[0]);
  }
}

TEST_F(ArchiveFixture, NamesTheFormatCannotHoldAreRefused) {
  // The limit applies to the whole path: "d/" plus 253 letters is 255 bytes, and one letter more
  // is 256. Splitting off a folder keeps the last part within the usual 255-byte limit of a file
  // system, so both files can really be created further down.
  std::string name255 = "d/" + std::string(253, 'n');
  std::string name256 = "d/" + std::string(254, 'n');
  struct Case {
    std::vector<std::string> names;
    const char* message;  // empty: accepted
  } cases[] = {
      {{name255}, ""},
      {{name256}, "name longer than 255 bytes (256)"},
      {{"Lwobj/Tori.lobj", "lwobj/tori.lobj"}, "differ only in letter case"},
      {{""}, "cannot hold"},
      {{std::string("a\0b", 3)}, "cannot hold"},
      {{"a", "b/c", "B/d"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<ArchiveItem> items;
    // The items are made by hand because an empty name, or one with a zero byte inside, cannot
    // exist on disk. The last case shows that whole names are compared: b/c and B/d share a folder
    // name apart from case, yet do not clash.
    for (const std::string& n : c.names) items.push_back({n, "", (const uint8_t*)"", 0, 0});
    std::vector<std::string> errors;
    bool ok = archiveCheckNames(items, &errors);
    EXPECT_EQ(ok, !*c.message) << c.names[0].size();
    if (*c.message) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
    }
  }
  // The longest name goes through the loader and back.
  writeFile(dir.file("tree/") + name255, "long");
  std::vector<std::string> errors;
  ASSERT_TRUE(pack(dir.file("out.dat"), &errors)) << joined(errors);
  ASSERT_NE(dataOpenArchive(dir.file("out.dat").c_str()), nullptr);
  EXPECT_EQ(dataFileSize(name255.c_str()), 4);
  // The overlong one is named in the refusal of the whole tree, and nothing is written.
  writeFile(dir.file("tree/") + name256, "longer");
  errors.clear();
  EXPECT_FALSE(pack(dir.file("out2.dat"), &errors));
  EXPECT_NE(joined(errors).find(name256), std::string::npos);
  EXPECT_FALSE(fileExists(dir.file("out2.dat")));
}

// Size and start offset must each fit in 31 bits, but the end of the data need not. With two
// entries the data starts at 552, so a first size of max - 552 puts the second at exactly max,
// which is accepted although its 5 bytes run past it. One byte more is refused, and the second
// item is the one named.
TEST_F(ArchiveFixture, SizesAndOffsetsStayInTheSignedRange) {
  const int64_t max = 0x7fffffff;
  const int64_t dataOf2 = 8 + 2 * 272;  // where the data of a two-entry archive starts
  struct Case {
    std::vector<int64_t> sizes;
    int refused;  // index of the item named in the refusal, -1 for none
  } cases[] = {
      {{max}, -1},
      {{max + 1}, 0},
      {{max - dataOf2, 5}, -1},     // the second starts at 2^31 - 1
      {{max - dataOf2 + 1, 1}, 1},  // the second would start at 2^31
      {{1, 2, max}, -1},
  };
  for (const Case& c : cases) {
    std::vector<ArchiveItem> items;
    // The data pointer is null and the sizes are mere numbers, so layouts near 2 GB are tested
    // without files of that size.
    for (size_t i = 0; i < c.sizes.size(); i++)
      items.push_back({std::string("f").append(std::to_string(i)), "", nullptr, c.sizes[i], 0});
    std::vector<std::string> errors;
    bool ok = archiveLayout(&items, &errors);
    EXPECT_EQ(ok, c.refused < 0) << c.sizes[0];
    if (c.refused >= 0) {
      ASSERT_EQ(errors.size(), 1u) << c.sizes[0];
      std::string named = std::string("f").append(std::to_string(c.refused));
      // The space after the name is part of the comparison, so the message must start with exactly
      // this item's name and not a longer one.
      EXPECT_EQ(errors[0].substr(0, named.size() + 1), named + " ") << errors[0];
    } else {
      int64_t at = 8 + 272 * (int64_t)items.size();
      for (const ArchiveItem& item : items) {
        EXPECT_EQ(item.offset, at);
        at += item.size;
      }
    }
  }
  // A list without items is refused, in line with the loader, which rejects a header that no entry
  // follows.
  std::vector<ArchiveItem> none;
  std::vector<std::string> errors;
  EXPECT_FALSE(archiveLayout(&none, &errors));
}

TEST_F(ArchiveFixture, UnreadableFilesAreRefusedByName) {
  writeFile(dir.file("tree/good.txt"), "g");
  mkdir(dir.file("tree/sub").c_str(), 0755);
  // A plain open of a pipe for reading waits until a writer appears, so the pipe has to be
  // recognised by its type.
  ASSERT_EQ(mkfifo(dir.file("tree/sub/pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", dir.file("tree/dangling").c_str()), 0);
  // The link target is relative to tree/sub, so it leads back to tree itself, and following it
  // without a check would never end.
  ASSERT_EQ(symlink("..", dir.file("tree/sub/up").c_str()), 0);
  std::vector<std::string> errors;
  EXPECT_FALSE(pack(dir.file("out.dat"), &errors));
  std::string all = joined(errors);
  EXPECT_NE(all.find("not a regular file: sub/pipe\n"), std::string::npos) << all;
  EXPECT_NE(all.find("cannot read dangling: No such file or directory\n"), std::string::npos) << all;
  EXPECT_NE(all.find("directory loop at sub/up\n"), std::string::npos) << all;
  // One run reports all three problems instead of stopping at the first, and the readable good.txt
  // adds no message.
  EXPECT_EQ(errors.size(), 3u) << all;
  EXPECT_FALSE(fileExists(dir.file("out.dat")));
  if (geteuid() != 0) {  // permissions do not stop root
    // A separate tree keeps the three earlier problems out, so the whole error text can be
    // compared.
    writeFile(dir.file("tree2/secret"), "s");
    chmod(dir.file("tree2/secret").c_str(), 0);
    std::vector<ArchiveItem> items;
    errors.clear();
    EXPECT_FALSE(archiveCollect(dir.file("tree2"), {}, "", &items, &errors));
    EXPECT_EQ(joined(errors), "cannot read secret: Permission denied\n");
  }
}

TEST_F(ArchiveFixture, AFailedWriteReplacesNothing) {
  writeFile(dir.file("tree/a"), "aaaa");
  writeFile(dir.file("tree/b"), "bbbb");
  writeFile(dir.file("tree/c"), "cccc");
  std::vector<std::string> errors;
  ASSERT_TRUE(pack(dir.file("out.dat"), &errors));
  std::string before = readFile(dir.file("out.dat"));
  // A file that vanished, grew or shrank after it was listed stops the write part-way.
  struct Case {
    const char* what;
    void (*change)(const std::string& tree);
    const char* message;
  } cases[] = {
      {"vanished", [](const std::string& t) { unlink((t + "b").c_str()); }, "cannot read b"},
      {"grew", [](const std::string& t) { writeFile(t + "b", "bbbbb"); }, "b changed while it was packed"},
      {"shrank", [](const std::string& t) { writeFile(t + "c", "cc"); }, "c changed while it was packed"},
  };
  for (const Case& c : cases) {
    // Each case starts from the original b and c, because the case before may have removed or
    // resized one of them.
    writeFile(dir.file("tree/b"), "bbbb");
    writeFile(dir.file("tree/c"), "cccc");
    std::vector<ArchiveItem> items;
    errors.clear();
    ASSERT_TRUE(archiveCollect(dir.file("tree"), {}, "", &items, &errors));
    ASSERT_TRUE(archiveLayout(&items, &errors));
    // The change falls between listing and writing, when the sizes and offsets are already fixed.
    // A file that grew or shrank would no longer match the index, so the write must fail.
    c.change(dir.file("tree/"));
    EXPECT_FALSE(archiveWrite(dir.file("out.dat"), items, &errors)) << c.what;
    EXPECT_NE(joined(errors).find(c.message), std::string::npos) << joined(errors);
    // The earlier archive must survive byte for byte, and the folder may hold nothing but it and
    // the tree, so a half-written file may neither replace it nor stay beside it.
    EXPECT_EQ(readFile(dir.file("out.dat")), before) << c.what;
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"out.dat", "tree"}))
        << c.what << ": a temporary file was left";
  }
  // The archive being replaced is not packed into itself.
  errors.clear();
  writeFile(dir.file("tree/b"), "bbbb");
  ASSERT_TRUE(pack(dir.file("tree/demo.dat"), &errors));
  // The first run creates demo.dat inside the tree, so it is the second run that meets an existing
  // archive there and has to skip it.
  ASSERT_TRUE(pack(dir.file("tree/demo.dat"), &errors));
  ASSERT_NE(dataOpenArchive(dir.file("tree/demo.dat").c_str()), nullptr);
  EXPECT_EQ(dataFind("demo.dat"), nullptr);
  EXPECT_NE(dataFind("c"), nullptr);
}

TEST_F(ArchiveFixture, UnpackWritesWhatTheLoaderServesInsideTheFolder) {
  // Hostile names are refused before anything is written.
  for (const char* name : {"../escape", "/abs", "a/../../b", "a//b", "./a", "a/.", "a/"}) {
    // The refused name comes after an acceptable one, so the missing output folder proves that all
    // names are checked before the first file is written.
    writeFile(dir.file("bad.dat"), buildArchive({{"fine", "1"}, {name, "2"}}));
    std::vector<std::string> errors;
    EXPECT_FALSE(archiveUnpack(dir.file("bad.dat"), dir.file("out"), &errors)) << name;
    EXPECT_EQ(joined(errors), std::string("refused a name that would leave the folder: ") + name + "\n");
    EXPECT_FALSE(fileExists(dir.file("out"))) << name;
  }
  // A name that an earlier entry shadows is not written: the demo never reads it.
  writeFile(dir.file("dup.dat"), buildArchive({{"Sub/A.txt", "first"}, {"sub/a.TXT", "second"},
                                               {"sub/b", "b"}}));
  std::vector<std::string> errors;
  // Sub/A.txt and sub/a.TXT are one name to the loader, and the earlier entry wins. Unpacking
  // still succeeds and writes the first under its stored spelling.
  ASSERT_TRUE(archiveUnpack(dir.file("dup.dat"), dir.file("out"), &errors)) << joined(errors);
  EXPECT_EQ(readFile(dir.file("out/Sub/A.txt")), "first");
  EXPECT_FALSE(fileExists(dir.file("out/sub/a.TXT")));
  EXPECT_EQ(readFile(dir.file("out/sub/b")), "b");
  // Refused archives and non-archives say why.
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {{'D', 'A', 'T', 'X', 0, 0, 0, 0}, "is no data archive"},
      {{'D', 'A', 'T', 'A', 0, 0, 0, 0}, "is refused by the loader"},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("x.dat"), c.bytes);
    errors.clear();
    // The first archive fails on its opening bytes; the second has the right ones but no entries,
    // so it is the loader that turns it down. Capturing the output keeps any log lines out of the
    // test report.
    captureOutput([&] { EXPECT_FALSE(archiveUnpack(dir.file("x.dat"), dir.file("out2"), &errors)); });
    EXPECT_NE(joined(errors).find(c.message), std::string::npos) << joined(errors);
  }
  errors.clear();
  EXPECT_FALSE(archiveList(dir.file("missing.dat"), stdout, &errors));
  EXPECT_EQ(joined(errors), "cannot open " + dir.file("missing.dat") + ": No such file or directory\n");
}

TEST_F(ArchiveFixture, ListingShowsTheIndexAndShadowedNames) {
  writeFile(dir.file("l.dat"), buildArchive({{"B/One", "12345"}, {"two", ""}, {"b/one", "x"}}));
  std::vector<std::string> errors;
  bool ok = false;
  std::string out = captureOutput([&] { ok = archiveList(dir.file("l.dat"), stdout, &errors); });
  EXPECT_TRUE(ok);
  const int first = 8 + 3 * 272;
  char want[512];
  // The data starts at 8 + 3 * 272 = 824. B/One fills 5 bytes, so two starts at 829, and because
  // two is empty b/one starts at 829 as well. The total of 6 bytes includes the shadowed entry.
  snprintf(want, sizeof want,
           "      size     offset  name\n"
           "         5 %10d  B/One\n"
           "         0 %10d  two\n"
           "         1 %10d  b/one\n"
           "3 entries, 6 bytes of data\n",
           first, first + 5, first + 5);
  EXPECT_EQ(out, want);
  // A shadowed name is reported through the error list although the listing returns true, so a
  // non-empty list does not by itself mean failure.
  EXPECT_EQ(joined(errors), "b/one is never read: an earlier entry has its name\n");
  // The listing leaves no archive open.
  EXPECT_EQ(dataFind("two"), nullptr);
}
