// The dissolve effect's bush, "lwobj/krzak_1.lobj" of the sample tree: stems that fork into
// twigs, with clusters of creased, two-sided leaves at the stem and twig ends and through the
// crown. Under facing shading the leaves' scattered orientations give the dappled light of
// foliage. Made by code with a fixed seed; the sample part and the benchmarks share it.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "engine3d/lobj_writer.h"

namespace sample_bush {

struct V3 {
  float x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 normalised(V3 a) {
  float l = std::sqrt(dot(a, a));
  return l > 0 ? a * (1.0f / l) : a;
}

constexpr int kLeafSurface = 0, kWoodSurface = 1;
constexpr float kTwoPi = 6.2831853f;

struct BushBuilder {
  LobjMesh mesh;
  uint32_t seed = 0x2468ACEu;

  float random() {  // 0..1
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) / 16777216.0f;
  }
  float between(float lo, float hi) { return lo + (hi - lo) * random(); }
  V3 randomDirection() {
    float z = between(-1, 1), a = between(0, kTwoPi), r = std::sqrt(1 - z * z);
    return {r * std::cos(a), z, r * std::sin(a)};
  }
  int vertex(V3 p) {
    mesh.addVertex(p.x, p.y, p.z);
    return mesh.vertexCount() - 1;
  }
  // The engine draws a face whose normal (c - a) × (b - a) faces the viewer: the winding is
  // chosen so that this normal points along outward.
  void tri(int a, int b, int c, V3 outward, int surface) {
    auto at = [&](int i) {
      const float* p = &mesh.positions[(size_t)i * 3];
      return V3{p[0], p[1], p[2]};
    };
    if (dot(cross(at(c) - at(a), at(b) - at(a)), outward) < 0) std::swap(b, c);
    mesh.addFace(a, b, c, surface);
  }

  // A five-sided tapering limb from p0 to p1.
  void limb(V3 p0, V3 p1, float r0, float r1) {
    const int sides = 5;
    V3 axis = normalised(p1 - p0);
    V3 u = normalised(cross(axis, std::fabs(axis.y) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0}));
    V3 v = cross(axis, u);
    int ring[2][sides];
    for (int k = 0; k < sides; k++) {
      float a = k * kTwoPi / sides;
      V3 radial = u * std::cos(a) + v * std::sin(a);
      ring[0][k] = vertex(p0 + radial * r0);
      ring[1][k] = vertex(p1 + radial * r1);
    }
    for (int k = 0; k < sides; k++) {
      int k1 = (k + 1) % sides;
      float a = (k + 0.5f) * kTwoPi / sides;
      V3 out = u * std::cos(a) + v * std::sin(a);
      tri(ring[0][k], ring[0][k1], ring[1][k1], out, kWoodSurface);
      tri(ring[0][k], ring[1][k1], ring[1][k], out, kWoodSurface);
    }
  }

  // One leaf creased along its midrib, visible from both sides.
  void leaf(V3 centre, V3 normal, float length) {
    V3 along = normalised(cross(normal, randomDirection()));
    V3 across = cross(normal, along);
    float width = length * 0.42f, crease = width * 0.35f;
    int base = vertex(centre - along * (length * 0.5f));
    int tip = vertex(centre + along * (length * 0.5f));
    int left = vertex(centre + across * (width * 0.5f) - normal * crease);
    int right = vertex(centre - across * (width * 0.5f) - normal * crease);
    for (float side : {1.0f, -1.0f}) {
      tri(base, left, tip, normal * side, kLeafSurface);
      tri(base, tip, right, normal * side, kLeafSurface);
    }
  }

  // Leaves scattered through a ball, facing roughly away from its centre.
  void cluster(V3 centre, float radius, int count) {
    for (int i = 0; i < count; i++) {
      V3 dir = randomDirection();
      V3 at = centre + dir * (radius * std::sqrt(between(0.15f, 1.0f)));
      V3 normal = normalised(dir + randomDirection() * 0.7f);
      leaf(at, normal, between(14, 21));
    }
  }

  // A stem from `from` along dir; at its end it forks into twigs and carries leaves.
  void stem(V3 from, V3 dir, float length, float radius, int depth) {
    V3 to = from + dir * length;
    limb(from, to, radius, radius * 0.6f);
    cluster(to, depth == 0 ? 24.0f : 28.0f, depth == 0 ? 26 : 30);
    if (depth == 0) return;
    for (int i = 0; i < 2; i++) {
      V3 twig = normalised(dir + randomDirection() * 0.8f);
      stem(to, twig, length * between(0.4f, 0.55f), radius * 0.55f, depth - 1);
    }
  }
};

// Five stems fan out of the ground into a round crown centred on the origin (the point the
// effect tumbles the mesh about).
inline LobjMesh bushMesh() {
  BushBuilder b;
  const int stems = 5;
  for (int i = 0; i < stems; i++) {
    float a = (i + b.between(-0.25f, 0.25f)) * kTwoPi / stems;
    V3 foot = {std::cos(a) * 4, -85, std::sin(a) * 4};
    V3 dir = normalised({std::cos(a) * 0.55f, 1.0f, std::sin(a) * 0.55f});
    b.stem(foot, dir, b.between(62, 72), 3.5f, 1);
  }
  b.cluster({0, 0, 0}, 40.0f, 90);  // the crown's heart, so no gap shows through the middle
  b.mesh.surfaces = {"", ""};
  return b.mesh;
}

}  // namespace sample_bush
