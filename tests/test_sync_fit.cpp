// Fitting step and linear keys to baked integers: every row comes back exactly, with the
// fewest keys for shapes whose least count is plain, and what no key can hold is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vars/sync_fit.h"

namespace {
std::vector<int32_t> sampled(std::function<double(int)> f, int n = 7200) {
  std::vector<int32_t> v(n);
  for (int k = 0; k < n; k++) v[k] = (int32_t)std::lround(f(k) * 10000.0);
  return v;
}

// The integers the keys give back, evaluated as the tracker evaluates them.
std::vector<int32_t> replay(std::vector<SyncKey> keys, int n) {
  SyncTrack t = {keys.data(), (int32_t)keys.size(), (int32_t)keys.size()};
  std::vector<int32_t> v(n);
  for (int k = 0; k < n; k++) v[k] = syncBakeValue(syncTrackValue(&t, k));
  return v;
}

// The keys fitted to a shape's 7200 integers, checked to give every one of them back.
std::vector<SyncKey> fitExactly(const char* name, const std::vector<int32_t>& v) {
  bool exact = false;
  std::vector<SyncKey> keys = syncFitKeys(v.data(), (int32_t)v.size(), &exact);
  EXPECT_TRUE(exact) << name;
  EXPECT_EQ(replay(keys, (int)v.size()), v) << name;
  return keys;
}
}  // namespace

TEST(SyncFit, ShapesComeBackExactlyWithTheirLeastKeys) {
  struct Case {
    const char* name;
    std::function<double(int)> f;
    size_t keys;  // the least count that can give every row
  } cases[] = {
      {"constant", [](int) { return 0.5; }, 1},
      {"zero", [](int) { return 0.0; }, 1},
      {"one line", [](int k) { return 0.37 + k * 0.000123456789; }, 2},
      // An editor's line from 0 to 0.5 over 16 rows: row 1 is 312.5 units, a half.
      {"line through halves", [](int k) { return k <= 16 ? 0.5 * (k / 16.0) : 0.5; }, 2},
      {"steep line", [](int k) { return -300.0 + k * 0.0831; }, 2},
      {"ramp, then level", [](int k) { return k <= 300 ? k / 300.0 : 1.0; }, 2},
      {"level, then ramp", [](int k) { return k <= 1000 ? 0.0 : (k - 1000) / 500.0; }, 2},
      {"triangle", [](int k) { return k <= 100 ? k * 0.01 : k <= 200 ? 2.0 - k * 0.01 : 0.0; }, 3},
      {"staircase", [](int k) { return k < 100 ? 0.0 : k < 200 ? 1.0 : 2.0; }, 3},
      {"sawtooth", [](int k) { return (k % 450) / 30.0; }, 32},
  };
  for (const Case& c : cases) {
    std::vector<SyncKey> keys = fitExactly(c.name, sampled(c.f));
    EXPECT_EQ(keys.size(), c.keys) << c.name;
    for (const SyncKey& k : keys) EXPECT_LE(k.interpolation, kSyncLinear) << c.name;
  }
}

// Never more keys than a step key wherever the integer changes.
TEST(SyncFit, CurvesAndNoiseComeBackExactly) {
  uint32_t state = 2463534242u;
  auto noise = [&state](int) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (double)(state % 20001) / 10000.0 - 1.0;
  };
  struct Case {
    const char* name;
    std::function<double(int)> f;
  } cases[] = {
      {"sine", [](int k) { return std::sin(k * 0.01) * 3.0; }},
      {"beat", [](int k) { return std::exp(-5.0 * std::fmod(k / 30.0, 0.48387) / 0.48387); }},
      {"camera", [](int k) { return -1000.0 + k * 0.139 + 20 * std::sin(k * 0.002); }},
      {"line with rounding halves", [](int k) { return 0.37 + k * 0.000123; }},
      {"noise", noise},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> v = sampled(c.f);
    std::vector<SyncKey> keys = fitExactly(c.name, v);
    size_t changes = 1;
    for (size_t k = 1; k < v.size(); k++) changes += v[k] != v[k - 1];
    EXPECT_LE(keys.size(), changes) << c.name;
  }
}

// 1500.0003 lies between two neighbouring single-precision numbers, whose rounded values are
// 1500.0002 and 1500.0004; a line can still pass it between keys that are representable.
TEST(SyncFit, ValuesNoKeyCanHoldAreReported) {
  std::vector<int32_t> level(100, 15000003);
  bool exact = true;
  std::vector<SyncKey> keys = syncFitKeys(level.data(), 100, &exact);
  EXPECT_FALSE(exact);
  EXPECT_FALSE(keys.empty());
  std::vector<int32_t> line(101);
  for (int k = 0; k <= 100; k++) line[k] = 15000000 + k;
  keys = syncFitKeys(line.data(), 101, &exact);
  EXPECT_TRUE(exact);
  EXPECT_EQ(replay(keys, 101), line);
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(syncFitKeys(nullptr, 0, &exact).empty());
}
