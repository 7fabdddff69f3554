// rANS coding: the decoder against streams worked by hand from the decoding formulas, the
// table checks, the normalisation, and round trips through the encoder on random and on
// run-length data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/memory.h"
#include "foundation/rans.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A stream laid out byte by byte: frequencies big-endian, spare word, state little-endian,
// then the renormalisation bytes.
Bytes handStream(const std::vector<std::pair<int, uint32_t>>& freqs, uint32_t state,
                 const Bytes& body) {
  Bytes s(1032, 0);
  for (auto [symbol, f] : freqs) {
    s[4 * symbol] = (uint8_t)(f >> 24);
    s[4 * symbol + 1] = (uint8_t)(f >> 16);
    s[4 * symbol + 2] = (uint8_t)(f >> 8);
    s[4 * symbol + 3] = (uint8_t)f;
  }
  s[1024] = 0xEE;  // the spare word is not read
  for (int b = 0; b < 4; b++) s[1028 + b] = (uint8_t)(state >> (8 * b));
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

struct Decoded {
  bool ok;
  Bytes out;
  size_t consumed;  // renormalisation bytes read
  uint32_t state;
};

Decoded decode(const Bytes& stream, size_t count) {
  static RansTable table;
  Decoded d{false, Bytes(count, 0xCC), 0, 0};
  if (!ransReadTable(stream.data(), stream.size(), &table)) return d;
  RansDecoder r;
  ransDecoderInit(&r, &table, stream.data(), stream.size());
  d.ok = ransDecode(&r, d.out.data(), count);
  d.consumed = (size_t)(r.next - stream.data()) - 1032;
  d.state = r.state;
  return d;
}

Bytes encode(const Bytes& data) {
  uint32_t counts[256] = {}, freq[256];
  for (uint8_t b : data) counts[b]++;
  EXPECT_TRUE(ransNormalise(counts, freq));
  Bytes out(ransEncodeBound(data.size()));
  size_t n = ransEncode(data.data(), data.size(), freq, out.data(), out.size());
  EXPECT_GT(n, 0u);
  out.resize(n);
  return out;
}

// Runs of 32 levels as the city frames code them: mostly long runs of few levels.
Bytes runLengthLike(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  int level = 12;
  while ((int)out.size() < n) {
    if (rng() % 4 == 0) level = (level + (int)(rng() % 5) - 2) & 31;
    int count = rng() % 3 == 0 ? 1 + (int)(rng() % 7) : 0;
    out.push_back((uint8_t)(count << 5 | level));
  }
  return out;
}

struct RansTest : ::testing::Test {
  void SetUp() override { endianInit(); }
};
}  // namespace

// Worked from the formulas: s = slot[X & 16383], X = f[s] × (X >> 14) + (X & 16383) - c[s],
// bytes taken while X < 2^23.
TEST_F(RansTest, DecodesStreamsWorkedByHand) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint32_t>> freqs;
    uint32_t state;
    Bytes body;
    Bytes symbols;
    bool ok;
    size_t consumed;
    uint32_t finalState;
  };
  const Case cases[] = {
      // f[7] = 12288 (c 0), f[200] = 4096 (c 12288). X = 8401608: slot 13000 is 200, X =
      // 4096 × 512 + 712 = 2097864, one byte 0x05 gives 537053189; slot 2053 is 7, X =
      // 12288 × 32779 + 2053 = 402790405; slot 6149, 7, 302094341; slot 6149, 7, 226572293;
      // slot 14341, 200, 4096 × 13829 + 2053 = 56641541; slot 2053, 7, 42481669.
      {"two symbols", {{7, 12288}, {200, 4096}}, 8401608, {0x05}, {200, 7, 7, 7, 200, 7}, true, 1,
       42481669},
      // f[7] = 12287, f[200] = 4096 (c 12287), f[255] = 1 (c 16383). X = 8404991 = 2^23 + 16383:
      // slot 16383 is 255, X = 512 + 0, two bytes: 131090, then 33559092; slot 4660, 7,
      // 12287 × 2048 + 4660 = 25168436; slot 2612, 7, 18875444; slot 1076, 7, 14155700;
      // slot 16308, 200, 4096 × 863 + 21 = 3538869, one byte 0x56: 905950550.
      {"a rare symbol takes two bytes", {{7, 12287}, {200, 4096}, {255, 1}}, 8404991,
       {0x12, 0x34, 0x56}, {255, 7, 7, 7, 200}, true, 3, 905950550},
      // The same stream without its second byte: 255 comes out, then the refill runs dry.
      {"out of bytes", {{7, 12287}, {200, 4096}, {255, 1}}, 8404991, {0x12}, {255}, false, 1, 0},
      // One symbol holding every slot: X never changes and no byte is read.
      {"one symbol", {{42, 16384}}, 0x12345678, {}, {42, 42, 42, 42}, true, 0, 0x12345678},
  };
  for (const Case& c : cases) {
    Bytes stream = handStream(c.freqs, c.state, c.body);
    size_t want = c.ok ? c.symbols.size() : c.symbols.size() + 1;
    Decoded d = decode(stream, want);
    EXPECT_EQ(d.ok, c.ok) << c.what;
    EXPECT_EQ(Bytes(d.out.begin(), d.out.begin() + (long)c.symbols.size()), c.symbols) << c.what;
    EXPECT_EQ(d.consumed, c.consumed) << c.what;
    if (c.ok) {
      EXPECT_EQ(d.state, c.finalState) << c.what;
    }
  }
}

TEST_F(RansTest, ATableMustSumTo16384) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint32_t>> freqs;
    size_t size;
    bool ok;
  };
  const Case cases[] = {
      {"exact", {{0, 8192}, {255, 8192}}, 1032, true},
      {"one short", {{0, 8192}, {255, 8191}}, 1032, false},
      {"one over", {{0, 8192}, {255, 8193}}, 1032, false},
      // Summed in 32 bits this would wrap round to 16384.
      {"wrapping", {{0, 0xFFFFC000u}, {1, 0x8000}}, 1032, false},
      {"short header", {{0, 16384}}, 1031, false},
  };
  static RansTable table;
  for (const Case& c : cases) {
    Bytes stream = handStream(c.freqs, 1u << 23, {});
    EXPECT_EQ(ransReadTable(stream.data(), c.size, &table), c.ok) << c.what;
  }
  // The slot table of a good one: symbol s over c[s] .. c[s + 1] - 1.
  Bytes stream = handStream({{3, 100}, {9, 16000}, {250, 284}}, 1u << 23, {});
  ASSERT_TRUE(ransReadTable(stream.data(), stream.size(), &table));
  EXPECT_EQ(table.cum[9], 100u);
  EXPECT_EQ(table.cum[250], 16100u);
  EXPECT_EQ(table.cum[256], 16384u);
  for (int x : {0, 99}) EXPECT_EQ(table.slot[x], 3) << x;
  for (int x : {100, 16099}) EXPECT_EQ(table.slot[x], 9) << x;
  for (int x : {16100, 16383}) EXPECT_EQ(table.slot[x], 250) << x;
}

TEST_F(RansTest, NormalisedFrequenciesSumTo16384AndKeepEveryUsedSymbol) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint32_t>> counts;
    std::vector<std::pair<int, uint32_t>> exact;  // frequencies known in advance
  };
  const Case cases[] = {
      {"three to one", {{1, 3}, {2, 1}}, {{1, 12288}, {2, 4096}}},
      {"one symbol", {{77, 5}}, {{77, 16384}}},
      {"a rare symbol beside a common one", {{0, 4000000}, {1, 1}}, {{0, 16383}, {1, 1}}},
      {"every symbol once", {}, {}},
      {"skewed", {{0, 1000000}, {5, 10}, {6, 10}, {7, 1}, {200, 123456}}, {}},
  };
  for (const Case& c : cases) {
    uint32_t counts[256] = {}, freq[256];
    if (c.counts.empty())
      for (uint32_t& n : counts) n = 1;
    for (auto [s, n] : c.counts) counts[s] = n;
    ASSERT_TRUE(ransNormalise(counts, freq)) << c.what;
    uint32_t sum = 0;
    for (int s = 0; s < 256; s++) {
      sum += freq[s];
      EXPECT_EQ(freq[s] > 0, counts[s] > 0) << c.what << " symbol " << s;
    }
    EXPECT_EQ(sum, 16384u) << c.what;
    for (auto [s, f] : c.exact) EXPECT_EQ(freq[s], f) << c.what << " symbol " << s;
    if (c.counts.empty()) {
      EXPECT_EQ(freq[0], 64u);  // 16384 / 256
    }
  }
  uint32_t none[256] = {}, freq[256];
  EXPECT_FALSE(ransNormalise(none, freq));
}

TEST_F(RansTest, RoundTripsEndAtTheLowerBoundWithEveryByteRead) {
  std::mt19937 rng(7);
  std::vector<Bytes> inputs;
  inputs.push_back({9});
  Bytes uniform(50000);
  for (uint8_t& b : uniform) b = (uint8_t)rng();
  inputs.push_back(uniform);
  Bytes skewed(30000);
  for (uint8_t& b : skewed) b = rng() % 100 == 0 ? (uint8_t)rng() : 0;
  inputs.push_back(skewed);
  for (uint32_t seed : {1u, 2u, 3u}) inputs.push_back(runLengthLike(20000, seed));
  for (const Bytes& in : inputs) {
    Bytes stream = encode(in);
    Decoded d = decode(stream, in.size());
    ASSERT_TRUE(d.ok) << in.size();
    EXPECT_EQ(d.out, in);
    EXPECT_EQ(d.consumed, stream.size() - 1032) << in.size();
    EXPECT_EQ(d.state, 1u << 23) << in.size();
  }
  // The coded body stays within a per cent of the data's order-0 entropy.
  for (const Bytes* in : {&inputs[1], &inputs[2], &inputs[3]}) {
    double count[256] = {}, bits = 0;
    for (uint8_t b : *in) count[b]++;
    for (double c : count)
      if (c > 0) bits -= c * std::log2(c / (double)in->size());
    EXPECT_LE((double)(encode(*in).size() - 1032), bits / 8 * 1.01 + 8) << in->size();
  }
}

TEST_F(RansTest, EncoderRefusesWhatItCannotCode) {
  Bytes data = {1, 2, 3};
  uint32_t freq[256] = {};
  freq[1] = freq[2] = 8192;  // 3 has no slot
  Bytes out(ransEncodeBound(data.size()));
  EXPECT_EQ(ransEncode(data.data(), data.size(), freq, out.data(), out.size()), 0u);
  freq[2] = 4096;
  freq[3] = 4096;
  EXPECT_GT(ransEncode(data.data(), data.size(), freq, out.data(), out.size()), 0u);
  EXPECT_EQ(ransEncode(data.data(), data.size(), freq, out.data(), out.size() - 1), 0u);
  freq[3] = 4095;  // the sum is off
  EXPECT_EQ(ransEncode(data.data(), data.size(), freq, out.data(), out.size()), 0u);
}

TEST_F(RansTest, PairedDecodingMatchesDecodingEachAlone) {
  Bytes a = runLengthLike(9000, 4), b = runLengthLike(3000, 5);
  Bytes sa = encode(a), sb = encode(b);
  // Cut short, broken state: each stream's outcome is its own.
  Bytes cut = Bytes(sb.begin(), sb.end() - 40);
  Bytes lowState = sa;
  for (int i = 0; i < 4; i++) lowState[1028 + i] = 0;
  struct Case {
    const char* what;
    const Bytes* first;
    const Bytes* second;
    size_t countA, countB;
  };
  const Case cases[] = {
      {"both whole", &sa, &sb, a.size(), b.size()},
      {"second longer", &sb, &sa, b.size(), a.size()},
      {"second cut short", &sa, &cut, a.size(), b.size()},
      {"first cut short", &cut, &sa, b.size(), a.size()},
      {"first state below the bound", &lowState, &sb, a.size(), b.size()},
  };
  static RansTable ta, tb;
  for (const Case& c : cases) {
    Decoded alone[2] = {decode(*c.first, c.countA), decode(*c.second, c.countB)};
    ASSERT_TRUE(ransReadTable(c.first->data(), c.first->size(), &ta));
    ASSERT_TRUE(ransReadTable(c.second->data(), c.second->size(), &tb));
    RansDecoder da, db;
    ransDecoderInit(&da, &ta, c.first->data(), c.first->size());
    ransDecoderInit(&db, &tb, c.second->data(), c.second->size());
    Bytes outA(c.countA, 0xCC), outB(c.countB, 0xCC);
    bool ok[2];
    ransDecodePair(&da, outA.data(), outA.size(), &db, outB.data(), outB.size(), ok);
    EXPECT_EQ(ok[0], alone[0].ok) << c.what;
    EXPECT_EQ(ok[1], alone[1].ok) << c.what;
    // Up to where a stream fails, too.
    EXPECT_EQ(outA, alone[0].out) << c.what;
    EXPECT_EQ(outB, alone[1].out) << c.what;
  }
}
