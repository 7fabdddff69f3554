// demotool video: the demo rendered headless on the virtual clock, frame by frame as the
// window shows it, scaled with square sharp pixels and encoded by ffmpeg with the soundtrack.
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/headless_run.h"
#include "app/demotool/tool.h"
#include "display/music.h"
#include "foundation/data.h"
#include "foundation/safe_write.h"
#include "runtime/demo.h"
#include "tools/video.h"

namespace {
constexpr int kMessageLines = 5;

// The type a signal handler may portably write; sendFrames polls it between frames and runVideo
// reads it once ffmpeg has finished.
volatile sig_atomic_t g_interrupted = 0;

// Only raises the flag: stopping ffmpeg and dropping the temporary file are left to the normal
// flow, since little else may be called from a handler.
void onInterrupt(int) { g_interrupted = 1; }

// A monotonic clock, so a change of the system time cannot distort the rates; only differences
// between two readings have a meaning.
double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void catchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = onInterrupt;  // no SA_RESTART: a blocked pipe write returns
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);  // an ended ffmpeg is reported by its status
}

// "[#####.....]  120/600 frames  58.1 fps  0:08 left" on a terminal, redrawn in place.
void drawProgress(int done, int total, double elapsed) {
  constexpr int kBar = 30;
  double fps = elapsed > 0 ? done / elapsed : 0;
  // Adding 0.5 rounds to the nearest second: 480 frames left at 58.1 fps are 8.26 s, shown as
  // 0:08.
  int left = fps > 0 ? (int)((total - done) / fps + 0.5) : 0;
  char bar[kBar + 1];
  // Widened before multiplying, since the accepted times and rates allow frame counts whose
  // product with 30 overflows an int. 120 of 600 frames fill 120 * 30 / 600 = 6 cells.
  int filled = (int)((int64_t)done * kBar / total);
  for (int i = 0; i < kBar; i++) bar[i] = i < filled ? '#' : '.';
  bar[kBar] = 0;
  fprintf(stderr, "\r[%s] %6d/%d frames %6.1f fps %3d:%02d left ", bar, done, total, fps, left / 60,
          left % 60);
  fflush(stderr);
}

// An end of -1 stands for the end of the soundtrack and a scale of 0 for the largest that fits.
// crfGiven tells an explicit "--crf 18" from the default of 18.
struct VideoRequest {
  double start = 0, end = -1, fps = 60;
  int scale = 0, width = 1920, height = 1080, crf = 18;
  bool crfGiven = false, lossless = false;
  std::string output;
};

// Splits at the first x, so "1920x1080x2" fails on the trailing text of its second number. The
// width may already be stored when the height is refused.
bool parseSize(const char* s, int* w, int* h) {
  const char* x = strchr(s, 'x');
  if (!x) return false;
  std::string first(s, (size_t)(x - s));
  return toolParseInt(first.c_str(), w, 2, 16384) && toolParseInt(x + 1, h, 2, 16384);
}

// 0 when the options are sound, else the exit code after the message.
int parseVideo(HeadlessRun* run, int argc, char** argv, VideoRequest* r) {
  auto fail = [&](const char* what, const char* value, const char* expected = nullptr) {
    return headlessFail(run, what, value, expected);
  };
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strcasecmp(a, "-debug") == 0) continue;
    int shared = headlessOption(run, argc, argv, &i);
    if (shared < 0) return 2;
    if (shared > 0) continue;
    if (!strcmp(a, "--lossless")) {
      r->lossless = true;
      continue;
    }
    // Anything without a leading dash is the output name, and so is a lone dash; a second one is
    // an error.
    if (a[0] != '-' || !a[1]) {
      if (!r->output.empty()) return fail("a second output", a);
      r->output = a;
      continue;
    }
    // Serves both as the list of known options and as the text of the messages, as a null result
    // means an unknown option.
    const char* expected = !strcmp(a, "--start") || !strcmp(a, "--end")
                               ? "seconds from 0 (e.g. 12.5)"
                           : !strcmp(a, "--fps")   ? "frames per second above 0, at most 1000"
                           : !strcmp(a, "--scale") ? "a whole number from 1 to 64"
                           : !strcmp(a, "--size")  ? "WIDTHxHEIGHT from 2x2 to 16384x16384"
                           : !strcmp(a, "--crf")   ? "a whole number from 0 to 51"
                                                   : nullptr;
    if (!expected) return fail("unknown option", a, "one of the options of demotool video --help");
    if (i + 1 >= argc) return fail("missing value for", a, expected);
    const char* v = argv[++i];
    bool ok = true;
    // The range tests also turn away NaN, which strtod accepts but which fails each comparison.
    if (!strcmp(a, "--start")) ok = toolParseDouble(v, &r->start) && r->start >= 0 && r->start < 1e6;
    if (!strcmp(a, "--end")) ok = toolParseDouble(v, &r->end) && r->end >= 0 && r->end < 1e6;
    if (!strcmp(a, "--fps")) ok = toolParseDouble(v, &r->fps) && r->fps > 0 && r->fps <= 1000;
    if (!strcmp(a, "--scale")) ok = toolParseInt(v, &r->scale, 1, 64);
    if (!strcmp(a, "--size")) ok = parseSize(v, &r->width, &r->height);
    if (!strcmp(a, "--crf")) {
      ok = toolParseInt(v, &r->crf, 0, 51);
      r->crfGiven = true;
    }
    if (!ok) return fail((std::string("malformed ") + a + " value").c_str(), v, expected);
  }
  if (r->output.empty()) return fail("no output file given", "OUT.mp4", "a file name ending in .mp4, .mov or .mkv");
  // The checks on combinations wait until the arguments have been read, because --lossless or
  // --crf may come after the output name.
  if (!videoMuxer(r->output, r->lossless))
    return fail(r->lossless ? "--lossless writes Matroska: name the output .mkv, not"
                            : "unknown container (.mp4, .mov or .mkv expected)",
                r->output.c_str());
  if (r->lossless && r->crfGiven) return fail("--crf has no meaning with", "--lossless");
  // 4:2:0 keeps one colour sample for each 2 x 2 block of pixels, so an odd width or height leaves
  // a partial block. Lossless output keeps full RGB and is exempt.
  if (!r->lossless && (r->width % 2 || r->height % 2))
    return fail("H.264 in 4:2:0 needs an even frame size, not", (std::to_string(r->width) + "x" +
                                                                 std::to_string(r->height)).c_str());
  if (r->end >= 0 && r->end <= r->start) return fail("--end must come after --start", "--end");
  return 0;
}

struct ExportClock {
  double begin;
  double rendering;  // start-up excluded: the frame steps and the scaling
};

// Renders and sends every frame; the number sent.
int sendFrames(VideoProcess* process, const VideoRequest& r, const VideoLayout& layout, int frames,
               ExportClock* clock) {
  // Three bytes per pixel, so 1920 x 1080 takes 6220800 bytes; the buffer is cleared once and
  // reused from frame to frame.
  std::vector<uint8_t> frame((size_t)layout.width * (size_t)layout.height * 3, 0);
  bool terminal = isatty(STDERR_FILENO);
  double shown = 0;
  // Declared outside the loop because its final value is the result: a failed write breaks out
  // before the increment, so only frames sent whole are counted.
  int k = 0;
  for (; k < frames && !g_interrupted; k++) {
    double before = seconds();
    // Each time is computed from the frame number instead of being summed up, so rounding errors
    // do not build up: from 10 s at 60 fps, frame 90 is at 11.5 s.
    headlessFrame(r.start + k / r.fps);
    videoScaleFrame(g_display->capture->image, layout, frame.data());
    // Measured before the write, so time spent waiting for ffmpeg to take the frame does not count
    // as rendering.
    clock->rendering += seconds() - before;
    if (!videoWrite(process, frame.data(), frame.size())) break;
    double now = seconds();
    // Redraws at most about five times a second, and once more at the last frame so that the bar
    // ends full.
    if (terminal && (now - shown > 0.2 || k + 1 == frames)) {
      drawProgress(k + 1, frames, now - clock->begin);
      shown = now;
    }
  }
  if (terminal) fputc('\n', stderr);
  return k;
}

// The common way out once the target is open: gives up the temporary file, prints the reason with
// ffmpeg's last lines and returns 1.
int exportFailed(SafeFile* target, const char* why, const std::string& lines) {
  safeAbort(target);
  fprintf(stderr, "demotool video: %s\n", why);
  if (!lines.empty()) {
    std::string indented = "  " + lines;
    // Steps over the three characters just put in; searching again from the same place would find
    // the same newline for ever.
    for (size_t at = 0; (at = indented.find('\n', at)) != std::string::npos; at += 3)
      indented.replace(at, 1, "\n  ");
    fprintf(stderr, "%s\n", indented.c_str());
  }
  return 1;
}

int runVideo(int argc, char** argv) {
  HeadlessRun run = {"video", "resource/", {}, false};
  VideoRequest r;
  if (int code = parseVideo(&run, argc, argv, &r)) return code;
  VideoLayout layout;
  // Tested before start-up, so a scale too large for the frame is refused at once.
  if (!videoLayout(r.width, r.height, r.scale, &layout))
    return headlessFail(&run, "the picture does not fit the frame at this scale",
                        (std::to_string(r.width) + "x" + std::to_string(r.height)).c_str());

  int exitCode = 0;
  if (!headlessStart(&run, argc, argv, &exitCode)) return exitCode;
  double length = 0;
  bool music = musicLength(kMusicPath, &length);
  if (r.end < 0) {
    if (!music)
      return headlessFail(&run, "no soundtrack to take the length from (give --end):", kMusicPath);
    r.end = length;
  }
  if (!music) fprintf(stderr, "demotool video: no soundtrack (%s), the video is silent\n", kMusicPath);
  // The small subtraction absorbs rounding: 1.1 s at 100 fps computes as slightly more than 110,
  // which would otherwise round up to 111 frames. A real fraction still counts, so 2.5 s at 25 fps
  // gives 63.
  int frames = (int)std::ceil((r.end - r.start) * r.fps - 1e-9);
  // parseVideo compared only an explicit --end; a --start beyond the soundtrack's length is caught
  // here.
  if (frames < 1) return headlessFail(&run, "no frame between --start and --end", "--end");
  int32_t audioBytes = 0;
  uint8_t* audio = music ? dataLoadFileSized(kMusicPath, &audioBytes) : nullptr;
  size_t audioSize = audio ? (size_t)audioBytes : 0;

  SafeFile target;
  // ffmpeg writes to target.temp, and the output name is given its new contents only by safeCommit
  // at the end.
  if (!safeOpen(&target, r.output.c_str())) {
    fprintf(stderr, "demotool video: cannot create %s: %s\n", r.output.c_str(), strerror(errno));
    return 1;
  }
  // The duration comes from the whole frame count, not from end minus start: 63 frames at 25 fps
  // last 2.52 s.
  VideoEncoding encoding = {r.fps,    r.start,        frames / r.fps,
                            r.crf,    r.lossless,     audio != nullptr,
                            videoMuxer(r.output, r.lossless)};
  std::vector<std::string> args = videoFfmpegArgs(encoding, layout, target.temp);
  // Must come before ffmpeg starts, so that a signal or a broken pipe during the export leads to
  // the clean-up below instead of ending the process.
  catchInterrupts();
  VideoProcess process;
  std::string error;
  switch (videoStart(&process, args, audio, audioSize, &error)) {
    case kVideoStarted:
      break;
    case kVideoNoFfmpeg:
      safeAbort(&target);
      fprintf(stderr, "demotool video: ffmpeg not found: install Debian's ffmpeg package "
                      "(apt-get install ffmpeg)\n");
      return 2;
    case kVideoStartFailed:
      return exportFailed(&target, ("cannot start ffmpeg: " + error).c_str(), "");
  }

  ExportClock clock = {seconds(), 0};
  int sent = sendFrames(&process, r, layout, frames, &clock);
  std::string lines;
  // Called even after an interruption or a short send, since the checks below need ffmpeg's
  // status; the soundtrack buffer is kept until it returns.
  int status = videoFinish(&process, kMessageLines, &lines);
  free(audio);
  double total = seconds() - clock.begin;
  // Checked before ffmpeg's status, because Ctrl-C in a terminal reaches ffmpeg too and its own
  // failure would hide the cause. 130 is 128 plus SIGINT's number 2.
  if (g_interrupted) {
    exportFailed(&target, "interrupted, nothing written", "");
    return 130;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string why = WIFEXITED(status)
                          ? "ffmpeg failed with exit status " + std::to_string(WEXITSTATUS(status))
                          : "ffmpeg ended by signal " + std::to_string(WTERMSIG(status));
    return exportFailed(&target, why.c_str(), lines);
  }
  // ffmpeg can exit with 0 without having taken each frame, and a shortened video must not replace
  // the output.
  if (sent < frames)
    return exportFailed(&target, "ffmpeg ended before it had every frame", lines);
  if (!safeCommit(&target)) return 1;
  printf("video: %s, %d frames of %dx%d at %g fps in %.1f s: %.1f frames per second, "
         "%.0f %% of the time rendering\n",
         r.output.c_str(), frames, layout.width, layout.height, r.fps, total, frames / total,
         100.0 * clock.rendering / total);
  return 0;
}

ToolRegistrar videoCommand(
    {"video",
     "video [--resource DIR] [--set NAME=VALUE]... [--start T0] [--end T1] "
     "[--fps F] [--scale N] [--size WxH] [--crf N] [--lossless] OUT.mp4",
     runVideo,
     "Renders the demo headless as render does and encodes it with ffmpeg, with the soundtrack.\n"
     "  --resource DIR      the resource tree (default resource/)\n"
     "  --set NAME=VALUE    holds a variable over its baked track, as render --set\n"
     "  --start T0          first frame's time in seconds (default 0)\n"
     "  --end T1            end in seconds (default: the end of the soundtrack)\n"
     "  --fps F             frames per second (default 60)\n"
     "  --scale N           each pixel an N x N block (default: the largest that fits)\n"
     "  --size WxH          the video frame (default 1920x1080), the picture centred on black\n"
     "  --crf N             H.264 quality, 0-51 (default 18)\n"
     "  --lossless          FFV1 and FLAC into .mkv, the exact RGB pixels\n"
     "  OUT                 .mp4, .mov or .mkv\n"});
}  // namespace
