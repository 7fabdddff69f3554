/*
 * Checks that a file is replaced as a whole or not at all, with no temporary file left beside it.
 * Contents go in either through one safeWriteFile call or through safeOpen, writes to f.file, and
 * then safeCommit or safeAbort to end it. The tests on ordinary files each use a fresh TempDir and
 * often count its entries to spot leftovers. The later tests cover links and devices.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include "foundation/safe_write.h"
#include "support/support.h"

using namespace testsupport;

namespace {
// Names starting with a dot, "." and ".." among them, are not counted, and a folder that cannot be
// opened gives 0.
int entriesIn(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

TEST(SafeWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.file("state.ini");
  writeFile(target, std::string("old contents\n"));
  ASSERT_TRUE(safeWriteFile(target.c_str(), "new\n", 4));
  EXPECT_EQ(readFile(target), "new\n");
  EXPECT_EQ(entriesIn(dir.path), 1);
  // A length of 0 is a valid write that empties the file.
  ASSERT_TRUE(safeWriteFile(target.c_str(), "", 0));
  EXPECT_EQ(readFile(target), "");
}

TEST(SafeWrite, AnAbortedOrFailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir.file("demo.segments");
  writeFile(target, std::string("0:1:Glow\n"));
  SafeFile f;
  ASSERT_NE(safeOpen(&f, target.c_str()), nullptr);
  fputs("0:1:Compress", f.file);
  safeAbort(&f);
  EXPECT_EQ(readFile(target), "0:1:Glow\n");
  EXPECT_EQ(entriesIn(dir.path), 1);

  // A rename that fails (the target is a folder) removes the temporary file.
  const std::string folder = dir.file("captures");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  writeFile(folder + "/keep", std::string("x"));
  // Opening succeeds even though the target is a folder; the failure comes at the commit. The two
  // entries counted afterwards are demo.segments and captures.
  ASSERT_NE(safeOpen(&f, folder.c_str()), nullptr);
  fputs("frame", f.file);
  EXPECT_FALSE(safeCommit(&f));
  EXPECT_EQ(readFile(folder + "/keep"), "x");
  EXPECT_EQ(entriesIn(dir.path), 2);
}

TEST(SafeWrite, AMissingFolderCreatesNothing) {
  TempDir dir;
  SafeFile f;
  EXPECT_EQ(safeOpen(&f, dir.file("no/such/file").c_str()), nullptr);
  EXPECT_FALSE(safeWriteFile(dir.file("no/file").c_str(), "x", 1));
  EXPECT_EQ(entriesIn(dir.path), 0);
}

TEST(SafeWrite, TheFileHonoursTheUmask) {
  TempDir dir;
  // A fixed mask makes the result independent of the caller's: 0666 without the 022 bits is 0644.
  mode_t old = umask(022);
  ASSERT_TRUE(safeWriteFile(dir.file("a").c_str(), "x", 1));
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(dir.file("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}
}  // namespace

namespace {
TEST(SafeWrite, AReplacedFileKeepsItsModeAndALinkKeepsPointingAtIt) {
  TempDir dir;
  const std::string real = dir.file("real.ini"), link = dir.file("link.ini");
  writeFile(real, std::string("old"));
  // 0640 differs from the 0644 a new file gets under the usual mask, so a lost mode would show.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(safeWriteFile(link.c_str(), "new", 3));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(readFile(real), "new");
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entriesIn(dir.path), 2);
}

TEST(SafeWrite, ADeviceIsWrittenInPlaceAndStaysADevice) {
  // A device cannot be replaced by renaming a file over it (and must never be).
  EXPECT_TRUE(safeWriteFile("/dev/null", "x", 1));
  // Writes to /dev/full fail for lack of space, but one buffered byte may not meet that error
  // until the flush or close.
  std::string log = captureOutput([] { EXPECT_FALSE(safeWriteFile("/dev/full", "x", 1)); });
  EXPECT_EQ(log, "[DATA]: Failed to write /dev/full, kept the previous file\n");
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}
}  // namespace
