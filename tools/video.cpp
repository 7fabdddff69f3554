/*
 * Lays out and scales frames, builds an ffmpeg command line and runs the child that encodes them.
 * videoLayout comes first, as both the scaler and the arguments rely on its numbers. videoStart
 * then spawns the child, videoWrite sends it frame after frame, and a separate thread feeds the
 * soundtrack, so neither pipe waits for the other. videoFinish must follow each successful start:
 * it ends the input, reaps the child, joins the thread and collects the messages. VideoProcess
 * carries the descriptors and the thread between these calls.
 */
#include "tools/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace {
struct ContainerEntry {
  const char* extension;
  const char* muxer;
  bool lossless;  // takes FFV1 and FLAC
};
constexpr ContainerEntry kContainers[] = {
    {".mp4", "mp4", false},
    {".mov", "mov", false},
    {".mkv", "matroska", true},
};

// Shortest exact text of a rate; seconds to the microsecond.
std::string rate(double v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}
// 1.5 gives "1.500000".
std::string seconds(double v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6).ptr);
}

// A descriptor above the standard ones and 3, so that the child's dup2 onto 0 or 3 always
// makes a copy (and so clears close-on-exec).
int highDescriptor(int fd) {
  // Takes the lowest free number from 10 up. The old descriptor is closed even on failure, so the
  // caller is left with the result alone, which may be -1.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

// Copied into the thread, but bytes still points at the caller's buffer.
struct Feed {
  int fd;
  const uint8_t* bytes;
  size_t size;
};

void feedAudio(Feed feed) {
  size_t done = 0;
  while (done < feed.size) {
    ssize_t n = write(feed.fd, feed.bytes + done, feed.size - done);
    // An interrupted write moved nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // ffmpeg took what it needed and ended
    done += (size_t)n;
  }
  // Closing the write end is what tells ffmpeg that the soundtrack is complete.
  close(feed.fd);
}
}  // namespace

bool videoLayout(int32_t width, int32_t height, int32_t scale, VideoLayout* out) {
  if (scale < 0 || width <= 0 || height <= 0) return false;
  if (scale == 0) {
    // The smaller quotient decides: 1920 × 1080 gives 6 across and 4 down, so the scale is 4 and
    // the picture 1280 × 960.
    int32_t fitX = width / kVideoSourceWidth, fitY = height / kVideoSourceHeight;
    scale = fitX < fitY ? fitX : fitY;
    if (scale < 1) return false;
  }
  // Multiplied in 64 bits, because a large requested scale could overflow 32.
  if ((int64_t)kVideoSourceWidth * scale > width || (int64_t)kVideoSourceHeight * scale > height)
    return false;
  out->width = width;
  out->height = height;
  out->scale = scale;
  // Division comes before the mask: at 1366 × 768 and scale 3, (1366 - 960) / 2 is 203 and becomes
  // 202.
  out->x = (width - kVideoSourceWidth * scale) / 2 & ~1;
  out->y = (height - kVideoSourceHeight * scale) / 2 & ~1;
  return true;
}

// Expects a layout that videoLayout accepted and a frame of width × height × 3 bytes; nothing is
// checked here.
void videoScaleFrame(const uint32_t* image, const VideoLayout& layout, uint8_t* frame) {
  const size_t stride = (size_t)layout.width * 3;
  const size_t rowBytes = (size_t)kVideoSourceWidth * (size_t)layout.scale * 3;
  const int32_t scale = layout.scale;
  for (int32_t y = 0; y < kVideoSourceHeight; y++) {
    uint8_t* row = frame + (size_t)(layout.y + y * scale) * stride + (size_t)layout.x * 3;
    const uint32_t* source = image + y * kVideoSourceWidth;
    uint8_t* p = row;
    for (int32_t x = 0; x < kVideoSourceWidth; x++) {
      const uint8_t r = (uint8_t)(source[x] >> 16), g = (uint8_t)(source[x] >> 8),
                    b = (uint8_t)source[x];
      for (int32_t k = 0; k < scale; k++, p += 3) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
    }
    // Only the first of the scale rows is built pixel by pixel; the others are copies of it.
    // Copying rowBytes rather than a whole stride keeps the border untouched.
    for (int32_t k = 1; k < scale; k++) memcpy(row + (size_t)k * stride, row, rowBytes);
  }
}

const char* videoMuxer(const std::string& output, bool lossless) {
  for (const ContainerEntry& c : kContainers) {
    size_t n = strlen(c.extension);
    // The name must be longer than the extension, so a bare ".mp4" is refused. Case is ignored,
    // and a lossless request for "a.MOV" gives null.
    if (output.size() > n && strcasecmp(output.c_str() + output.size() - n, c.extension) == 0)
      return !lossless || c.lossless ? c.muxer : nullptr;
  }
  return nullptr;
}

std::vector<std::string> videoFfmpegArgs(const VideoEncoding& e, const VideoLayout& layout,
                                         const std::string& path) {
  // ffmpeg applies options to the file named after them, so the order matters: each input's
  // options stand before its -i, the output's before the final path.
  std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-y"};
  a.insert(a.end(), {"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
                     std::to_string(layout.width) + "x" + std::to_string(layout.height),
                     "-framerate", rate(e.fps), "-i", "pipe:0"});
  // The second input, hence index 1 in "1:a:0" below. The descriptor number must match the one
  // videoStart sets up for the child.
  if (e.audio) a.insert(a.end(), {"-f", "mp3", "-i", "pipe:3"});
  a.insert(a.end(), {"-map", "0:v:0"});
  if (e.audio) {
    // Cut by decoded samples rather than by seeking, which is only approximate in an mp3,
    // and padded with silence so that both streams end together.
    std::string length = seconds(e.duration);
    // With start 2 and duration 10, atrim keeps seconds 2 to 12, asetpts moves them back to 0 so
    // the sound does not begin late, and apad fills a short soundtrack up to 10 seconds.
    a.insert(a.end(), {"-map", "1:a:0", "-af",
                       "atrim=start=" + seconds(e.start) + ":duration=" + length +
                           ",asetpts=PTS-STARTPTS,apad=whole_dur=" + length});
  }
  if (e.lossless) {
    // bgr0 keeps the RGB values as they are, without a conversion to YUV or reduced chroma.
    a.insert(a.end(), {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0"});
    if (e.audio) a.insert(a.end(), {"-c:a", "flac", "-sample_fmt", "s16"});  // as the demo plays it
  } else {
    // BT.709 in the encoder and in the stream's tags, which players assume for HD sizes.
    a.insert(a.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
                       "-c:v", "libx264", "-preset", "medium", "-crf", std::to_string(e.crf),
                       "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                       "-color_range", "tv"});
    if (e.audio) a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
    // faststart moves the index to the front of the file, an option of the mp4 and mov muxers
    // only.
    if (!strcmp(e.muxer, "mp4") || !strcmp(e.muxer, "mov"))
      a.insert(a.end(), {"-movflags", "+faststart"});
  }
  // "file:" keeps a name with a colon from being read as another protocol.
  a.insert(a.end(), {"-f", e.muxer, "file:" + path});
  return a;
}

VideoStartResult videoStart(VideoProcess* process, const std::vector<std::string>& args,
                            const uint8_t* audio, size_t audioSize, std::string* error) {
  *process = {-1, -1, -1, nullptr};
  int video[2] = {-1, -1}, sound[2] = {-1, -1};
  // A file in memory rather than a pipe: nobody reads the messages before videoFinish, and a full
  // pipe would block ffmpeg.
  int log = memfd_create("ffmpeg-messages", MFD_CLOEXEC);
  // Close-on-exec keeps the write ends out of the child; holding one itself, ffmpeg would never
  // see the end of that input.
  bool made = log >= 0 && pipe2(video, O_CLOEXEC) == 0 && (!audio || pipe2(sound, O_CLOEXEC) == 0);
  // Descriptors that were not made stay at -1 and are skipped. Moving one can fail as well, so the
  // test below looks at each again.
  for (int* fd : {&log, &video[0], &video[1], &sound[0], &sound[1]})
    if (*fd >= 0) *fd = highDescriptor(*fd);
  if (!made || log < 0 || video[0] < 0 || video[1] < 0 || (audio && (sound[0] < 0 || sound[1] < 0))) {
    *error = strerror(errno);
    for (int fd : {log, video[0], video[1], sound[0], sound[1]})
      if (fd >= 0) close(fd);
    return kVideoStartFailed;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order in the child. All sources are 10 or above, so no dup2 overwrites
  // one still needed.
  posix_spawn_file_actions_adddup2(&actions, video[0], 0);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  if (audio) posix_spawn_file_actions_adddup2(&actions, sound[0], 3);
  // The child starts with default signal handling, whatever this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child has its own copies. Were the read ends kept here, writing after ffmpeg ended could
  // block on a full pipe instead of failing.
  close(video[0]);
  if (audio) close(sound[0]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    close(video[1]);
    if (audio) close(sound[1]);
    close(log);
    *error = strerror(spawned);
    return spawned == ENOENT ? kVideoNoFfmpeg : kVideoStartFailed;
  }
  process->pid = pid;
  process->video = video[1];
  process->log = log;
  if (audio) {
    // The feeder leaves interrupting signals to the thread that writes the frames.
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    // A new thread inherits the mask of its creator: blocking before and restoring after leaves no
    // moment in which the feeder could take these signals.
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    process->feeder = new std::thread(feedAudio, Feed{sound[1], audio, audioSize});
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  return kVideoStarted;
}

bool videoWrite(VideoProcess* process, const uint8_t* frame, size_t size) {
  size_t done = 0;
  while (done < size) {
    // A pipe may accept only part of a frame, so the rest is sent in further rounds. After false,
    // part of the frame may already have gone out.
    ssize_t n = write(process->video, frame + done, size - done);
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// Needs a process that videoStart reported as started.
int videoFinish(VideoProcess* process, int lines, std::string* lastLines) {
  // Closed before waiting: ffmpeg finishes the file only at the end of its input, so the other
  // order would wait forever.
  if (process->video >= 0) close(process->video);
  process->video = -1;
  int status = 0;
  while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Joined after the child is gone: a feeder still writing then gets an error and ends. Only from
  // here on may the caller release the audio bytes.
  if (process->feeder) {
    std::thread* feeder = (std::thread*)process->feeder;
    feeder->join();
    delete feeder;
    process->feeder = nullptr;
  }
  std::string text;
  char buffer[4096];
  // The child's output shares this descriptor's file offset, which therefore stands behind the
  // last message.
  lseek(process->log, 0, SEEK_SET);
  for (ssize_t n; (n = read(process->log, buffer, sizeof buffer)) > 0;) text.append(buffer, (size_t)n);
  close(process->log);
  process->log = -1;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  lastLines->clear();
  if (text.empty()) return status;
  // Steps back one newline per line. For "a\nb\nc" and two lines, from goes from 5 to 3 to 1, and
  // the text after it is "b\nc". Running out of newlines gives npos and the whole text.
  size_t from = text.size();
  for (int k = 0; k < lines && from != std::string::npos && from > 0; k++)
    from = text.rfind('\n', from - 1);
  *lastLines = from == std::string::npos ? text : text.substr(from + 1);
  return status;
}
