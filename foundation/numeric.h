// Float-to-integer conversion with defined results for every input: the one helper set for
// values that come from variables, files or arithmetic that may leave the int32 range.
#pragma once

#include <cmath>
#include <cstdint>

// Truncation toward zero; values outside the int32 range saturate and NaN gives 0, so a
// variable set to something absurd from the console cannot make the conversion undefined.
// A float argument converts exactly, so the float form saturates from 2^31 as well.
inline int32_t truncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}
// Rounding toward minus infinity, saturating the same way.
inline int32_t floorToInt(double v) { return truncToInt(std::floor(v)); }
