// The square-root mantissa tables of start-up: for a table of n entries, entry i (i < n/2)
// holds the low 23 bits of the single-precision square root of the float 0x3f800000 |
// (i << shift), entry n/2 + i the same for 0x40000000 | (i << shift): the mantissa of
// sqrt(m) for m in [1, 2) and of sqrt(2m), chosen by the exponent's lowest bit.
#pragma once

#include <cstdint>

extern int32_t g_sqrtTable1024[1024];  // shift 14: 9 mantissa bits
extern int32_t g_sqrtTable256[256];    // shift 16: 7 mantissa bits

void demoBuildSqrtTable(int32_t* table, int n, int shift);
