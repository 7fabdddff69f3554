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
// Exactly size bytes on the heap, so that any read past the end is caught.
void loadExact(const uint8_t* data, size_t size) {
  uint8_t* file = (uint8_t*)malloc(size ? size : 1);
  if (!file) return;
  if (size) memcpy(file, data, size);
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
  loadExact(data, size);
  // The input also patches a well-formed object and cuts it short, which reaches every
  // hunk handler without the fuzzer first finding the layout.
  static const std::vector<uint8_t> sample = hunkSampleObject();
  if (size >= 2) {
    const std::vector<uint8_t> object = fuzz::patched(sample, data, size);
    loadExact(object.data(), object.size());
  }
  return 0;
}
