/*
 * Draws each frame in layers: terrain into the strip, the bush over it, then a warp of the
 * finished picture. A change of relief sends a newly built height map through the table block and
 * back, and later frames draw what was read back. The order within a frame matters: the bush is
 * tested against g_terrainDepth, which belongs to the terrain just drawn, and the work surface
 * holds first the bush and then the warp's copy of the strip. Terrain and bush take their camera
 * and their ripple from the same helpers, which keeps the two pictures aligned.
 */
#include "effects/landscape2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine3d/lobj_reader.h"
#include "engine3d/object.h"
#include "engine3d/render.h"
#include "engine3d/scene.h"
#include "engine3d/surface.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/numeric.h"
#include "images/chunky.h"
#include "runtime/screen.h"

Cvar landscape2_camerapos_x = cvarDefine("landscape2_camerapos_x", "0", -1000, 1000);
Cvar landscape2_camerapos_y = cvarDefine("landscape2_camerapos_y", "0", -1000, 1000);
Cvar landscape2_camerapos_z = cvarDefine("landscape2_camerapos_z", "-1000", -1000, 1000);
Cvar landscape2_cameraang_z = cvarDefine("landscape2_cameraang_z", "0", -180, 180);
Cvar landscape2_camerapos_base = cvarDefine("landscape2_camerapos_base", "0", 0, 1);
Cvar landscape2_camera_zoom = cvarDefine("landscape2_camera_zoom", "128", 32, 512);
Cvar landscape2_amplitude = cvarDefine("landscape2_amplitude", "1", 0, 4);
Cvar landscape2_frequency = cvarDefine("landscape2_frequency", "1", 0.25f, 4);
Cvar landscape2_cutoff = cvarDefine("landscape2_cutoff", "0", 0, 6000);
Cvar landscape2_depthcue = cvarDefine("landscape2_depthcue", "0", 0, 4);
Cvar landscape2_texturescale = cvarDefine("landscape2_texturescale", "1", 0, 8);
Cvar landscape2_texturescaley = cvarDefine("landscape2_texturescaley", "1", 0, 4);
Cvar landscape2_perlinscale = cvarDefine("landscape2_perlinscale", "1", 0, 2);
Cvar landscape2_perlinbase = cvarDefine("landscape2_perlinbase", "0", -2, 2);
Cvar landscape2_distort_strength = cvarDefine("landscape2_distort_strength", "0", 0, 64);
Cvar landscape2_distort_frequency = cvarDefine("landscape2_distort_frequency", "0", 0, 16);
Cvar landscape2_distort_speed = cvarDefine("landscape2_distort_speed", "0", -4, 4);
Cvar landscape2_krzak_y = cvarDefine("landscape2_krzak_y", "0", -200, 400);
Cvar landscape2_wave_width = cvarDefine("landscape2_wave_width", "0", 0, 400);
Cvar landscape2_wave_pos = cvarDefine("landscape2_wave_pos", "0", 0, 3000);
Cvar landscape2_warp = cvarDefine("landscape2_warp", "0", 0, 16);
Cvar landscape2_warp_base = cvarDefine("landscape2_warp_base", "0", 0, 8);
Cvar landscape2_compressed = cvarDefine("landscape2_compressed", "0", 0, 1);

const char* const kLandscape2BindNames[] = {
    "landscape2_camerapos_x", "landscape2_camerapos_y", "landscape2_camerapos_z",
    "landscape2_cameraang_z", "landscape2_camera_zoom", "landscape2_wave_width",
    "landscape2_wave_pos",    "landscape2_warp",        "landscape2_compressed"};
const int kLandscape2BindCount = sizeof kLandscape2BindNames / sizeof kLandscape2BindNames[0];

TerrainLayers g_landscape2Layers;
TerrainMap g_landscape2Full, g_landscape2Compact;
TerrainTexture g_landscape2Ground;
uint8_t* g_landscape2Block;
Object* g_landscape2Bush;
Scene* g_landscape2Scene;
// Night: a dark sky with a pale band at the horizon, a small moon high to the left.
const TerrainSky kLandscape2Sky = {6, 92, 70, -32.0f, 16.0f, 1.6f, 12.0f, 250, 40, 200};

namespace {
Cvar* const kVars[] = {&landscape2_camerapos_x, &landscape2_camerapos_y, &landscape2_camerapos_z,
                       &landscape2_cameraang_z, &landscape2_camerapos_base, &landscape2_camera_zoom,
                       &landscape2_amplitude, &landscape2_frequency, &landscape2_cutoff,
                       &landscape2_depthcue, &landscape2_texturescale, &landscape2_texturescaley,
                       &landscape2_perlinscale, &landscape2_perlinbase, &landscape2_distort_strength,
                       &landscape2_distort_frequency, &landscape2_distort_speed, &landscape2_krzak_y,
                       &landscape2_wave_width, &landscape2_wave_pos, &landscape2_warp,
                       &landscape2_warp_base, &landscape2_compressed};

constexpr const char* kBushPath = "lwobj/krzak_1.lobj";
constexpr float kNearPlane = 20.0f;
// The bush is scaled to this radius, and its strip box, depth bias and behind-the-eye test in
// drawBush use the same number.
constexpr float kBushRadius = 140.0f;
constexpr int32_t kGlowingTexels = 200;  // ground texels above this shine on their own
// The search runs from -96 to 96 on both axes, 193 by 193 texels.
constexpr int kSiteReach = 96;           // texels around the origin searched for the summit
constexpr float kWarpSpeed = 0.5f;  // turns per second of the row waves; columns run at 0.74 of it

// The lower bound of 1/64 keeps the division in site() away from zero.
float frequency() { return terrainClamp(landscape2_frequency.value, 1.0f / 64, 64.0f, 1.0f); }

// The march depths as read back from the block; the renderer gets them only once the full map is
// built.
float g_depths[kTerrainSteps];
float g_siteX, g_siteZ;  // the bush's site at frequency 1, found when the tables are built

// A higher frequency squeezes the terrain towards the origin, so the stored site is divided by it:
// a site at x = 300 moves to 150 at frequency 2. This is why a change of frequency needs no new
// search and no table rebuild.
void site(float* x, float* z) {
  const float f = frequency();
  *x = g_siteX / f, *z = g_siteZ / f;
}

// Both the terrain view and landscape2GroundAt build their ripple here, so the bush rides the same
// swell and ring that the ground shows at time t.
TerrainRipple ripple(float t) {
  const float speed = terrainClamp(landscape2_distort_speed.value, -1e4f, 1e4f, 0.0f);
  float x, z;
  site(&x, &z);
  return {landscape2_distort_strength.value, landscape2_distort_frequency.value,
          speed * terrainClamp(t, -1e6f, 1e6f, 0.0f), x, z, landscape2_wave_pos.value,
          landscape2_wave_width.value};
}

// The variable is truncated, so 0.9 still draws the full map and 1 the compact one.
const TerrainMap& drawnMap() {
  return truncToInt(landscape2_compressed.value) != 0 ? g_landscape2Compact : g_landscape2Full;
}

// The bush, scaled and shaded, in its locked scene.
void takeBush(Object* o) {
  // An object without extent has radius 0 and stays unscaled, which avoids a division by zero.
  const float r = objBoundingRadius(o);
  if (r > 0) objScale(o, kBushRadius / r, kBushRadius / r, kBushRadius / r);
  // Flat faces shaded by how squarely they face the camera; the faces turned away are culled
  // (the bush's leaves have a face for each side).
  o->shadingMode = 7;
  for (Surface& s : o->surfaces) {
    surfaceSetMode(&s, 4);
    s.doubleSided = 0;
  }
  objBuildShadeRamp(o->shadeRamp, 30, 1.5f, 235);
  // The key packs the two limits passed to the ramp, 235 * 256 + 30 = 60190, and the exponent
  // repeats its 1.5; change these lines together with the call above.
  o->shadeRampKey = (uint16_t)(235 * 256 + 30);
  o->shadeRampExponent = 1.5f;
  o->boxTestMode = 1;
  objUpdateRenderFlags(o);
  g_landscape2Bush = o;
  g_landscape2Scene = scnCreateForObject(o);
  scnLock(g_landscape2Scene);
}

// Any failure leaves g_landscape2Bush null, and drawBush then returns at once; only a missing file
// is logged here.
void loadBush() {
  char why[128];
  Object* o = objLoadFile(kBushPath, 100.0f, why, sizeof why);
  if (!o && strcmp(why, "missing") == 0) logPrint("Object file %s not found\n", kBushPath);
  if (o) takeBush(o);
}

struct Eye {
  float x, y, z, roll, zoom;
};

// camerapos_base blends between a fixed altitude and one that follows the ground: with camerapos_y
// 50 over ground at 30, base 0 gives 50 and base 1 gives 80. The height comes from the full map
// even while the compact one is drawn, so the eye does not jump from terrace to terrace, and the
// swells are not added.
Eye eye() {
  Eye c;
  c.x = terrainClamp(landscape2_camerapos_x.value, -1e6f, 1e6f, 0.0f);
  c.z = terrainClamp(landscape2_camerapos_z.value, -1e6f, 1e6f, 0.0f);
  const float follow = terrainClamp(landscape2_camerapos_base.value, -1e3f, 1e3f, 0.0f);
  c.y = terrainClamp(landscape2_camerapos_y.value, -1e6f, 1e6f, 0.0f) +
        follow * terrainHeightAt(g_landscape2Full, c.x, c.z, frequency());
  c.roll = terrainAngle(landscape2_cameraang_z.value);
  // The zoom is cut to a whole number once, here, and the terrain and the bush's camera both use
  // that result.
  c.zoom = (float)truncToInt(terrainClamp(landscape2_camera_zoom.value, 4.0f, 16384.0f, 128.0f));
  return c;
}

// The bush through the engine into the work surface, then over the terrain where it is nearer.
void drawBush(Screen* screen, const Eye& c, float t) {
  Object* o = g_landscape2Bush;
  Scene* scene = g_landscape2Scene;
  if (!o || !scene || !scene->camera) return;
  const float krzak = terrainClamp(landscape2_krzak_y.value, -1e5f, 1e5f, 0.0f);
  float x, z;
  site(&x, &z);
  o->position[0] = x;
  // Subtracting the box's lowest y puts the foot of the bush on the ground: with ground at 40,
  // krzak_y 0 and minY -100 the origin goes to 140 and the foot to 40.
  o->position[1] = landscape2GroundAt(x, z, t) + krzak - o->bbox.minY;
  o->position[2] = z;
  o->heading = 20.0f * std::sin(terrainClamp(t, -1e6f, 1e6f, 0.0f) * 0.3f);  // turning in the wind
  Camera* cam = scene->camera;
  cam->position[0] = c.x, cam->position[1] = c.y, cam->position[2] = c.z;
  // Pitch and heading stay 0 and the roll is the terrain's own, as the bush must be projected like
  // the ground it stands on.
  cam->pitch = 0.0f, cam->heading = 0.0f, cam->bank = c.roll;
  cam->projScale = c.zoom;
  uint8_t* work = screen->work;
  // A zero byte means "no bush here" in the loop below, so old contents must go first. The 142
  // rows are two more than the strip's 140.
  memset(work + 49 * 320, 0, 142 * 320);
  engine3d_SetNearPlane(kNearPlane);
  scnUpdate(scene, t);
  DoObjects(work, scene);
  const float ox = o->cameraOrigin[0], oy = o->cameraOrigin[1], oz = o->cameraOrigin[2];
  // Nothing is laid over the strip once the centre is a full radius behind the eye. Written as a
  // negation, the test also rejects a NaN.
  if (!(oz > -kBushRadius)) return;
  // The strip box the bush can cover.
  int x0 = 0, x1 = 319, y0 = 0, y1 = 139;
  // The box is narrowed only while the whole bush, with a margin of a fifth, lies beyond the near
  // plane; closer in, the division by nearZ would be useless and the full strip is scanned. With
  // zoom 128 and the centre straight ahead at 1000, nearZ is 832 and spread about 25.8, giving
  // columns 134 to 186 and rows 44 to 96.
  const float nearZ = oz - kBushRadius * 1.2f;
  if (nearZ > kNearPlane) {
    const float spread = c.zoom * kBushRadius * 1.2f / nearZ;
    const float sx = 160.0f + c.zoom * ox / oz, sy = 70.0f - c.zoom * oy / oz;
    // A box wholly outside the strip ends with its start past its end, so the loops below do
    // nothing.
    x0 = std::max(x0, (int)std::floor(std::max(sx - spread, -1.0f)));
    x1 = std::min(x1, (int)std::ceil(std::min(sx + spread, 321.0f)));
    y0 = std::max(y0, (int)std::floor(std::max(sy - spread, -1.0f)));
    y1 = std::min(y1, (int)std::ceil(std::min(sy + spread, 141.0f)));
  }
  // The whole bush is tested with one depth, in 1/16 world unit, taken 42 units in front of its
  // centre: at oz = 500 that is 458 * 16 = 7328. The cap of 65534 keeps a terrain depth of 65535
  // farther than the bush at any distance.
  const uint16_t depth = (uint16_t)std::clamp((oz - kBushRadius * 0.3f) * 16.0f, 0.0f, 65534.0f);
  const int32_t fog = terrainFogShare(oz);
  // The centre may still be level with the eye or behind it here, hence the lower bound of 1 on
  // the divisor.
  const int32_t fogValue = terrainFogValue(160.0f + c.zoom * ox / std::max(oz, 1.0f), 70.0f);
  uint8_t* strip = screenStrip(screen);
  const uint8_t* drawn = work + kStripOffset;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      const int i = y * 320 + x;
      // The fog share is in 1/256: a bush pixel of 200 with fog value 90 and share 64 becomes 200
      // - 28 = 172. Share 0 leaves the pixel as drawn.
      if (drawn[i] && g_terrainDepth[i] > depth) strip[i] = (uint8_t)(drawn[i] + (((fogValue - drawn[i]) * fog) >> 8));
    }
}

// The screen warp: every row slides sideways and every column up or down on sine waves that
// run with the effect time; the picture is read back from a copy in the work surface.
void warp(Screen* screen, float t) {
  const float amount = terrainClamp(landscape2_warp.value, -64.0f, 64.0f, 0.0f);
  if (amount == 0.0f) return;
  // This is the number of waves across the height or the width; at 0 all rows shift by one common
  // amount, and so do all columns.
  const float waves = terrainClamp(landscape2_warp_base.value, -1e3f, 1e3f, 0.0f);
  const float phase = kWarpSpeed * terrainClamp(t, -1e5f, 1e5f, 0.0f);
  // The offsets depend on the row or the column alone, so they are worked out once for each
  // instead of per pixel. An amount of 8 moves rows by up to 8 pixels and columns by up to 4.
  int dx[140], dy[320];
  for (int y = 0; y < 140; y++)
    dx[y] = (int)std::lround(amount * std::sin(6.2831853f * (waves * (float)y / 140.0f + phase)));
  for (int x = 0; x < 320; x++)
    dy[x] = (int)std::lround(0.5f * amount * std::sin(6.2831853f * (waves * (float)x / 320.0f + 0.74f * phase)));
  uint8_t* strip = screenStrip(screen);
  uint8_t* copy = screen->work + kStripOffset;
  // Reading from the strip while writing it would pick up pixels already moved. The copy
  // overwrites the bush's drawing, so this must come after drawBush.
  memcpy(copy, strip, kTerrainStripPixels);
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 320; x++) {
      // Sources outside the picture repeat its edge: column 2 with an offset of -5 reads column 0.
      const int sx = std::clamp(x + dx[y], 0, 319), sy = std::clamp(y + dy[x], 0, 139);
      strip[y * 320 + x] = copy[sy * 320 + sx];
    }
}
}  // namespace

// Scans row by row and replaces the best only on a strictly greater height, so among equal summits
// the first one met wins. A map without texels gives the origin.
void landscape2BushSite(const TerrainMap& map, float frequency, float* x, float* z) {
  int best = INT32_MIN, bx = 0, bz = 0;
  const TerrainTexel* t = map.level[0];
  for (int v = -kSiteReach; t && v <= kSiteReach; v++)
    for (int u = -kSiteReach; u <= kSiteReach; u++) {
      // The map tiles, and the mask wraps negative coordinates: in a map of 512, texel -1 is texel
      // 511.
      const int h = t[((v & (kTerrainSize - 1)) << kTerrainBits) | (u & (kTerrainSize - 1))].height;
      if (h > best) best = h, bx = u, bz = v;
    }
  const float texel = kTerrainTexel / terrainClamp(frequency, 1.0f / 64, 64.0f, 1.0f);
  *x = (float)bx * texel;
  *z = (float)bz * texel;
}

// Reads the map being drawn, so in the compact form the bush stands on a terrace and not on the
// smooth relief.
float landscape2GroundAt(float x, float z, float t) {
  const TerrainRipple r = ripple(t);
  return terrainHeightAt(drawnMap(), x, z, frequency()) + terrainRippleHeight(r, x, z);
}

// Does nothing while the shape is unchanged, so it can be called every frame. The frequency is
// absent from the comparison because it is applied when the map is sampled. A null block means
// that set-up did not get its memory, and no map is built.
void landscape2UpdateTables() {
  if (!g_landscape2Block) return;
  const TerrainShape shape = {terrainClamp(landscape2_amplitude.value, -64.0f, 64.0f, 1.0f),
                              terrainClamp(landscape2_perlinscale.value, -16.0f, 16.0f, 1.0f),
                              terrainClamp(landscape2_perlinbase.value, -64.0f, 64.0f, 0.0f)};
  TerrainMap& full = g_landscape2Full;
  if (full.built && full.shape.amplitude == shape.amplitude && full.shape.roughness == shape.roughness &&
      full.shape.level == shape.level)
    return;
  terrainBuildMap(&full, g_landscape2Layers, shape, kLandscape2Sky);
  float depths[kTerrainSteps];
  terrainStepDepths(depths);
  landscape2WriteTables(g_landscape2Block, full, depths);
  // Replaces the heights just built with those from the block and fills the compact map and
  // g_depths, so the site search has to follow it.
  landscape2ReadTables(g_landscape2Block, &full, &g_landscape2Compact, g_depths);
  landscape2BushSite(full, 1.0f, &g_siteX, &g_siteZ);
}

const char* const kLandscape2Files[] = {"textures/landscape2_ground.chk", "textures/landscape2_ground.pal",
                                        kBushPath, nullptr};

// The variables are loaded before the tables are built, so the first map already has the relief
// from the file.
void landscape2_setup() {
  for (Cvar* v : kVars) CvarRegister(v);
  CvarAddFile("test_landscape2.vars");
  CvarLoad();
  const bool ok = terrainBuildLayers(&g_landscape2Layers, kLandscape2Seed) &&
                  terrainAllocMap(&g_landscape2Full) && terrainAllocMap(&g_landscape2Compact);
  // The block is allocated only after the layers and both maps succeed, which lets
  // landscape2UpdateTables take a non-null block as the sign that all of them exist.
  if (ok && !g_landscape2Block) g_landscape2Block = (uint8_t*)memAlloc(kLandscape2TableBytes, 1);
  landscape2UpdateTables();
  g_landscape2Ground.glowFrom = kGlowingTexels;
  terrainLoadTexture(&g_landscape2Ground, "textures/landscape2_ground");
  if (!g_landscape2Bush) loadBush();
}

bool landscape2_reload(char* why, size_t whySize) {
  // An absent or empty texture file is no failure: the completeness check is skipped and the load
  // below still runs.
  if (dataFileSize("textures/landscape2_ground.chk") > 0 &&
      !chkFilesComplete("textures/landscape2_ground", why, whySize))
    return false;
  // Loaded into a local first, so a failure here leaves the running scene and texture untouched.
  Object* bush = objLoadFile(kBushPath, 100.0f, why, whySize);
  if (!bush) return false;
  terrainLoadTexture(&g_landscape2Ground, "textures/landscape2_ground");
  // The old scene owns the old bush.
  if (g_landscape2Scene) scnDestroy(g_landscape2Scene);
  else objDestroy(g_landscape2Bush);
  // This overwrites both globals, so the old scene had to be released before it.
  takeBush(bush);
  return true;
}

void landscape2_render(Screen* screen, float fxTime) {
  landscape2UpdateTables();
  const Eye c = eye();
  const TerrainRipple r = ripple(fxTime);
  // The view points at the local ripple, which therefore has to live until terrainRender returns.
  TerrainView view = {c.x, c.y, c.z, 0.0f, c.roll, c.zoom, landscape2_frequency.value,
                      landscape2_texturescale.value, landscape2_texturescaley.value,
                      landscape2_depthcue.value, landscape2_cutoff.value, &r,
                      g_landscape2Full.built ? g_depths : nullptr};
  terrainRender(drawnMap(), &g_landscape2Ground, kLandscape2Sky, view, screenStrip(screen));
  drawBush(screen, c, fxTime);
  warp(screen, fxTime);
}
