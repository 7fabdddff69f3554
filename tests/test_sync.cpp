// Sync tracks and the tracker client: values at and between keys, the baked form, and the
// whole protocol against a tracker scripted here (a socket server on 127.0.0.1): the
// greeting, the track requests, every command, the save, a dropped connection and the
// reconnection, and input no tracker should send.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/data.h"
#include "runtime/post_vars.h"
#include "support/support.h"
#include "vars/bind.h"
#include "vars/cvar.h"
#include "vars/sync.h"
#include "vars/ui_state.h"

using namespace testsupport;

namespace {
SyncKey key(uint32_t row, float value, uint8_t interpolation) { return {row, value, interpolation}; }

struct TrackStore {
  SyncKey keys[16];
  SyncTrack track = {keys, 0, 16};
};
}  // namespace

TEST(SyncTrack, ValuesAtAndBetweenKeys) {
  struct Case {
    uint8_t interpolation;
    double row;
    double value;
  } cases[] = {
      // From 0 at row 0 to 1 at row 10, at row 2.5: x = 0.25.
      {kSyncStep, 2.5, 0.0},      {kSyncLinear, 2.5, 0.25},   {kSyncSmooth, 2.5, 0.15625},
      {kSyncRamp, 2.5, 0.0625},   {kSyncLinear, 0.0, 0.0},    {kSyncLinear, 10.0, 1.0},
      {kSyncSmooth, 5.0, 0.5},    {kSyncRamp, 5.0, 0.25},     {kSyncLinear, 9.99, 0.999},
      {kSyncLinear, -3.0, 0.0},   {kSyncLinear, 1e6, 1.0},    {kSyncStep, 9.999, 0.0},
  };
  for (const Case& c : cases) {
    TrackStore s;
    ASSERT_TRUE(syncTrackSetKey(&s.track, key(10, 1.0f, kSyncLinear)));
    ASSERT_TRUE(syncTrackSetKey(&s.track, key(0, 0.0f, c.interpolation)));
    EXPECT_NEAR(syncTrackValue(&s.track, c.row), c.value, 1e-12) << (int)c.interpolation << " " << c.row;
  }
}

TEST(SyncTrack, KeysAreKeptInRowOrderOnePerRow) {
  TrackStore s;
  EXPECT_EQ(syncTrackValue(&s.track, 5), 0.0);  // no keys
  for (SyncKey k : {key(20, 4.0f, kSyncStep), key(5, -2.0f, kSyncLinear), key(12, 7.0f, kSyncStep),
                    key(5, 2.0f, kSyncLinear)})
    ASSERT_TRUE(syncTrackSetKey(&s.track, k));
  ASSERT_EQ(s.track.count, 3);
  EXPECT_EQ(s.keys[0].row, 5u);
  EXPECT_EQ(s.keys[0].value, 2.0f);  // the second key at row 5 replaced the first
  EXPECT_EQ(s.keys[2].row, 20u);
  struct Case {
    double row, value;
  } cases[] = {{0, 2.0}, {5, 2.0}, {8.5, 4.5}, {12, 7.0}, {19.9, 7.0}, {20, 4.0}, {500, 4.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(syncTrackValue(&s.track, c.row), c.value) << c.row;
  syncTrackDeleteKey(&s.track, 12);
  syncTrackDeleteKey(&s.track, 13);  // no key there
  ASSERT_EQ(s.track.count, 2);
  EXPECT_DOUBLE_EQ(syncTrackValue(&s.track, 12.5), 2.0 + 2.0 * 7.5 / 15.0);
  // A full track refuses new rows but still takes a key on one of its rows.
  TrackStore full;
  full.track.capacity = 2;
  EXPECT_TRUE(syncTrackSetKey(&full.track, key(1, 1, 0)));
  EXPECT_TRUE(syncTrackSetKey(&full.track, key(2, 1, 0)));
  EXPECT_FALSE(syncTrackSetKey(&full.track, key(3, 1, 0)));
  EXPECT_TRUE(syncTrackSetKey(&full.track, key(2, 5, 0)));
}

TEST(SyncTrack, BakedValuesRoundToTheNearestTenThousandth) {
  struct Case {
    double value;
    int32_t baked;
  } cases[] = {{1.2345, 12345},   {0.00005, 1},       {-0.00005, -1},     {0.000049, 0},
               {-2.5, -25000},    {1e10, INT32_MAX},  {-1e10, INT32_MIN}, {NAN, 0},
               {0.99999, 10000}};
  for (const Case& c : cases) EXPECT_EQ(syncBakeValue(c.value), c.baked) << c.value;
}

TEST(SyncAddress, HostAndPortForms) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {nullptr, true, "localhost", 1338},  {"", true, "localhost", 1338},
      {"tracker:4000", true, "tracker", 4000}, {"10.0.0.2", true, "10.0.0.2", 1338},
      {":4001", true, "localhost", 4001},   {"[::1]:4002", true, "::1", 4002},
      {"[::1]", true, "::1", 1338},         {"host:0", false, "", 0},
      {"host:65536", false, "", 0},         {"host:12x", false, "", 0},
      {"host:", false, "", 0},              {"::1", false, "", 0},
      {"[::1", false, "", 0},
  };
  for (const Case& c : cases) {
    char host[256];
    int port = 0;
    EXPECT_EQ(syncParseAddress(c.text, host, sizeof host, &port), c.ok) << (c.text ? c.text : "null");
    if (!c.ok) continue;
    EXPECT_STREQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

namespace {
std::string command(char code, const std::string& payload);
std::string be32(uint32_t v) {
  return {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}
std::string setKey(uint32_t track, uint32_t row, float value, uint8_t interpolation) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return command(0, be32(track) + be32(row) + be32(bits) + std::string(1, (char)interpolation));
}
std::string command(char code, const std::string& payload) { return std::string(1, code).append(payload); }
std::string deleteKey(uint32_t track, uint32_t row) { return command(1, be32(track) + be32(row)); }
std::string setRow(uint32_t row) { return command(3, be32(row)); }
std::string pause(uint8_t flag) { return command(4, std::string(1, (char)flag)); }
std::string getTrack(const std::string& name) { return command(2, be32((uint32_t)name.size()) + name); }
const std::string kSave = "\x05";

// A tracker that listens on 127.0.0.1, takes one client at a time and does what the test
// says; everything it receives is kept.
struct Tracker {
  int listener = -1;
  int client = -1;
  int port = 0;
  std::string received;
  Tracker() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, (sockaddr*)&a, sizeof a);
    listen(listener, 4);
    socklen_t n = sizeof a;
    getsockname(listener, (sockaddr*)&a, &n);
    port = ntohs(a.sin_port);
  }
  ~Tracker() {
    hangUp();
    close(listener);
  }
  void step() {
    if (client < 0) {
      client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
      if (client >= 0) received.clear();
    }
    char buffer[4096];
    ssize_t n;
    while (client >= 0 && (n = recv(client, buffer, sizeof buffer, 0)) > 0) received.append(buffer, (size_t)n);
  }
  void say(const std::string& bytes) { ASSERT_EQ(send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
  void hangUp() {
    if (client >= 0) close(client);
    client = -1;
    received.clear();
  }
};

Cvar s_pos = cvarDefine("obj_pos", "0 0 0", -10, 10, kCvarVector);

const char* const kTrackNames[] = {"post:glow_strength", "post:pal_base1_r", "post:pal_base1_g",
                                   "post:pal_base1_b",   "fx:time",          "obj:pos_x",
                                   "obj:pos_y",          "obj:pos_z"};

struct SyncFixture : ::testing::Test {
  TempDir dir;
  Tracker tracker;
  SyncEvents events = {};  // the last poll's
  std::string log;         // the client's log lines
  double now = 100.0;      // the client's clock: virtual, so that quiet spans are exact
  void SetUp() override {
    useAssetTree(dir.path);
    CvarResetRegistry();
    CvarBoundReset();
    uiStateRelease();
    postVarsRegister();
    CvarRegister(&s_pos);
    for (Cvar* v : {&post_glow_strength, &post_pal_base1, &fx_time, &s_pos}) CvarBind(v);
    ASSERT_TRUE(syncInit("127.0.0.1", tracker.port, true));
  }
  void TearDown() override {
    syncShutdown();
    CvarBoundReset();
    uiStateRelease();
    CvarResetRegistry();
  }
  // Polls both sides until done() holds; false when it never does.
  template <typename F>
  bool pump(F done) {
    for (int i = 0; i < 4000; i++) {
      tracker.step();
      log += captureOutput([&] { syncPoll(now, &events); });
      if (done()) return true;
      usleep(250);
    }
    return false;
  }
  // Greeting and requests; then the keys; then quiet, and the tracks are live.
  void connect(const std::string& keys = "") {
    ASSERT_TRUE(pump([&] { return tracker.received.size() >= 19; }));
    ASSERT_EQ(tracker.received, "hello, synctracker!");
    tracker.say("hello, demo!" + keys);
    std::string requests;
    for (const char* name : kTrackNames) requests += getTrack(name);
    ASSERT_TRUE(pump([&] { return tracker.received.size() >= 19 + requests.size(); }));
    EXPECT_EQ(tracker.received.substr(19), requests);
    EXPECT_EQ(syncState(), kSyncLoading);
    now += kSyncQuiet;
    ASSERT_TRUE(pump([&] { return syncLive(); }));
  }
  // Says something after the greeting; true when the client dropped the connection.
  bool dropsOn(const std::string& bytes, bool hangUp = false) {
    tracker.say(bytes);
    if (hangUp) tracker.hangUp();
    return pump([&] { return syncState() == kSyncIdle; });
  }
};
}  // namespace

TEST_F(SyncFixture, RequestsTheBoundTracksAndDrivesTheVariables) {
  EXPECT_EQ(syncBindingCount(), 8);
  // fx:time from 0 at row 0 to 1 at row 10, each interpolation in a track of its own.
  connect(setKey(4, 0, 0.0f, kSyncLinear) + setKey(4, 10, 1.0f, kSyncLinear) +
          setKey(0, 0, 0.0f, kSyncSmooth) + setKey(0, 10, 1.0f, kSyncStep) +
          setKey(1, 0, 0.0f, kSyncRamp) + setKey(1, 10, 1.0f, kSyncStep) +
          setKey(5, 3, -4.5f, kSyncStep) + setKey(7, 0, 2.0f, kSyncLinear) + setKey(7, 4, 6.0f, 0));
  EXPECT_NE(log.find("[Sync]: connected to the tracker at 127.0.0.1:" + std::to_string(tracker.port) +
                     ", 8 tracks\n"),
            std::string::npos)
      << log;
  // The handles are the track indexes.
  EXPECT_EQ(post_glow_strength.channel[0], 0);
  EXPECT_EQ(post_pal_base1.channel[2], 3);
  EXPECT_EQ(fx_time.channel[0], 4);
  EXPECT_EQ(s_pos.channel[1], 6);
  syncApply(2.5);
  EXPECT_FLOAT_EQ(fx_time.value, 0.25f);
  EXPECT_FLOAT_EQ(post_glow_strength.value, 0.15625f);
  EXPECT_FLOAT_EQ(post_pal_base1.comp[0], 0.0625f);
  EXPECT_FLOAT_EQ(post_pal_base1.comp[1], 0.0f);  // no keys
  EXPECT_FLOAT_EQ(s_pos.comp[0], -4.5f);          // before its first key
  EXPECT_FLOAT_EQ(s_pos.comp[2], 4.5f);
  syncApply(40);
  EXPECT_FLOAT_EQ(fx_time.value, 1.0f);
  EXPECT_FLOAT_EQ(s_pos.comp[2], 6.0f);
  // A deleted key and a new one show at the next application.
  tracker.say(deleteKey(4, 10) + setKey(4, 20, 3.0f, kSyncLinear));
  ASSERT_TRUE(pump([&] { return syncBindingAt(4)->track.keys[1].row == 20; }));
  syncApply(5);
  EXPECT_FLOAT_EQ(fx_time.value, 0.75f);  // the key at 0 leads linearly to the one at 20 now
  syncApply(10);
  EXPECT_FLOAT_EQ(fx_time.value, 1.5f);
}

TEST_F(SyncFixture, RowsPausesAndTheSave) {
  connect(setKey(4, 0, 0.0f, kSyncLinear) + setKey(4, 10, 1.0f, kSyncStep) + setKey(2, 7, 0.3f, 0));
  // The demo's rows reach the tracker when they change.
  tracker.received.clear();
  for (uint32_t row : {0u, 0u, 1u, 1u, 7200u}) syncSendRow(row);
  ASSERT_TRUE(pump([&] { return tracker.received.size() >= 15; }));
  EXPECT_EQ(tracker.received, setRow(0) + setRow(1) + setRow(7200));
  // The tracker's seeks and pauses come out of the poll; its row is not sent back.
  tracker.say(setRow(300) + pause(1));
  ASSERT_TRUE(pump([&] { return events.seek || events.pause; }));
  EXPECT_TRUE(events.seek && events.pause);
  EXPECT_EQ(events.row, 300u);
  EXPECT_TRUE(events.paused);
  tracker.received.clear();
  syncSendRow(300);
  tracker.say(pause(0));
  ASSERT_TRUE(pump([&] { return events.pause; }));
  EXPECT_FALSE(events.paused);
  EXPECT_EQ(tracker.received, "");
  // SAVE_TRACKS writes every track as the baked file of its values at rows 0..7199.
  // Keys that arrive while the files are written are in the next save, not in this one.
  tracker.say(kSave + setKey(2, 0, 0.9f, 0));
  ASSERT_TRUE(pump([&] { return log.find("[Sync]: saved 8 of 8 tracks as baked files\n") != std::string::npos; }))
      << log;
  EXPECT_FALSE(syncSaving());
  auto baked = [](auto valueAt) {
    std::string bytes;
    for (int k = 0; k < 7200; k++) {
      uint32_t v = (uint32_t)(int32_t)valueAt(k);
      for (int b = 0; b < 4; b++) bytes += (char)(v >> (8 * b));
    }
    return bytes;
  };
  EXPECT_EQ(readFile(dir.file("qmr_data/fx_time.0")), baked([](int k) { return k < 10 ? k * 1000 : 10000; }));
  EXPECT_EQ(readFile(dir.file("qmr_data/post_pal_base1.1")), baked([](int) { return 3000; }));
  EXPECT_EQ(readFile(dir.file("qmr_data/post_glow_strength.0")), baked([](int) { return 0; }));
  EXPECT_FALSE(fileExists(dir.file("qmr_data/post_pal_base1.3")));
}

TEST_F(SyncFixture, ATrackerThatGoesAwayAndComesBack) {
  connect(setKey(4, 0, 0.5f, kSyncStep));
  tracker.hangUp();
  ASSERT_TRUE(pump([&] { return syncState() == kSyncIdle; }));
  EXPECT_NE(log.find("[Sync]: the tracker at 127.0.0.1:" + std::to_string(tracker.port) +
                     " went away; playing the baked tracks\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(fx_time.channel[0], kSyncNoDevice);
  // Not again within the second; then a new connection with the tracks asked for again.
  log.clear();
  now += 0.5;
  for (int i = 0; i < 20; i++) {
    tracker.step();
    log += captureOutput([&] { syncPoll(now, &events); });
  }
  EXPECT_EQ(syncState(), kSyncIdle);
  EXPECT_EQ(tracker.client, -1);
  now += 0.6;
  connect(setKey(4, 0, 0.75f, kSyncStep));
  syncApply(0);
  EXPECT_FLOAT_EQ(fx_time.value, 0.75f);
  EXPECT_EQ(fx_time.channel[0], 4);
}

TEST_F(SyncFixture, NoTrackerAtStartIsOneLineAndRetriesEachSecond) {
  const int port = [] { return Tracker().port; }();  // a port nobody listens on any more
  syncShutdown();
  ASSERT_TRUE(syncInit("127.0.0.1", port, true));
  ASSERT_TRUE(pump([&] { return syncRetrying(now); }));
  now += 0.9;
  for (int i = 0; i < 20; i++) log += captureOutput([&] { syncPoll(now, &events); });
  now += 0.2;
  ASSERT_TRUE(pump([&] { return syncRetrying(now); }));
  EXPECT_EQ(log, "[Sync]: no tracker at 127.0.0.1:" + std::to_string(port) + "; playing the baked tracks\n");
}

TEST_F(SyncFixture, AnythingUntrustworthyDropsTheConnection) {
  struct Case {
    std::string bytes;
    bool hangUp;
    const char* reason;
  } cases[] = {
      {"\x09", false, "unknown command 9"},
      {getTrack("post:glow_strength"), false, "unknown command 2"},
      {getTrack(std::string(300, 'x')), false, "unknown command 2"},
      {setKey(8, 0, 1.0f, 0), false, "key for track 8 of 8"},
      {setKey(0xFFFFFFFFu, 0, 1.0f, 0), false, "key for track 4294967295 of 8"},
      {deleteKey(12, 0), false, "key deleted in track 12 of 8"},
      {setKey(1, 0, 1.0f, 4), false, "interpolation 4 in track 1"},
      {setKey(1, 5, NAN, 1), false, "value at row 5 of track 1 is not finite"},
      {setKey(1, 5, INFINITY, 1), false, "value at row 5 of track 1 is not finite"},
      {pause(2), false, "pause flag 2"},
      {setKey(1, 5, 1.0f, 1).substr(0, 9), true, "connection closed inside a command"},
      {std::string("\x03\x00", 2), true, "connection closed inside a command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    log.clear();
    connect();
    ASSERT_TRUE(dropsOn(c.bytes, c.hangUp));
    EXPECT_NE(log.find(std::string("dropped the tracker at 127.0.0.1:") + std::to_string(tracker.port) +
                       ": " + c.reason + "; playing the baked tracks\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(fx_time.channel[0], kSyncNoDevice);
    tracker.hangUp();
    now += kSyncRetry;
  }
  // A peer that is no tracker: its greeting is wrong.
  log.clear();
  ASSERT_TRUE(pump([&] { return tracker.received.size() >= 19; }));
  ASSERT_TRUE(dropsOn("hello, dmeo!"));
  EXPECT_NE(log.find("not a sync tracker's greeting"), std::string::npos) << log;
}

// More keys than a track holds: the track is full, the connection dropped.
TEST(SyncParser, KeysBeyondATracksRoomDropTheConnection) {
  static SyncKey keys[kSyncTrackKeys];
  SyncBinding b = {nullptr, 0, {keys, 0, kSyncTrackKeys}};
  std::string bytes;
  for (uint32_t row = 0; row <= (uint32_t)kSyncTrackKeys; row++) bytes += setKey(0, row, 1.0f, 0);
  SyncEvents events = {};
  bool save = false;
  char why[128] = "";
  int64_t n = syncParseCommands(&b, 1, (const uint8_t*)bytes.data(), bytes.size(), &events, &save,
                                why, sizeof why);
  EXPECT_EQ(n, -1);
  EXPECT_STREQ(why, "more than 8192 keys in track 0");
  // An incomplete command is left for later; a save ends the parse after it.
  b.track.count = 0;
  std::string two = setRow(5) + kSave + setRow(6) + setKey(0, 1, 1, 0).substr(0, 6);
  n = syncParseCommands(&b, 1, (const uint8_t*)two.data(), two.size(), &events, &save, why, sizeof why);
  EXPECT_EQ(n, 6);
  EXPECT_TRUE(save);
  EXPECT_EQ(events.row, 5u);
  n = syncParseCommands(&b, 1, (const uint8_t*)two.data() + 6, two.size() - 6, &events, &save, why, sizeof why);
  EXPECT_EQ(n, 5);
  EXPECT_FALSE(save);
  EXPECT_EQ(events.row, 6u);
}
