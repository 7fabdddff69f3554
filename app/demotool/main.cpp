/*
 * Finds a demotool command by name and runs it, from lists that registrar objects fill before main
 * starts. main moves the command to the front of the argument list, answers help requests itself
 * and otherwise returns what the command's run function returns. The sample command, registered
 * here as well, works through the second list and has each part write its files into one folder.
 */
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/demotool/tool.h"

namespace {
// The list is a static inside the function, so it is built on first use. Registrars in other
// source files run in no fixed order, and a list at namespace scope might not be constructed when
// the first of them appends to it.
std::vector<ToolCommand>& commands() {
  static std::vector<ToolCommand> list;
  return list;
}
std::vector<SamplePart>& sampleParts() {
  static std::vector<SamplePart> list;
  return list;
}

// Sorts a copy, as registration order depends on how the program is linked. The list itself stays
// put, which keeps pointers from findCommand valid.
std::vector<ToolCommand> sortedCommands() {
  std::vector<ToolCommand> sorted = commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const ToolCommand& a, const ToolCommand& b) { return strcmp(a.name, b.name) < 0; });
  return sorted;
}

void usage(FILE* out) {
  fprintf(out, "usage: demotool COMMAND [ARGS]   (demotool COMMAND --help shows its options)\n");
  for (const ToolCommand& c : sortedCommands()) fprintf(out, "  %s\n", c.usage);
  fprintf(out, "-debug, anywhere on the line, switches the located log on.\n");
}

int commandHelp(const ToolCommand& c) {
  printf("usage: demotool %s\n", c.usage);
  if (c.help) printf("%s", c.help);
  return 0;
}

// The pointer leads into the list, so a later toolRegister could invalidate it.
const ToolCommand* findCommand(const char* name) {
  for (const ToolCommand& c : commands())
    if (strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

int unknownCommand(const char* name) {
  std::string names;
  for (const ToolCommand& c : sortedCommands()) names += (names.empty() ? "" : ", ") + std::string(c.name);
  fprintf(stderr, "demotool: unknown command '%s': one of %s expected (demotool help lists them)\n",
          name, names.c_str());
  return 2;
}

bool isHelp(const char* a) { return !strcmp(a, "--help") || !strcmp(a, "-h") || !strcmp(a, "help"); }

int runSample(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: demotool sample DIR\n");
    return 2;
  }
  // An empty DIR means the current folder; this also ensures that back() below has a character to
  // look at. "out" becomes "out/", ready for file names to be appended.
  std::string dir(argv[1][0] ? argv[1] : ".");
  if (dir.back() != '/') dir.push_back('/');
  std::vector<SamplePart> parts = sampleParts();
  // The stable sort keeps parts with equal order in the sequence they were registered.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const SamplePart& a, const SamplePart& b) { return a.order < b.order; });
  for (const SamplePart& p : parts) {
    printf("sample: %s\n", p.name);
    // Standard output may be buffered, so the progress line is pushed out before any error text
    // from the part.
    fflush(stdout);
    if (!p.write(dir)) {
      fprintf(stderr, "demotool sample: writing %s failed\n", p.name);
      // The first failure ends the run; parts written before it stay on disk.
      return 1;
    }
  }
  return 0;
}

ToolRegistrar sampleCommand(
    {"sample", "sample DIR             write the sample resource tree", runSample,
     "Writes a complete resource tree into DIR: images, palettes, meshes, scenes, baked\n"
     "tracks, segments, variable files and a synthesised soundtrack. The 68k source goes\n"
     "beside DIR, to DIR/../TessarineTest/src/test/demo_zandrel_asm.s, where start-up looks\n"
     "for it from the asset folder.\n"});
}  // namespace

void toolRegister(const ToolCommand& command) { commands().push_back(command); }
void sampleRegister(const SamplePart& part) { sampleParts().push_back(part); }

int main(int argc, char** argv) {
  // "-debug" may stand anywhere, also before the command: the command is the first other
  // argument, and it receives every remaining one (the switch included) after its name.
  std::vector<char*> args;
  int command = 1;
  while (command < argc && strcasecmp(argv[command], "-debug") == 0) command++;
  if (command >= argc) {
    usage(stderr);
    return 2;
  }
  // "demotool -debug mesh a.lobj" becomes mesh, -debug, a.lobj.
  args.push_back(argv[command]);
  for (int i = 1; i < argc; i++)
    if (i != command) args.push_back(argv[i]);
  // Ends the list with a null pointer as argv does; count leaves it out.
  args.push_back(nullptr);
  const int count = (int)args.size() - 1;
  // help, --help, -h: the usage; help COMMAND or COMMAND --help: the command's own.
  if (isHelp(args[0])) {
    for (int i = 1; i < count; i++) {
      if (strcasecmp(args[i], "-debug") == 0) continue;
      const ToolCommand* c = findCommand(args[i]);
      return c ? commandHelp(*c) : unknownCommand(args[i]);
    }
    usage(stdout);
    return 0;
  }
  const ToolCommand* c = findCommand(args[0]);
  if (!c) return unknownCommand(args[0]);
  // The bare word help is not taken here, because after a command it may be an ordinary argument
  // such as a file name.
  for (int i = 1; i < count; i++)
    if (!strcmp(args[i], "--help") || !strcmp(args[i], "-h")) return commandHelp(*c);
  return c->run(count, args.data());
}
