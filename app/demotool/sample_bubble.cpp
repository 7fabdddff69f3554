// Sample part: the bubble. Its mesh "lwobj/bubble.lobj" (an icosahedron subdivided three
// times onto the unit sphere), its sphere map "textures/bubble_env" (a studio seen in a
// mirror ball: sky, a checkered floor, soft boxes behind the camera and a sun behind the
// bubble), "test_bubble.vars" and the baked tracks of its bound variables.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"
#include "engine3d/lobj_writer.h"
#include "images/chunky.h"
#include "runtime/palette.h"

namespace {
constexpr int kFx = 6;
constexpr double kPi = 3.14159265358979;

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }

// ---------------------------------------------------------------- the mesh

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

LobjMesh icosphere(int subdivisions) {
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

// ---------------------------------------------------------------- the sphere map

double smooth(double edge0, double edge1, double x) {
  double t = std::fmin(1.0, std::fmax(0.0, (x - edge0) / (edge1 - edge0)));
  return t * t * (3 - 2 * t);
}

// What the bubble reflects in direction d (camera space: x right, y up, z ahead).
double environment(V3 d) {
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
V3 sphereMapDirection(double a, double b) {
  double rho = std::sqrt(a * a + b * b);
  // Outside the circle the texels repeat the rim's direction.
  if (rho > 0.5) a *= 0.5 / rho, b *= 0.5 / rho, rho = 0.5;
  double m = 4.0 * std::sqrt(std::fmax(0.0, 1.0 - 4.0 * rho * rho));
  return unit({a * m, b * m, 8.0 * rho * rho - 1.0});
}

std::vector<uint8_t> sphereMap() {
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

// ---------------------------------------------------------------- variables and tracks

const char kVars[] =
    "bubble_camerapos_x 0\n"
    "bubble_camerapos_y 120\n"
    "bubble_camerapos_z -900\n"
    "bubble_mappingscale_x 1\n"
    "bubble_mappingscale_y 1\n"
    "bubble_mapping_rot_x 8\n"
    "bubble_mapping_rot_y -12\n"
    "bubble_shadingfactor 0.6\n"
    "bubble_shadingbias -0.1\n"
    "bubble_noise_scale 1.2\n"
    "bubble_noise_timescale 0.45\n"
    "bubble_noise_strength 0.2\n"
    "bubble_noise_base 17\n"
    "bubble_mapping_rotation 0\n"
    "bubble_shiny 0.8\n"
    "bubble_shiny_r 0.3\n"
    "bubble_shiny_z 1.2\n";

constexpr double kBeat = 60.0 / 124.0;  // the soundtrack's tempo

double ease(double x) { return smooth(0.0, 1.0, x); }
// 1 on every beat, decaying over it.
double beat(double t) { return std::exp(-6.0 * std::fmod(t, kBeat) / kBeat); }
// Seconds into the bubble's showing, or the start of its first one elsewhere.
double local(const SampleMoment& m) { return m.fx == kFx ? m.local : 0.0; }
bool first(const SampleMoment& m) { return m.fx != kFx || m.showing == 0; }

struct Track {
  const char* file;
  double (*value)(const SampleMoment&);
};

// First showing, over the dusk picture: a still mirror ball comes alive, the camera closes
// in and the surroundings turn; the surface throbs on the beat. Second, on black: a slow
// orbit around a stormier, dark-rimmed bubble that settles back into a sphere at the end.
const Track kTracks[] = {
    {"bubble_camerapos_x.0",
     [](const SampleMoment& m) {
       double t = local(m);
       return first(m) ? 260.0 * std::sin(t * 0.35) : 820.0 * std::sin(t * 0.42);
     }},
    {"bubble_camerapos_y.0",
     [](const SampleMoment& m) {
       double t = local(m);
       return first(m) ? 220.0 - 180.0 * ease(t / 10.0) : 160.0 * std::sin(t * 0.3);
     }},
    {"bubble_camerapos_z.0",
     [](const SampleMoment& m) {
       double t = local(m);
       return first(m) ? -1500.0 + 780.0 * ease(t / 12.0) : -820.0 * std::cos(t * 0.42);
     }},
    {"bubble_shadingfactor.0",
     [](const SampleMoment& m) { return first(m) ? 0.6 : -0.9 + 0.3 * std::sin(local(m) * 1.3); }},
    {"bubble_shadingbias.0",
     [](const SampleMoment& m) {
       double t = local(m), pulse = 0.08 * beat(t);
       return (first(m) ? -0.1 - 0.5 * (1.0 - ease(t / 3.0)) : 0.1) + pulse;
     }},
    {"bubble_noise_scale.0", [](const SampleMoment& m) { return first(m) ? 1.2 : 1.7; }},
    {"bubble_noise_strength.0",
     [](const SampleMoment& m) {
       double t = local(m);
       double shape = first(m) ? 0.2 * ease((t - 1.5) / 6.0) : (0.24 + 0.08 * std::sin(t * 0.9)) * ease((14.0 - t) / 3.0);
       return shape * (1.0 + 0.35 * beat(t));
     }},
    {"bubble_mapping_rotation.0", [](const SampleMoment& m) { return (first(m) ? 9.0 : -14.0) * local(m); }},
    {"bubble_shiny.0", [](const SampleMoment& m) { return 0.9 * ease((local(m) - 4.0) / 3.0); }},
    {"bubble_shiny_r.0", [](const SampleMoment& m) { return first(m) ? 0.3 : 0.22; }},
    {"bubble_shiny_z.0", [](const SampleMoment& m) { return 1.1 + 0.5 * std::sin(local(m) * 0.5); }},
};

bool writeBubble(const std::string& dir) {
  std::vector<uint8_t> mesh = lobjEncode(icosphere(3));
  if (!toolWriteFile(dir + "lwobj/bubble.lobj", mesh.data(), mesh.size())) return false;
  std::vector<uint8_t> texels = sphereMap();
  Palette grey{};
  grey.count = 256;
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) grey.rgb[i][c] = (uint32_t)i << 24;
  uint8_t pal[kPalFileSize];
  chkPaletteWrite(&grey, pal);
  if (!toolWriteFile(dir + "textures/bubble_env.chk", texels.data(), texels.size()) ||
      !toolWriteFile(dir + "textures/bubble_env.pal", pal, sizeof pal) ||
      !toolWriteText(dir + "test_bubble.vars", kVars))
    return false;
  for (const Track& t : kTracks)
    if (!sampleWriteTrack(dir, t.file, t.value)) return false;
  return true;
}

SampleRegistrar bubblePart({"bubble", 70, writeBubble});
}  // namespace
