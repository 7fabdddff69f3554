// The city's frame file from a scene: `demotool city bake` and the sample tree share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CityBakeSettings {
  std::string resource = "resource/";  // the tree holding the city scene (ends with '/')
  int frames = 560;
  double fps = 20.0;
  int camera = -1;  // -1: the scene's own camera
  std::string out;
  bool progress = false;  // a progress line on standard error
  bool quiet = false;     // the engine's log lines go nowhere
};

struct CityBakeReport {
  int frames = 0;
  int vertical = 0;
  int64_t runBytes = 0;  // mode bytes and payloads, as the frame store holds them
  int64_t fileBytes = 0;
};

// Renders the flight, codes it and writes the frame file through a temporary file; false
// with a message in *error (and nothing written) when the scene does not load or the
// frames would not fit the effect's frame store.
bool cityBake(const CityBakeSettings& settings, CityBakeReport* report, std::string* error);

// The run-length payload of one frame of 32 levels (320 × 140, row-major, values 0..31) in
// either mode: vertical (20 blocks of 16 columns) or horizontal (140 rows).
std::vector<uint8_t> cityRunLength(const uint8_t* levels, bool vertical);
// One chunk of the frame file: length word and rANS stream of the 5-byte header and payload.
std::vector<uint8_t> cityChunk(const std::vector<uint8_t>& payload, bool vertical);
// The 32 levels (grey >> 3) of a grey picture (320 × 140 values 0..255) for one mode: along
// each of its lines a run keeps its level while the grey stays within a few values of it.
void cityLevels(const float* grey, bool vertical, uint8_t* levels);
