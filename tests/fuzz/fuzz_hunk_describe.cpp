// demotool hunk's structure walk on arbitrary bytes, and on a well-formed object patched and
// cut short by the input, which reaches every hunk kind without the fuzzer first finding
// the layout. It never reads past the bytes it was given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/demotool/hunk_describe.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "tools/hunk_writer.h"

namespace {
void describeExact(const uint8_t* data, size_t size) {
  uint8_t* copy = fuzz::exactCopy(data, size);
  if (copy) hunkDescribe(copy, (int64_t)size);
  free(copy);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (endianInit(), fuzz::quiet(false), true);
  (void)ready;
  if (size > 1 << 20) return 0;
  static const std::vector<uint8_t> sample = hunkSampleObject();
  fuzz::inputAndPatched(sample, data, size, describeExact);
  return 0;
}
