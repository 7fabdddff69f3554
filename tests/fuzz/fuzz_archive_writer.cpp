// The archive writer's round trip: items made from the input are written, read back through
// the loader and must come back identical (names, order, sizes, bytes); items the format
// cannot hold must be refused with nothing written.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "fuzz_support.h"
#include "tools/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = fuzz::scratch("fuzz_archive_writer") + "demo.dat";
  static bool init = (endianInit(), dataSetBasePath("/nonexistent/"), true);
  (void)init;
  FuzzedDataProvider input(data, size);
  std::vector<std::string> contents;
  std::vector<ArchiveItem> items;
  int count = input.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count; i++) {
    // Names up to past the limit, from a small alphabet so that case clashes happen.
    std::string name;
    size_t length = input.ConsumeIntegralInRange<size_t>(0, 300);
    for (size_t k = 0; k < length; k++) name.push_back("aAbB/._~\0"[input.ConsumeIntegralInRange(0, 8)]);
    contents.push_back(input.ConsumeRandomLengthString(70000));
    items.push_back({name, "", nullptr, 0, 0});
  }
  for (size_t i = 0; i < items.size(); i++) {
    items[i].data = (const uint8_t*)contents[i].data();
    items[i].size = (int64_t)contents[i].size();
  }
  unlink(path.c_str());
  std::vector<std::string> errors;
  bool accepted = archiveCheckNames(items, &errors) && archiveLayout(&items, &errors);
  if (!accepted) {
    if (errors.empty()) abort();
    return 0;
  }
  if (!archiveWrite(path, items, &errors)) abort();
  fflush(stdout);
  DataArchive* archive = dataOpenArchive(path.c_str());
  if (!archive) abort();
  size_t i = 0;
  for (const DataEntry* e = archive->entries; e; e = e->next, i++) {
    if (i >= items.size() || items[i].name != e->storedName || e->size != items[i].size ||
        e->offset != items[i].offset)
      abort();
    uint8_t* loaded = dataLoadEntry(e);
    if (!loaded || memcmp(loaded, contents[i].data(), contents[i].size()) != 0) abort();
    free(loaded);
    // Every name is found again, whatever its case (no clash was let through).
    if (dataFind(items[i].name.c_str()) != e) abort();
  }
  if (i != items.size()) abort();
  dataCloseAll();
  return 0;
}
