/*
 * Checks how asset names are resolved to bytes, through whole-file loads, buffered streams, file
 * status and path helpers. Names are looked up in the open archives first and then on disk below
 * the base path. The open archives are global state, so DataFixture closes them after each test.
 * Its helpers turn results into strings, with "<null>" for an asset that was not found so that it
 * cannot be confused with an empty one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "support/support.h"

using namespace testsupport;

namespace {
struct DataFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    // The asset tree is a subfolder, which keeps the archive files written to the folder above it
    // out of the tree being tested.
    useAssetTree(dir.path + "res/");
  }
  void TearDown() override { dataCloseAll(); }
  DataArchive* openArchive(const std::vector<ArchiveFile>& files) {
    writeFile(dir.file("demo.dat"), buildArchive(files));
    return dataOpenArchive(dir.file("demo.dat").c_str());
  }
  // Loads an asset and hands back its bytes as a string. The loader does not report a length, so
  // the size is asked for separately by name. The buffer belongs to the caller and is released
  // with free.
  std::string load(const char* name, int32_t* size = nullptr) {
    uint8_t* b = dataLoadFile(name);
    if (!b) return "<null>";
    int32_t n = dataFileSize(name);
    if (size) *size = n;
    std::string s((const char*)b, (size_t)n);
    // The loader places four zero bytes after the data, so a text asset can be used directly as a
    // C string. They are not part of the reported size.
    for (int i = 0; i < 4; i++) EXPECT_EQ(b[n + i], 0) << "terminator of " << name;
    free(b);
    return s;
  }
  std::string streamAll(const char* name, int* bytes) {
    DataStream* s = dataStreamOpen(name);
    if (!s) return "<null>";
    std::string out;
    uint8_t c;
    while (dataStreamReadByte(s, &c)) out.push_back((char)c);
    // Reading on after the end must keep returning 0.
    EXPECT_EQ(dataStreamReadByte(s, &c), 0);
    *bytes = (int)out.size();
    dataStreamClose(s);
    return out;
  }
};
}  // namespace

TEST_F(DataFixture, DiskTreeBelowTheBasePath) {
  writeFile(dir.file("res/lwobj/a.txt"), "hello");
  writeFile(dir.file("res/empty.bin"), "");
  EXPECT_EQ(load("lwobj/a.txt"), "hello");
  EXPECT_EQ(dataFileSize("lwobj/a.txt"), 5);
  EXPECT_EQ(load("LWOBJ/a.txt"), "<null>");  // the disk keeps its case
  // Starting at -1 shows that the 0 checked below really came from the size query.
  int32_t n = -1;
  EXPECT_EQ(load("empty.bin", &n), "");  // a zero-byte asset is a 4-byte zero buffer
  EXPECT_EQ(n, 0);
  // A missing file has size 0 just like an empty one, so the size alone does not tell whether an
  // asset exists.
  EXPECT_EQ(dataFileSize("missing"), 0);
  EXPECT_EQ(dataStreamOpen("missing"), nullptr);
  // A directory is no asset: it does not open, for loads and streams alike.
  EXPECT_EQ(dataFileSize("lwobj"), 0);
  EXPECT_EQ(dataLoadFile("lwobj"), nullptr);
  EXPECT_EQ(dataLoadFile(""), nullptr);
  EXPECT_EQ(dataStreamOpen("lwobj"), nullptr);
}

TEST_F(DataFixture, ArchiveLookupIsCaseInsensitiveAndComesFirst) {
  writeFile(dir.file("res/both.txt"), "disk");
  writeFile(dir.file("res/progdir:test.vars"), "disk progdir");
  ASSERT_NE(openArchive({{"LWOBJ/Tori.lobj", "tori"}, {"both.txt", "archive"},
                         {"test.vars", "vars"}, {"zero", ""}}),
            nullptr);
  EXPECT_EQ(load("lwobj/TORI.LOBJ"), "tori");
  EXPECT_EQ(load("both.txt"), "archive");
  // The prefix is removed before the archive is searched, and its own case does not matter either.
  EXPECT_EQ(load("PROGDIR:test.vars"), "vars");
  EXPECT_EQ(load("zero"), "");
  EXPECT_EQ(dataFileSize("Both.TXT"), 7);
  ASSERT_NE(dataFind("progdir:lwobj/tori.lobj"), nullptr);
  // The index keeps names in lower case, whatever case the archive stored them in.
  EXPECT_STREQ(dataFind("progdir:lwobj/tori.lobj")->name, "lwobj/tori.lobj");
}

TEST_F(DataFixture, ProgdirFallsThroughToTheDiskPathUnchanged) {
  // Only the archive search drops the prefix. On disk it stays part of the file name, so the file
  // is created with it.
  writeFile(dir.file("res/progdir:test.vars"), "disk progdir");
  EXPECT_EQ(load("progdir:test.vars"), "disk progdir");
}

TEST_F(DataFixture, IndexIsTracedWithStoredNames) {
  writeFile(dir.file("demo.dat"), buildArchive({{"A/B.txt", "xy"}}));
  setArgs({"-debug"});
  std::string out = captureOutput([&] { dataOpenArchive(dir.file("demo.dat").c_str()); });
  EXPECT_NE(out.find("[dataOpen : "), std::string::npos) << out;
  // The numbers are size and offset: the data of a single entry starts after the 8-byte header and
  // one 272-byte index entry, at 280. The trace shows the name before it is lowered.
  EXPECT_NE(out.find("]\"index: <A/B.txt> : 2, 280  \"\n"), std::string::npos) << out;
}

TEST_F(DataFixture, ArchiveStreamRefillsItsBuffer) {
  std::string big(40000, 0);
  // The multiplier alone would repeat after 256 bytes. Adding the block number makes each block of
  // 256 differ from the others, so a refill from the wrong offset cannot go unnoticed.
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 31 + (i >> 8));
  ASSERT_NE(openArchive({{"first", "abc"}, {"big.bin", big}, {"last", "z"}}), nullptr);
  DataStream* s = dataStreamOpen("big.bin");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->bufferCapacity, 32762);
  std::string out;
  uint8_t c;
  int refills = 0;
  int32_t lastFill = -1;
  while (dataStreamReadByte(s, &c)) {
    out.push_back((char)c);
    // A refill shows as one byte taken from a buffer whose fill differs from the last one seen.
    // This works because the two fills differ: 32762 bytes and then the remaining 40000 - 32762 =
    // 7238.
    if (s->bufferPos == 1 && s->bufferFill != lastFill) refills++, lastFill = s->bufferFill;
  }
  EXPECT_EQ(refills, 2);
  EXPECT_EQ(out, big);
  dataStreamClose(s);
  // Interleaved readers of one archive do not disturb each other.
  DataStream* a = dataStreamOpen("first");
  DataStream* b = dataStreamOpen("last");
  uint8_t x, y;
  ASSERT_TRUE(dataStreamReadByte(a, &x));
  ASSERT_TRUE(dataStreamReadByte(b, &y));
  // A whole load from the same archive between two reads of a must not move that stream's
  // position; its next byte is still the second one, 'b'.
  EXPECT_EQ(load("big.bin").size(), 40000u);
  ASSERT_TRUE(dataStreamReadByte(a, &x));
  EXPECT_EQ(x, 'b');
  dataStreamClose(a);
  dataStreamClose(b);
}

TEST_F(DataFixture, StreamsFromDiskAndArchiveReadTheSameLines) {
  const std::string text = "line one\r\nsecond\n\nlast without break";
  writeFile(dir.file("res/disk.txt"), text);
  ASSERT_NE(openArchive({{"arch.txt", text}}), nullptr);
  for (const char* name : {"disk.txt", "arch.txt"}) {
    DataStream* s = dataStreamOpen(name);
    ASSERT_NE(s, nullptr) << name;
    // The limit of 7 passed below leaves out the terminator, so the buffer needs 8 bytes.
    char buf[8];
    std::vector<std::string> lines;
    while (char* l = dataStreamReadLine(s, buf, 7)) lines.push_back(l);
    dataStreamClose(s);
    // A piece ends after a line break or after 7 characters. "line one" with its two break
    // characters is 10 long and comes as 7 + 3, "second" with its break fits exactly, and the 18
    // characters of the last line give 7 + 7 + 4.
    std::vector<std::string> want = {"line on", "e\r\n", "second\n", "\n", "last wi", "thout b",
                                     "reak"};
    EXPECT_EQ(lines, want) << name;
    int n = 0;
    EXPECT_EQ(streamAll(name, &n), text);
  }
}

// Each case damages one place in a two-entry archive. After the 8-byte header come entries of 272
// bytes, with the name at 8 (256 bytes), the size at 264 and the offset at 268, both stored
// highest byte first.
TEST_F(DataFixture, MalformedArchivesAreRefusedWhole) {
  std::vector<uint8_t> good = buildArchive({{"a", "1234"}, {"b", "5678"}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"bad magic", good});
  cases.back().bytes[3] = 'X';
  cases.push_back({"cut inside the index", std::vector<uint8_t>(good.begin(), good.begin() + 8 + 272 + 100)});
  cases.push_back({"cut after the first entry", std::vector<uint8_t>(good.begin(), good.begin() + 8 + 272)});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 6)});
  cases.push_back({"unterminated name", good});
  // Filling all 256 bytes leaves no room for the terminating zero.
  memset(cases.back().bytes.data() + 8 + 8, 'n', 256);
  cases.push_back({"negative size", good});
  // Setting the top bit of the highest byte makes the signed size negative.
  cases.back().bytes[8 + 264] = 0x80;
  cases.push_back({"data past the end", good});
  // This is the third byte of the second entry's offset, which becomes at least 0x7F00 = 32512,
  // far beyond an archive of a few hundred bytes.
  cases.back().bytes[8 + 272 + 268 + 2] = 0x7F;
  for (const Case& c : cases) {
    writeFile(dir.file("bad.dat"), c.bytes);
    DataArchive* a = nullptr;
    captureOutput([&] { a = dataOpenArchive(dir.file("bad.dat").c_str()); });
    EXPECT_EQ(a, nullptr) << c.what;
    // The entry "a" is intact in several of these cases, yet it must not be found: one bad entry
    // rejects the whole archive.
    EXPECT_EQ(dataFind("a"), nullptr) << c.what;
  }
  // A magic with the fourth byte equal to the second is accepted.
  writeFile(dir.file("ok.dat"), good);
  EXPECT_NE(dataOpenArchive(dir.file("ok.dat").c_str()), nullptr);
}

TEST_F(DataFixture, StatReportsDiskFilesOnly) {
  writeFile(dir.file("res/sub/file.bin"), "12345");
  DataStatInfo info = {};
  ASSERT_EQ(dataStat("sub", &info), 1);
  EXPECT_EQ(info.isDirectory, 1);
  ASSERT_EQ(dataStat("sub/file.bin", &info), 1);
  EXPECT_EQ(info.isDirectory, 0);
  EXPECT_EQ(info.size, 5);
  EXPECT_GT(info.mtime, 1000000000);
  EXPECT_EQ(dataStat("nothing", &info), 0);
  // A name stored in the archive with the base path in front is not a disk file.
  std::string stored = dir.path + "res/sub/file.bin";
  ASSERT_NE(openArchive({{stored, "x"}}), nullptr);
  EXPECT_EQ(dataStat("sub/file.bin", &info), 0);
}

TEST(Paths, FileNameAndExtension) {
  EXPECT_STREQ(pathFileName("a/b/c.txt"), "c.txt");
  EXPECT_STREQ(pathFileName("a\\b\\c.txt"), "c.txt");
  // A backslash counts as a separator only when the path has no forward slash, so "c\d" stays
  // whole.
  EXPECT_STREQ(pathFileName("a\\b/c\\d"), "c\\d");
  EXPECT_STREQ(pathFileName("plain"), "plain");
  struct Case {
    const char* path;
    const char* ext;
    // The extension is passed without its dot. It replaces what follows the last dot or is
    // appended when there is none, and null removes the dot as well. Dots in a folder part such as
    // ".." are left alone.
    const char* want;
  } cases[] = {{"a/b.s", "o", "a/b.o"},
               {"a/b", "o", "a/b.o"},
               {"x.", "o", "x.o"},
               {"resource/../src/demo.s", "o", "resource/../src/demo.o"},
               {"tex/wall.chk", nullptr, "tex/wall"},
               {"noext", nullptr, "noext"}};
  for (const Case& c : cases) {
    char* r = pathReplaceExtension(c.path, c.ext);
    EXPECT_STREQ(r, c.want) << c.path;
    // Each call returns a new string that the caller must free.
    free(r);
  }
}

TEST(Paths, BasePathIsReportedAndUsed) {
  setArgs({"-debug"});
  std::string out = captureOutput([] { dataSetBasePath("resource/"); });
  EXPECT_EQ(out, "[dataSetBasePath :  843]\"New base path for assets:<resource/>  \"\n");
  // The base path and the name are simply joined, so the base path has to bring its own trailing
  // slash.
  EXPECT_STREQ(dataFullPath("music/x.mp3"), "resource/music/x.mp3");
  // No fixture cleans up here, so the debug switch is taken back by hand.
  setArgs({});
}
