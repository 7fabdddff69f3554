// demotool pack / unpack: a resource tree to the data archive the demo reads, its index
// listed and checked, and the files written back.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/tool.h"
#include "foundation/log.h"
#include "tools/archive.h"

namespace {
// Prints the messages one per line to stderr under the command's name. It returns 1 whatever the
// list holds, so a failing caller can return the call itself as its exit code, while callers that
// only pass messages on ignore the result.
int report(const char* command, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) fprintf(stderr, "demotool %s: %s\n", command, line.c_str());
  return 1;
}

// Returns 2, which keeps a wrong command line apart from the 1 of a run that failed.
int usage() {
  fprintf(stderr, "usage: demotool pack DIR OUT.dat [--exclude PATTERN]...\n"
                  "       demotool pack --list FILE.dat\n");
  return 2;
}

int runPack(int argc, char** argv) {
  logSetArgs(argc, argv);  // "-debug" shows the loader's index trace
  std::vector<std::string> excludes, operands;
  bool list = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--exclude")) {
      // The pattern is the next argument, taken as it stands even when it starts with '-'. An
      // empty one is refused like a missing one.
      if (i + 1 >= argc || !*argv[i + 1]) return usage();
      excludes.push_back(argv[++i]);
    } else if (!strcmp(argv[i], "--list")) {
      list = true;
    } else if (!strcasecmp(argv[i], "-debug")) {
    } else if (argv[i][0] == '-' && argv[i][1]) {
      // Reached only after the known options and "-debug" have been ruled out. A lone "-" has no
      // second character, so it counts as an operand.
      fprintf(stderr, "demotool pack: unknown option '%s'\n", argv[i]);
      return usage();
    } else {
      operands.push_back(argv[i]);
    }
  }
  std::vector<std::string> errors;
  if (list) {
    // Listing takes just the archive; an exclude pattern has no meaning there and is an error
    // instead of being ignored.
    if (operands.size() != 1 || !excludes.empty()) return usage();
    bool ok = archiveList(operands[0], stdout, &errors);
    // Messages are printed on success too; the exit code comes from ok alone.
    report("pack", errors);
    return ok ? 0 : 1;
  }
  if (operands.size() != 2) return usage();
  const std::string& dir = operands[0];
  const std::string& out = operands[1];
  std::vector<ArchiveItem> items;
  // The steps depend on each other: the collected items are laid out in place, then written. The
  // first failure skips the rest, and errors holds its reasons.
  if (!archiveCollect(dir, excludes, out, &items, &errors) || !archiveLayout(&items, &errors) ||
      !archiveWrite(out, items, &errors))
    return report("pack", errors);
  int64_t bytes = 0;
  for (const ArchiveItem& item : items) bytes += item.size;
  printf("packed %zu files, %lld bytes of data, into %s\n", items.size(), (long long)bytes,
         out.c_str());
  return 0;
}

int runUnpack(int argc, char** argv) {
  logSetArgs(argc, argv);
  std::vector<std::string> operands;
  // Everything but "-debug" is kept here, so an unknown option lands among the operands and is
  // caught by the '-' test below.
  for (int i = 1; i < argc; i++)
    if (strcasecmp(argv[i], "-debug") != 0) operands.push_back(argv[i]);
  if (operands.size() != 2 || operands[0][0] == '-' || operands[1][0] == '-') {
    fprintf(stderr, "usage: demotool unpack FILE.dat DIR\n");
    return 2;
  }
  std::vector<std::string> errors;
  if (!archiveUnpack(operands[0], operands[1], &errors)) return report("unpack", errors);
  // The archive was unpacked, so what is left in errors is printed without turning the exit code
  // into 1.
  report("unpack", errors);
  return 0;
}

ToolRegistrar packCommand(
    {"pack",
     "pack DIR OUT.dat [--exclude PATTERN]... | pack --list FILE.dat  write or check a data archive",
     runPack,
     "Packs every file below DIR into a data archive the demo reads (the demo's own state,\n"
     "ui_state.ini and frameNNNN.png captures, stays out).\n"
     "  --exclude PATTERN   leave out what matches: a name at any depth, or with '/' a path\n"
     "  --list FILE.dat     print the index as the demo's loader reads it, and check it\n"});
ToolRegistrar unpackCommand({"unpack", "unpack FILE.dat DIR  write an archive's files back",
                             runUnpack,
                             "Writes every file of FILE.dat below DIR (names that would leave DIR "
                             "are refused).\n"});
}  // namespace
