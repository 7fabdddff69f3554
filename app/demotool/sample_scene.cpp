// Sample tree: the city scene "scenes/city2/budynki_scena.lws" with its meshes and
// textures, all made here. A walled block of buildings and a district beside it, a skinned
// tower, null objects with parents, a still camera aimed at a null and a flying camera with
// a zoom envelope whose 28-second flight the city effect plays.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/demotool/tool.h"
#include "engine3d/lobj_writer.h"

namespace {

// ---------------------------------------------------------------- meshes (.lobj)

struct V3 {
  float x, y, z;
};

V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct WeightMap {
  std::string name;
  std::vector<std::pair<int32_t, float>> pairs;
};

struct Mesh {
  std::vector<V3> positions;
  std::vector<float> uvs;  // u, v per vertex
  std::vector<uint16_t> faces;  // a, b, c, surface
  std::vector<std::string> textures;  // one name per surface, empty for none
  std::vector<WeightMap> maps;

  uint16_t vertex(V3 p, float u, float v) {
    positions.push_back(p);
    uvs.push_back(u);
    uvs.push_back(v);
    return (uint16_t)(positions.size() - 1);
  }
  void triangle(uint16_t a, uint16_t b, uint16_t c, uint16_t surface) {
    faces.insert(faces.end(), {a, b, c, surface});
  }
  // A quad whose corners go round its edge; it is wound so that it shows to the side
  // `outward` points at (the engine draws faces that are clockwise on screen).
  void quad(const uint16_t q[4], V3 outward, uint16_t surface) {
    V3 n = cross(sub(positions[q[1]], positions[q[0]]), sub(positions[q[2]], positions[q[0]]));
    if (dot(n, outward) >= 0) {
      triangle(q[0], q[1], q[2], surface);
      triangle(q[0], q[2], q[3], surface);
    } else {
      triangle(q[0], q[2], q[1], surface);
      triangle(q[0], q[3], q[2], surface);
    }
  }
};

constexpr float kTileSpan = 255.0f / 256.0f;

// A rectangle from `origin` spanned by `du` × `dv`, cut into nu × nv cells, each cell
// mapped over the whole texture when `tile` (else the rectangle spans it once).
void panel(Mesh* m, V3 origin, V3 du, V3 dv, int nu, int nv, V3 outward, uint16_t surface,
           bool tile) {
  std::vector<uint16_t> index((size_t)(nu + 1) * (nv + 1));
  if (tile) {
    for (int j = 0; j < nv; j++)
      for (int i = 0; i < nu; i++) {
        uint16_t q[4];
        const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; k++) {
          float a = (float)(i + corner[k][0]) / nu, b = (float)(j + corner[k][1]) / nv;
          V3 p = {origin.x + du.x * a + dv.x * b, origin.y + du.y * a + dv.y * b,
                  origin.z + du.z * a + dv.z * b};
          // Tiles stop one texel short of the edge so that they do not wrap.
          q[k] = m->vertex(p, kTileSpan * corner[k][0], kTileSpan * (1 - corner[k][1]));
        }
        m->quad(q, outward, surface);
      }
    return;
  }
  for (int j = 0; j <= nv; j++)
    for (int i = 0; i <= nu; i++) {
      float a = (float)i / nu, b = (float)j / nv;
      V3 p = {origin.x + du.x * a + dv.x * b, origin.y + du.y * a + dv.y * b,
              origin.z + du.z * a + dv.z * b};
      index[(size_t)j * (nu + 1) + i] = m->vertex(p, a, 1.0f - b);
    }
  for (int j = 0; j < nv; j++)
    for (int i = 0; i < nu; i++) {
      size_t r = (size_t)j * (nu + 1) + i;
      uint16_t q[4] = {index[r], index[r + 1], index[r + nu + 2], index[r + nu + 1]};
      m->quad(q, outward, surface);
    }
}

// A building: four walls of `floors` storeys (surface 0, one texture tile per storey
// and bay) and a flat roof (surface 1, untextured).
Mesh building(float w, float d, float h, int bays, int floors, const char* texture) {
  Mesh m;
  m.textures = {texture, ""};
  float x0 = -w / 2, x1 = w / 2, z0 = -d / 2, z1 = d / 2;
  V3 up = {0, h, 0};
  panel(&m, {x0, 0, z0}, {w, 0, 0}, up, bays, floors, {0, 0, -1}, 0, true);
  panel(&m, {x1, 0, z1}, {-w, 0, 0}, up, bays, floors, {0, 0, 1}, 0, true);
  panel(&m, {x1, 0, z0}, {0, 0, d}, up, bays, floors, {1, 0, 0}, 0, true);
  panel(&m, {x0, 0, z1}, {0, 0, -d}, up, bays, floors, {-1, 0, 0}, 0, true);
  panel(&m, {x0, h, z0}, {w, 0, 0}, {0, 0, d}, 2, 2, {0, 1, 0}, 1, false);
  return m;
}

// The room around the block, seen from inside: sky walls and ceiling (surface 0,
// textured) and the street (surface 1, untextured).
Mesh room(float half, float height) {
  Mesh m;
  m.textures = {"niebo.iff", ""};
  float s = 2 * half;
  int n = 12, rows = 4;
  V3 up = {0, height, 0};
  panel(&m, {-half, 0, -half}, {s, 0, 0}, up, n, rows, {0, 0, 1}, 0, false);
  panel(&m, {half, 0, half}, {-s, 0, 0}, up, n, rows, {0, 0, -1}, 0, false);
  panel(&m, {half, 0, -half}, {0, 0, s}, up, n, rows, {-1, 0, 0}, 0, false);
  panel(&m, {-half, 0, half}, {0, 0, -s}, up, n, rows, {1, 0, 0}, 0, false);
  panel(&m, {-half, height, -half}, {s, 0, 0}, {0, 0, s}, n, n, {0, -1, 0}, 0, false);
  panel(&m, {-half, 0, -half}, {s, 0, 0}, {0, 0, s}, n, n, {0, 1, 0}, 1, false);
  return m;
}

// A mast of `segments` square rings, weighted to the lower bone "dol" below 10 m, to the
// upper bone "gora" above 14 m and to both in between.
Mesh tower(float side, float height, int segments) {
  Mesh m;
  m.textures = {""};
  float r = side / 2;
  const V3 ring[4] = {{-r, 0, -r}, {r, 0, -r}, {r, 0, r}, {-r, 0, r}};
  WeightMap lower{"dol", {}}, upper{"gora", {}};
  for (int j = 0; j <= segments; j++) {
    float y = height * (float)j / segments;
    float g = y <= 10 ? 0.0f : y >= 14 ? 1.0f : (y - 10) / 4;
    for (int k = 0; k < 4; k++) {
      int32_t v = m.vertex({ring[k].x, y, ring[k].z}, 0, 0);
      if (g < 1) lower.pairs.push_back({v, 1 - g});
      if (g > 0) upper.pairs.push_back({v, g});
    }
  }
  for (int j = 0; j < segments; j++)
    for (int k = 0; k < 4; k++) {
      uint16_t a = (uint16_t)(4 * j + k), b = (uint16_t)(4 * j + (k + 1) % 4);
      uint16_t q[4] = {a, b, (uint16_t)(b + 4), (uint16_t)(a + 4)};
      V3 mid = {(ring[k].x + ring[(k + 1) % 4].x) / 2, 0, (ring[k].z + ring[(k + 1) % 4].z) / 2};
      m.quad(q, mid, 0);
    }
  uint16_t top = (uint16_t)(4 * segments);
  uint16_t cap[4] = {top, (uint16_t)(top + 1), (uint16_t)(top + 2), (uint16_t)(top + 3)};
  m.quad(cap, {0, 1, 0}, 0);
  m.maps = {lower, upper};
  return m;
}

std::vector<uint8_t> lobjBytes(const Mesh& m) {
  LobjMesh out;
  for (const V3& p : m.positions) out.addVertex(p.x, p.y, p.z);
  out.uvs = m.uvs;
  out.faces = m.faces;
  out.surfaces = m.textures;
  for (const WeightMap& w : m.maps) out.weightMaps.push_back({w.name, w.pairs});
  out.withWeightMaps = !m.maps.empty();
  return lobjEncode(out);
}

// ---------------------------------------------------------------- textures (.chk/.pal)

uint32_t g_seed = 0x2545F491u;
int noiseByte() {
  g_seed = g_seed * 1664525u + 1013904223u;
  return (int)(g_seed >> 24);
}

// Lit and dark windows on a plain facade; one tile is one storey and bay.
std::vector<uint8_t> windowsTexture() {
  std::vector<uint8_t> px(256 * 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) px[(size_t)y * 256 + x] = (uint8_t)(96 + (noiseByte() & 15));
  for (int wy = 0; wy < 2; wy++)
    for (int wx = 0; wx < 3; wx++) {
      uint8_t level = (uint8_t)((noiseByte() & 1) ? 220 : 40);
      for (int y = 40 + wy * 108; y < 40 + wy * 108 + 64; y++)
        for (int x = 24 + wx * 80; x < 24 + wx * 80 + 48; x++)
          px[(size_t)y * 256 + x] = (uint8_t)(level + (noiseByte() & 7));
    }
  return px;
}

// Brick courses with offset joints, 128 × 128 (the loader widens it to 256 columns).
std::vector<uint8_t> brickTexture() {
  std::vector<uint8_t> px(128 * 128);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      int course = y / 16, shift = (course & 1) * 16;
      bool joint = y % 16 >= 14 || (x + shift) % 32 >= 30;
      px[(size_t)y * 128 + x] = (uint8_t)(joint ? 180 : 120 + (noiseByte() & 15));
    }
  return px;
}

// Sky: a vertical gradient with a few bands of cloud, 256 × 128.
std::vector<uint8_t> skyTexture() {
  std::vector<uint8_t> px(256 * 128);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 256; x++) {
      double cloud = 12 * sin(x * 0.049 + y * 0.11) * sin(y * 0.07);
      px[(size_t)y * 256 + x] = (uint8_t)(236 - y * 3 / 4 + (int)cloud);
    }
  return px;
}

// Office storeys: a concrete band over a strip of glass cut by mullions, one tile a storey.
std::vector<uint8_t> bandsTexture() {
  std::vector<uint8_t> px(256 * 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      bool concrete = y < 88, mullion = x % 64 < 6;
      int level = concrete ? 168 : mullion ? 120 : 52 + (y - 88) / 12;
      px[(size_t)y * 256 + x] = (uint8_t)(level + (noiseByte() & 3));
    }
  return px;
}

std::vector<uint8_t> greyPalette() {
  std::vector<uint8_t> pal(4 + 3072, 0);
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++)
      for (int b = 0; b < 4; b++) pal[4 + (size_t)(i * 3 + c) * 4 + b] = (uint8_t)i;
  return pal;
}

// ---------------------------------------------------------------- the scene text

const float kPi = 3.14159265f;

std::string num(double v) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

struct Key {
  double time, value;
};

// One envelope: keys of one shape (TCB by default), behaviours pre and post.
std::string envelope(const std::vector<Key>& keys, int shape = 0, int pre = 1, int post = 1) {
  std::string s = "{ Envelope\n  " + std::to_string(keys.size()) + "\n";
  for (const Key& k : keys)
    s += "  Key " + num(k.value) + " " + num(k.time) + " " + std::to_string(shape) +
         " 0 0 0 0 0 0\n";
  s += "  Behaviors " + std::to_string(pre) + " " + std::to_string(post) + "\n}\n";
  return s;
}

// A nine-channel motion in the file's channel order: x, y, z, heading, pitch, bank,
// scale x, y, z. Unlisted channels hold a single key (0, or 1 for the scales).
struct Channels {
  std::vector<Key> c[9];
  int shape[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  int post[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
};

std::string motion(const char* directive, const Channels& ch) {
  std::string s = std::string(directive) + "\nNumChannels 9\n";
  for (int i = 0; i < 9; i++) {
    std::vector<Key> keys = ch.c[i];
    if (keys.empty()) keys.push_back({0, i >= 6 ? 1.0 : 0.0});
    s += "Channel " + std::to_string(i) + "\n" + envelope(keys, ch.shape[i], 1, ch.post[i]);
  }
  return s + "\n";
}

Channels placed(double x, double y, double z, double headingDegrees = 0) {
  Channels ch;
  ch.c[0] = {{0, x}};
  ch.c[1] = {{0, y}};
  ch.c[2] = {{0, z}};
  ch.c[3] = {{0, headingDegrees * kPi / 180}};
  return ch;
}

const char* kShow = "ShowObject 6 -1 0.376471 0.878431 0.941176\n";

// The flight: round the block looking at the middle of it, then down into the street
// between the quarters, east along it past the mast, south down the avenue of the
// south-east district between its towers. Each key: time, position, the point it looks at.
Channels flightPath() {
  const double keys[][7] = {
      {0, -45, 6, -45, 0, 8, 0},        {3, 0, 18, -50, 0, 8, 0},
      {6, 45, 10, -20, 0, 8, 0},        {9, 30, 4, 30, 0, 8, 0},
      {12, -40, 12, 40, 0, 8, 0},       {15, -52, 4, -3, 0, 3, -3},
      {18, -24, 2.5, -2, 10, 3, -2},    {21, 12, 3, -3, 40, 4, -20},
      {22.5, 32, 4, -4, 44, 6, -40},    {25, 43, 6, -30, 44, 5, -60},
      {27.5, 43.5, 9, -45, 42, 2, -70}, {29.5, 43, 14, -52, 38, 0, -75},
  };
  Channels ch;
  double previous = 0;
  for (int i = 0; i < (int)(sizeof keys / sizeof keys[0]); i++) {
    double t = keys[i][0], x = keys[i][1], y = keys[i][2], z = keys[i][3];
    double dx = -(x - keys[i][4]), dy = keys[i][5] - y, dz = -(z - keys[i][6]);
    double heading = atan2(dx, dz), pitch = atan2(-dy, sqrt(dx * dx + dz * dz));
    while (i > 0 && heading - previous > kPi) heading -= 2 * kPi;
    while (i > 0 && heading - previous < -kPi) heading += 2 * kPi;
    previous = heading;
    ch.c[0].push_back({t, x});
    ch.c[1].push_back({t, y});
    ch.c[2].push_back({t, z});
    ch.c[3].push_back({t, heading});
    ch.c[4].push_back({t, pitch});
  }
  return ch;
}

std::string sceneText() {
  std::string s = "LWSC\n3\n\n";
  s += "FirstFrame 0\nLastFrame 360\nFrameStep 1\nPreviewFirstFrame 0\nPreviewLastFrame 360\n"
       "PreviewFrameStep 1\nCurrentFrame 0\nFramesPerSecond 30\n\n";

  // 0: the room, layer form.
  s += "LoadObjectLayer 1 Objects/pomieszczenie.lwo\n";
  s += kShow + motion("ObjectMotion", placed(0, 0, 0)) + "ShadowOptions 7\n\n";

  // 1: the city's root null; 2: a quarter null under it, slowly turning.
  s += "AddNullObject Miasto\n" + std::string(kShow) + motion("ObjectMotion", placed(0, 0, 0));
  s += "ShadowOptions 7\n\n";
  Channels quarter = placed(0, 0, 0);
  quarter.c[3] = {{0, 0}, {12, 0.2}};
  quarter.shape[3] = 3;
  quarter.post[3] = 4;
  s += "AddNullObject Kwartal Polnocny\n" + std::string(kShow) + motion("ObjectMotion", quarter);
  s += "ParentItem 10000001\n\n";

  // 3-6: buildings in the quarter and the city, layer form, two sharing a mesh.
  struct Place {
    const char* file;
    double x, z, heading;
    int parent;
  };
  const Place places[] = {{"Objects/budynek_a.lwo", -16, 14, 0, 2},
                          {"Objects/budynek_b.lwo", 16, 16, 90, 2},
                          {"Objects/budynek_a.lwo", 18, -14, 15, 1},
                          {"Objects/budynek_b.lwo", -20, -18, 0, 1}};
  for (const Place& p : places) {
    s += std::string("LoadObjectLayer 1 ") + p.file + "\n" + kShow;
    s += motion("ObjectMotion", placed(p.x, 0, p.z, p.heading));
    s += "ParentItem 1000000" + std::to_string(p.parent) + "\nShadowOptions 7\n\n";
  }

  // 7: a tall one, plain form with a blank in its path; the block ends after its motion.
  s += "LoadObject Objects/Wysokie Budynki/budynek_c.lwo\n" + std::string(kShow);
  s += "ParentItem 10000001\n" + motion("ObjectMotion", placed(-4, 0, 26));

  // 8: the aim of the still camera, directly followed by the next object.
  Channels aim = placed(0, 10, 0);
  aim.c[1] = {{0, 6}, {6, 14}, {12, 6}};
  aim.post[1] = 2;
  s += "AddNullObject Cel\n" + std::string(kShow) + motion("ObjectMotion", aim);

  // 9: the mast with its two bones, the upper one swaying; plain form, so the bones come
  // before the motion that ends the block.
  s += "LoadObject Objects/wieza.lwo\n" + std::string(kShow) + "ParentItem 10000001\n";
  Channels root = placed(0, 0, 0);
  root.c[4] = {{0, -kPi / 2}};
  s += "AddBone\nBoneName Podstawa\nShowBone 1 -1 0.376471 0.878431 0.941176\nBoneActive 1\n"
       "BoneStrength 1\nScaleBoneStrength 1\nBoneRestPosition 0 0 0\n"
       "BoneRestDirection 0 -90 0\nBoneRestLength 12\nBoneWeightMapName dol\n"
       "BoneWeightMapOnly 1\nBoneNormalization 0\n" + motion("BoneMotion", root) + "\n";
  Channels tip = placed(0, 0, 12);
  tip.c[3] = {{0, 0}, {2, 0.35}, {4, -0.35}, {6, 0}};
  tip.c[5] = {{0, 0}, {3, 0.2}, {6, 0}};
  tip.post[3] = 2;
  tip.post[5] = 2;
  s += "AddBone\nBoneName Szczyt\nShowBone 1 -1 0.376471 0.878431 0.941176\nBoneActive 1\n"
       "BoneStrength 1\nScaleBoneStrength 1\nBoneRestPosition 0 0 12\nBoneRestDirection 0 0 0\n"
       "BoneRestLength 12\nBoneWeightMapName gora\nBoneWeightMapOnly 1\nBoneNormalization 0\n" +
       motion("BoneMotion", tip) + "ParentItem 40000000\n";
  s += motion("ObjectMotion", placed(2, 0, 2));

  // 10-13: the south-east district along the avenue the flight ends in. It lies where the
  // flight's first twelve seconds never look.
  const Place district[] = {{"Objects/budynek_c.lwo", 35, -46, 0, 1},
                            {"Objects/budynek_a.lwo", 53, -45, 0, 1},
                            {"Objects/budynek_b.lwo", 36, -55, 0, 1},
                            {"Objects/biurowiec.lwo", 52, -55, 0, 1}};
  for (const Place& p : district) {
    s += std::string("LoadObjectLayer 1 ") + p.file + "\n" + kShow;
    s += motion("ObjectMotion", placed(p.x, 0, p.z, p.heading));
    s += "ParentItem 1000000" + std::to_string(p.parent) + "\nShadowOptions 7\n\n";
  }

  // A light: not read, every line skipped.
  s += "AmbientColor 1 1 1\nAmbIntensity 0.25\n\nAddLight\nLightName Slonce\n"
       "ShowLight 0 7 0.941176 0.376471 0.941176\n" +
       motion("LightMotion", placed(10, 40, -30)) +
       "LightColor 255 255 255\nLightIntensity 1\nLightType 0\nShadowType 1\n\n";

  // The still camera, aimed at the null "Cel"; its block ends at FrameSize.
  s += "AddCamera\nCameraName KameraStala\nShowCamera 1 2\n" +
       motion("CameraMotion", placed(0, 30, -55)) +
       "TargetItem 10000008\nZoomFactor 1.8\nFrameSize 320 140\nPixelAspect 1\n"
       "MaskPosition 0 0 320 140\n\n";

  // The flying camera, added last: the scene's camera.
  s += "AddCamera\nCameraName KameraPrzelot\nShowCamera 1 2\n" +
       motion("CameraMotion", flightPath()) + "ZoomFactor (envelope)\n" +
       envelope({{0, 2.0}, {6, 1.4}, {12, 2.2}}) + "\n";

  s += "AntiAliasing 0\nRayTraceEffects 0\n";
  return s;
}

bool writeTexture(const std::string& dir, const char* name, const std::vector<uint8_t>& px) {
  std::string base = dir + "scenes/city2/textures/" + name;
  std::vector<uint8_t> pal = greyPalette();
  return toolWriteFile(base + ".chk", px.data(), px.size()) &&
         toolWriteFile(base + ".pal", pal.data(), pal.size());
}

bool writeMesh(const std::string& dir, const char* name, const Mesh& m) {
  std::vector<uint8_t> bytes = lobjBytes(m);
  return toolWriteFile(dir + "scenes/city2/objects/" + name, bytes.data(), bytes.size());
}

bool writeScene(const std::string& dir) {
  g_seed = 0x2545F491u;
  return writeMesh(dir, "pomieszczenie.lob", room(60, 40)) &&
         writeMesh(dir, "budynek_a.lob", building(10, 10, 24, 3, 6, "okna.iff")) &&
         writeMesh(dir, "budynek_b.lob", building(14, 8, 12, 4, 3, "cegla.iff")) &&
         writeMesh(dir, "budynek_c.lob", building(8, 8, 36, 2, 9, "okna.iff")) &&
         writeMesh(dir, "wieza.lob", tower(1.6f, 24, 12)) &&
         writeTexture(dir, "okna", windowsTexture()) &&
         writeTexture(dir, "cegla", brickTexture()) &&
         writeTexture(dir, "niebo", skyTexture()) &&
         writeMesh(dir, "biurowiec.lob", building(12, 6, 18, 3, 5, "pasy.iff")) &&
         writeTexture(dir, "pasy", bandsTexture()) &&
         toolWriteText(dir + "scenes/city2/budynki_scena.lws", sceneText());
}

SampleRegistrar sceneSample({"city scene", 60, writeScene});

}  // namespace
