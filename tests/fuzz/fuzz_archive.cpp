// The data archive index and its readers on arbitrary bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/fuzz_archive_" + std::to_string(getpid()) + ".dat";
  static bool init = (endianInit(), dataSetBasePath("/nonexistent/"), true);
  (void)init;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  fflush(stdout);
  if (DataArchive* a = dataOpenArchive(path.c_str())) {
    for (DataEntry* e = a->entries; e; e = e->next) {
      free(dataLoadFile(e->name));
      if (DataStream* s = dataStreamOpen(e->name)) {
        char line[64];
        while (dataStreamReadLine(s, line, 63)) {
        }
        dataStreamClose(s);
      }
    }
  }
  dataCloseAll();
  return 0;
}
