// The sample tree's meshes, made procedurally: tori, a bevelled box and a torus knot, each
// written as .lobj below DIR/lwobj/ (the bush comes with the dissolve effect's part, the
// logo and the ring of bars with the shadow's).
#include <cmath>
#include <string>
#include <vector>

#include "app/demotool/tool.h"
#include "engine3d/lobj_writer.h"
#include "foundation/memory.h"

namespace {
// Turns parametric surfaces into triangle meshes. Each make function, directly or through torus(),
// gives Builder::grid() one function from (s, t) in 0..1 to a point and another that points away
// from the solid's inside. grid() samples the points through add() and hands each cell to quad()
// and on to tri(), which settles the winding. Builder keeps every position twice, in points for
// the geometry tests and in mesh for the output, so vertices have to enter through add().
// writeMeshes() then encodes and writes one mesh after another.
struct V3 {
  float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of being divided by zero; the knot's frame() relies
// on this to notice a degenerate cross product.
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
  // The engine draws a face whose (b - a) × (c - a) faces the viewer, and the blobs set-up
  // reverses every winding: so these meshes are written inside out, (c - a) × (b - a)
  // pointing along outward, to face the camera after the flip.
  void tri(int a, int b, int c, V3 outward, int surface = 0) {
    V3 n = cross(points[(size_t)c] - points[(size_t)a], points[(size_t)b] - points[(size_t)a]);
    // Only the sign of the dot product counts, so outward may have any length and need only lie on
    // the correct side of the face.
    if (dot(n, outward) < 0) std::swap(b, c);
    mesh.addFace(a, b, c, surface);
  }
  // The corners must run around the cell in order, since the split is along a-c. Each half checks
  // its winding for itself, so a bent cell still works.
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
  // A grid of (nu + 1) × (nv + 1) points from f, wrapping in u and/or v, with outward from g.
  template <typename F, typename G>
  void grid(int nu, int nv, bool wrapU, bool wrapV, F f, G outward, int surface) {
    // A wrapped direction stores no closing row of duplicates: a 32 × 12 torus has 384 points,
    // where an open grid would have 33 × 13 = 429.
    int cu = wrapU ? nu : nu + 1, cv = wrapV ? nv : nv + 1;
    int first = (int)points.size();
    for (int j = 0; j < cv; j++)
      for (int i = 0; i < cu; i++) add(f((float)i / nu, (float)j / nv), (float)i / nu, (float)j / nv);
    for (int j = 0; j < nv; j++)
      for (int i = 0; i < nu; i++) {
        // On a wrapped axis the last cell joins back to index 0 (i = 31 of 32 gives i1 = 0). On an
        // open axis cu is nu + 1, so the modulo changes nothing.
        int i1 = (i + 1) % cu, j1 = (j + 1) % cv;
        int a = first + j * cu + i, b = first + j * cu + i1;
        int c = first + j1 * cu + i1, d = first + j1 * cu + i;
        V3 mid = (points[(size_t)a] + points[(size_t)c]) * 0.5f;
        quad(a, b, c, d, outward(mid, (i + 0.5f) / nu, (j + 0.5f) / nv), surface);
      }
  }
};

// axisU and axisV span the ring's plane and must be perpendicular unit vectors, as only their
// cross product is normalised here. Outward is the offset from the nearby centre of the tube.
void torus(Builder* b, V3 centre, V3 axisU, V3 axisV, float R, float r, int nu, int nv, int surface) {
  V3 axisN = normalised(cross(axisU, axisV));
  auto ringCentre = [=](float s) {
    float a = s * 2 * kPi;
    return centre + axisU * (R * std::cos(a)) + axisV * (R * std::sin(a));
  };
  auto point = [=](float s, float t) {
    float a = s * 2 * kPi, c = t * 2 * kPi;
    V3 radial = axisU * std::cos(a) + axisV * std::sin(a);
    return ringCentre(s) + radial * (r * std::cos(c)) + axisN * (r * std::sin(c));
  };
  b->grid(nu, nv, true, true, point, [=](V3 p, float s, float) { return p - ringCentre(s); }, surface);
}

LobjMesh makeTori() {
  Builder b;
  // The middle ring stands at right angles to the outer two and links them: it crosses their plane
  // at x = -50 and x = 50, inside the holes around x = -60 and x = 60.
  torus(&b, {-60, 0, 0}, {1, 0, 0}, {0, 1, 0}, 50, 15, 32, 12, 0);
  torus(&b, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 50, 15, 32, 12, 1);
  torus(&b, {60, 0, 0}, {1, 0, 0}, {0, 1, 0}, 50, 15, 32, 12, 0);
  b.mesh.surfaces = {"", ""};
  return b.mesh;
}

LobjMesh makeBevelBox() {
  Builder b;
  const float half = 80, bevel = 20;
  const int n = 10;
  const V3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; f++) {
    V3 nrm = normals[f];
    V3 u = std::fabs(nrm.x) > 0 ? V3{0, 1, 0} : V3{1, 0, 0};
    V3 v = cross(nrm, u);
    auto point = [=](float s, float t) {
      V3 cube = nrm * half + u * ((s * 2 - 1) * half) + v * ((t * 2 - 1) * half);
      // Clamping the cube point to ±60 and stepping 20 back towards it rounds edges and corners. A
      // face centre (80, 0, 0) stays put, while the corner (80, 80, 80) is pulled in to about 71.5
      // on each axis. The difference is never zero, because the face's own axis is always at 80
      // against 60.
      V3 inner = {std::fmax(-half + bevel, std::fmin(half - bevel, cube.x)),
                  std::fmax(-half + bevel, std::fmin(half - bevel, cube.y)),
                  std::fmax(-half + bevel, std::fmin(half - bevel, cube.z))};
      return inner + normalised(cube - inner) * bevel;
    };
    // The box is convex and centred on the origin, so the position itself serves as outward. Faces
    // are separate open grids whose border points coincide without being shared.
    b.grid(n, n, false, false, point, [](V3 p, float, float) { return p; }, f & 1);
  }
  b.mesh.surfaces = {"", ""};
  return b.mesh;
}

LobjMesh makeKnot() {
  Builder b;
  const int p = 2, q = 3;
  // Whole-number p and q bring the curve back to its start at s = 1, which lets grid() wrap along
  // it, and lets frame() sample slightly outside 0..1.
  auto curve = [=](float s) {
    float a = s * 2 * kPi;
    float r = 50 + 25 * std::cos(q * a);
    return V3{r * std::cos(p * a), r * std::sin(p * a), 25 * std::sin(q * a)};
  };
  auto frame = [=](float s, V3* n1, V3* n2) {
    V3 t = normalised(curve(s + 0.001f) - curve(s - 0.001f));
    V3 up = normalised(cross(t, {0, 0, 1}));
    // A tangent parallel to z leaves up at zero length, so a fixed axis takes over.
    if (dot(up, up) < 0.5f) up = {1, 0, 0};
    *n1 = up;
    *n2 = normalised(cross(t, up));
  };
  auto point = [=](float s, float t) {
    V3 n1, n2;
    frame(s, &n1, &n2);
    float c = t * 2 * kPi;
    return curve(s) + n1 * (10 * std::cos(c)) + n2 * (10 * std::sin(c));
  };
  b.grid(160, 8, true, true, point, [=](V3 pt, float s, float) { return pt - curve(s); }, 0);
  b.mesh.surfaces = {""};
  return b.mesh;
}

// The path is plain concatenation, so dir must end with a separator.
bool writeMesh(const std::string& dir, const char* name, const LobjMesh& mesh) {
  std::vector<uint8_t> bytes = lobjEncode(mesh);
  return toolWriteFile(dir + "lwobj/" + name, bytes.data(), bytes.size());
}

bool writeMeshes(const std::string& dir) {
  endianInit();
  return writeMesh(dir, "tori.lobj", makeTori()) &&
         writeMesh(dir, "bevelbox_tess.lobj", makeBevelBox()) &&
         writeMesh(dir, "knot.lobj", makeKnot());
}

SampleRegistrar meshSamples({"meshes", 60, writeMeshes});
}  // namespace
