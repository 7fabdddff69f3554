// demotool hunk: the structure of an AmigaOS hunk object, and a small one to try it on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/hunk_describe.h"
#include "app/demotool/tool.h"
#include "foundation/memory.h"
#include "tools/hunk.h"
#include "tools/hunk_writer.h"

namespace {
// Builds the sample object wholly in memory before the file is touched, so the write is the one
// step that can fail here, with exit code 1.
int make(const char* path) {
  std::vector<uint8_t> object = hunkSampleObject();
  if (!toolWriteFile(path, object.data(), object.size())) {
    fprintf(stderr, "demotool hunk: cannot write %s\n", path);
    return 1;
  }
  printf("hunk make: %s, %zu bytes (a unit with one code hunk, its relocations and symbols)\n",
         path, object.size());
  return 0;
}

int run(int argc, char** argv) {
  // Tested before the one-argument form. "hunk make" without a file has argc 2, so it falls
  // through and reads a file called make.
  if (argc == 3 && strcmp(argv[1], "make") == 0) return make(argv[2]);
  if (argc != 2) {
    fprintf(stderr, "usage: demotool hunk FILE.o | demotool hunk make FILE.o\n");
    return 2;
  }
  std::string bytes, error;
  if (!toolReadInput(argv[1], &bytes, &error)) {
    fprintf(stderr, "demotool hunk: %s %s\n", argv[1], error.c_str());
    return 1;
  }
  // Sets up g_endian, through which the walk reads relocation offsets, so it has to run before
  // hunkDescribe.
  endianInit();
  return hunkDescribe((const uint8_t*)bytes.data(), (int64_t)bytes.size());
}

ToolRegistrar hunkCommand(
    {"hunk", "hunk FILE.o | make FILE.o  show a hunk object's structure / write a small one", run,
     "hunk FILE.o: the unit, hunks, relocations and symbols of a 68k hunk object, as the\n"
     "  start-up loader walks it (exit 1 where the loader would stop).\n"
     "hunk make FILE.o: writes a small object to try it on.\n"});
}  // namespace
