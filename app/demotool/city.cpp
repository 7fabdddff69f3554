// demotool city: bakes the city's frame file "city2.dat" from a scene, and looks into one
// (its sizes, or every frame as a PNG).
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/city_bake.h"
#include "app/demotool/tool.h"
#include "display/display.h"
#include "effects/city.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/palette.h"

namespace {
// For errors in the arguments; failures while working print their own message and return 1
// instead.
int fail(const char* what, const char* value, const char* expected = nullptr) {
  return toolFail("city", what, value, expected);
}

// Doubles as the list of known options, since runBake treats nullptr as unknown. A new option
// needs an entry here and a branch there: the last branch has no test of its own and would read
// the value as a camera number.
const char* expectedValue(const char* option) {
  if (!strcmp(option, "--resource")) return "a resource folder";
  if (!strcmp(option, "--frames")) return "a whole number of frames from 1 to 560";
  if (!strcmp(option, "--fps")) return "frames per second above 0, at most 1000";
  if (!strcmp(option, "--camera")) return "a camera number from 0";
  return nullptr;
}

int usage() {
  fprintf(stderr,
          "usage: demotool city bake [--resource DIR] [--frames N] [--fps F] [--camera N] OUT.dat\n"
          "       demotool city info FILE\n"
          "       demotool city decode FILE OUTDIR\n");
  return 2;
}

int runBake(int argc, char** argv) {
  CityBakeSettings s;
  // The progress line rewrites itself with a carriage return, so it is shown only when standard
  // error is a terminal.
  s.progress = isatty(2);
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // A lone "-" and an empty argument count as output names, not options; an empty one leaves
    // s.out empty and ends in the usage text.
    if (a[0] != '-' || !a[1]) {
      if (!s.out.empty()) return fail("more than one output file", a);
      s.out = a;
      continue;
    }
    const char* expected = expectedValue(a);
    if (!expected) return fail("unknown option", a, "one of the options of demotool city --help");
    if (i + 1 >= argc) return fail("missing value for", a, expected);
    const char* v = argv[++i];
    if (!strcmp(a, "--resource")) {
      if (!*v) return fail("empty value for", a, expected);
      s.resource = v;
    } else if (!strcmp(a, "--frames")) {
      if (!toolParseInt(v, &s.frames, 1, kCityMaxFrames)) return fail("malformed --frames value (1 to 560)", v, expected);
    } else if (!strcmp(a, "--fps")) {
      // Written as !(fps > 0) so that NaN, which fails every ordered comparison, is refused as
      // well; infinity fails the upper bound.
      if (!toolParseDouble(v, &s.fps) || !(s.fps > 0) || s.fps > 1000) return fail("malformed --fps value", v, expected);
    } else {
      // The upper bound only limits the number. Whether the scene has that camera is found out in
      // cityBake, once the scene is loaded.
      if (!toolParseInt(v, &s.camera, 0, 1000000)) return fail("malformed --camera value", v, expected);
    }
  }
  if (s.out.empty()) return usage();
  // back() needs a non-empty string, which holds because the default is not empty and the option
  // refuses an empty value.
  if (s.resource.back() != '/') s.resource += '/';
  CityBakeReport r;
  std::string error;
  if (!cityBake(s, &r, &error)) {
    fprintf(stderr, "demotool city: %s\n", error.c_str());
    return 1;
  }
  printf("city bake: %d frames (%d vertical, %d horizontal), %lld bytes of runs, %lld bytes coded, %s\n",
         r.frames, r.vertical, r.frames - r.vertical, (long long)r.runBytes,
         (long long)r.fileBytes, s.out.c_str());
  return 0;
}

// A frame file whole; false with a message when it cannot be read or is past 2 GiB.
bool readFrameFile(const char* path, std::vector<uint8_t>* file) {
  // The limit lets eachFrame keep the file size and its offsets in int32_t.
  if (toolReadFile(path, file) && file->size() <= (size_t)INT32_MAX) return true;
  fprintf(stderr, "demotool city: cannot read %s\n", path);
  return false;
}

// Walks the chunks of a frame file, handing each decoded frame (mode byte, payload) to fn;
// false with a message on standard error at a bad chunk.
template <typename Fn>
bool eachFrame(const char* path, const std::vector<uint8_t>& file, Fn fn) {
  // Holds the mode byte and up to 65536 payload bytes. The buffer is reused for the next chunk, so
  // fn must finish with the data before it returns.
  std::vector<uint8_t> frame(65536 + 1);
  int32_t size = (int32_t)file.size();
  for (int32_t p = 0, k = 0; p < size; k++) {
    CityChunk chunk = {};
    CityChunkStatus status = cityDecodeChunk(file.data(), size, p, frame.data(), (int32_t)frame.size(), &chunk);
    if (status != kCityChunkOk) {
      fprintf(stderr, "demotool city: %s: chunk %d at byte %d: %s\n", path, k, p,
              cityChunkStatusText(status));
      return false;
    }
    // fn can end the walk early by returning false, and it is then the one to print a message.
    if (!fn(k, chunk, frame.data())) return false;
    // coded leaves out the 4-byte length word before the stream: a chunk at 0 with coded = 996
    // puts the next one at 1000.
    p += chunk.coded + 4;
  }
  return true;
}

int runInfo(int argc, char** argv) {
  if (argc != 2) return usage();
  std::vector<uint8_t> file;
  if (!readFrameFile(argv[1], &file)) return 1;
  int frames = 0, vertical = 0;
  int64_t runs = 0;
  // The totals cover the frames before a bad chunk and are still printed; ok then makes the exit
  // code 1.
  bool ok = eachFrame(argv[1], file, [&](int, const CityChunk& c, const uint8_t*) {
    frames++;
    vertical += c.mode != 0;
    // The added 1 is the mode byte, which keeps this total comparable with runBytes in the bake
    // report.
    runs += c.length + 1;
    return true;
  });
  // Widened before multiplying. A frame is 320 * 140 = 44800 pixels, so 560 frames make 25088000
  // bytes.
  int64_t pixels = (int64_t)frames * kCityWidth * kCityHeight;
  printf("frames       %d (%d vertical, %d horizontal)%s\n", frames, vertical, frames - vertical,
         frames > kCityMaxFrames ? ", more than the effect keeps" : "");
  printf("pixels       %lld bytes\n", (long long)pixels);
  printf("runs         %lld bytes, %.1f%% of the frame store\n", (long long)runs,
         100.0 * (double)runs / kCityStoreSize);
  printf("coded        %zu bytes\n", file.size());
  // An empty file has no chunks and counts as valid, so the ratios are left out to avoid dividing
  // by zero.
  if (!file.empty())
    printf("ratio        %.2f : 1 to the pixels, %.2f : 1 to the runs\n",
           (double)pixels / (double)file.size(), (double)runs / (double)file.size());
  return ok ? 0 : 1;
}

// The frame's levels (0..124) shown as the effect shows them before its bands: doubled.
Palette* framePalette() {
  Palette* p = palCreate();
  if (p)
    for (int i = 0; i < 256; i++) {
      // Level 124 becomes grey 248; from 128 on the doubled value would pass 255 and is clamped.
      int grey = 2 * i > 255 ? 255 : 2 * i;
      palSetRGB(p, i, grey, grey, grey);
    }
  return p;
}

int runDecode(int argc, char** argv) {
  if (argc != 3) return usage();
  std::vector<uint8_t> file;
  if (!readFrameFile(argv[1], &file)) return 1;
  std::string dir = argv[2];
  // Tested before back() is called, which needs at least one character.
  if (dir.empty()) return fail("empty output directory", argv[2]);
  if (dir.back() != '/') dir += '/';
  if (!toolMakeDirs(dir)) {
    fprintf(stderr, "demotool city: cannot make %s\n", dir.c_str());
    return 1;
  }
  Palette* palette = framePalette();
  // A whole 320 x 240 screen. The PNG takes the 140 rows from row 50, which starts at byte 50 *
  // 320 = 16000, and leaves out the bands above and below.
  std::vector<uint8_t> image(76800, 0);
  int written = 0;
  bool ok = eachFrame(argv[1], file, [&](int k, const CityChunk& c, const uint8_t* frame) {
    cityUnpack(frame, c.length, image.data());
    char name[32];
    // Four digits keep the names in frame order when sorted: chunk 7 becomes frame0007.png.
    snprintf(name, sizeof name, "frame%04d.png", k);
    std::string path = dir + name, temp = path + ".tmp";
    // Written beside the target and renamed, so that an interrupted run leaves no half file.
    if (!palette || captureWritePng(image.data() + 50 * 320, 320, 140, 320, palette, temp.c_str()) != 1 ||
        rename(temp.c_str(), path.c_str()) != 0) {
      // The failure may have come before or after the temporary file was made, so the result of
      // remove is ignored.
      remove(temp.c_str());
      fprintf(stderr, "demotool city: cannot write %s\n", path.c_str());
      return false;
    }
    written++;
    return true;
  });
  printf("city decode: %d frames written to %s\n", written, dir.c_str());
  return ok ? 0 : 1;
}

// The log gets the full argument list, while the sub-commands get one without "-debug", which
// runBake would refuse as unknown. endianInit runs here because info and decode, unlike bake, do
// not call it themselves.
int runCity(int argc, char** argv) {
  logSetArgs(argc, argv);
  endianInit();
  // "-debug" (for the engine's located log) may stand anywhere.
  std::vector<char*> args;
  for (int i = 0; i < argc; i++)
    if (strcasecmp(argv[i], "-debug") != 0) args.push_back(argv[i]);
  int n = (int)args.size();
  if (n < 2) return usage();
  const char* sub = args[1];
  // Shifting by one puts the sub-command's name at argv[0], so the parsers count their own
  // arguments from 1. The strings still belong to the caller's argv.
  if (!strcmp(sub, "bake")) return runBake(n - 1, args.data() + 1);
  if (!strcmp(sub, "info")) return runInfo(n - 1, args.data() + 1);
  if (!strcmp(sub, "decode")) return runDecode(n - 1, args.data() + 1);
  fprintf(stderr, "demotool city: unknown sub-command '%s': bake, info or decode expected\n", sub);
  return usage();
}

ToolRegistrar cityCommand({"city",
                           "city bake [--resource DIR] [--frames N] [--fps F] [--camera N] OUT.dat | "
                           "info FILE | decode FILE OUTDIR",
                           runCity,
                           "bake: flies the sample city scene and codes its frames into the city's\n"
                           "  frame file OUT.dat.\n"
                           "  --resource DIR   the resource tree (default resource/)\n"
                           "  --frames N       frames to bake, 1 to 560\n"
                           "  --fps F          frames per second of the flight\n"
                           "  --camera N       look through camera N of the scene\n"
                           "info FILE: the frame file's header and chunks; decode FILE OUTDIR: its\n"
                           "  frames as pictures.\n"});
}  // namespace
