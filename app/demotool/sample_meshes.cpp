// The sample tree's meshes, made procedurally: a bush, an extruded logo and a ring of boxes,
// each written as .lobj below DIR/lwobj/ (the blobs meshes come with their effect's part).
#include <cmath>
#include <string>
#include <vector>

#include "app/demotool/tool.h"
#include "engine3d/lobj_writer.h"
#include "foundation/memory.h"

namespace {
struct V3 {
  float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 normalised(V3 a) {
  float l = std::sqrt(dot(a, a));
  return l > 0 ? a * (1.0f / l) : a;
}
constexpr float kPi = 3.14159265f;

struct Builder {
  LobjMesh mesh;
  std::vector<V3> points;
  int add(V3 p, float u = 0, float v = 0) {
    points.push_back(p);
    mesh.addVertex(p.x, p.y, p.z);
    mesh.uvs.push_back(u);
    mesh.uvs.push_back(v);
    return (int)points.size() - 1;
  }
  // The engine draws a face whose normal (c - a) × (b - a) faces the viewer; winding is
  // chosen so that normal points along outward.
  void tri(int a, int b, int c, V3 outward, int surface = 0) {
    V3 n = cross(points[(size_t)c] - points[(size_t)a], points[(size_t)b] - points[(size_t)a]);
    if (dot(n, outward) < 0) std::swap(b, c);
    mesh.addFace(a, b, c, surface);
  }
  void quad(int a, int b, int c, int d, V3 outward, int surface = 0) {
    tri(a, b, c, outward, surface);
    tri(a, c, d, outward, surface);
  }
  // A box with its own corners (no shared vertices with other boxes).
  void box(V3 lo, V3 hi, int surface, const bool* skipFaces = nullptr) {
    V3 c = (lo + hi) * 0.5f;
    const V3 n[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; f++) {
      if (skipFaces && skipFaces[f]) continue;
      int axis = f / 2;
      float at = (f & 1) ? (&hi.x)[axis] : (&lo.x)[axis];
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      int idx[4];
      for (int k = 0; k < 4; k++) {
        V3 p = c;
        (&p.x)[axis] = at;
        (&p.x)[u] = (k == 1 || k == 2) ? (&hi.x)[u] : (&lo.x)[u];
        (&p.x)[v] = (k >= 2) ? (&hi.x)[v] : (&lo.x)[v];
        idx[k] = add(p, (k == 1 || k == 2) ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f);
      }
      quad(idx[0], idx[1], idx[2], idx[3], n[f], surface);
    }
  }
};

LobjMesh makeBush() {
  Builder b;
  uint32_t state = 0x1234567u;
  auto rnd = [&state]() {
    state = state * 1664525u + 1013904223u;
    return (float)(state >> 8) / 16777216.0f;
  };
  // Stems: thin boxes from the ground up and out.
  for (int i = 0; i < 7; i++) {
    float a = i * 2 * kPi / 7;
    V3 top = {std::cos(a) * 40, 70 + rnd() * 20, std::sin(a) * 40};
    V3 lo = {top.x * 0.1f - 2, -60, top.z * 0.1f - 2};
    b.box(lo, {lo.x + 4, top.y - 40, lo.z + 4}, 1);
  }
  // Leaves: small quads scattered over a ball, facing out.
  for (int i = 0; i < 700; i++) {
    float theta = rnd() * 2 * kPi, z = rnd() * 1.6f - 0.6f;
    float rr = std::sqrt(std::fmax(0.0f, 1 - z * z));
    V3 dir = {rr * std::cos(theta), z, rr * std::sin(theta)};
    V3 c = dir * (45 + rnd() * 25) + V3{0, 20, 0};
    V3 u = normalised(cross(dir, {0.3f, 1, 0.2f}));
    V3 v = cross(dir, u);
    float s = 5 + rnd() * 4;
    int p0 = b.add(c + u * s), p1 = b.add(c + v * (s * 0.6f)), p2 = b.add(c - u * s),
        p3 = b.add(c - v * (s * 0.6f));
    b.quad(p0, p1, p2, p3, dir, 0);
  }
  b.mesh.surfaces = {"", ""};
  return b.mesh;
}

// 5 × 7 cells per letter, one row string per line, '#' filled.
const char* const kLetters[5][7] = {
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."},  // V
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {"#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"},  // N
};

LobjMesh makeLogo() {
  Builder b;
  const float cell = 8, depth = 12;
  auto filled = [](int letter, int row, int col) {
    if (col < 0 || col > 4 || row < 0 || row > 6) return false;
    return kLetters[letter][row][col] == '#';
  };
  for (int l = 0; l < 5; l++)
    for (int row = 0; row < 7; row++)
      for (int col = 0; col < 5; col++) {
        if (!filled(l, row, col)) continue;
        float x = (l * 6 + col - 14.5f) * cell, y = (3.5f - row) * cell;
        // Sides shared with a filled neighbour are inside the letter: leave them out.
        bool skip[6] = {filled(l, row, col - 1), filled(l, row, col + 1), filled(l, row + 1, col),
                        filled(l, row - 1, col), false, false};
        b.box({x, y - cell, -depth / 2}, {x + cell, y, depth / 2}, 0, skip);
      }
  b.mesh.surfaces = {""};
  return b.mesh;
}

LobjMesh makeRadialBoxes() {
  Builder b;
  const int count = 36;
  for (int i = 0; i < count; i++) {
    float a = i * 2 * kPi / count;
    V3 c = {std::cos(a) * 90, 0, std::sin(a) * 90};
    // Narrow boxes, each turned to face the ring's centre: built axis-aligned, then rotated.
    Builder one;
    one.box({-3, -25, -10}, {3, 25, 10}, i & 1);
    int base = (int)b.points.size();
    for (V3 p : one.points) {
      V3 r = {p.x * std::cos(a) - p.z * std::sin(a), p.y, p.x * std::sin(a) + p.z * std::cos(a)};
      b.add(r + c);
    }
    for (size_t f = 0; f < one.mesh.faces.size(); f += 4)
      b.mesh.addFace(base + one.mesh.faces[f], base + one.mesh.faces[f + 1], base + one.mesh.faces[f + 2],
                     one.mesh.faces[f + 3]);
  }
  b.mesh.surfaces = {"", ""};
  return b.mesh;
}

bool writeMesh(const std::string& dir, const char* name, const LobjMesh& mesh) {
  std::vector<uint8_t> bytes = lobjEncode(mesh);
  return toolWriteFile(dir + "lwobj/" + name, bytes.data(), bytes.size());
}

bool writeMeshes(const std::string& dir) {
  endianInit();
  return writeMesh(dir, "krzak_1.lobj", makeBush()) &&
         writeMesh(dir, "ovarn_napis_2.lobj", makeLogo()) &&
         writeMesh(dir, "radial_boxes_narrow2.lobj", makeRadialBoxes());
}

SampleRegistrar meshSamples({"meshes", 60, writeMeshes});
}  // namespace
