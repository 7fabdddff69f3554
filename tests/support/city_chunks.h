// City frame files for the tests: chunks made from a mode byte and a run-length payload.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// One chunk: the length word and the rANS stream of the 5 header bytes (the two unused
// ones given) and the payload, coded with its own normalised frequencies.
std::vector<uint8_t> cityChunk(uint8_t mode, const std::vector<uint8_t>& payload,
                               uint8_t unused0 = 0, uint8_t unused1 = 0);

}  // namespace testsupport
