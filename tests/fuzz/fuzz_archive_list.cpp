// `demotool pack --list` and `demotool unpack` on arbitrary bytes after the magic (which
// alone would stop everything else): the index check and the listing, then the unpack into
// a scratch folder that nothing may leave.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "tools/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string base = fuzz::scratch("fuzz_archive_list") + "run";
  static std::string path = base + ".dat";
  static std::string dir = base + "/inside/";
  static FILE* sink = fopen("/dev/null", "w");
  static bool init = (endianInit(), dataSetBasePath("/nonexistent/"), true);
  (void)init;
  std::string bytes = "DATA";
  bytes.append((const char*)data, size);
  if (!sink || !fuzz::put(path, bytes)) return 0;
  std::vector<std::string> errors;
  fflush(stdout);
  archiveList(path, sink, &errors);
  errors.clear();
  archiveUnpack(path, dir, &errors);
  std::error_code ec;
  // Whatever was written stays inside the folder it was unpacked to.
  for (const auto& e : std::filesystem::directory_iterator(base, ec))
    if (e.path().filename() != "inside") abort();
  std::filesystem::remove_all(base, ec);
  if (dataFind("") || dataFind("a")) abort();  // no archive is left open
  return 0;
}
