// Float-to-integer conversion for values that come from variables.
#pragma once

#include <cstdint>

// Truncation toward zero; values outside the int32 range saturate and NaN gives 0, so a
// variable set to something absurd from the console cannot make the conversion undefined.
inline int32_t truncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}
