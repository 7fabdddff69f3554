// The live authoring's per-frame costs on the sample tree: the reload check (with the
// folders watched, and the sweep without), and a connected tracker driving every bound
// track (the poll, the values at the frame's row and the row sent back).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "display/display.h"
#include "foundation/log.h"
#include "foundation/timer.h"
#include "runtime/clock.h"
#include "runtime/demo.h"
#include "tools/reload.h"
#include "tools/resource.h"
#include "vars/sync.h"

namespace {
// The demo started once, headless, on a sample tree kept until the benchmark ends, with the
// live authoring on. Another benchmark's demo is released first.
const char* liveDemo() {
  static std::string error = "not started";
  static bool tried = false;
  if (tried) return error.empty() ? nullptr : error.c_str();
  tried = true;
  const std::string& tree = benchSampleTree();
  if (tree.empty()) return (error = "no demotool beside the benchmark to write the sample tree").c_str();
  static char prog[] = "bench";
  static char* argv[] = {prog, nullptr};
  DemoOptions options = {&kHeadlessBackend, false, tree.c_str(), nullptr, false};
  options.live = true;
  bool ok = false;
  quietly([&] {
    if (g_display) displayRelease();
    logSetArgs(1, argv);
    ok = demoStartup(1, argv, options);
  });
  if (!ok) return (error = "the sample demo did not start").c_str();
  error.clear();
  return nullptr;
}

void BM_ReloadCheck(benchmark::State& state) {
  if (const char* error = liveDemo()) return state.SkipWithError(error);
  const bool watched = state.range(0) == 1;
  quietly([&] {
    if (watched) reloadStart();
    else reloadStop();
    demoReloadCheck();
  });
  int resources = 0;
  for (Resource* r = g_resources; r; r = r->next) resources++;
  for (auto _ : state) demoReloadCheck();
  state.counters["resources"] = resources;
  state.counters["examined"] = reloadExamined();
  quietly([] { reloadStart(); });
}
BENCHMARK(BM_ReloadCheck)->ArgName("watched")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A tracker on 127.0.0.1 that greets, answers every track request with keys and then only
// reads the rows the demo sends.
struct BenchTracker {
  int listener = -1, client = -1;
  int port = 0;
  bool start() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(listener, (sockaddr*)&a, sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (sockaddr*)&a, &n) != 0)
      return false;
    port = ntohs(a.sin_port);
    return true;
  }
  void drain() {
    char buffer[65536];
    while (client >= 0 && recv(client, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
  }
};

// Sixteen keys per track, of every interpolation, spread over the timeline.
std::string keysForEveryTrack(int32_t tracks) {
  std::string bytes;
  for (int32_t t = 0; t < tracks; t++)
    for (uint32_t k = 0; k < 16; k++) {
      uint8_t command[14] = {kSyncSetKey};
      const uint32_t row = k * 450, track = (uint32_t)t;
      const float value = (float)((t * 7 + k * 3) % 11) * 0.25f;
      uint32_t bits;
      memcpy(&bits, &value, 4);
      for (int b = 0; b < 4; b++) {
        command[1 + b] = (uint8_t)(track >> (24 - 8 * b));
        command[5 + b] = (uint8_t)(row >> (24 - 8 * b));
        command[9 + b] = (uint8_t)(bits >> (24 - 8 * b));
      }
      command[13] = (uint8_t)(k % 4);
      bytes.append((const char*)command, sizeof command);
    }
  return bytes;
}

double seconds() { return (double)perfCounter() / (double)perfFrequency(); }

void BM_SyncTrackerFrame(benchmark::State& state) {
  if (const char* error = liveDemo()) return state.SkipWithError(error);
  static BenchTracker tracker;
  static bool live = false;
  if (!live) {
    if (!tracker.start()) return state.SkipWithError("no listening socket");
    quietly([] { syncInit("127.0.0.1", tracker.port, false); });
    SyncEvents events;
    std::string heard;
    bool greeted = false;
    const double start = seconds();
    while (!syncLive() && seconds() - start < 5.0) {
      quietly([&] { syncPoll(seconds(), &events); });
      if (tracker.client < 0) tracker.client = accept4(tracker.listener, nullptr, nullptr, SOCK_NONBLOCK);
      char buffer[4096];
      ssize_t n;
      while (!greeted && tracker.client >= 0 && (n = recv(tracker.client, buffer, sizeof buffer, 0)) > 0)
        heard.append(buffer, (size_t)n);
      if (!greeted && heard.size() >= 19) {
        // The keys are sent with the greeting, so that they arrive before the requests settle.
        const std::string reply = "hello, demo!" + keysForEveryTrack(syncBindingCount());
        size_t sent = 0;
        while (sent < reply.size()) {
          ssize_t m = send(tracker.client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
          if (m > 0) sent += (size_t)m;
          else quietly([&] { syncPoll(seconds(), &events); });
        }
        greeted = true;
      }
      if (greeted) tracker.drain();
      usleep(1000);
    }
    live = syncLive();
    if (!live) return state.SkipWithError("the tracker did not connect");
  }
  double t = 12.0;
  int k = 0;
  for (auto _ : state) {
    SyncEvents events;
    syncPoll(seconds(), &events);
    syncApply(clockRow(t));
    syncSendRow((uint32_t)clockFrameIndex(t));
    t += 1.0 / 60.0;
    if (++k % 1024 == 0) {
      state.PauseTiming();
      tracker.drain();
      state.ResumeTiming();
    }
  }
  state.counters["tracks"] = syncBindingCount();
}
BENCHMARK(BM_SyncTrackerFrame)->Unit(benchmark::kMicrosecond);
}  // namespace
