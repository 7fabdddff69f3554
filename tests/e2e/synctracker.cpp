// A scripted sync tracker for the end-to-end tests: synctracker PORT LOG reads one command
// per line from standard input, does it, and appends what it heard and "done COMMAND" to LOG.
//   accept                    wait for the demo, greet it, log its track requests ("track NAME")
//                             and answer each with the keys given for it so far
//   key NAME ROW VALUE INTERP a key for a track: sent at once when the demo asked for it,
//                             else when it does
//   row N | pause 0|1 | save  the tracker's other commands
//   rows                      log the rows the demo sent since ("row N")
//   close                     hang up
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {
int g_listener = -1, g_client = -1;
std::vector<std::string> g_tracks;
std::vector<std::pair<std::string, std::string>> g_keys;  // track name, the key's bytes after the index
std::string g_pending;  // bytes from the demo not yet taken
FILE* g_log = nullptr;

void put32(std::string* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back((char)(v >> s));
}
uint32_t get32(const std::string& s, size_t at) {
  return ((uint32_t)(uint8_t)s[at] << 24) | ((uint32_t)(uint8_t)s[at + 1] << 16) |
         ((uint32_t)(uint8_t)s[at + 2] << 8) | (uint8_t)s[at + 3];
}

// Waits up to ms milliseconds for bytes and takes what has arrived; false when the demo hung
// up.
bool hear(int ms) {
  char buffer[65536];
  pollfd p = {g_client, POLLIN, 0};
  for (int wait = ms; g_client >= 0 && poll(&p, 1, wait) > 0; wait = 0) {
    ssize_t n = recv(g_client, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) break;
    g_pending.append(buffer, (size_t)n);
  }
  return true;
}

void say(const std::string& bytes) {
  if (g_client >= 0) send(g_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void sendKey(uint32_t track, const std::string& rest) {
  std::string bytes(1, '\0');
  put32(&bytes, track);
  bytes += rest;
  say(bytes);
}

// A connection that greets; ones the demo gave up on while nobody answered are passed over.
bool takeClient() {
  for (int attempt = 0; attempt < 20; attempt++) {
    pollfd p = {g_listener, POLLIN, 0};
    if (poll(&p, 1, 15000) <= 0) return false;
    g_client = accept4(g_listener, nullptr, nullptr, 0);
    g_pending.clear();
    bool open = true;
    char buffer[64];
    pollfd c = {g_client, POLLIN, 0};
    while (open && g_pending.size() < 19 && poll(&c, 1, 2000) > 0) {
      ssize_t n = recv(g_client, buffer, 19 - g_pending.size(), 0);
      if (n <= 0) open = false;
      else g_pending.append(buffer, (size_t)n);
    }
    open = open && hear(20);  // a connection the demo gave up on ends after its greeting
    if (open && g_pending.size() >= 19 && g_pending.compare(0, 19, "hello, synctracker!") == 0) return true;
    close(g_client);
    g_client = -1;
  }
  return false;
}

bool greet() {
  g_tracks.clear();
  if (!takeClient()) return false;
  g_pending.erase(0, 19);
  say("hello, demo!");
  // Each request is answered as it arrives, as a tracker does; done after 400 ms without a
  // new one (the rows the demo sends then stay for "rows").
  for (int quiet = 0; quiet < 8;) {
    const size_t before = g_tracks.size();
    hear(50);
    while (g_pending.size() >= 5 && g_pending[0] == 2) {
      uint32_t n = get32(g_pending, 1);
      if (g_pending.size() < 5 + n) break;
      g_tracks.push_back(g_pending.substr(5, n));
      fprintf(g_log, "track %s\n", g_tracks.back().c_str());
      g_pending.erase(0, 5 + n);
      for (const auto& k : g_keys)
        if (k.first == g_tracks.back()) sendKey((uint32_t)g_tracks.size() - 1, k.second);
    }
    quiet = g_tracks.size() == before ? quiet + 1 : 0;
  }
  return true;
}

void rows() {
  hear(100);
  while (g_pending.size() >= 5 && g_pending[0] == 3) {
    fprintf(g_log, "row %u\n", get32(g_pending, 1));
    g_pending.erase(0, 5);
  }
}

bool run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  std::string bytes;
  if (command == "accept") return greet();
  if (command == "rows") return rows(), true;
  if (command == "close") {
    close(g_client);
    g_client = -1;
    return true;
  }
  if (command == "key") {
    std::string name;
    uint32_t row, interpolation;
    float value;
    in >> name >> row >> value >> interpolation;
    uint32_t bits;
    memcpy(&bits, &value, 4);
    std::string rest;
    put32(&rest, row);
    put32(&rest, bits);
    rest.push_back((char)interpolation);
    g_keys.push_back({name, rest});
    for (uint32_t track = 0; track < g_tracks.size(); track++)
      if (g_tracks[track] == name) sendKey(track, rest);
    return true;
  } else if (command == "row") {
    uint32_t row;
    in >> row;
    bytes.push_back(3);
    put32(&bytes, row);
  } else if (command == "pause") {
    int flag;
    in >> flag;
    bytes = {4, (char)flag};
  } else if (command == "save") {
    bytes = {5};
  } else {
    return false;
  }
  say(bytes);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: synctracker PORT LOG < COMMANDS\n");
    return 2;
  }
  // The log is the test's transcript, appended line by line as the exchange goes.
  g_log = fopen(argv[2], "a");
  if (!g_log) {
    perror(argv[2]);
    return 2;
  }
  setvbuf(g_log, nullptr, _IOLBF, 0);
  g_listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(g_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)atoi(argv[1]));
  if (bind(g_listener, (sockaddr*)&a, sizeof a) != 0 || listen(g_listener, 1) != 0) {
    fprintf(g_log, "cannot listen\n");
    return 1;
  }
  fprintf(g_log, "listening\n");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    fprintf(g_log, run(line) ? "done %s\n" : "failed %s\n", line.c_str());
  }
  return 0;
}
