/*
 * Draws a landscape frame: terrain first, then textured, bobbing spheres scattered on an endless
 * lattice, then an optional row effect over the finished strip. Setup registers the variables and
 * prepares the layers, map and textures that rendering uses, so it has to run first. Each frame
 * reshapes the shared height map before the spheres are placed, because their heights are read
 * from it. Spheres keep no state between frames: position, size, bob and spin follow from a hash
 * of the cell and the effect time. The shared terrain depth buffer decides, pixel by pixel, what
 * hides what.
 */
#include "effects/landscape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "foundation/data.h"
#include "foundation/numeric.h"
#include "images/chunky.h"
#include "runtime/screen.h"

Cvar landscape_halfres = cvarDefine("landscape_halfres", "0", 0, 1);
Cvar landscape_stripes = cvarDefine("landscape_stripes", "0", 0, 1);
// Measured in sphere radii above the ground: 1 puts the lowest point of the bob with the sphere
// just touching, -1 sinks it fully there.
Cvar landscape_spheresheight = cvarDefine("landscape_spheresheight", "1", -2, 8);
Cvar landscape_spheresheightspread = cvarDefine("landscape_spheresheightspread", "1", 0, 8);
// Scales the lattice cell, so larger values thin the spheres out; 0 removes them all.
Cvar landscape_spherespread = cvarDefine("landscape_spherespread", "1", 0, 8);
Cvar landscape_camerapos_x = cvarDefine("landscape_camerapos_x", "0", -1000, 1000);
Cvar landscape_camerapos_y = cvarDefine("landscape_camerapos_y", "0", -1000, 1000);
Cvar landscape_camerapos_z = cvarDefine("landscape_camerapos_z", "-1000", -1000, 1000);
Cvar landscape_cameraangle_y = cvarDefine("landscape_cameraangle_y", "0", -180, 180);
Cvar landscape_camera_zoom = cvarDefine("landscape_camera_zoom", "128", 32, 512);
Cvar landscape_amplitude = cvarDefine("landscape_amplitude", "1", 0, 4);
Cvar landscape_frequency = cvarDefine("landscape_frequency", "1", 0.25f, 4);
// For the spheres, 0 means no cutoff of their own beyond kSphereRange, and values above 3000
// change nothing.
Cvar landscape_cutoff = cvarDefine("landscape_cutoff", "0", 0, 6000);
Cvar landscape_depthcue = cvarDefine("landscape_depthcue", "0", 0, 4);
Cvar landscape_texturescale = cvarDefine("landscape_texturescale", "1", 0, 8);
Cvar landscape_texturescaley = cvarDefine("landscape_texturescaley", "1", 0, 4);
Cvar landscape_spheretexturescale = cvarDefine("landscape_spheretexturescale", "1", 0, 8);
Cvar landscape_perlinscale = cvarDefine("landscape_perlinscale", "1", 0, 2);
Cvar landscape_perlinbase = cvarDefine("landscape_perlinbase", "0", -2, 2);

// Amplitude, frequency, cutoff, sphere texture scale and the two perlin variables are registered
// through kVars but are not in this list.
const char* const kLandscapeBindNames[] = {
    "landscape_halfres",       "landscape_stripes",       "landscape_spheresheight",
    "landscape_spheresheightspread", "landscape_spherespread", "landscape_camerapos_x",
    "landscape_camerapos_y",   "landscape_camerapos_z",   "landscape_cameraangle_y",
    "landscape_camera_zoom",   "landscape_depthcue",      "landscape_texturescale",
    "landscape_texturescaley"};
const int kLandscapeBindCount = sizeof kLandscapeBindNames / sizeof kLandscapeBindNames[0];

TerrainLayers g_landscapeLayers;
TerrainMap g_landscapeMap;
TerrainTexture g_landscapeGround, g_landscapeSphereTexture;
// Late afternoon: a low sun ahead and to the right, a bright haze at the horizon.
const TerrainSky kLandscapeSky = {36, 212, 160, 28.0f, 5.0f, 2.4f, 26.0f, 255, 64, 0};

namespace {
// landscape_setup registers exactly what is listed here, so a new variable has to be added here as
// well as defined above.
Cvar* const kVars[] = {&landscape_halfres, &landscape_stripes, &landscape_spheresheight,
                       &landscape_spheresheightspread, &landscape_spherespread,
                       &landscape_camerapos_x, &landscape_camerapos_y, &landscape_camerapos_z,
                       &landscape_cameraangle_y, &landscape_camera_zoom, &landscape_amplitude,
                       &landscape_frequency, &landscape_cutoff, &landscape_depthcue,
                       &landscape_texturescale, &landscape_texturescaley,
                       &landscape_spheretexturescale, &landscape_perlinscale,
                       &landscape_perlinbase};

// Keeping the whole sphere at least this far ahead keeps the projection's divisors positive and
// the camera outside the sphere.
constexpr float kSphereNear = 4.0f;       // nearest drawn sphere surface, world units
constexpr float kSphereRange = 3000.0f;   // farthest sphere centre
// Bounds the work per frame: at most 41 × 41 cells are visited, however small the cells are.
constexpr int kSphereCellsAcross = 20;    // lattice cells looked at either side of the camera
// With 20 cells either side, the smallest cell still reaches 480 units from the camera.
constexpr float kSphereMinCell = 24.0f;
// Share of the texel left on faces turned away from the sun: a texel of 200 gives 56 there.
constexpr float kAmbient = 0.28f;

// The same cell and salt give the same number in every frame, so a sphere stays itself as the
// camera moves. Each salt draws a separate number for the cell; reusing one would tie two
// properties together.
inline uint32_t hash(int32_t x, int32_t z, uint32_t salt) {
  uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)z * 0xd8163841u ^ salt * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x85ebca6bu;
  h ^= h >> 16;
  h *= 0xc2b2ae35u;
  return h ^ (h >> 15);
}
// Keeps the top 24 bits, which a float holds exactly, so the result runs from 0 up to but never
// reaching 1.
inline float unit(uint32_t h) { return (float)(h >> 8) / 16777216.0f; }

TerrainEye eye() {
  return terrainEye(landscape_camerapos_x.value, landscape_camerapos_y.value, landscape_camerapos_z.value,
                    landscape_cameraangle_y.value, landscape_camera_zoom.value);
}

// atan2 (y, x) in turns, within 1e-5 radian.
inline float turnsOf(float y, float x) {
  // The polynomial only covers ratios from 0 to 1, so the smaller side is divided by the larger
  // and the octant is restored afterwards. For y = 1, x = 0 the ratio is 0, the swap gives a
  // quarter circle, and the result is 0.25. Both zero gives 0.
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float mx = std::max(ax, ay), a = mx > 0 ? std::min(ax, ay) / mx : 0.0f, s = a * a;
  float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
  if (ay > ax) r = 1.57079637f - r;
  if (x < 0) r = 3.14159274f - r;
  if (y < 0) r = -r;
  return r * 0.159154943f;
}

struct SphereLight {
  float lx, ly, lz;  // towards the sun, camera space
  float hx, hy, hz;  // half-way between the sun and the viewer
};

SphereLight sphereLight(const TerrainEye& c) {
  const double az = kLandscapeSky.sunAzimuth * M_PI / 180.0, el = kLandscapeSky.sunElevation * M_PI / 180.0;
  const float wx = (float)(std::cos(el) * std::sin(az)), wy = (float)std::sin(el),
              wz = (float)(std::cos(el) * std::cos(az));
  SphereLight l;
  // The camera only turns about the vertical axis, so y carries over unchanged and x and z are
  // projected on its right and forward directions.
  l.lx = wx * c.rightX + wz * c.rightZ, l.ly = wy, l.lz = wx * c.fwdX + wz * c.fwdZ;
  // The viewer is taken to lie along -z for every pixel, which lets one half-way vector serve all
  // spheres in the frame.
  const float hx = l.lx, hy = l.ly, hz = l.lz - 1.0f, n = std::sqrt(hx * hx + hy * hy + hz * hz);
  l.hx = hx / n, l.hy = hy / n, l.hz = hz / n;
  return l;
}

// One sphere, ray-cast per pixel inside its projected box, behind the terrain where that is
// nearer.
void drawSphere(uint8_t* strip, const LandscapeSphere& s, const TerrainEye& c, const SphereLight& l,
                float textureScale) {
  const float dx = s.x - c.x, dz = s.z - c.z;
  // The centre in camera space: right, up and forward.
  const float cx = dx * c.rightX + dz * c.rightZ, cy = s.y - c.y, cz = s.depth, r = s.radius;
  const float nearZ = cz - r;
  if (nearZ < kSphereNear) return;
  // Bounds the projection of the cube around the sphere. A left edge left of the axis reaches
  // farthest out at the near face, one right of it at the far face, hence the minimum of both; the
  // other three edges work alike.
  const float sx0 = std::min((cx - r) / nearZ, (cx - r) / (cz + r)) * c.zoom + 160.0f;
  const float sx1 = std::max((cx + r) / nearZ, (cx + r) / (cz + r)) * c.zoom + 160.0f;
  const float sy0 = 70.0f - std::max((cy + r) / nearZ, (cy + r) / (cz + r)) * c.zoom;
  const float sy1 = 70.0f - std::min((cy - r) / nearZ, (cy - r) / (cz + r)) * c.zoom;
  const int x0 = std::max((int)std::floor(std::max(sx0, -1.0f)), 0), x1 = std::min((int)std::min(sx1, 321.0f), 319);
  const int y0 = std::max((int)std::floor(std::max(sy0, -1.0f)), 0), y1 = std::min((int)std::min(sy1, 141.0f), 139);
  if (x0 > x1 || y0 > y1) return;
  // cc is the constant term of the ray equation, the squared distance to the centre less the
  // squared radius. It is positive because the camera is outside.
  const float cc = cx * cx + cy * cy + cz * cz - r * r, invR = 1.0f / r, invZoom = 1.0f / c.zoom;
  // Fog is taken once per sphere, from the centre's depth and the middle of its box, not per
  // pixel.
  const int32_t fog = terrainFogShare(cz), fogValue = terrainFogValue((sx0 + sx1) * 0.5f, (sy0 + sy1) * 0.5f);
  const uint8_t* tex = g_landscapeSphereTexture.level[0];
  // The angle jumps by a full turn at the back of the sphere, and whole repeats make that jump a
  // multiple of 256 texels, which the mask below removes. A scale of 1 gives 512 texels, two
  // repeats; 0.3 rounds to one.
  const float tu = 256.0f * std::round(std::max(textureScale, 0.0f) * 2.0f);  // whole repeats around
  const float tv = 256.0f * textureScale;
  for (int y = y0; y <= y1; y++) {
    const float ry = -((float)y + 0.5f - 70.0f) * invZoom;
    for (int x = x0; x <= x1; x++) {
      const float rx = ((float)x + 0.5f - 160.0f) * invZoom;
      // Solves |t × (rx, ry, 1) - centre| = r for t, with b as half the usual middle term. As the
      // ray's z is 1, t is itself the depth.
      const float a = rx * rx + ry * ry + 1.0f, b = rx * cx + ry * cy + cz;
      const float disc = b * b - a * cc;
      if (disc < 0) continue;
      // The smaller root is the side facing the camera.
      const float t = (b - std::sqrt(disc)) / a;
      const int i = y * 320 + x;
      const float depth16 = t * 16.0f;
      // Depth is held in sixteenths of a unit. Passing this test also proves that depth16 fits the
      // 16 bits it is stored in below.
      if (!(depth16 < (float)g_terrainDepth[i])) continue;
      const float nx = (t * rx - cx) * invR, ny = (t * ry - cy) * invR, nz = (t - cz) * invR;
      const float diffuse = std::max(nx * l.lx + ny * l.ly + nz * l.lz, 0.0f);
      float glint = std::max(nx * l.hx + ny * l.hy + nz * l.hz, 0.0f);
      glint *= glint, glint *= glint, glint *= glint, glint *= glint, glint *= glint;  // ^32
      const float rim = 1.0f + nz, rim2 = rim * rim;                          // nz is -1 facing us
      // Flat value used when the sphere texture has no level 0.
      int32_t texel = 200;
      if (tex) {
        // The normal is turned back to world axes so that the texture does not slide over the
        // sphere when the camera turns.
        const float wx = nx * c.rightX + nz * c.fwdX, wz = nx * c.rightZ + nz * c.fwdZ;
        const float u = (turnsOf(wx, wz) + s.spin) * tu, v = (0.5f - 0.5f * ny) * tv;
        // Going through 64 bits leaves room for large spins and scales before the mask wraps the
        // index into 256 × 256 texels.
        texel = tex[(((int32_t)(int64_t)v & 255) << 8) | ((int32_t)(int64_t)u & 255)];
      }
      float value = (float)texel * (kAmbient + (1.0f - kAmbient) * diffuse) + glint * 230.0f + rim2 * 70.0f;
      int32_t v = value >= 255.0f ? 255 : (int32_t)value;
      v += ((fogValue - v) * fog) >> 8;
      strip[i] = (uint8_t)v;
      // Storing the depth lets overlapping spheres cut into each other per pixel, as they do with
      // the terrain.
      g_terrainDepth[i] = (uint16_t)depth16;
    }
  }
}

// Half vertical resolution: every odd row repeats the row above it. Stripes darken the odd
// rows by the given share.
void finishRows(uint8_t* strip, bool halfres, float stripes) {
  // Share kept, in 256ths: stripes of 0.25 keep 192, so a pixel of 200 becomes 150.
  const int keep = 256 - (int)(terrainClamp(stripes, 0.0f, 1.0f, 0.0f) * 256.0f);
  for (int y = 1; y < 140; y += 2) {
    uint8_t* row = strip + y * 320;
    // The copy has to come before the darkening, which it would otherwise overwrite. Even rows are
    // never changed, so the source is always undimmed.
    if (halfres) memcpy(row, row - 320, 320);
    if (keep < 256)
      for (int x = 0; x < 320; x++) row[x] = (uint8_t)((row[x] * keep) >> 8);
  }
}
}  // namespace

// The trailing nullptr marks the end. These are the two base names used in setup and reload with
// their extensions, so the names must change together.
const char* const kLandscapeFiles[] = {"textures/landscape_ground.chk", "textures/landscape_ground.pal",
                                       "textures/landscape_sphere.chk", "textures/landscape_sphere.pal",
                                       nullptr};

void landscape_setup() {
  for (Cvar* v : kVars) CvarRegister(v);
  CvarAddFile("test_landscape.vars");
  CvarLoad();
  terrainBuildLayers(&g_landscapeLayers, kLandscapeSeed);
  terrainAllocMap(&g_landscapeMap);
  terrainLoadTexture(&g_landscapeGround, "textures/landscape_ground");
  terrainLoadTexture(&g_landscapeSphereTexture, "textures/landscape_sphere");
}

// Fills out with the visible spheres at time t, farthest first, and returns how many. out needs
// room for kLandscapeMaxSpheres, and the height map must already be updated for this frame.
int landscapeSpheres(float t, LandscapeSphere* out) {
  const float spread = terrainClamp(landscape_spherespread.value, 0.0f, 1e6f, 1.0f);
  if (!(spread > 0.0f)) return 0;
  const TerrainEye c = eye();
  const float cell = std::max(kLandscapeCell * spread, kSphereMinCell);
  const float cutoff = terrainClamp(landscape_cutoff.value, 0.0f, 1e9f, 0.0f);
  const float range = cutoff > 0 ? std::min(cutoff, kSphereRange) : kSphereRange;
  const int across = std::min((int)std::ceil(range / cell), kSphereCellsAcross);
  const int32_t cellX = (int32_t)std::floor(c.x / cell), cellZ = (int32_t)std::floor(c.z / cell);
  const float rest = terrainClamp(landscape_spheresheight.value, -1e4f, 1e4f, 1.0f);
  const float bobRange = terrainClamp(landscape_spheresheightspread.value, -1e4f, 1e4f, 1.0f);
  const float frequency = terrainClamp(landscape_frequency.value, 1.0f / 64, 64.0f, 1.0f);
  const float time = terrainClamp(t, -1e6f, 1e6f, 0.0f);
  // At zoom 128 this is 1.25 + 0.05 = 1.3, so at depth 100 a sphere of radius 30 is kept until its
  // centre is 175 units to the side.
  const float slope = 160.0f / c.zoom + 0.05f;  // half the view's width per unit of depth
  int count = 0;
  for (int32_t gz = cellZ - across; gz <= cellZ + across; gz++)
    for (int32_t gx = cellX - across; gx <= cellX + across; gx++) {
      const uint32_t h = hash(gx, gz, 0x51u);
      if ((h & 3) == 0) continue;  // a quarter of the cells stay empty
      LandscapeSphere s;
      // The centre stays within the middle 70% of its cell: with cells of 100, cell 2 gives x from
      // 215 to 285.
      s.x = ((float)gx + 0.15f + 0.7f * unit(hash(gx, gz, 1))) * cell;
      s.z = ((float)gz + 0.15f + 0.7f * unit(hash(gx, gz, 2))) * cell;
      s.radius = 22.0f + 16.0f * unit(hash(gx, gz, 3));
      const float dx = s.x - c.x, dz = s.z - c.z;
      s.depth = dx * c.fwdX + dz * c.fwdZ;
      const float side = dx * c.rightX + dz * c.rightZ;
      if (s.depth - s.radius < kSphereNear || s.depth > range) continue;
      if (std::fabs(side) - s.radius * 1.5f > s.depth * slope) continue;
      const float rate = 0.25f + 0.3f * unit(hash(gx, gz, 4));
      // Runs from 0 to 1, with a rate and phase of the cell's own so that neighbours do not move
      // in step.
      const float bob = 0.5f + 0.5f * std::sin(6.2831853f * (time * rate + unit(hash(gx, gz, 5))));
      // With rest and range both 1, a sphere of radius 30 has its centre between 30 and 60 above
      // the ground under it.
      s.y = terrainHeightAt(g_landscapeMap, s.x, s.z, frequency) + s.radius * (rest + bobRange * bob);
      // Counted in turns, the unit turnsOf returns, so drawSphere can simply add the two.
      s.spin = time * (0.05f + 0.1f * unit(hash(gx, gz, 6))) + unit(hash(gx, gz, 7));
      if (count < kLandscapeMaxSpheres) {
        out[count++] = s;
      } else {  // keep the nearest
        // Once the list is full, a nearer sphere replaces the farthest one held, so the result
        // does not depend on the order in which cells are visited, ties aside.
        int farthest = 0;
        for (int k = 1; k < count; k++)
          if (out[k].depth > out[farthest].depth) farthest = k;
        if (s.depth < out[farthest].depth) out[farthest] = s;
      }
    }
  std::sort(out, out + count, [](const LandscapeSphere& a, const LandscapeSphere& b) { return a.depth > b.depth; });
  return count;
}

void landscape_render(Screen* screen, float fxTime) {
  uint8_t* strip = screenStrip(screen);
  const TerrainShape shape = {terrainClamp(landscape_amplitude.value, -64.0f, 64.0f, 1.0f),
                              terrainClamp(landscape_perlinscale.value, -16.0f, 16.0f, 1.0f),
                              terrainClamp(landscape_perlinbase.value, -64.0f, 64.0f, 0.0f)};
  // Must precede landscapeSpheres, or the spheres would sit on the previous frame's ground.
  terrainUpdateMap(&g_landscapeMap, g_landscapeLayers, shape, kLandscapeSky);
  TerrainView view = {landscape_camerapos_x.value, landscape_camerapos_y.value,
                      landscape_camerapos_z.value, landscape_cameraangle_y.value, 0.0f,
                      landscape_camera_zoom.value, landscape_frequency.value,
                      landscape_texturescale.value, landscape_texturescaley.value,
                      landscape_depthcue.value, landscape_cutoff.value, nullptr, nullptr};
  terrainRender(g_landscapeMap, &g_landscapeGround, kLandscapeSky, view, strip);

  LandscapeSphere spheres[kLandscapeMaxSpheres];
  const int count = landscapeSpheres(fxTime, spheres);
  // Built from the same variables landscapeSpheres used, so each sphere's stored depth matches
  // this camera.
  const TerrainEye c = eye();
  const SphereLight light = sphereLight(c);
  const float textureScale = terrainClamp(landscape_spheretexturescale.value, -1e4f, 1e4f, 1.0f);
  for (int k = 0; k < count; k++) drawSphere(strip, spheres[k], c, light, textureScale);

  // Comes last so that the repeated and darkened rows include the spheres.
  finishRows(strip, truncToInt(landscape_halfres.value) != 0, landscape_stripes.value);
}

// Returns false with both textures untouched if either present set is incomplete. A .chk file that
// is absent or empty skips the check and does not count as a failure.
bool landscape_reload(char* why, size_t whySize) {
  // Both whole (or not there, as start-up allows) before either changes.
  for (const char* name : {"textures/landscape_ground", "textures/landscape_sphere"})
    if (dataFileSize((std::string(name) + ".chk").c_str()) > 0 && !chkFilesComplete(name, why, whySize))
      return false;
  terrainLoadTexture(&g_landscapeGround, "textures/landscape_ground");
  terrainLoadTexture(&g_landscapeSphereTexture, "textures/landscape_sphere");
  return true;
}
