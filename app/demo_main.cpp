#include <cstdio>
#include <cstring>

#include "runtime/demo.h"
#include "vars/sync.h"

int main(int argc, char** argv) {
  DemoOptions options = {&kSdlBackend, true, "resource/", nullptr, true};
  options.live = true;
  // "-sync [HOST:PORT]" plays from a sync tracker; "-loop" starts again when the music ends.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-loop") == 0) {
      options.restartAtEnd = true;
    } else if (strcmp(argv[i], "-sync") == 0) {
      options.sync = "";
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        char host[256];
        int port;
        if (!syncParseAddress(argv[i + 1], host, sizeof host, &port)) {
          fprintf(stderr, "demo: malformed -sync address '%s' (HOST:PORT expected)\n", argv[i + 1]);
          return 2;
        }
        options.sync = argv[++i];
      }
    }
  }
  if (!demoStartup(argc, argv, options)) return 0;
  while (demoFrameStep()) {
  }
  demoShutdown();
  return 0;
}
