// Video export behind `demotool video`: the window's 320 × 240 picture scaled by a whole
// factor with nearest-neighbour pixels, centred on black in a larger frame, piped as raw
// RGB24 (3 bytes per pixel, rows top to bottom, no padding) into an ffmpeg child that also
// reads the soundtrack's mp3 bytes from a second pipe and muxes both.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kVideoSourceWidth = 320;
constexpr int32_t kVideoSourceHeight = 240;

struct VideoLayout {
  int32_t width;   // the frame
  int32_t height;
  int32_t scale;   // every chunky pixel becomes scale × scale frame pixels
  int32_t x;       // top-left corner of the picture in the frame: centred, rounded down to
  int32_t y;       // even so that a 4:2:0 chroma sample never straddles two chunky pixels
};

// Places the picture in a width × height frame; scale 0 takes the largest factor that
// fits. False when the picture does not fit (or scale is below 0).
bool videoLayout(int32_t width, int32_t height, int32_t scale, VideoLayout* out);
// Writes a 320 × 240 image of 0xFFRRGGBB words (the display's output image) into the
// picture area of an RGB24 frame of the layout; the border is left as it was.
void videoScaleFrame(const uint32_t* image, const VideoLayout& layout, uint8_t* frame);

struct VideoEncoding {
  double fps;
  double start;      // where the soundtrack starts
  double duration;   // frames / fps: the length of both streams
  int32_t crf;       // H.264 quality when not lossless
  bool lossless;     // FFV1 (RGB, exact) and FLAC instead of H.264 yuv420p and AAC
  bool audio;        // the soundtrack comes on descriptor 3
  const char* muxer; // ffmpeg's name of the container
};

// The container for an output name's extension: ".mp4" and ".mov" (lossy only), ".mkv".
// Null for anything else.
const char* videoMuxer(const std::string& output, bool lossless);
// ffmpeg's argument vector (argv[0] included) for the encoding, writing to path.
std::vector<std::string> videoFfmpegArgs(const VideoEncoding& encoding, const VideoLayout& layout,
                                         const std::string& path);

struct VideoProcess {
  pid_t pid;
  int video;     // write end of ffmpeg's standard input
  int log;       // ffmpeg's standard output and error, kept in memory
  void* feeder;  // the thread writing the soundtrack, or null
};

enum VideoStartResult { kVideoStarted, kVideoNoFfmpeg, kVideoStartFailed };

// Starts ffmpeg on PATH with the argument vector (no shell), its input pipe for the frames
// and, when audio is given, a thread writing those bytes to its descriptor 3 (the bytes
// stay the caller's until videoFinish). *error holds the reason of a start failure.
VideoStartResult videoStart(VideoProcess* process, const std::vector<std::string>& args,
                            const uint8_t* audio, size_t audioSize, std::string* error);
// Writes one frame; false when ffmpeg no longer reads (it ended) or a signal interrupted.
bool videoWrite(VideoProcess* process, const uint8_t* frame, size_t size);
// Closes the frame pipe and waits for ffmpeg. Returns its wait status; *lastLines receives
// at most `lines` last lines of its messages.
int videoFinish(VideoProcess* process, int lines, std::string* lastLines);
