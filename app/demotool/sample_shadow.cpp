// Sample part: the shadow effect. Its two meshes lie on the floor (y = 0) and rise from it,
// since the waves scale every vertex's rest height: an extruded logo, the word "OVARN" in
// rounded letters, one surface per letter, and a ring of radial bars around it. Also its
// variable file and the baked tracks of its bound variables: the run opens on the lit
// floor seen from straight above, the letters rising one after another as the camera tilts
// down; the second showing is the dark mode, faster waves and a camera circling the logo.
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/demotool/sample_timeline.h"
#include "app/demotool/tool.h"
#include "engine3d/lobj_writer.h"
#include "foundation/memory.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kShadowFx = 0;

struct P3 {
  float x, y, z;
};

// A mesh that shares vertices at equal positions (the waves then move them together). The
// engine draws a triangle whose (c - a) × (b - a) points away from the viewer, so each is
// wound to make that normal point inward: the face is seen from the outward side.
struct Mesh {
  LobjMesh lobj;
  std::map<std::tuple<float, float, float>, int> index;
  std::vector<P3> points;
  int vertex(P3 p) {
    auto key = std::make_tuple(p.x, p.y, p.z);
    auto it = index.find(key);
    if (it != index.end()) return it->second;
    lobj.addVertex(p.x, p.y, p.z);
    points.push_back(p);
    return index[key] = (int)points.size() - 1;
  }
  void tri(int a, int b, int c, P3 outward, int surface) {
    P3 A = points[(size_t)a], B = points[(size_t)b], C = points[(size_t)c];
    P3 e1 = {C.x - A.x, C.y - A.y, C.z - A.z}, e2 = {B.x - A.x, B.y - A.y, B.z - A.z};
    P3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    if (n.x * outward.x + n.y * outward.y + n.z * outward.z > 0) std::swap(b, c);
    lobj.addFace(a, b, c, surface);
  }
  void quad(P3 p0, P3 p1, P3 p2, P3 p3, P3 outward, int surface) {
    int a = vertex(p0), b = vertex(p1), c = vertex(p2), d = vertex(p3);
    tri(a, b, c, outward, surface);
    tri(a, c, d, outward, surface);
  }
};

// Letters as strokes in a box of 12 × 16 cells (x right, row down): segments with a width,
// and elliptic rings (or their right half).
struct Segment {
  float x0, y0, x1, y1;
};
struct Ring {
  float cx, cy, rx, ry;
  bool rightHalf;
};
struct Glyph {
  std::vector<Segment> segments;
  std::vector<Ring> rings;
};
constexpr int kGlyphW = 12, kGlyphH = 16;
constexpr float kStroke = 3.0f;

const Glyph kWord[5] = {
    {{}, {{6, 8, 5.4f, 7.4f, false}}},                                             // O
    {{{1.5f, 0.6f, 6, 15.4f}, {10.5f, 0.6f, 6, 15.4f}}, {}},                         // V
    {{{6, 0.6f, 1.3f, 15.4f}, {6, 0.6f, 10.7f, 15.4f}, {3.2f, 10.5f, 8.8f, 10.5f}}, {}},  // A
    {{{1.6f, 0.6f, 1.6f, 15.4f}, {1.6f, 1.5f, 6.5f, 1.5f}, {1.6f, 8.3f, 6.5f, 8.3f}, {6, 8.3f, 10.6f, 15.4f}},
     {{6.5f, 4.9f, 3.9f, 3.4f, true}}},                                             // R
    {{{1.5f, 0.6f, 1.5f, 15.4f}, {10.5f, 0.6f, 10.5f, 15.4f}, {1.5f, 0.6f, 10.5f, 15.4f}}, {}},  // N
};

float segmentDistance(const Segment& s, float x, float y) {
  float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  float t = ((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  float ex = x - (s.x0 + t * dx), ey = y - (s.y0 + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

bool glyphCell(const Glyph& g, int col, int row) {
  if (col < 0 || col >= kGlyphW || row < 0 || row >= kGlyphH) return false;
  float x = col + 0.5f, y = row + 0.5f;
  for (const Segment& s : g.segments)
    if (segmentDistance(s, x, y) < kStroke / 2) return true;
  for (const Ring& r : g.rings) {
    if (r.rightHalf && x < r.cx) continue;
    // Distance to the ellipse, approximated along the radius.
    float nx = (x - r.cx) / r.rx, ny = (y - r.cy) / r.ry;
    float k = std::sqrt(nx * nx + ny * ny);
    float radius = k > 0 ? std::sqrt((x - r.cx) * (x - r.cx) + (y - r.cy) * (y - r.cy)) / k : 0;
    if (std::fabs(k - 1) * radius < kStroke / 2) return true;
  }
  return false;
}

// The logo in the x-z plane, read from the negative z side: cells of 3 by 4.2 units (the
// effect squeezes z more than x) and 4 units high, with walls only where a cell has no
// neighbour; each letter its own surface.
LobjMesh makeLogo() {
  Mesh m;
  const float cw = 3.0f, cd = 4.2f, height = 4.0f;
  const int gap = 3, width = 5 * kGlyphW + 4 * gap;
  for (int l = 0; l < 5; l++)
    for (int row = 0; row < kGlyphH; row++)
      for (int col = 0; col < kGlyphW; col++) {
        const Glyph& g = kWord[l];
        if (!glyphCell(g, col, row)) continue;
        float x0 = (l * (kGlyphW + gap) + col - width / 2.0f) * cw, x1 = x0 + cw;
        float z1 = (kGlyphH / 2.0f - row) * cd, z0 = z1 - cd;
        m.quad({x0, height, z0}, {x1, height, z0}, {x1, height, z1}, {x0, height, z1}, {0, 1, 0}, l);
        if (!glyphCell(g, col - 1, row))
          m.quad({x0, 0, z0}, {x0, height, z0}, {x0, height, z1}, {x0, 0, z1}, {-1, 0, 0}, l);
        if (!glyphCell(g, col + 1, row))
          m.quad({x1, 0, z0}, {x1, height, z0}, {x1, height, z1}, {x1, 0, z1}, {1, 0, 0}, l);
        if (!glyphCell(g, col, row + 1))
          m.quad({x0, 0, z0}, {x1, 0, z0}, {x1, height, z0}, {x0, height, z0}, {0, 0, -1}, l);
        if (!glyphCell(g, col, row - 1))
          m.quad({x0, 0, z1}, {x1, 0, z1}, {x1, height, z1}, {x0, height, z1}, {0, 0, 1}, l);
      }
  m.lobj.surfaces = {"", "", "", "", ""};
  return m.lobj;
}

// 48 bars pointing away from the centre, from radius 100 to 130, 4 units high.
LobjMesh makeRadialBoxes() {
  Mesh m;
  const int count = 48;
  const float inner = 100, outer = 130, half = 2.5f, height = 4;
  for (int i = 0; i < count; i++) {
    float a = (float)(i * 2 * kPi / count);
    P3 radial = {std::cos(a), 0, std::sin(a)}, side = {-std::sin(a), 0, std::cos(a)};
    auto at = [&](float r, float s, float y) {
      return P3{radial.x * r + side.x * s, y, radial.z * r + side.z * s};
    };
    P3 back = {-radial.x, 0, -radial.z}, other = {-side.x, 0, -side.z};
    m.quad(at(inner, -half, height), at(outer, -half, height), at(outer, half, height),
           at(inner, half, height), {0, 1, 0}, i & 1);
    m.quad(at(inner, -half, 0), at(inner, half, 0), at(inner, half, height), at(inner, -half, height), back, i & 1);
    m.quad(at(outer, -half, 0), at(outer, half, 0), at(outer, half, height), at(outer, -half, height), radial, i & 1);
    m.quad(at(inner, half, 0), at(outer, half, 0), at(outer, half, height), at(inner, half, height), side, i & 1);
    m.quad(at(inner, -half, 0), at(outer, -half, 0), at(outer, -half, height), at(inner, -half, height), other,
           i & 1);
  }
  m.lobj.surfaces = {"", ""};
  return m.lobj;
}

// The unbound variables: wave frequencies, the shadow's fade and the floor colour.
const char kShadowVars[] =
    "shadow_objwaverad 0.35\n"
    "shadow_objwaverad2 0.6\n"
    "shadow_shadowfade 320\n"
    "shadow_bgcolor 255\n";

double smooth(double a, double b, double x) {
  double t = (x - a) / (b - a);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return t * t * (3 - 2 * t);
}

// 1 in the lit showing, 0 elsewhere; likewise for the dark one.
double lit(const SampleMoment& m) { return m.fx == kShadowFx && m.showing == 0 ? 1 : 0; }
double dark(const SampleMoment& m) { return m.fx == kShadowFx && m.showing == 1 ? 1 : 0; }

// The lit showing opens the run: the floor seen from straight above, the letters rising out
// of it one after another as the waves grow, then the camera tilts down towards the front
// and drifts right. The dark showing: stronger and faster waves under a circling camera.
struct Track {
  const char* file;
  double (*value)(const SampleMoment&);
};
const Track kTracks[] = {
    {"shadow_objwavestr.0",
     [](const SampleMoment& m) { return lit(m) * 0.26 * smooth(0.5, 4, m.local) + dark(m) * 0.9; }},
    {"shadow_objwavespd.0", [](const SampleMoment& m) { return 1.0 + dark(m) * 1.5; }},
    {"shadow_objwaveheight.0", [](const SampleMoment& m) { return dark(m) * 0.15; }},
    {"shadow_objwaveheight_spd.0",
     [](const SampleMoment& m) { return lit(m) * 0.1 * (1 - smooth(1, 8, m.local)); }},
    {"shadow_objwavestr2.0",
     [](const SampleMoment& m) { return lit(m) * 0.17 * smooth(2, 6, m.local) + dark(m) * 0.7; }},
    {"shadow_objwavespd2.0", [](const SampleMoment& m) { return 1.6 + dark(m) * 1.4; }},
    {"shadow_objwaveheight2.0", [](const SampleMoment& m) { return dark(m) * 0.1; }},
    {"shadow_objrot_y.0", [](const SampleMoment& m) { return dark(m) * 10 * std::sin(m.local * 0.6); }},
    {"shadow_objrot_y2.0", [](const SampleMoment& m) { return m.local * (lit(m) * 2 - dark(m) * 5); }},
    {"shadow_camerapos_x.0",
     [](const SampleMoment& m) {
       return lit(m) * 90 * smooth(8, 15, m.local) + dark(m) * 330 * std::sin(0.9 * std::sin(m.local * 2 * kPi / 15));
     }},
    {"shadow_camerapos_y.0",
     [](const SampleMoment& m) { return lit(m) * (420 - 190 * smooth(5, 11, m.local)) + dark(m) * 300; }},
    {"shadow_camerapos_z.0",
     [](const SampleMoment& m) {
       return -lit(m) * 160 * smooth(5, 11, m.local) - dark(m) * 330 * std::cos(0.9 * std::sin(m.local * 2 * kPi / 15));
     }},
    {"shadow_darkmode.0", [](const SampleMoment& m) { return dark(m); }},
};

bool writeShadow(const std::string& dir) {
  endianInit();
  std::vector<uint8_t> logo = lobjEncode(makeLogo()), boxes = lobjEncode(makeRadialBoxes());
  if (!toolWriteFile(dir + "lwobj/ovarn_napis_2.lobj", logo.data(), logo.size()) ||
      !toolWriteFile(dir + "lwobj/radial_boxes_narrow2.lobj", boxes.data(), boxes.size()) ||
      !toolWriteText(dir + "test_shadow.vars", kShadowVars))
    return false;
  for (const Track& track : kTracks)
    if (!sampleWriteTrack(dir, track.file, track.value)) return false;
  return true;
}

SampleRegistrar shadowSample({"shadow", 70, writeShadow});
}  // namespace
