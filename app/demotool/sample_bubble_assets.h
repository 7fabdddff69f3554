// The bubble's sample assets: its mesh "lwobj/bubble.lobj", an icosahedron subdivided onto
// the unit sphere, and its 256 × 256 sphere map "textures/bubble_env", a studio seen in a
// mirror ball (sky, a checkered floor, soft boxes behind the camera and a sun behind the
// bubble). Made by code; the sample part, the tests and the benchmarks share it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine3d/lobj_writer.h"

namespace sample_bubble {

constexpr int kSubdivisions = 3;  // 642 vertices, 1280 faces

constexpr double kPi = 3.14159265358979;

struct V3 {
  double x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V3 unit(V3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }

// The mesh.

struct Sphere {
  std::vector<V3> points;
  std::vector<int> faces;  // a, b, c
  std::map<std::pair<int, int>, int> midpoints;

  int midpoint(int a, int b) {
    auto key = std::make_pair(std::min(a, b), std::max(a, b));
    auto found = midpoints.find(key);
    if (found != midpoints.end()) return found->second;
    points.push_back(unit(points[(size_t)a] + points[(size_t)b]));
    return midpoints[key] = (int)points.size() - 1;
  }
};

inline LobjMesh icosphere(int subdivisions) {
  Sphere s;
  const double g = (1.0 + std::sqrt(5.0)) / 2.0;
  const V3 corners[12] = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                          {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
  for (const V3& c : corners) s.points.push_back(unit(c));
  s.faces = {0, 11, 5, 0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
             3, 9,  4, 3, 4,  2, 3, 2, 6, 3, 6,  8,  3, 8,  9,  4, 9, 5, 2, 4,  11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
  for (int n = 0; n < subdivisions; n++) {
    std::vector<int> next;
    for (size_t f = 0; f < s.faces.size(); f += 3) {
      int a = s.faces[f], b = s.faces[f + 1], c = s.faces[f + 2];
      int ab = s.midpoint(a, b), bc = s.midpoint(b, c), ca = s.midpoint(c, a);
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    s.faces = std::move(next);
  }
  LobjMesh mesh;
  for (const V3& p : s.points) mesh.addVertex((float)p.x, (float)p.y, (float)p.z);
  for (size_t f = 0; f < s.faces.size(); f += 3) {
    int a = s.faces[f], b = s.faces[f + 1], c = s.faces[f + 2];
    // The engine's front face has (c − a) × (b − a) pointing at the viewer: outwards here.
    const V3 &pa = s.points[(size_t)a], &pb = s.points[(size_t)b], &pc = s.points[(size_t)c];
    if (dot(cross(pc - pa, pb - pa), pa) < 0) std::swap(b, c);
    mesh.addFace(a, b, c, 0);
  }
  mesh.surfaces = {""};
  return mesh;
}

// The sphere map.

inline double smooth(double edge0, double edge1, double x) {
  double t = std::fmin(1.0, std::fmax(0.0, (x - edge0) / (edge1 - edge0)));
  return t * t * (3 - 2 * t);
}

// What the bubble reflects in direction d (camera space: x right, y up, z ahead).
inline double environment(V3 d) {
  if (d.y < 0) {
    // A floor one unit below, checkered, fading into the haze of the horizon.
    double k = -1.0 / d.y;
    double fx = d.x * k * 1.5, fz = d.z * k * 1.5;
    bool dark = ((int)std::floor(fx) + (int)std::floor(fz)) & 1;
    double haze = smooth(0.0, 0.45, -d.y);
    return 110 + ((dark ? 28 : 70) - 110) * haze;
  }
  double sky = 120 + 90 * std::pow(d.y, 0.6);
  // Soft boxes behind the camera, where the middle of the bubble looks.
  const struct {
    double azimuth, elevation, width, height;
  } boxes[] = {{-2.5, 0.35, 0.35, 0.16}, {2.6, 0.5, 0.28, 0.2}, {3.14, 0.95, 0.6, 0.12}};
  double azimuth = std::atan2(d.x, d.z), elevation = std::asin(std::fmin(1.0, d.y));
  for (const auto& b : boxes) {
    double da = std::remainder(azimuth - b.azimuth, 2 * kPi);
    double inside = smooth(b.width, b.width * 0.8, std::fabs(da)) *
                    smooth(b.height, b.height * 0.8, std::fabs(elevation - b.elevation));
    sky += (255 - sky) * inside;
  }
  // The sun, ahead and up to the right, seen near the rim.
  double sun = dot(d, unit({0.45, 0.55, 0.7}));
  sky += (255 - sky) * (smooth(0.985, 0.995, sun) + 0.35 * smooth(0.9, 0.985, sun));
  return std::fmin(255.0, sky + 30 * smooth(0.02, 0.0, d.y));  // a bright horizon line
}

// The direction a sphere-map position (a, b) (each −0.5..0.5, b up) stands for.
inline V3 sphereMapDirection(double a, double b) {
  double rho = std::sqrt(a * a + b * b);
  // Outside the circle the texels repeat the rim's direction.
  if (rho > 0.5) a *= 0.5 / rho, b *= 0.5 / rho, rho = 0.5;
  double m = 4.0 * std::sqrt(std::fmax(0.0, 1.0 - 4.0 * rho * rho));
  return unit({a * m, b * m, 8.0 * rho * rho - 1.0});
}

inline std::vector<uint8_t> sphereMap() {
  constexpr int kSub = 4;  // samples per texel and axis, so that the floor does not alias
  std::vector<uint8_t> texels(256 * 256);
  for (int v = 0; v < 256; v++)
    for (int u = 0; u < 256; u++) {
      double sum = 0;
      for (int sv = 0; sv < kSub; sv++)
        for (int su = 0; su < kSub; su++) {
          double a = (u + (su + 0.5) / kSub) / 256.0 - 0.5, b = 0.5 - (v + (sv + 0.5) / kSub) / 256.0;
          sum += environment(sphereMapDirection(a, b));
        }
      texels[(size_t)v * 256 + (size_t)u] = (uint8_t)std::lround(sum / (kSub * kSub));
    }
  return texels;
}

}  // namespace sample_bubble
