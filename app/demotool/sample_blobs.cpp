// Sample part: the blobs effect. Its three meshes (a chain of tori, a bevelled box, a torus
// knot), "test_blobs.vars" with the noise settings, and baked tracks of its bound variables
// that follow the timeline: in the effect's first showing the tori, then the box; in the
// second the knot. The camera glides in from a cloud of bubbles and the depth band sweeps
// through the mesh on the beat.
//
// The set-up reverses every mesh's winding, so these meshes are written inside out: a face
// (a, b, c) here has (b - a) × (c - a) pointing out of the surface.
#include <cmath>
#include <string>
#include <vector>

#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"
#include "engine3d/lobj_writer.h"
#include "foundation/memory.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kBeat = 60.0 / 124.0;  // the soundtrack's tempo
constexpr int kBlobsFx = 5;

struct P3 {
  double x, y, z;
};
P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator*(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
P3 crossP(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
P3 unit(P3 a) {
  double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0 ? a * (1.0 / l) : a;
}

// A parametric patch p(s, t), s and t in 0..1, of nu × nv quads; a wrapping direction shares
// its first row of points with its last. Quads are wound along ∂p/∂s × ∂p/∂t.
template <typename F>
void patch(LobjMesh* m, int nu, int nv, bool wrapU, bool wrapV, F point, int surface) {
  const int cu = wrapU ? nu : nu + 1, cv = wrapV ? nv : nv + 1;
  const int first = m->vertexCount();
  for (int j = 0; j < cv; j++)
    for (int i = 0; i < cu; i++) {
      P3 p = point((double)i / nu, (double)j / nv);
      m->addVertex((float)p.x, (float)p.y, (float)p.z);
    }
  for (int j = 0; j < nv; j++)
    for (int i = 0; i < nu; i++) {
      int a = first + j * cu + i, b = first + j * cu + (i + 1) % cu;
      int c = first + ((j + 1) % cv) * cu + (i + 1) % cu, d = first + ((j + 1) % cv) * cu + i;
      m->addFace(a, b, c, surface);
      m->addFace(a, c, d, surface);
    }
}

// A ring of radius R and tube radius r around centre in the plane of the unit axes u, v.
void torus(LobjMesh* m, P3 centre, P3 u, P3 v, double R, double r, int nu, int nv, int surface) {
  P3 n = crossP(u, v);
  patch(m, nu, nv, true, true, [=](double s, double t) {
    double a = 2 * kPi * s, b = 2 * kPi * t;
    P3 radial = u * std::cos(a) + v * std::sin(a);
    return centre + radial * (R + r * std::cos(b)) + n * (r * std::sin(b));
  }, surface);
}

// Three rings linked as a chain, each turned a quarter from its neighbour.
LobjMesh makeTori() {
  LobjMesh m;
  torus(&m, {-62, 0, 0}, {1, 0, 0}, {0, 1, 0}, 46, 17, 24, 8, 0);
  torus(&m, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 46, 17, 24, 8, 1);
  torus(&m, {62, 0, 0}, {1, 0, 0}, {0, 1, 0}, 46, 17, 24, 8, 0);
  m.surfaces = {"", ""};
  return m;
}

// A cube of half side 80 with edges rounded to radius 24, every side a 12 × 12 grid.
LobjMesh makeBevelBox() {
  LobjMesh m;
  const double half = 80, bevel = 24, inner = half - bevel;
  const P3 sides[6][3] = {  // normal, s axis, t axis (s × t = normal)
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  for (int f = 0; f < 6; f++) {
    const P3 n = sides[f][0], su = sides[f][1], tv = sides[f][2];
    patch(&m, 8, 8, false, false, [=](double s, double t) {
      P3 cube = n * half + su * ((2 * s - 1) * half) + tv * ((2 * t - 1) * half);
      P3 core = {std::fmax(-inner, std::fmin(inner, cube.x)), std::fmax(-inner, std::fmin(inner, cube.y)),
                 std::fmax(-inner, std::fmin(inner, cube.z))};
      return core + unit(cube - core) * bevel;
    }, f & 1);
  }
  m.surfaces = {"", ""};
  return m;
}

// The (2, 3) torus knot (a trefoil) as a tube of radius 15.
LobjMesh makeKnot() {
  LobjMesh m;
  auto curve = [](double s) {
    double a = 2 * kPi * s, r = 52 + 24 * std::cos(3 * a);
    return P3{r * std::cos(2 * a), r * std::sin(2 * a), 26 * std::sin(3 * a)};
  };
  patch(&m, 120, 8, true, true, [=](double s, double t) {
    P3 tangent = unit(curve(s + 1e-4) - curve(s - 1e-4));
    P3 side = unit(crossP(tangent, {0, 0, 1}));
    P3 up = crossP(side, tangent);
    double b = 2 * kPi * t;
    return curve(s) + side * (15 * std::cos(b)) + up * (15 * std::sin(b));
  }, 0);
  m.surfaces = {""};
  return m;
}

bool writeMesh(const std::string& dir, const char* name, const LobjMesh& mesh) {
  std::vector<uint8_t> bytes = lobjEncode(mesh);
  return toolWriteFile(dir + "lwobj/" + name, bytes.data(), bytes.size());
}

// The noise settings, which no track drives: patches of about 60 units that drift slowly,
// blobs of a few pixels.
const char kVars[] =
    "cube_blobnoise_scale1 0.08\n"
    "cube_blobnoise_scale2 0.06\n"
    "cube_blobnoise_speed1 0.1\n"
    "cube_blobnoise_speed2 0.1\n"
    "cube_blobnoise_strength 0.45\n";

// Which mesh a moment shows: tori then box in the first showing, the knot in the second.
int meshAt(const SampleMoment& m) {
  if (m.showing % 2 == 1) return 2;
  return m.local < m.length / 2 ? 0 : 1;
}

// Seconds since the current mesh came on.
double sinceCut(const SampleMoment& m) {
  if (m.showing % 2 == 1) return m.local;
  return m.local < m.length / 2 ? m.local : m.local - m.length / 2;
}

double smooth(double x) {
  x = x < 0 ? 0 : x > 1 ? 1 : x;
  return x * x * (3 - 2 * x);
}

// Each mesh arrives from far behind a cloud of its own bubbles and settles at distance 280.
double cameraZ(const SampleMoment& m) {
  if (m.fx != kBlobsFx) return -280;
  return -280 - 520 * (1 - smooth(sinceCut(m) / 2.5));
}

double cameraX(const SampleMoment& m) { return m.fx == kBlobsFx ? 28 * std::sin(m.local * 0.9) : 0; }
double cameraY(const SampleMoment& m) { return m.fx == kBlobsFx ? 18 * std::sin(m.local * 0.63 + 1) : 0; }

double zoom(const SampleMoment& m) { return m.fx == kBlobsFx ? 170 + 10 * std::sin(m.local * 0.4) : 170; }

// The depth band, 0.3 of the mesh's depth deep, swings through the mesh and back every two
// bars: in front of it the mesh lies beyond the band (level 5, half-size blobs), behind it
// all of the mesh is nearer (level 255, full-size blobs); the band itself draws contours.
double ssaoBase(const SampleMoment& m) {
  double phase = std::fmod(m.t, 8 * kBeat) / (8 * kBeat);
  double nearest = -cameraZ(m) - 160 + 260 * (0.5 - 0.5 * std::cos(2 * kPi * phase));
  return nearest / 4;  // in steps of 4 units
}

double ssaoRange(const SampleMoment&) { return 0.3; }

// Integers half-way between steps, so that truncation never lands one short.
double blobIndex(const SampleMoment& m) { return meshAt(m) + 0.5; }

struct Track {
  const char* file;
  double (*value)(const SampleMoment&);
};
const Track kTracks[] = {
    {"cube_camerapos_x.0", cameraX},  {"cube_camerapos_y.0", cameraY},  {"cube_camerapos_z.0", cameraZ},
    {"cube_camera_zoom.0", zoom},     {"cube_ssao_range.0", ssaoRange}, {"cube_ssao_basez.0", ssaoBase},
    {"cube_blob_idx.0", blobIndex},
};

bool writeBlobs(const std::string& dir) {
  endianInit();
  if (!writeMesh(dir, "tori.lobj", makeTori()) || !writeMesh(dir, "bevelbox_tess.lobj", makeBevelBox()) ||
      !writeMesh(dir, "knot.lobj", makeKnot()) || !toolWriteText(dir + "test_blobs.vars", kVars))
    return false;
  for (const Track& track : kTracks)
    if (!sampleWriteTrack(dir, track.file, track.value)) return false;
  return true;
}

SampleRegistrar blobsSample({"blobs", 70, writeBlobs});
}  // namespace
