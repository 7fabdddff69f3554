// Tunable variables: the registry, the variable-file list and the ".vars" format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct DataStream;

enum CvarKind : int32_t { kCvarScalar = 0, kCvarColour = 4, kCvarVector = 5, kCvarChoice = 6 };

struct Cvar {
  const char* name;
  const char* text;  // static default until registered, an owned copy afterwards
  float min;
  float max;
  int32_t kind;
  void (*onChange)();
  float comp[4];
  const char* const* choices;
  float value;
  Cvar* next;
  int32_t source;  // slot of the variable-file list that last set it, -1 for none
  int32_t channel[3];
  char channelName[3][64];
  int32_t uiOpen;
  int32_t* baked[3];
  // Not part of the file format: set while a hand-set value holds off the per-frame
  // drivers (vars/hold.h), and the file slot the variable's set-up adds after registering
  // it, where `save` writes a variable that no file has set.
  int32_t held = 0;
  int32_t home = -1;
};

// Static definition helpers: name, default text, range, kind, components, choices.
constexpr Cvar cvarDefine(const char* name, const char* text, float min, float max,
                          int32_t kind = kCvarScalar, float c0 = 0, float c1 = 0, float c2 = 0,
                          float c3 = 0, const char* const* choices = nullptr) {
  return Cvar{name, text, min, max, kind, nullptr, {c0, c1, c2, c3}, choices, 0.0f,
              nullptr, -1, {0, 0, 0}, {}, 0, {nullptr, nullptr, nullptr}};
}

constexpr int kCvarMaxFiles = 64;

void CvarRegister(Cvar* cvar);
Cvar* CvarFind(const char* name);
Cvar* CvarFirst();  // registry head: the most recently registered variable
// Changes whenever a variable is registered or the registry is reset, so that a per-frame
// reader may keep the list as an array between changes.
uint32_t CvarRegistryGeneration();
void CvarSetFromText(const char* name, const char* text);
void CvarAddFile(const char* name);
int CvarFileCount();
const char* CvarFileName(int slot);
void CvarLoad();
void CvarReadVariables(DataStream* stream, int slot);
void CvarSaveAll();
void CvarWriteFile(FILE* file, int slot);
// One variable's line in the ".vars" form for the given value and components.
void CvarWriteLine(FILE* file, const Cvar* cvar, float value, const float comp[4]);
// The automatic save at exit; on until start-up switches it off.
void CvarSetSaveOnExit(bool on);
bool CvarSaveOnExit();
// The number a text begins with (decimal), 0 when it begins with none.
float CvarParseNumber(const char* text);
// Applies one ".vars" line's words (name and 1, 3 or 4 numbers); false when invalid.
bool CvarApplyWords(int count, char words[][256]);
// Keeps the text of every listed variable file as it is now: what a reload compares with.
void CvarRememberFiles();
// Reads variable file `slot` again and applies only the lines that differ from the text
// read before, so that values set since (from the console) stay wherever the file did not
// change them. False, with nothing changed and the reason in why, when the file is gone
// or a line is malformed (an empty line is no error here).
bool CvarReloadFile(int slot, char* why, size_t whySize);
// The slot of a listed variable file, or -1.
int CvarFileSlot(const char* name);
// Unlinks every variable and empties the file list (tests only).
void CvarResetRegistry();
