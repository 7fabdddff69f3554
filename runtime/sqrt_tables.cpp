/*
 * Builds the square-root mantissa tables by composing and reading float bit patterns directly.
 */
#include "runtime/sqrt_tables.h"

#include <cmath>
#include <cstring>

int32_t g_sqrtTable1024[1024];
int32_t g_sqrtTable256[256];

void demoBuildSqrtTable(int32_t* table, int n, int shift) {
  for (int i = 0; i < n / 2; i++) {
    const uint32_t bases[2] = {0x3f800000u, 0x40000000u};
    for (int half = 0; half < 2; half++) {
      // With shift 14, i = 256 sets bit 22: f is 1.5 in the lower half and 3.0 in the upper.
      uint32_t bits = bases[half] | ((uint32_t)i << shift);
      float f;
      memcpy(&f, &bits, 4);
      float r = sqrtf(f);
      uint32_t rb;
      memcpy(&rb, &r, 4);
      // Roots of [1, 4) lie in [1, 2), so the exponent masked off here is the same for each entry.
      table[half * (n / 2) + i] = (int32_t)(rb & 0x7FFFFF);
    }
  }
}
