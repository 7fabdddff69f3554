// 4 × 4 matrices of the transform pipeline: row-major float matrices (a point p maps as
// M·(p, 1), translation in column 3) and their 19.13 fixed-point form. Rotations are in
// degrees, applied in the order pitch, heading, bank.
#pragma once

#include <cstdint>

struct Mat4 {
  float m[4][4];
};
struct Mat4i {
  int32_t m[4][4];
};

void matIdentity(Mat4* m);
void matRotation(Mat4* m, float pitch, float heading, float bank);
void matMultiply(Mat4* out, const Mat4& a, const Mat4& b);  // a · b
void matLookAt(Mat4* out, const float p[3], float roll, const float t[3]);
void matTranslateRight(Mat4* m, float x, float y, float z);  // m · T(x, y, z)
// Inverse of a rotation plus translation: the transposed rotation and the rotated, negated
// translation.
void matRigidInverse(Mat4* m);
// Each entry × 8192, truncated (19.13).
void matToFixed(Mat4i* out, const Mat4& m);
