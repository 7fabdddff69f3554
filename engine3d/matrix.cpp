/*
 * Builds and combines 4 × 4 transforms in float and converts them to integers as a last step. The
 * builders start from an identity matrix, so a rotation leaves row 3 and column 3 as they were,
 * and a translation is added by multiplying on the right. Calls share no state, and a product may
 * be written over one of its own operands.
 */
#include "engine3d/matrix.h"

#include <cmath>
#include <cstring>

#include "foundation/numeric.h"

namespace {
constexpr float kDegToRad = 0.017453292f;
}  // namespace

void matIdentity(Mat4* m) {
  memset(m, 0, sizeof *m);
  for (int i = 0; i < 4; i++) m->m[i][i] = 1.0f;
}

void matRotation(Mat4* m, float pitch, float heading, float bank) {
  matIdentity(m);
  if (pitch == 0.0f && heading == 0.0f && bank == 0.0f) return;
  float a1 = pitch * kDegToRad, a2 = heading * kDegToRad, a3 = bank * kDegToRad;
  float s1 = (float)sin((double)a1), c1 = (float)cos((double)a1);
  float s2 = (float)sin((double)a2), c2 = (float)cos((double)a2);
  float s3 = (float)sin((double)a3), c3 = (float)cos((double)a3);
  // The product heading about y · pitch about x · bank about z, so a column vector is turned by
  // bank first. Heading 90 alone takes (0, 0, 1) to (1, 0, 0).
  m->m[0][0] = s2 * s1 * s3 + c2 * c3;
  m->m[0][1] = s2 * s1 * c3 - c2 * s3;
  m->m[0][2] = s2 * c1;
  m->m[1][0] = c1 * s3;
  m->m[1][1] = c1 * c3;
  m->m[1][2] = -s1;
  m->m[2][0] = c2 * s1 * s3 - s2 * c3;
  m->m[2][1] = c2 * s1 * c3 + s2 * s3;
  m->m[2][2] = c2 * c1;
}

void matMultiply(Mat4* out, const Mat4& a, const Mat4& b) {
  // Collected apart because out may be a or b, as in matTranslateRight.
  Mat4 r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      float s = 0.0f;
      for (int k = 0; k < 4; k++) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  *out = r;
}

void matTranslateRight(Mat4* m, float x, float y, float z) {
  Mat4 t;
  matIdentity(&t);
  t.m[0][3] = x;
  t.m[1][3] = y;
  t.m[2][3] = z;
  matMultiply(m, *m, t);
}

void matLookAt(Mat4* out, const float p[3], float roll, const float t[3]) {
  float d[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
  float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len != 0.0f)
    for (float& c : d) c /= len;
  float r = roll * kDegToRad;
  float u[3] = {(float)sin((double)r), (float)cos((double)r), 0.0f};
  float ud = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
  // Takes the part along d out of the up vector, which makes the two perpendicular as rows of a
  // rotation must be.
  for (int i = 0; i < 3; i++) u[i] -= d[i] * ud;
  float ulen = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  if (ulen < 1e-4f) {
    // Looking along the up vector leaves no up direction: the z axis stands in, with the
    // sign a view coming from negative z tends to, instead of a flat matrix.
    u[0] = u[1] = 0.0f;
    u[2] = -ud;
    float fd = u[2] * d[2];
    for (int i = 0; i < 3; i++) u[i] -= d[i] * fd;
    ulen = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  }
  if (ulen != 0.0f)
    for (float& c : u) c /= ulen;
  matIdentity(out);
  out->m[0][0] = u[1] * d[2] - u[2] * d[1];
  out->m[0][1] = u[2] * d[0] - u[0] * d[2];
  out->m[0][2] = u[0] * d[1] - u[1] * d[0];
  for (int i = 0; i < 3; i++) {
    out->m[1][i] = u[i];
    out->m[2][i] = d[i];
  }
}

void matRigidInverse(Mat4* m) {
  Mat4 in = *m, out;
  matIdentity(&out);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out.m[r][c] = in.m[c][r];
  // Undoing R·p + t gives Rᵀ·p - Rᵀ·t, which holds only while the 3 × 3 part has no scale.
  for (int r = 0; r < 3; r++)
    out.m[r][3] = -(out.m[r][0] * in.m[0][3] + out.m[r][1] * in.m[1][3] + out.m[r][2] * in.m[2][3]);
  *m = out;
}

void matToFixed(Mat4i* out, const Mat4& m) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) out->m[r][c] = truncToInt(m.m[r][c] * 8192.0f);
}
