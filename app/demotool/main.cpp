
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/demotool/tool.h"
#include "display/display.h"
#include "foundation/safe_write.h"
#include "runtime/palette.h"

namespace {
std::vector<ToolCommand>& commands() {
  static std::vector<ToolCommand> list;
  return list;
}
std::vector<SamplePart>& sampleParts() {
  static std::vector<SamplePart> list;
  return list;
}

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
  std::string dir(argv[1][0] ? argv[1] : ".");
  if (dir.back() != '/') dir.push_back('/');
  std::vector<SamplePart> parts = sampleParts();
  std::stable_sort(parts.begin(), parts.end(),
                   [](const SamplePart& a, const SamplePart& b) { return a.order < b.order; });
  for (const SamplePart& p : parts) {
    printf("sample: %s\n", p.name);
    fflush(stdout);
    if (!p.write(dir)) {
      fprintf(stderr, "demotool sample: writing %s failed\n", p.name);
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

bool toolMakeDirs(const std::string& path) { return safeMakeParents(path.c_str()); }

bool toolWriteFile(const std::string& path, const void* data, size_t size) {
  if (!toolMakeDirs(path)) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

int toolFail(const char* command, const char* what, const char* value, const char* expected) {
  if (expected) fprintf(stderr, "demotool %s: %s '%s': %s expected\n", command, what, value, expected);
  else fprintf(stderr, "demotool %s: %s '%s'\n", command, what, value);
  return 2;
}

bool toolReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool toolParseDouble(const char* s, double* out) {
  char* end = nullptr;
  double v = strtod(s, &end);
  if (end == s || *end) return false;
  *out = v;
  return true;
}

bool toolParseFloat(const char* s, float* out) {
  double v;
  if (!toolParseDouble(s, &v)) return false;
  *out = (float)v;
  return true;
}

bool toolParseInt(const char* s, int* out, long min, long max) {
  char* end = nullptr;
  long v = strtol(s, &end, 10);
  if (end == s || *end || v < min || v > max) return false;
  *out = (int)v;
  return true;
}

bool toolWriteRawFrame(const char* path, const uint8_t* pixels, const Palette* palette) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(pixels, 1, 76800, f) == 76800;
  uint8_t pal[768];
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) pal[3 * i + c] = (uint8_t)(palette->rgb[i][c] >> 24);
  ok = fwrite(pal, 1, sizeof pal, f) == sizeof pal && ok;
  return fclose(f) == 0 && ok;
}

bool toolWriteStripPng(const char* path, const uint8_t* pixels, const Palette* palette) {
  return captureWritePng(pixels + kStripOffset, kScreenWidth, kStripLines, kScreenWidth, palette,
                         path) == 1;
}

bool toolWriteText(const std::string& path, const std::string& text) {
  return toolWriteFile(path, text.data(), text.size());
}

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
  args.push_back(argv[command]);
  for (int i = 1; i < argc; i++)
    if (i != command) args.push_back(argv[i]);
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
  for (int i = 1; i < count; i++)
    if (!strcmp(args[i], "--help") || !strcmp(args[i], "-h")) return commandHelp(*c);
  return c->run(count, args.data());
}
