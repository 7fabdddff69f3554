// Gradient noise in 22.10 fixed point, with the tables built once at start-up.
#pragma once

#include <cstdint>

extern uint8_t noisePerm[257];
extern int32_t noiseGradX[256];
extern int32_t noiseGradY[256];
extern int32_t noiseGradZ[256];
extern int32_t noiseFade[1024];

// Builds the tables and hands the generator's final state to the shared generator.
void noiseInit();
int32_t noise3(int32_t x, int32_t y, int32_t z);
int32_t noise3f(float x, float y, float z);
