/*
 * Checks how baked tracks, one file of 32-bit integers per variable component, are loaded and
 * applied to variables by frame number. A test puts track files below qmr_data, calls load, binds
 * the variables and then applies a frame; without the binding, loaded data has no effect. The
 * variables live at file scope and are shared by the tests, so SetUp clears what an earlier test
 * loaded. The last test covers the step from demo time to frame number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "runtime/baked.h"
#include "runtime/demo.h"
#include "support/support.h"
#include "vars/bind.h"
#include "vars/cvar.h"

using namespace testsupport;

namespace {
Cvar s_scalar = cvarDefine("bk_scalar", "0", 0, 1);
// The trailing numbers are the starting components, by which a test recognises a component that no
// track wrote.
Cvar s_colour = cvarDefine("bk_colour", "0 0 0 0", 0, 1, kCvarColour, 0.5f, 0.5f, 0.5f, 0.25f);
Cvar s_vector = cvarDefine("bk_vector", "0", -1, 1, kCvarVector, 7, 8, 9, 1);
Cvar s_unbound = cvarDefine("bk_unbound", "3", 0, 10);
Cvar s_nofile = cvarDefine("bk_nofile", "2", 0, 10);

// Little-endian track whose frame k holds f(k).
std::string track(int32_t (*f)(int32_t), size_t bytes = kBakedFileSize) {
  std::string out(bytes, '\0');
  for (size_t i = 0; i + 4 <= bytes; i += 4) {
    uint32_t v = (uint32_t)f((int32_t)(i / 4));
    // Lowest byte first: 300 is stored as 2C 01 00 00.
    for (int b = 0; b < 4; b++) out[i + b] = (char)(v >> (8 * b));
  }
  return out;
}
int32_t ramp(int32_t k) { return k * 10; }
// Below zero even at frame 0, where it gives -1; frame 30 gives -31.
int32_t negative(int32_t k) { return -k - 1; }
int32_t fixed(int32_t) { return 12345; }

struct BakedFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    useAssetTree(dir.path);
    CvarResetRegistry();
    for (Cvar* v : {&s_scalar, &s_colour, &s_vector, &s_unbound, &s_nofile}) {
      for (int j = 0; j < 3; j++) {
        // The records outlive each test, so tracks from the last one are freed, and the pointer is
        // cleared to keep the next SetUp from freeing it again.
        free(v->baked[j]);
        v->baked[j] = nullptr;
      }
      CvarRegister(v);
    }
  }
  void TearDown() override { CvarResetRegistry(); }
  void put(const std::string& name, const std::string& bytes) {
    writeFile(dir.file("qmr_data/" + name), bytes);
  }
  std::string load(int* result = nullptr) {
    int r = 0;
    std::string log = captureOutput([&] { r = bakedLoad(); });
    if (result) *result = r;
    return log;
  }
  void bindAll() {
    captureOutput([] {
      // s_unbound is left out on purpose, to have a variable with data but no binding.
      for (Cvar* v : {&s_scalar, &s_colour, &s_vector, &s_nofile}) CvarBind(v);
    });
  }
};
}  // namespace

TEST_F(BakedFixture, ValuesAreTenThousandthsOfTheStoredIntegers) {
  put("bk_scalar.0", track(fixed));
  put("bk_scalar.1", track(ramp));  // a scalar uses only component 0
  put("bk_colour.0", track(ramp));
  put("bk_colour.2", track(negative));
  put("bk_vector.1", track(ramp));
  put("bk_unbound.0", track(ramp));
  int result = -1;
  load(&result);
  ASSERT_EQ(result, 0);
  bindAll();
  bakedApply(30);
  EXPECT_FLOAT_EQ(s_scalar.value, 1.2345f);
  // The exact comparison pins the arithmetic as a float multiplication by 0.0001f; a division by
  // 10000 could differ in the last bit.
  EXPECT_EQ(s_scalar.value, 12345.0f * 0.0001f);
  EXPECT_EQ(s_colour.comp[0], 300.0f * 0.0001f);
  EXPECT_EQ(s_colour.comp[1], 0.5f);  // no file
  EXPECT_EQ(s_colour.comp[2], -31.0f * 0.0001f);
  EXPECT_EQ(s_colour.comp[3], 0.25f);  // the fourth component has no track
  EXPECT_EQ(s_vector.comp[0], 7.0f);
  EXPECT_EQ(s_vector.comp[1], 300.0f * 0.0001f);
  EXPECT_EQ(s_unbound.value, 3.0f);  // not bound: untouched although it has data
  EXPECT_EQ(s_nofile.value, 2.0f);   // bound without data: untouched
  EXPECT_STREQ(s_scalar.text, "0");  // only the numbers change
}

TEST_F(BakedFixture, WrongSizesAreIgnoredSilently) {
  // One value short, one value too long and empty: the size must match exactly for a track to be
  // kept.
  put("bk_scalar.0", track(ramp, kBakedFileSize - 4));
  put("bk_colour.0", track(ramp, kBakedFileSize + 4));
  put("bk_vector.0", "");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(s_scalar.baked[0], nullptr);
  EXPECT_EQ(s_colour.baked[0], nullptr);
  EXPECT_EQ(s_vector.baked[0], nullptr);
}

TEST_F(BakedFixture, LoadingIsTracedWithTheFullPath) {
  put("bk_vector.2", track(ramp));
  // SetUp has cleared the arguments, so the trace is switched on here, before the load.
  setArgs({"-debug"});
  std::string log = load();
  EXPECT_EQ(log, "[loadfileN :   42]\"Loading <qmr_data/bk_vector.2>  \"\n"
                 "[main : 1159]\"loaded values for <" + dir.path + "qmr_data/bk_vector.2>, 28800  \"\n");
}

TEST_F(BakedFixture, FrameIndexesOutsideTheDataHoldTheEnds) {
  put("bk_scalar.0", track(ramp));
  load();
  bindAll();
  struct Case {
    int32_t frame;
    float value;
  } cases[] = {{0, 0.0f},          {1, 10.0f * 0.0001f},     {7199, 71990.0f * 0.0001f},
               {7200, 71990.0f * 0.0001f}, {1000000, 71990.0f * 0.0001f}, {-5, 0.0f}};
  for (const Case& c : cases) {
    // 99 matches no expected value, so a call that wrote nothing cannot pass on the previous
    // case's result.
    s_scalar.value = 99;
    bakedApply(c.frame);
    EXPECT_EQ(s_scalar.value, c.value) << c.frame;
  }
}

TEST_F(BakedFixture, ArchiveTracksAreFoundFirst) {
  put("bk_scalar.0", track(ramp));
  // The loose file of the same name holds the ramp and would give 0.1 at frame 100; 1.2345 can
  // only come from the archive.
  writeFile(dir.file("a.dat"), buildArchive({{"qmr_data/bk_scalar.0", track(fixed)}}));
  captureOutput([&] { ASSERT_NE(dataOpenArchive(dir.file("a.dat").c_str()), nullptr); });
  load();
  bindAll();
  bakedApply(100);
  EXPECT_FLOAT_EQ(s_scalar.value, 1.2345f);
  dataCloseAll();
}

TEST(BakedFrameIndex, TruncatedThirtiethsOfTheDemoTime) {
  struct Case {
    double t;
    // 0.0333 * 30 = 0.999 truncates to 0 and 0.034 * 30 = 1.02 to 1. 240 s gives 7200, one past
    // the last stored frame: the index is not clamped here but when it is applied.
    int32_t frame;
  } cases[] = {{0.0, 0}, {0.0333, 0}, {0.034, 1}, {1.0, 30}, {239.99, 7199}, {240.0, 7200}};
  for (const Case& c : cases) EXPECT_EQ(demoFrameIndex(c.t), c.frame) << c.t;
}
