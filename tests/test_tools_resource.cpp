/*
 * Checks how files and directories are registered as resources: what counts as a duplicate, what
 * is refused, and which snapshot of time, size or directory hash is kept. Registrations go through
 * a fixture helper that captures the output of that one call, so the tests can compare both the
 * result and the text. The list of resources, the data layer and the program arguments are global,
 * and the fixture therefore resets them before and after each test. The directory hash is checked
 * against a second calculation made here from the files' status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cctype>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "support/support.h"
#include "tools/resource.h"

using namespace testsupport;

namespace {
// Shared by the whole program and not reset by the fixture. The duplicate test expects it to start
// at 0, so a test that runs an action before it would break that check.
int g_calls = 0;
void actionA(Resource*, void*) { g_calls++; }
// Adds 10 where the other adds 1, so the total shows which action ran.
void actionB(Resource*, void*) { g_calls += 10; }

struct ResourceFixture : ::testing::Test {
  TempDir dir;
  std::string base;
  void SetUp() override {
    endianInit();
    dataCloseAll();
    resForgetAll();
    setArgs({"-debug"});
    base = dir.path + "res/";
    // Captured only to keep anything printed here out of the test log.
    captureOutput([&] { dataSetBasePath(base.c_str()); });
  }
  // The registered resources and open archives outlive the fixture object, so they are dropped
  // here before the next test uses other directories.
  void TearDown() override {
    resForgetAll();
    dataCloseAll();
    setArgs({});
  }
  int reg(const char* name, ResourceAction action, void* user, std::string* out) {
    int result = 0;
    *out = captureOutput([&] { result = resRegister(name, action, user); });
    return result;
  }
};

// True when out is exactly one located-log entry of function (any line number) with the text.
bool located(const std::string& out, const std::string& function, const std::string& text) {
  // Matches output such as [resRegister :  123]"text" and a line break. Blanks before the number
  // are skipped and at least one digit is needed. The comparison runs to the end of the output, so
  // a second entry makes it false.
  std::string head = "[" + function + " : ";
  if (out.compare(0, head.size(), head) != 0) return false;
  size_t at = head.size();
  while (at < out.size() && out[at] == ' ') at++;
  size_t digits = at;
  while (at < out.size() && isdigit((unsigned char)out[at])) at++;
  return at > digits && out.compare(at, std::string::npos, "]\"" + text + "\"\n") == 0;
}

// The hash as defined: low 32 bits of each file's time in nanoseconds plus its size.
uint32_t expectedHash(const std::vector<std::string>& files) {
  // Unsigned addition wraps at 32 bits, and the order of the files does not affect the sum, so the
  // list need not follow the order in which the directory is read.
  uint32_t sum = 0;
  for (const std::string& f : files) {
    struct stat st;
    EXPECT_EQ(stat(f.c_str(), &st), 0) << f;
    sum += (uint32_t)((uint64_t)st.st_mtim.tv_sec * 1000000000ull + (uint64_t)st.st_mtim.tv_nsec);
    sum += (uint32_t)st.st_size;
  }
  return sum;
}

// utime sets whole seconds, which lets a test compare the stored time with an exact number.
void setTime(const std::string& path, time_t seconds) {
  struct utimbuf t = {seconds, seconds};
  ASSERT_EQ(utime(path.c_str(), &t), 0);
}
}  // namespace

TEST_F(ResourceFixture, DuplicateNeedsSameNameActionAndUserData) {
  writeFile(base + "backgrounds/qmr/list.txt", "a.chk\nb.chk\n");
  setTime(base + "backgrounds/qmr/list.txt", 1500000000);
  std::string out;
  const char* list = "backgrounds/qmr/list.txt";
  // The result is 1 for a new registration and 0 when nothing was added.
  EXPECT_EQ(reg(list, actionA, nullptr, &out), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(reg(list, actionA, nullptr, &out), 0);
  EXPECT_EQ(out, "resource:backgrounds/qmr/list.txt already registered\n");

  int user = 0;
  EXPECT_EQ(reg(list, actionA, &user, &out), 1) << "other user data";
  EXPECT_EQ(reg(list, actionB, nullptr, &out), 1) << "other action";
  EXPECT_EQ(reg(list, actionB, nullptr, &out), 0);

  // Newest first, each with its own snapshot and a copy of the name.
  Resource* r = g_resources;
  // Three registrations were accepted, so the list must be B without user data, A with &user, then
  // A without. The two refused calls must leave no entry.
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->action, actionB);
  EXPECT_EQ(r->next->userData, &user);
  EXPECT_EQ(r->next->next->action, actionA);
  EXPECT_EQ(r->next->next->userData, nullptr);
  EXPECT_EQ(r->next->next->next, nullptr);
  EXPECT_NE(r->name, list);
  EXPECT_STREQ(r->name, list);
  EXPECT_EQ(r->mtime, 1500000000);
  // Two names of five characters, each with a line break, make 12 bytes.
  EXPECT_EQ(r->size, 12);
  EXPECT_EQ(r->isDirectory, 0);
  EXPECT_EQ(r->dirHash, 0);

  // The action gets its own resource; nothing runs it during registration.
  EXPECT_EQ(g_calls, 0);
  r->action(r, r->userData);
  EXPECT_EQ(g_calls, 10);
}

TEST_F(ResourceFixture, MissingOrArchiveOnlyFilesAreNotRegistered) {
  // Stored with the base path in front, as dataStat looks it up.
  writeFile(dir.file("demo.dat"), buildArchive({{base + "packed.txt", "x"}}));
  DataArchive* archive = nullptr;
  captureOutput([&] { archive = dataOpenArchive(dir.file("demo.dat").c_str()); });
  ASSERT_NE(archive, nullptr);
  // The first name exists only inside the open archive and the second nowhere. Both must fail with
  // the same message.
  for (const char* name : {"packed.txt", "missing.txt"}) {
    std::string out;
    EXPECT_EQ(reg(name, actionA, nullptr, &out), 0) << name;
    EXPECT_TRUE(located(out, "resRegister",
                        "Failed to register resource:<" + std::string(name) + ">  "))
        << out;
  }
  EXPECT_EQ(g_resources, nullptr);
  // The same file on disk as well is still refused: the archive shadows it.
  writeFile(base + "packed.txt", "disk");
  std::string out;
  EXPECT_EQ(reg("packed.txt", actionA, nullptr, &out), 0);
}

TEST_F(ResourceFixture, DirectoryHashIsTakenOnceAndTraced) {
  writeFile(base + "qmr_glitch/a", "12345");
  // A size above 65535 shows that more than 16 bits of it enter the hash.
  writeFile(base + "qmr_glitch/b", std::string(70000, 'x'));
  writeFile(base + "qmr_glitch/sub/deep", "not counted");
  std::vector<std::string> files = {base + "qmr_glitch/a", base + "qmr_glitch/b"};
  // Has to be calculated before the files are rewritten below, because it reads their current time
  // and size.
  uint32_t want = expectedHash(files);
  std::string out;
  ASSERT_EQ(reg("qmr_glitch", actionA, nullptr, &out), 1);
  ASSERT_NE(g_resources, nullptr);
  EXPECT_EQ(g_resources->isDirectory, 1);
  EXPECT_EQ((uint32_t)g_resources->dirHash, want);
  char hex[16];
  snprintf(hex, sizeof hex, "0x%x", want);
  EXPECT_TRUE(located(out, "resRegister",
                      "Initial hash for directory <qmr_glitch> : " + std::string(hex) + "  "))
      << out;

  // Only files directly inside count; a file change shows, the stored snapshot does not move.
  writeFile(base + "qmr_glitch/sub/deep", "changed and longer");
  EXPECT_EQ((uint32_t)hashdirectory((base + "qmr_glitch").c_str()), want);
  writeFile(base + "qmr_glitch/a", "123456");
  uint32_t changed = (uint32_t)hashdirectory((base + "qmr_glitch").c_str());
  // expectedHash reads the files again here, so it sees the new size of 6 and the new time.
  EXPECT_EQ(changed, expectedHash(files));
  EXPECT_NE(changed, want);
  EXPECT_EQ((uint32_t)g_resources->dirHash, want);
}

TEST_F(ResourceFixture, HashOfEmptyAndMissingDirectories) {
  mkdir((dir.path + "empty").c_str(), 0755);
  mkdir((dir.path + "empty/only_a_dir").c_str(), 0755);
  // An empty directory and a missing one both hash to 0, and only the trace tells them apart. The
  // pattern in the trace has a single slash whether or not the path ended in one.
  struct Case {
    std::string path;
    std::string failurePattern;  // empty: no trace
  } cases[] = {
      {dir.path + "empty", ""},
      {dir.path + "empty/", ""},
      {dir.path + "nothere", dir.path + "nothere/*"},
      {dir.path + "nothere/", dir.path + "nothere/*"},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a 0 can only have come from the call.
    int32_t hash = -1;
    std::string out = captureOutput([&] { hash = hashdirectory(c.path.c_str()); });
    EXPECT_EQ(hash, 0) << c.path;
    if (c.failurePattern.empty()) {
      EXPECT_EQ(out, "") << c.path;
    } else {
      EXPECT_NE(out.find("]\"Failed to inspect directory:" + c.failurePattern + "  \"\n"),
                std::string::npos)
          << out;
      EXPECT_EQ(out.rfind("[hashdirectory : ", 0), 0u) << out;
    }
  }
  // A path too long for the search pattern is refused the same way.
  std::string longPath = dir.path + std::string(300, 'd');
  std::string out = captureOutput([&] { EXPECT_EQ(hashdirectory(longPath.c_str()), 0); });
  EXPECT_NE(out.find("Failed to inspect directory:"), std::string::npos);
}
