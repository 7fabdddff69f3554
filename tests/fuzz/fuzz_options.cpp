// The demo's command line: arguments split at zero bytes; a size is taken only whole and
// within its bounds. (What it refuses goes to standard error, which the runs close:
// -close_fd_mask=2 keeps libFuzzer's own reports.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/demo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"demo"};
  std::string word;
  for (size_t i = 0; i < size; i++) {
    if (data[i]) {
      word.push_back((char)data[i]);
    } else {
      words.push_back(word);
      word.clear();
    }
  }
  words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  DemoOptions options = {nullptr, true, "resource/", nullptr, true};
  if (demoParseOptions((int)words.size(), argv.data(), &options)) {
    bool windowed = options.windowWidth != 0 || options.windowHeight != 0;
    if (windowed && (options.windowWidth < 1 || options.windowWidth > 16384 ||
                     options.windowHeight < 1 || options.windowHeight > 16384))
      abort();
  }
  return 0;
}
