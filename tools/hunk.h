// 68k assembly at start-up: the external assembler run on the production's source and the
// AmigaOS hunk object it leaves, loaded, relocated and its exported symbols collected.
#pragma once

#include <cstdint>

struct Resource;

constexpr int32_t kHunkMaxXdefs = 128;
constexpr uint32_t kHunkMaxNameWords = 255;  // a symbol name goes through a 1024-byte buffer

enum HunkType : uint32_t {
  kHunkUnit = 999,
  kHunkName = 1000,
  kHunkCode = 1001,
  kHunkData = 1002,
  kHunkBss = 1003,
  kHunkReloc32 = 1004,
  kHunkExt = 1007,
  kHunkEnd = 1010,
};

struct HunkXdef {
  char* name;  // owned
  int32_t value;
};

struct HunkObject {
  char* name;      // unit name, owned, or null
  int32_t code;    // offset of the code hunk's first code byte within file, or 0
  uint8_t* file;   // the whole object (a dataLoadFile buffer), relocated in place, or null
  HunkXdef xdefs[kHunkMaxXdefs];
  int32_t xdefCount;
};

// The 68k object that start-up loads and registers.
extern HunkObject* g_hunkFunctions;
constexpr const char* kHunkSourceName = "../TessarineTest/src/test/demo_zandrel_asm.s";

// Parses an object of size bytes already in memory; the record keeps file. Null when the
// first word is not the unit hunk (file stays the caller's). Never reads past size.
HunkObject* hunk_loadfunctions(uint8_t* file, int32_t size);

// Runs the assembler on the source below the base path and loads the object it leaves
// next to it. Never null: an empty record when there is no object to load. An assembler
// that runs past the time limit is stopped, and start-up goes on as when it fails.
// A path that begins with '-' reaches it as "./-...", so that it is never an option.
HunkObject* assembleandloadfunctions(const char* sourceName);

constexpr double kHunkAssemblerSeconds = 30.0;
double hunkAssemblerTimeLimit();
void hunkSetAssemblerTimeLimit(double seconds);  // tests use a shorter one

// Whether a record holds a loaded object (an empty record stands for none).
inline bool hunkIsLoaded(const HunkObject* object) { return object && object->file; }

// Releases what a record owns and the record itself.
void hunkFree(HunkObject* object);

// Reload action for the registry: re-assembles resource->name into the same record.
void res_callback_reload_hunk(Resource* resource, void* userData);
// The live reload's action (tools/reload.h): the assembler runs while the frames go on and
// the object it leaves is loaded into the same record once it has finished; the record
// stays as it was when no object loads.
void res_callback_reassemble_hunk(Resource* resource, void* userData);

// The word at offset at, when all four bytes lie within size.
bool hunkRead32(const uint8_t* file, int64_t size, int64_t at, uint32_t* out);

// The assembler this host runs: "../tools/vasmm68k_mot" when it is an executable file,
// else the bare name, looked up on PATH.
const char* hunkAssemblerPath();
