// City (fx_idx 1): a flight through a city rendered ahead of time. Start-up decompresses the
// 320 × 140 frames of "city2.dat" (rANS-coded run-length frames of 32 grey levels) into one
// store; each frame the effect unpacks the frame city2_time chooses into the strip, adds
// moving brightness bands and noisy dark scan lines into `work`, and resamples that through
// a symmetric barrel warp back into the strip, every pixel doubled.
//
// "city2.dat" is a sequence of chunks to the end of the file:
//
//   field         size  content
//   chunk length  4     C, u32 big-endian: bytes of the coded stream that follows
//   coded stream  C     a rANS stream (foundation/rans.h)
//
// A decoded chunk is 5 header bytes (2 not used, the payload length L as u16 big-endian, the
// frame mode) and L payload bytes. Mode non-zero (vertical): 20 blocks of 16 columns, left
// to right, each column 140 pixels top to bottom as runs; mode 0 (horizontal): 140 rows,
// each 320 pixels left to right as runs. A run is one byte m: count m >> 5 (0 means 8),
// pixel (m & 31) × 4; a column or row ends when its count is reached or passed.
//
// The set-up also prepares the city scene "scenes/city2/budynki_scena.lws"; the picture
// comes only from the frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/screen.h"
#include "vars/cvar.h"

struct Scene;

extern Cvar city2_zoom, city2_camera, city2_nearz, city2_camx, city2_camy, city2_camz,
    city2_camax, city2_camay, city2_time, city2_depth_exp, city2_depth_thresh, city2_warp,
    city2_warp_scale;

// The variables start-up binds to sync tracks for this effect, in order.
extern const char* const kCityBindNames[];
extern const int kCityBindCount;

constexpr int32_t kCityStoreSize = 6291456;
constexpr int32_t kCityMaxFrames = 560;
constexpr int kCityWidth = kStripWidth;  // the frames are strip-sized
constexpr int kCityHeight = kStripLines;
constexpr int kCityFramesPerSecond = 20;

// The decompressed frames: each a mode byte followed by its run-length payload.
struct CityFrames {
  uint8_t* store;  // kCityStoreSize bytes, zero-filled, frames back to back
  const uint8_t* frames[kCityMaxFrames];
  int32_t lengths[kCityMaxFrames];  // payload bytes after the mode byte
  int32_t count;
};
extern CityFrames g_cityFrames;
// The prepared city scene, or null when it did not load.
extern Scene* g_cityScene;

// Registers the variables, reads "test_engine_city.vars", prepares the city scene and
// decompresses "city2.dat".
void city_setup();
// The files the set-up loads (the frame file, the scene file and its folders), null-ended.
extern const char* const kCityFiles[];
// Decodes the frame file and loads the scene again into storage of their own and takes
// them when both came out whole; false, with the city as it was and the reason in why,
// otherwise.
bool city_reload(char* why, size_t whySize);
// Draws lines 50-189 of the Screen.
void city_render(Screen* screen, float fxTime);

// ---------------------------------------------------------------- the frame file

enum CityChunkStatus : int32_t {
  kCityChunkOk = 0,
  kCityChunkPastEnd,      // the chunk length runs past the end of the file
  kCityChunkBadTable,     // the frequencies do not sum to 16384
  kCityChunkShortStream,  // the stream runs out of renormalisation bytes
  kCityChunkNoRoom,       // the payload does not fit the room left
  kCityChunkNoSlot,       // a frame beyond the 560 the frame table holds
};
struct CityChunk {
  int32_t coded;   // C
  int32_t length;  // L
  uint8_t mode;
};
// Decodes the chunk at byte pos of a frame file into dst (the mode byte, then the payload),
// writing at most room bytes; nothing is read outside the file.
CityChunkStatus cityDecodeChunk(const uint8_t* file, int32_t size, int32_t pos, uint8_t* dst,
                                int32_t room, CityChunk* out);
const char* cityChunkStatusText(CityChunkStatus status);
// Decodes a whole frame file into the store (which must exist) and returns the frame count;
// a bad chunk ends the decoding with one located-log line, keeping the frames before it.
// *whole (when given) tells whether every byte of the file was decoded.
int32_t cityDecodeFrames(const uint8_t* file, int32_t size, bool* whole = nullptr);
// Loads "city2.dat", decodes it and logs the frame count.
void city2_precalc();

// ---------------------------------------------------------------- render stages

// The frame city2_time chooses, limited to the decoded frames; -1 when there are none.
int32_t cityFrameIndex(float time);
// Unpacks a frame (mode byte, then length payload bytes) into the strip of pixels (a
// 320-wide image). A payload that ends early leaves the rest of the frame 0.
void cityUnpack(const uint8_t* frame, int32_t length, uint8_t* pixels);
// Bands and scan lines from the strip of pixels into the strip of work; steps the frame
// random number 320 times on every odd row.
void cityBands(Screen* screen, float time);
// The barrel warp of work back into the strip of pixels.
void cityWarp(Screen* screen);

// The warp's bilinear sample of work (a 320-wide image) at 12-bit fixed-point (u, v), strip
// row v >> 12: the top and bottom pairs are interpolated across in one 32-bit product, then
// down, and the result doubled.
inline uint8_t citySample(const uint8_t* work, uint32_t u, uint32_t v) {
  uint32_t col = u >> 12, row = (v >> 12) + kStripFirstLine, fu = (u >> 8) & 15, fv = (v >> 8) & 15;
  const uint8_t* p = work + row * kCityWidth + col;
  int32_t a = p[0], b = p[1], c = p[kCityWidth], d = p[kCityWidth + 1];
  uint32_t top = ((uint32_t)a << 16) | (uint32_t)c;
  uint32_t diff = ((uint32_t)(b - a) << 16) ^ ((uint32_t)(d - c) & 0xFFFF);
  uint32_t mixed = top + ((diff * fu) >> 4);
  int32_t t = (int32_t)mixed >> 16, bottom = (int32_t)(mixed & 255);
  return (uint8_t)((2 * (t + (((bottom - t) * (int32_t)fv) >> 4))) & 255);
}
