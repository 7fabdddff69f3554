// The data archive index and its readers on arbitrary bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"

// Stores the input as an archive on disk, opens it and walks the entry list, reading each entry
// twice by name: once whole, once line by line through a stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = fuzz::scratch("fuzz_archive") + "demo.dat";
  static bool init = (endianInit(), fuzz::quiet(true), dataSetBasePath("/nonexistent/"), true);
  (void)init;
  if (!fuzz::put(path, data, size)) return 0;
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
  // Reached when the open is refused too, so neither outcome carries an open archive into the next
  // input.
  dataCloseAll();
  return 0;
}
