// The hunk object loader on arbitrary bytes, with its traces on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/log.h"
#include "foundation/memory.h"
#include "tools/hunk.h"
#include "tools/hunk_writer.h"
#include "fuzz_support.h"

namespace {
// The loader keeps the buffer of an object it made.
void loadExact(const uint8_t* data, size_t size) {
  uint8_t* file = fuzz::exactCopy(data, size);
  if (!file) return;
  HunkObject* object = hunk_loadfunctions(file, (int32_t)size);
  if (object) {
    for (int32_t i = 0; i < object->xdefCount; i++) (void)strlen(object->xdefs[i].name);
    hunkFree(object);
  } else {
    free(file);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The traces are formatted but not kept.
  static bool init = (endianInit(), fuzz::quiet(true), true);
  (void)init;
  if (size > 1 << 20) return 0;
  // The input also patches a well-formed object and cuts it short, which reaches every
  // hunk handler without the fuzzer first finding the layout.
  static const std::vector<uint8_t> sample = hunkSampleObject();
  fuzz::inputAndPatched(sample, data, size, loadExact);
  return 0;
}
