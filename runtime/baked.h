// Baked variable animation: per-frame values of the bound variables at 30 frames per
// second, one file "qmr_data/<name>.<component>" of 7200 little-endian int32 per component.
#pragma once

#include <cstdint>

constexpr int32_t kBakedFrames = 7200;
constexpr int32_t kBakedFileSize = 28800;

// Loads the files of every registered variable; -1 when a file of the right size could not
// be loaded (after its log lines; its name then goes to `failed` when given), else 0.
// Start-up ends the program with exit code 0 on -1.
int bakedLoad(char* failed = nullptr, int failedSize = 0);
// Writes the values of frame `frame` into every bound variable with baked data that is not
// held (vars/hold.h). Frames past the data hold the last frame; negative frames hold the
// first.
void bakedApply(int32_t frame);
