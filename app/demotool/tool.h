// demotool's sub-commands register themselves here, one file each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ToolCommand {
  const char* name;
  const char* usage;
  int (*run)(int argc, char** argv);  // argv[0] is the command name
  const char* help = nullptr;         // what `demotool COMMAND --help` adds to the usage:
                                      // what the command does, then its options
};

void toolRegister(const ToolCommand& command);

struct ToolRegistrar {
  explicit ToolRegistrar(const ToolCommand& command) { toolRegister(command); }
};

// The sample tree is written by parts, each adding the assets of its own subsystem.
struct SamplePart {
  const char* name;
  int order;  // parts run in increasing order
  bool (*write)(const std::string& dir);
};

void sampleRegister(const SamplePart& part);

struct SampleRegistrar {
  explicit SampleRegistrar(const SamplePart& part) { sampleRegister(part); }
};

// The tools' picture outputs: the 77568-byte raw frame (76800 pixels of the 320 × 240
// image, then the top bytes of the 256 palette entries) and the strip as an RGB PNG.
struct Palette;
bool toolWriteRawFrame(const char* path, const uint8_t* pixels, const Palette* palette);
bool toolWriteStripPng(const char* path, const uint8_t* pixels, const Palette* palette);

// "demotool COMMAND: WHAT 'VALUE'", then ": EXPECTED expected" when given, on standard
// error; returns the usage exit code 2.
int toolFail(const char* command, const char* what, const char* value,
             const char* expected = nullptr);

// Whole-argument number parsing for the tools' options; false on any trailing text.
bool toolParseDouble(const char* s, double* out);
bool toolParseFloat(const char* s, float* out);
bool toolParseInt(const char* s, int* out, long min, long max);

// The tools' input files: only a regular file opens (a directory, a FIFO or a device such as
// /dev/zero is refused before anything is read), and none above the assets' bound. On
// failure *error says why ("cannot be opened: ...", "is not a regular file", "is N bytes,
// ..."), to follow the file's name in a message.
FILE* toolOpenInput(const std::string& path, std::string* error);
bool toolReadInput(const std::string& path, std::string* out, std::string* error);

// Helpers for the sample writers.
bool toolWriteFile(const std::string& path, const void* data, size_t size);
bool toolWriteText(const std::string& path, const std::string& text);
bool toolMakeDirs(const std::string& path);  // creates every directory of a file path
// The whole file into *out (replacing what it held), read as toolReadInput reads it; false
// when it cannot be read.
bool toolReadFile(const std::string& path, std::vector<uint8_t>* out);
