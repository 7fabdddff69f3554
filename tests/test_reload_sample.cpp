// The reload over the whole sample tree: every file start-up loaded is registered; each
// one rewritten with the same bytes reloads and the frames stay byte for byte the same;
// each kind of file cut in half is refused and the frames stay too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "display/display.h"
#include "foundation/log.h"
#include "runtime/demo.h"
#include "runtime/glow.h"
#include "runtime/screen.h"
#include "support/support.h"
#include "tools/resource.h"

// LeakSanitizer looks this hook up by its plain C name at start-up. Leak reports are off because
// the demo and the static TempDir live until the process ends.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

using namespace testsupport;

namespace {
// The demo is started once for the suite, so the tests share one running demo and one copy of the
// tree. A test that changes file contents has to put them back before the next one runs.
struct SampleFixture : ::testing::Test {
  static TempDir* dir;
  static std::string base;
  static void SetUpTestSuite() {
    const std::string sample = std::string(DEMO_BINARY_DIR) + "/e2e-sample/";
    ASSERT_TRUE(fileExists(sample + "resource/backgrounds/qmr/list.txt"))
        << "no sample tree at " << sample << " (written by the e2e_sample_tree test)";
    dir = new TempDir;
    // Work on a copy, since the tests below rewrite and truncate files that the build's own sample
    // tree must keep.
    std::filesystem::copy(sample, dir->path, std::filesystem::copy_options::recursive);
    base = dir->path + "resource/";
    ASSERT_TRUE(startHeadlessDemo(base, true));
  }
  // Hashes of frames across the whole timeline, from the same random state and picture
  // each time.
  static std::vector<uint64_t> frames() {
    // The statics are filled by the first call in the process and kept, so later calls, even from
    // another test, rewind to that same state and their hashes can be compared.
    static const RandomState start = g_random;
    static const GlowState glow = g_glowState;
    static std::vector<uint8_t> pixels, work;
    Screen& s = g_display->screen;
    if (pixels.empty()) {
      // The screen pointers sit kScreenGuard bytes inside their buffers. Stepping back by that
      // much saves and restores the guard areas along with the picture.
      pixels.assign(s.pixels - kScreenGuard, s.pixels - kScreenGuard + kScreenAlloc);
      work.assign(s.work - kScreenGuard, s.work - kScreenGuard + kScreenAlloc);
    }
    memcpy(s.pixels - kScreenGuard, pixels.data(), kScreenAlloc);
    memcpy(s.work - kScreenGuard, work.data(), kScreenAlloc);
    g_random = start;
    g_glowState = glow;
    std::vector<uint64_t> out;
    // The times run 1.0, 8.5, 16.0 and so on up to 233.5, which makes 32 hashes as long as the
    // step leaves t as it was.
    for (double t = 1.0; t < 240.0; t += 7.5) {
      demoFrameStep(&t);
      out.push_back(fnv1a(g_display->screen.pixels, 76800));
    }
    return out;
  }
  static std::string check() {
    return captureOutput([] { demoReloadCheck(); });
  }
  // The same bytes, a new modification time.
  static void touch(const std::string& name) {
    static long tick = 0;
    const std::string path = base + name;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << name;
    // The tick grows with each call, so touching one file twice still gives a new time. The first
    // call adds 101 seconds and the second 102. Braced initialisers run left to right, so both
    // entries see the same tick.
    timespec times[2] = {{st.st_mtim.tv_sec + 100 + ++tick, 0}, {st.st_mtim.tv_sec + 100 + tick, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << name;
  }
};
TempDir* SampleFixture::dir = nullptr;
std::string SampleFixture::base;
}  // namespace

TEST_F(SampleFixture, EveryFileReloadsToTheSameFrames) {
  const std::vector<uint64_t> before = frames();
  // Two runs without a reload must agree first, otherwise a difference after the reload would say
  // nothing about it.
  ASSERT_EQ(frames(), before) << "the frames do not repeat";
  std::map<std::string, bool> names;
  // Keying by name means a file registered more than once is touched once.
  for (Resource* r = g_resources; r; r = r->next) names[r->name] = r->isDirectory;
  for (const char* name : {"post.vars", "demo.segments", "qmr_data/fx_idx.0", "qmr_glitch/output00001.chk",
                           "backgrounds/qmr/list.txt", "lwobj/tori.lobj", "lwobj/krzak_1.lobj",
                           "lwobj/bubble.lobj", "lwobj/ovarn_napis_2.lobj", "city2.dat",
                           "scenes/city2/budynki_scena.lws", "textures/bubble_env.chk"})
    EXPECT_TRUE(names.count(name)) << name;
  EXPECT_GT(names.size(), 250u);
  int files = 0;
  for (const auto& [name, isDirectory] : names) {
    if (isDirectory || name.find("TessarineTest") != std::string::npos) continue;
    touch(name);
    files++;
  }
  // A single check has to pick up all the touched files together.
  const std::string log = check();
  EXPECT_EQ(log.find("not reloaded"), std::string::npos) << log;
  EXPECT_NE(log.find("[Reload]: reloaded city2.dat\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[Reload]: reloaded qmr_glitch/output00099.chk\n"), std::string::npos) << log;
  EXPECT_EQ(frames(), before);
}

TEST_F(SampleFixture, EveryKindOfFileCutInHalfIsRefused) {
  const std::vector<uint64_t> before = frames();
  for (const char* name : {"qmr_data/fx_time.0", "qmr_glitch/output00042.chk", "backgrounds/qmr/dusk.chk",
                           "lwobj/knot.lobj", "lwobj/krzak_1.lobj", "lwobj/bubble.lobj",
                           "lwobj/radial_boxes_narrow2.lobj", "city2.dat", "textures/bubble_env.pal"}) {
    const std::string whole = readFile(base + name);
    // Half the length rounds down, so 1001 bytes become 500.
    writeFile(base + name, whole.substr(0, whole.size() / 2));
    // One line for each effect that loads the file (the bush has two).
    const size_t users = strcmp(name, "lwobj/krzak_1.lobj") == 0 ? 2 : 1;
    std::string refused, taken;
    for (size_t k = 0; k < users; k++) {
      refused += std::string("[Reload]: ") + name + " not reloaded, kept the previous data: ";
      taken += std::string("[Reload]: reloaded ") + name + "\n";
    }
    const std::string log = check();
    std::string heads;
    // Keep just the start of each log line, as long as the expected head, because the reason that
    // follows differs by file. An extra line would lengthen heads and fail the comparison. After
    // the final newline, at equals log.size() and the loop ends.
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1)
      heads += log.substr(at, std::string("[Reload]: ").size() + strlen(name) +
                                  std::string(" not reloaded, kept the previous data: ").size());
    EXPECT_EQ(heads, refused) << log;
    writeFile(base + name, whole);
    // The restored file must load again, which shows that a refusal does not stop later reloads.
    // The exact match also rules out lines about other files.
    EXPECT_EQ(check(), taken);
  }
  EXPECT_EQ(frames(), before);
}
