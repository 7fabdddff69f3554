/*
 * Lets a running sync tracker drive the bound variables over TCP, with the baked tracks playing
 * while no connection is live. syncInit resolves the address and lays out one binding per track
 * name; repeated syncPoll calls then lead through idle, connecting, greeting, loading and live.
 * Arriving bytes gather in a buffer and are parsed into key edits and events, and syncApply
 * evaluates the tracks into the variables. A binding's index is its track number on the wire, so
 * the order stays fixed until syncShutdown. The state has no lock and belongs to one thread; only
 * the writing of saved files runs on another.
 */
#include "vars/sync.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "foundation/data.h"
#include "foundation/log.h"
#include "vars/bind.h"
#include "vars/cvar.h"
#include "vars/hold.h"

namespace {
constexpr char kClientGreeting[] = "hello, synctracker!";
constexpr char kServerGreeting[] = "hello, demo!";
constexpr size_t kClientGreetingSize = sizeof kClientGreeting - 1;  // 19
constexpr size_t kServerGreetingSize = sizeof kServerGreeting - 1;  // 12
constexpr int kMaxAddresses = 4;
constexpr size_t kBufferSize = 1 << 16;
constexpr double kConnectLimit = 1.0;  // a connection not made by then is given up

// A save of every track, written on a thread of its own so that the frames go on: the
// values and paths are taken on the frame's thread, the files written on the other.
struct SyncSave {
  // Filled by startSave before the thread starts and only read by it after that; they must not be
  // refilled or freed until finishSave has joined the writer.
  int32_t* values;     // kSyncBakedRows per track
  char (*paths)[1100]; // the baked file's full path per track
  std::thread writer;
  std::atomic<bool> done;
  std::atomic<int32_t> written;
  bool running;
  bool again;  // asked once more while writing: a fresh save follows
};

struct SyncClient {
  SyncState state;
  char address[300];  // "host:port" for the log
  sockaddr_storage addresses[kMaxAddresses];
  socklen_t addressSizes[kMaxAddresses];
  int addressCount;
  int addressNext;  // the next one to try in this series of attempts
  bool allowSave;
  int fd;
  double nextAttempt;
  double stepStarted;  // when the connection, the greeting or the loading began
  double lastData;
  bool reportedAbsent;  // the one line for a tracker that is not there
  uint8_t in[kBufferSize];
  // Bytes not yet taken: a command that has arrived in part stays at the front of the buffer until
  // the rest comes.
  size_t inFill;
  uint8_t out[kBufferSize];
  size_t outFill;
  bool rowKnown;
  uint32_t row;  // the last row either side named
  SyncBinding* bindings;
  int32_t bindingCount;
  SyncKey* keys;
};
SyncClient g_sync = {};
SyncSave g_save;

// Numbers on the wire have the most significant byte first, whatever the machine's own order: the
// bytes 0, 0, 1, 2 read as 258.
uint32_t read32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

void setHandles(bool live) {
  for (int32_t i = 0; i < g_sync.bindingCount; i++) {
    SyncBinding& b = g_sync.bindings[i];
    // Handle 0 is a valid track, so the first binding's variable is told from an unbound one by
    // its track name. Without a live connection the marker is non-zero and keeps the variable
    // bound for the baked values.
    b.var->channel[b.component] = live ? i : kSyncNoDevice;
  }
}

void closeSocket() {
  if (g_sync.fd >= 0) close(g_sync.fd);
  g_sync.fd = -1;
  g_sync.inFill = 0;
  g_sync.outFill = 0;
  // The next tracker has not heard the current row, so syncSendRow must not hold it back as
  // already known.
  g_sync.rowKnown = false;
}

// Ends a connection that was made, with its one log line; the next attempt in a second.
void drop(double now, const char* why) {
  bool wasLive = g_sync.state == kSyncLive;
  closeSocket();
  setHandles(false);
  g_sync.state = kSyncIdle;
  g_sync.addressNext = 0;
  g_sync.nextAttempt = now + kSyncRetry;
  g_sync.reportedAbsent = true;
  if (why) logPrint("[Sync]: dropped the tracker at %s: %s; playing the baked tracks\n", g_sync.address, why);
  else if (wasLive) logPrint("[Sync]: the tracker at %s went away; playing the baked tracks\n", g_sync.address);
  else logPrint("[Sync]: the tracker at %s closed the connection; playing the baked tracks\n", g_sync.address);
}

// One address of the series failed: the next one at once, or a pause after the last.
void attemptFailed(double now) {
  closeSocket();
  g_sync.state = kSyncIdle;
  if (g_sync.addressNext < g_sync.addressCount) {
    g_sync.nextAttempt = now;
    return;
  }
  g_sync.addressNext = 0;
  g_sync.nextAttempt = g_sync.stepStarted + kSyncRetry;
  if (!g_sync.reportedAbsent) {
    g_sync.reportedAbsent = true;
    logPrint("[Sync]: no tracker at %s; playing the baked tracks\n", g_sync.address);
  }
}

void startAttempt(double now) {
  if (g_sync.addressNext == 0) g_sync.stepStarted = now;
  const int a = g_sync.addressNext++;
  const sockaddr_storage& address = g_sync.addresses[a];
  // Non-blocking, so connect normally returns at once with EINPROGRESS and pollConnecting learns
  // the outcome without holding up a frame.
  g_sync.fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (g_sync.fd < 0) return attemptFailed(now);
  int one = 1;
  setsockopt(g_sync.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(g_sync.fd, (const sockaddr*)&address, g_sync.addressSizes[a]) != 0 &&
      errno != EINPROGRESS)
    return attemptFailed(now);
  g_sync.state = kSyncConnecting;
}

bool queue(const void* bytes, size_t n) {
  if (g_sync.outFill + n > kBufferSize) return false;
  memcpy(g_sync.out + g_sync.outFill, bytes, n);
  g_sync.outFill += n;
  return true;
}

// Sends what is queued as far as the socket takes it; false when the connection failed.
bool flush() {
  size_t sent = 0;
  while (sent < g_sync.outFill) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would by
    // default end the process.
    ssize_t n = send(g_sync.fd, g_sync.out + sent, g_sync.outFill - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += (size_t)n;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    return false;
  }
  // A full socket is no failure: with 50 bytes queued and 30 taken, the other 20 move to the front
  // and go out on a later call.
  memmove(g_sync.out, g_sync.out + sent, g_sync.outFill - sent);
  g_sync.outFill -= sent;
  return true;
}

// Reads what has arrived; 1 with data or nothing new, 0 at the end of the stream, -1 on an
// error.
int receive(double now) {
  for (;;) {
    // Asking recv for 0 bytes would return 0 and look like the end of the stream; the rest waits
    // until takeCommands has made room.
    if (g_sync.inFill == kBufferSize) return 1;
    ssize_t n = recv(g_sync.fd, g_sync.in + g_sync.inFill, kBufferSize - g_sync.inFill, MSG_DONTWAIT);
    if (n > 0) {
      g_sync.inFill += (size_t)n;
      g_sync.lastData = now;
      continue;
    }
    if (n == 0) return 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 1;
    return -1;
  }
}

bool requestTracks() {
  for (int32_t i = 0; i < g_sync.bindingCount; i++) {
    const SyncBinding& b = g_sync.bindings[i];
    const char* name = b.var->channelName[b.component];
    // A request is the command byte, a four-byte length and the name without its ending zero: a
    // name of 4 characters takes 9 bytes. Tracks are numbered in the order they are asked for,
    // which makes i the track number in later commands.
    uint8_t head[5] = {kSyncGetTrack};
    const size_t n = strlen(name);
    put32(head + 1, (uint32_t)n);
    if (!queue(head, sizeof head) || !queue(name, n)) return false;
  }
  return true;
}

void writeSaved(int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (syncWriteBakedFile(g_save.paths[i], g_save.values + (size_t)i * kSyncBakedRows)) g_save.written++;
  g_save.done = true;
}

void startSave() {
  for (int32_t i = 0; i < g_sync.bindingCount; i++) {
    const SyncBinding& b = g_sync.bindings[i];
    char name[400];
    snprintf(name, sizeof name, "qmr_data/%s.%d", b.var->name, b.component);
    snprintf(g_save.paths[i], sizeof g_save.paths[i], "%s", dataFullPath(name));
    // Baked here, on the frame's thread, since key edits may change the track while the files are
    // being written.
    syncTrackBake(&b.track, g_save.values + (size_t)i * kSyncBakedRows);
  }
  g_save.done = false;
  g_save.written = 0;
  g_save.running = true;
  g_save.again = false;
  g_save.writer = std::thread(writeSaved, g_sync.bindingCount);
}

// A save that has finished: its line, and the next one when it was asked for meanwhile.
void finishSave(bool wait) {
  if (!g_save.running || (!wait && !g_save.done)) return;
  // A finished thread still has to be joined: startSave assigns a new one to writer, and assigning
  // over a joinable std::thread ends the program.
  g_save.writer.join();
  g_save.running = false;
  logPrint("[Sync]: saved %d of %d tracks as baked files\n", (int)g_save.written, g_sync.bindingCount);
  // At shutdown a follow-up save is not started, as its arrays are about to be freed.
  if (g_save.again && !wait) startSave();
}

void save() {
  if (!g_sync.allowSave) {
    logPrint("[Sync]: save request from the tracker ignored: this run leaves the tree as it is\n");
    return;
  }
  // Requests during a save fold into one follow-up, which takes the tracks as they are when it
  // starts.
  if (g_save.running) g_save.again = true;
  else startSave();
}

// Takes the complete commands that have arrived; false after dropping the connection.
bool takeCommands(double now, SyncEvents* events) {
  size_t at = 0;
  char why[128];
  for (;;) {
    bool saveAsked = false;
    // The parser stops after a save command, so the save takes the tracks with the keys sent
    // before it and without those after; the loop then goes on with the rest.
    int64_t n = syncParseCommands(g_sync.bindings, g_sync.bindingCount, g_sync.in + at,
                                  g_sync.inFill - at, events, &saveAsked, why, sizeof why);
    if (n < 0) {
      drop(now, why);
      return false;
    }
    at += (size_t)n;
    if (events->seek) {
      // Noting the tracker's row as known keeps syncSendRow from echoing it back.
      g_sync.row = events->row;
      g_sync.rowKnown = true;
    }
    if (!saveAsked) break;
    save();
  }
  memmove(g_sync.in, g_sync.in + at, g_sync.inFill - at);
  g_sync.inFill -= at;
  return true;
}

void pollConnecting(double now) {
  pollfd p = {g_sync.fd, POLLOUT, 0};
  // With a timeout of 0 this only looks. A ready socket means that the attempt has ended, not that
  // it succeeded; SO_ERROR tells which.
  if (poll(&p, 1, 0) <= 0) {
    if (now - g_sync.stepStarted >= kConnectLimit) attemptFailed(now);
    return;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(g_sync.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
    return attemptFailed(now);
  queue(kClientGreeting, kClientGreetingSize);
  g_sync.state = kSyncGreeting;
  g_sync.stepStarted = now;
}

// The greeting, the loading and the live connection: send, receive, take commands.
void pollConnected(double now, SyncEvents* events) {
  if (!flush()) return drop(now, "sending failed");
  int got = receive(now);
  if (got < 0) return drop(now, "receiving failed");
  if (g_sync.state == kSyncGreeting) {
    if (g_sync.inFill >= kServerGreetingSize) {
      if (memcmp(g_sync.in, kServerGreeting, kServerGreetingSize) != 0)
        return drop(now, "not a sync tracker's greeting");
      memmove(g_sync.in, g_sync.in + kServerGreetingSize, g_sync.inFill - kServerGreetingSize);
      g_sync.inFill -= kServerGreetingSize;
      // The tracker sends its keys anew; keys left from an earlier connection would bring back
      // ones deleted there since.
      for (int32_t i = 0; i < g_sync.bindingCount; i++) g_sync.bindings[i].track.count = 0;
      if (!requestTracks()) return drop(now, "too many tracks to request");
      if (!flush()) return drop(now, "sending failed");
      g_sync.state = kSyncLoading;
      g_sync.stepStarted = now;
      g_sync.lastData = now;
    } else if (got == 0) {
      return drop(now, "closed before its greeting");
    } else if (now - g_sync.stepStarted >= kSyncLoadLimit) {
      return drop(now, "no greeting");
    } else {
      return;
    }
  }
  if (!takeCommands(now, events)) return;
  // Checked after the commands, so what arrived just before the close still counts; bytes left
  // over mean that a command was cut off.
  if (got == 0) return drop(now, g_sync.inFill ? "connection closed inside a command" : nullptr);
  // No command marks the end of the key data, so loading ends when nothing has come for
  // kSyncQuiet, or at the limit while data keeps coming.
  if (g_sync.state == kSyncLoading &&
      (now - g_sync.lastData >= kSyncQuiet || now - g_sync.stepStarted >= kSyncLoadLimit)) {
    g_sync.state = kSyncLive;
    setHandles(true);
    logPrint("[Sync]: connected to the tracker at %s, %d tracks\n", g_sync.address, g_sync.bindingCount);
  }
}
}  // namespace

// Accepts host, host:port, :port and a bracketed IPv6 form; what is left out keeps its default.
// box:1400 gives host box and port 1400, while :1400 keeps the default host. A refused text may
// still have changed host, so the outputs count only on true.
bool syncParseAddress(const char* text, char* host, size_t hostSize, int* port) {
  *port = kSyncDefaultPort;
  snprintf(host, hostSize, "%s", kSyncDefaultHost);
  if (!text || !*text) return true;
  const char* portText = nullptr;
  std::string_view name;
  if (text[0] == '[') {
    const char* close = strchr(text, ']');
    if (!close || (close[1] && close[1] != ':')) return false;
    name = std::string_view(text + 1, (size_t)(close - text - 1));
    if (close[1] == ':') portText = close + 2;
  } else if (const char* colon = strrchr(text, ':')) {
    if (strchr(text, ':') != colon) return false;  // a bare IPv6 address needs brackets
    name = std::string_view(text, (size_t)(colon - text));
    portText = colon + 1;
  } else {
    name = text;
  }
  if (name.size() >= hostSize) return false;
  if (!name.empty()) snprintf(host, hostSize, "%.*s", (int)name.size(), name.data());
  if (portText) {
    char* end = nullptr;
    long p = strtol(portText, &end, 10);
    // An empty port, as in box:, and trailing characters, as in 80x, are refused.
    if (!*portText || *end || p < 1 || p > 65535) return false;
    *port = (int)p;
  }
  return true;
}

// Starts over with fresh bindings taken from the variables bound so far; ones bound later have no
// track until the next call. The name lookup may block, so it belongs here and not in the
// per-frame syncPoll, which makes the connection. On failure the state is off and polling does
// nothing.
bool syncInit(const char* host, int port, bool allowSave) {
  syncShutdown();
  snprintf(g_sync.address, sizeof g_sync.address, strchr(host, ':') ? "[%s]:%d" : "%s:%d", host, port);
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  if (getaddrinfo(host, service, &hints, &found) != 0 || !found) {
    logPrint("[Sync]: cannot resolve %s; playing the baked tracks\n", g_sync.address);
    return false;
  }
  g_sync.addressCount = 0;
  for (addrinfo* a = found; a && g_sync.addressCount < kMaxAddresses; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    memcpy(&g_sync.addresses[g_sync.addressCount], a->ai_addr, a->ai_addrlen);
    g_sync.addressSizes[g_sync.addressCount++] = a->ai_addrlen;
  }
  freeaddrinfo(found);
  if (g_sync.addressCount == 0) {
    logPrint("[Sync]: cannot resolve %s; playing the baked tracks\n", g_sync.address);
    return false;
  }

  int32_t count = 0;
  for (int i = 0; i < CvarBoundCount(); i++)
    for (int j = 0; j < 3; j++) count += CvarBoundAt(i)->channelName[j][0] ? 1 : 0;
  // The extra element keeps the size above zero: a calloc of nothing may return null, which the
  // test below would take for lack of memory.
  g_sync.bindings = (SyncBinding*)calloc((size_t)count + 1, sizeof(SyncBinding));
  // The key storage is reserved once; pages no key touches are never made resident.
  g_sync.keys = (SyncKey*)calloc((size_t)count * kSyncTrackKeys + 1, sizeof(SyncKey));
  g_save.values = (int32_t*)calloc((size_t)count * kSyncBakedRows + 1, sizeof(int32_t));
  g_save.paths = (char(*)[1100])calloc((size_t)count + 1, sizeof *g_save.paths);
  if (!g_sync.bindings || !g_sync.keys || !g_save.values || !g_save.paths) {
    logPrint("[Sync]: out of memory for %d tracks\n", count);
    syncShutdown();
    return false;
  }
  for (int i = 0; i < CvarBoundCount(); i++) {
    Cvar* v = CvarBoundAt(i);
    for (int j = 0; j < 3; j++) {
      if (!v->channelName[j][0]) continue;
      SyncBinding& b = g_sync.bindings[g_sync.bindingCount];
      b.var = v;
      b.component = j;
      b.track = {g_sync.keys + (size_t)g_sync.bindingCount * kSyncTrackKeys, 0, kSyncTrackKeys};
      g_sync.bindingCount++;
    }
  }
  g_sync.allowSave = allowSave;
  g_sync.state = kSyncIdle;
  g_sync.nextAttempt = 0;
  return true;
}

void syncPoll(double now, SyncEvents* events) {
  *events = {};
  finishSave(false);
  switch (g_sync.state) {
    case kSyncIdle:
      if (now >= g_sync.nextAttempt) startAttempt(now);
      if (g_sync.state == kSyncConnecting) pollConnecting(now);
      break;
    case kSyncConnecting:
      pollConnecting(now);
      break;
    case kSyncGreeting:
    case kSyncLoading:
    case kSyncLive:
      pollConnected(now, events);
      break;
    case kSyncOff:
      break;
  }
}

SyncState syncState() { return g_sync.state; }
bool syncLive() { return g_sync.state == kSyncLive; }
bool syncRetrying(double now) { return g_sync.state == kSyncIdle && now < g_sync.nextAttempt; }

void syncSendRow(uint32_t row) {
  if (g_sync.state != kSyncLive || (g_sync.rowKnown && g_sync.row == row)) return;
  uint8_t command[5] = {kSyncSetRow};
  put32(command + 1, row);
  // With a full buffer the row stays unrecorded, so the next call tries again. Queued bytes leave
  // with the next syncPoll.
  if (!queue(command, sizeof command)) return;
  g_sync.row = row;
  g_sync.rowKnown = true;
}

void syncApply(double row) {
  for (int32_t i = 0; i < g_sync.bindingCount; i++) {
    SyncBinding& b = g_sync.bindings[i];
    if (CvarHeld(b.var)) continue;  // set by hand: the tracker waits for its release
    const float v = (float)syncTrackValue(&b.track, row);
    if (b.var->kind == kCvarColour || b.var->kind == kCvarVector) b.var->comp[b.component] = v;
    else b.var->value = v;
  }
}

bool syncSaving() { return g_save.running; }

void syncShutdown() {
  // Comes first, because the writer thread may still be reading the arrays freed below.
  finishSave(true);
  free(g_save.values);
  free(g_save.paths);
  g_save.values = nullptr;
  g_save.paths = nullptr;
  // Needs the bindings, so it comes before they are freed; a second shutdown finds them null and
  // skips it.
  if (g_sync.bindings) setHandles(false);
  closeSocket();
  free(g_sync.bindings);
  free(g_sync.keys);
  g_sync.bindings = nullptr;
  g_sync.keys = nullptr;
  g_sync.bindingCount = 0;
  g_sync.state = kSyncOff;
  g_sync.reportedAbsent = false;
  g_sync.addressNext = 0;
}

int32_t syncBindingCount() { return g_sync.bindingCount; }
SyncBinding* syncBindingAt(int32_t index) {
  return index >= 0 && index < g_sync.bindingCount ? &g_sync.bindings[index] : nullptr;
}

// Applies complete commands from the start of data and returns the bytes used, or -1 with the
// reason in why. Given a 14-byte key command and 6 bytes of the next, it returns 14, and the
// caller offers the 6 again with what follows. Commands before a bad one have already taken
// effect. events is added to, not cleared; of several row commands the last wins.
int64_t syncParseCommands(SyncBinding* tracks, int32_t count, const uint8_t* data, size_t size,
                          SyncEvents* events, bool* save, char* why, size_t whySize) {
  size_t at = 0;
  *save = false;
  auto fail = [&](const char* format, uint32_t a, uint32_t b) -> int64_t {
    snprintf(why, whySize, format, a, b);
    return -1;
  };
  while (at < size) {
    const uint8_t* p = data + at;
    const size_t left = size - at;
    switch (p[0]) {
      case kSyncSetKey: {
        if (left < 14) return (int64_t)at;
        uint32_t track = read32(p + 1), row = read32(p + 5), bits = read32(p + 9);
        float value;
        memcpy(&value, &bits, 4);
        // The track number comes from the wire and is used as an index below, so its range is
        // tested first.
        if (track >= (uint32_t)count) return fail("key for track %u of %u", track, (uint32_t)count);
        if (p[13] > kSyncRamp) return fail("interpolation %u in track %u", p[13], track);
        if (!std::isfinite(value)) return fail("value at row %u of track %u is not finite", row, track);
        if (!syncTrackSetKey(&tracks[track].track, {row, value, p[13]}))
          return fail("more than %u keys in track %u", (uint32_t)kSyncTrackKeys, track);
        at += 14;
        break;
      }
      case kSyncDeleteKey: {
        if (left < 9) return (int64_t)at;
        uint32_t track = read32(p + 1), row = read32(p + 5);
        if (track >= (uint32_t)count) return fail("key deleted in track %u of %u", track, (uint32_t)count);
        syncTrackDeleteKey(&tracks[track].track, row);
        at += 9;
        break;
      }
      case kSyncSetRow:
        if (left < 5) return (int64_t)at;
        events->seek = true;
        events->row = read32(p + 1);
        at += 5;
        break;
      case kSyncPause:
        if (left < 2) return (int64_t)at;
        if (p[1] > 1) return fail("pause flag %u", p[1], 0);
        events->pause = true;
        events->paused = p[1] == 1;
        at += 2;
        break;
      case kSyncSaveTracks:
        *save = true;
        return (int64_t)(at + 1);
      default:
        // Without a known command its length is unknown too, so the start of the next one cannot
        // be found and the caller drops the connection.
        return fail("unknown command %u", p[0], 0);
    }
  }
  return (int64_t)at;
}
