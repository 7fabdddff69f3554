// Baked variable animation: per-frame values of the bound variables at 30 frames per
// second, one file "qmr_data/<name>.<component>" of 7200 little-endian int32 per component.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vars/sync_track.h"

struct Cvar;

constexpr int32_t kBakedFrames = kSyncBakedRows;
constexpr int32_t kBakedFileSize = kSyncBakedBytes;

// Loads the files of every registered variable; -1 when a file of the right size could not
// be loaded (after its log lines; its name then goes to `failed` when given), else 0.
// Start-up ends the program with exit code 0 on -1.
int bakedLoad(char* failed = nullptr, int failedSize = 0);
// Writes the values of frame `frame` into every bound variable with baked data that is not
// held (vars/hold.h). Frames past the data hold the last frame; negative frames hold the
// first.
void bakedApply(int32_t frame);

// Reads one baked file into out; false when it is missing or not exactly 28800 bytes.
bool bakedReadFile(const char* name, int32_t out[kBakedFrames]);
// The file name of a variable's component: "qmr_data/<name>.<component>".
void bakedFileName(const Cvar* var, int component, char* out, size_t size);
// Loads the file name into *slot, releasing what was there; false (with the reason, and
// *slot untouched) when the file is missing, of another size or unreadable.
bool bakedReloadFile(const char* name, int32_t** slot, char* why, size_t whySize);
// Loads the files of registered variables' components that have none loaded yet and whose
// file now exists; calls loaded for each. The number loaded.
int bakedLoadNew(void (*loaded)(const char* name, int32_t** slot));
