/*
 * Builds one city chunk: five header bytes and the payload are rANS-coded with frequencies taken
 * from those same bytes.
 */
#include "support/city_chunks.h"

#include "foundation/rans.h"

namespace testsupport {

std::vector<uint8_t> cityChunk(uint8_t mode, const std::vector<uint8_t>& payload, uint8_t unused0,
                               uint8_t unused1) {
  // The payload size is stored high byte first: 300 becomes 1, 44. It has to fit in 16 bits.
  std::vector<uint8_t> data = {unused0, unused1, (uint8_t)(payload.size() >> 8),
                               (uint8_t)payload.size(), mode};
  data.insert(data.end(), payload.begin(), payload.end());
  uint32_t counts[256] = {}, freq[256];
  for (uint8_t b : data) counts[b]++;
  ransNormalise(counts, freq);
  std::vector<uint8_t> out(4 + ransEncodeBound(data.size()));
  size_t n = ransEncode(data.data(), data.size(), freq, out.data() + 4, out.size() - 4);
  out.resize(4 + n);
  // The length word counts only the coded stream, not its own four bytes.
  for (int b = 0; b < 4; b++) out[b] = (uint8_t)(n >> (24 - 8 * b));
  return out;
}

}  // namespace testsupport
