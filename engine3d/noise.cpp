/*
 * Computes smooth pseudo-random values over a 3D lattice from tables that noiseInit must fill
 * before the first lookup. A lookup splits each coordinate into a cell and a 10-bit fraction,
 * hashes the cell's eight corners through the permutation to pick gradients, and blends their dot
 * products along x, y and z. The pattern repeats after 256 cells on each axis.
 */
#include "engine3d/noise.h"

#include "foundation/numeric.h"
#include "runtime/screen.h"

uint8_t noisePerm[257];
int32_t noiseGradX[256];
int32_t noiseGradY[256];
int32_t noiseGradZ[256];
int32_t noiseFade[1024];

namespace {
int32_t gradient(uint32_t v) {
  return (int32_t)((((float)(v & 0x7FFF)) / 16383.0f - 1.0f) * 65536.0f);
}
}  // namespace

void noiseInit() {
  RandomState s = {0xFFFFFFFFu, 0xF8A432EBu, 0x159A55E4u};
  for (int i = 0; i < 256; i++) noisePerm[i] = (uint8_t)i;
  // Entries are only swapped, so each value from 0 to 255 stays in the table exactly once.
  for (int i = 0; i < 256; i++) {
    uint32_t z = randomStep(&s);
    int j = (int)(z & 255);
    uint8_t t = noisePerm[i];
    noisePerm[i] = noisePerm[j];
    noisePerm[j] = t;
  }
  noisePerm[256] = noisePerm[0];
  for (int i = 0; i < 256; i++) {
    uint32_t a = randomStep(&s);
    uint32_t b = randomStep(&s);
    uint32_t c = randomStep(&s);
    noiseGradX[i] = gradient(a);
    noiseGradY[i] = gradient(b);
    noiseGradZ[i] = gradient(c);
  }
  // The curve 3t² - 2t³ scaled to 1024, flat at both ends so that cells join without a crease: d =
  // 512 gives 512. Even at d = 1023 the product fits in 32 bits.
  for (int d = 0; d < 1024; d++) noiseFade[d] = (2 * d * d * (1536 - d)) >> 20;
  g_random = s;
}

namespace {
inline int32_t perm(int32_t i) { return noisePerm[i & 255]; }

inline int32_t corner(int32_t h, int32_t dx, int32_t dy, int32_t dz) {
  return (noiseGradX[h] * dx + noiseGradY[h] * dy + noiseGradZ[h] * dz) >> 10;
}
}  // namespace

int32_t noise3(int32_t x, int32_t y, int32_t z) {
  // Shift and mask both round down, so x = -1 is cell -1 with fraction 1023.
  int32_t X = x >> 10, Y = y >> 10, Z = z >> 10;
  int32_t fx = x & 1023, fy = y & 1023, fz = z & 1023;
  int32_t gx = fx - 1023, gy = fy - 1023, gz = fz - 1023;
  int32_t A0 = perm(X), A1 = perm(X + 1);
  int32_t B00 = perm(A0 + Y), B10 = perm(A1 + Y), B01 = perm(A0 + Y + 1), B11 = perm(A1 + Y + 1);
  int32_t g000 = corner(perm(B00 + Z), fx, fy, fz);
  int32_t g100 = corner(perm(B10 + Z), gx, fy, fz);
  int32_t g010 = corner(perm(B01 + Z), fx, gy, fz);
  int32_t g110 = corner(perm(B11 + Z), gx, gy, fz);
  int32_t g001 = corner(perm(B00 + Z + 1), fx, fy, gz);
  int32_t g101 = corner(perm(B10 + Z + 1), gx, fy, gz);
  int32_t g011 = corner(perm(B01 + Z + 1), fx, gy, gz);
  int32_t g111 = corner(perm(B11 + Z + 1), gx, gy, gz);
  int32_t u = noiseFade[fx], v = noiseFade[fy], w = noiseFade[fz];
  // This first blend also drops 6 bits, taking the 16-bit gradient scale to the 10 bits of the
  // result.
  auto lerpX = [u](int32_t a, int32_t b) { return (a >> 6) - (((a - b) * u) >> 16); };
  int32_t x00 = lerpX(g000, g100), x10 = lerpX(g010, g110);
  int32_t x01 = lerpX(g001, g101), x11 = lerpX(g011, g111);
  int32_t y0 = x00 - (((x00 - x10) * v) >> 10);
  int32_t y1 = x01 - (((x01 - x11) * v) >> 10);
  return y0 - (((y0 - y1) * w) >> 10);
}

int32_t noise3f(float x, float y, float z) {
  // Saturating: effects pass variables scaled by variables, which may lie far out.
  return noise3(truncToInt(x * 1024.0001f), truncToInt(y * 1024.0001f), truncToInt(z * 1024.0001f));
}
