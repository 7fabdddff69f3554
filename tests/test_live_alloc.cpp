// The demo's own frame step on the sample tree with everything live: the reload checks, a
// connected tracker driving every bound track and hearing the rows, a paused clock and a
// loop. None of it allocates.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "display/display.h"
#include "foundation/log.h"
#include "foundation/timer.h"
#include "runtime/demo.h"
#include "support/alloc_count.h"
#include "support/support.h"
#include "vars/sync.h"

extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

#if defined(DEMO_ALLOC_COUNT)
namespace {
double seconds() { return (double)perfCounter() / (double)perfFrequency(); }
}  // namespace

TEST(LiveAllocation, FramesWithReloadsATrackerAndTheTimelineAllocateNothing) {
  testsupport::setArgs({});
  static std::string base;
  base = std::string(DEMO_BINARY_DIR) + "/e2e-sample/resource/";
  ASSERT_TRUE(testsupport::fileExists(base + "backgrounds/qmr/list.txt"))
      << "no sample tree at " << base << " (written by the e2e_sample_tree test)";
  // The tracker: greets and gives every requested track one key.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, (sockaddr*)&a, &n), 0);
  static std::string address;
  address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  ASSERT_TRUE(testsupport::startHeadlessDemo(base, true, address.c_str()));
  int client = -1;
  std::string heard;
  for (int i = 0; i < 5000 && !syncLive(); i++) {
    testsupport::captureOutput([] { demoFrameStep(); });
    if (client < 0) client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    char buffer[4096];
    ssize_t got;
    while (client >= 0 && (got = recv(client, buffer, sizeof buffer, 0)) > 0) heard.append(buffer, (size_t)got);
    if (heard.size() >= 19 && heard.compare(0, 19, "hello, synctracker!") == 0) {
      std::string reply = "hello, demo!";
      for (uint32_t t = 0; t < (uint32_t)syncBindingCount(); t++)
        reply += std::string(1, '\0') + std::string{(char)(t >> 24), (char)(t >> 16), (char)(t >> 8), (char)t} +
                 std::string(4, '\0') + std::string("\x3f\x00\x00\x00\x01", 5);
      ASSERT_EQ(send(client, reply.data(), reply.size(), MSG_NOSIGNAL), (ssize_t)reply.size());
      heard = "greeted";
    }
    usleep(200);
  }
  ASSERT_TRUE(syncLive());

  // Long enough for reload checks, with the clock paused, seeking and looping meanwhile.
  allocCountStart();
  const double start = seconds();
  for (int k = 0; seconds() - start < 1.2; k++) {
    if (k == 50) demoTimelineKey(32);   // pause
    if (k == 60) demoTimelineKey(39);   // a second on
    if (k == 70) demoTimelineKey(32);   // play
    if (k == 80) demoTimelineKey('L');  // loop the segment
    char status[128];
    if (k % 20 == 0) demoStatusText(status, sizeof status);
    demoFrameStep();
  }
  EXPECT_EQ(allocCountStop(), 0);
  EXPECT_TRUE(syncLive());
  EXPECT_TRUE(g_demoClock.looping);
  close(client);
  close(listener);
}
#endif
