/*
 * Renders a tumbling mesh into a strip of the screen, scatters noise-sized blobs over it at half
 * height and merges the result back as an edge-like pattern. Set-up and reload both hand freshly
 * loaded meshes to takeMeshes, which fills the shared g_blobs state that the render reads. Each
 * frame the engine draws the mesh, the strip is averaged into the work buffer, the blob passes
 * brighten that copy, and the merge rewrites the strip from it. These stages must keep their
 * order, since each reads what the one before left in the pixels, the work buffer or the mesh's
 * vertices.
 */
#include "effects/blobs.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "engine3d/lobj_reader.h"
#include "engine3d/noise.h"
#include "engine3d/object.h"
#include "engine3d/render.h"
#include "engine3d/scene.h"
#include "engine3d/surface.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/numeric.h"
#include "foundation/timer.h"
#include "images/chunky.h"
#include "images/rle.h"

Cvar cube_camerapos_x = cvarDefine("cube_camerapos_x", "0", -1000, 1000);
Cvar cube_camerapos_y = cvarDefine("cube_camerapos_y", "0", -1000, 1000);
Cvar cube_camerapos_z = cvarDefine("cube_camerapos_z", "-1000", -1000, 1000);
Cvar cube_camera_zoom = cvarDefine("cube_camera_zoom", "128", 32, 512);
Cvar cube_ssao_range = cvarDefine("cube_ssao_range", "1", 0, 10);
Cvar cube_ssao_basez = cvarDefine("cube_ssao_basez", "0", -100, 100);
Cvar cube_blobnoise_scale1 = cvarDefine("cube_blobnoise_scale1", "1", 0, 1);
Cvar cube_blobnoise_scale2 = cvarDefine("cube_blobnoise_scale2", "1", 0, 1);
Cvar cube_blobnoise_speed1 = cvarDefine("cube_blobnoise_speed1", "1", 0, 1);
Cvar cube_blobnoise_speed2 = cvarDefine("cube_blobnoise_speed2", "1", 0, 1);
Cvar cube_blobnoise_strength = cvarDefine("cube_blobnoise_strength", "1", 0, 10);
Cvar cube_blob_idx = cvarDefine("cube_blob_idx", "0", 0, 2);

// The five blobnoise variables are registered at set-up but are not in this list.
const char* const kBlobsBindNames[] = {"cube_camerapos_x", "cube_camerapos_y", "cube_camerapos_z",
                                       "cube_camera_zoom", "cube_ssao_range",  "cube_ssao_basez",
                                       "cube_blob_idx"};
const int kBlobsBindCount = sizeof kBlobsBindNames / sizeof kBlobsBindNames[0];

// Static storage starts zeroed, so the first set-up finds no scene to destroy and sees every
// sprite slot as still to be built.
BlobsState g_blobs;

namespace {
constexpr int kWidth = 320;
constexpr int kStripTop = 50;
// Half of kStripTop, so screen line y always falls on work line y / 2, both here and in blobsDraw.
constexpr int kHalfTop = 25;  // work line of strip line 0
constexpr int kHalfLines = 70;

// The level jumps between d = -5, which gives 8, and d = -4, which gives -96. Small differences
// from -4 to 0 therefore end up black after clamping, while stronger ones on either side brighten.
constexpr int32_t mergeLevel(int d) { return d >= -4 ? 24 * d : -8 * d - 32; }
constexpr std::array<uint8_t, 1024> mergeTable(int lower) {
  std::array<uint8_t, 1024> t{};
  for (int d = -512; d < 512; d++) t[(size_t)(d + 512)] = (uint8_t)std::clamp(mergeLevel(d) - lower, 0, 255);
  return t;
}

struct MeshFile {
  const char* path;
  void (*announce)();
};
// The order fixes the slot numbers that cube_blob_idx selects and that g_blobs.meshes uses.
const MeshFile kMeshFiles[kBlobsMeshCount] = {
    {"lwobj/tori.lobj", [] { LOG_AT_SITE("blobs_setup", 581, "loading tori....\n"); }},
    {"lwobj/bevelbox_tess.lobj", [] { LOG_AT_SITE("blobs_setup", 583, "loading cube...\n"); }},
    {"lwobj/knot.lobj", [] { LOG_AT_SITE("blobs_setup", 585, "loading knot...\n"); }},
};

Cvar* const kVars[] = {&cube_camerapos_x,      &cube_camerapos_y,      &cube_camerapos_z,
                       &cube_camera_zoom,      &cube_ssao_range,       &cube_ssao_basez,
                       &cube_blobnoise_scale1, &cube_blobnoise_scale2, &cube_blobnoise_speed1,
                       &cube_blobnoise_speed2, &cube_blobnoise_strength, &cube_blob_idx};

// A missing or unreadable file leaves its slot empty; the render never shows an empty slot.
Object* loadMesh(const MeshFile& file) {
  file.announce();
  char why[128];
  Object* o = objLoadFile(file.path, 100.0f, why, sizeof why);
  // The reason is read only after a failed load; failures other than a missing file add no message
  // here.
  if (!o && strcmp(why, "missing") == 0) logPrint("Object file %s not found\n", file.path);
  return o;
}

// Radius 100, depth shading, Gouraud surfaces, frustum box test, reversed winding.
void prepareMesh(Object* o) {
  const float r = objBoundingRadius(o);
  // A mesh with no extent keeps its size, which avoids a division by zero.
  if (r > 0) objScale(o, 100 / r, 100 / r, 100 / r);
  o->shadingMode = 12;
  for (Surface& s : o->surfaces) {
    surfaceSetMode(&s, 3);
    s.doubleSided = 0;
  }
  o->skipBoxTest = 0;
  o->boxTestMode = 1;
  objUpdateRenderFlags(o);
  objFlip(o);
}

// A noise value times a size factor and the strength, limited to 0..63, in quarter units.
int32_t blobSize(int32_t noise, float factor, float w) {
  // With strength 1, w is 1/64: noise 320 and factor 2 give size 10 and a result of 40. Negative
  // noise ends as 0, which both passes skip.
  float size = (float)noise * (factor * w);
  if (size > 63.0f) size = 63.0f;
  if (size < 0.0f) size = 0.0f;
  return truncToInt(size * 4.0);
}
}  // namespace

const std::array<uint8_t, 1024> kBlobsMergeEven = mergeTable(0);
const std::array<uint8_t, 1024> kBlobsMergeOdd = mergeTable(128);

namespace {
// The prepared meshes, the last loaded as the current one, and their scene.
void takeMeshes(Object* const meshes[kBlobsMeshCount]) {
  g_blobs.current = nullptr;
  for (int k = 0; k < kBlobsMeshCount; k++) {
    g_blobs.meshes[k] = meshes[k];
    if (!meshes[k]) continue;
    prepareMesh(meshes[k]);
    // Overwritten by each loaded slot, so the highest one wins; the reload puts its own choice
    // back afterwards.
    g_blobs.current = meshes[k];
  }
  g_blobs.scene = scnCreateForObject(g_blobs.meshes[0]);
  if (g_blobs.scene) {
    scnAddItem(g_blobs.scene, g_blobs.meshes[1]);
    scnAddItem(g_blobs.scene, g_blobs.meshes[2]);
    scnLock(g_blobs.scene);
  }
}
}  // namespace

const char* const kBlobsFiles[] = {kMeshFiles[0].path, kMeshFiles[1].path, kMeshFiles[2].path, nullptr};

void blobs_setup() {
  for (Cvar* v : kVars) CvarRegister(v);
  CvarAddFile("test_blobs.vars");
  CvarLoad();

  if (g_blobs.scene) scnDestroy(g_blobs.scene);  // a second set-up (tools, tests) starts afresh
  g_blobs.scene = nullptr;
  Object* meshes[kBlobsMeshCount];
  for (int k = 0; k < kBlobsMeshCount; k++) meshes[k] = loadMesh(kMeshFiles[k]);
  takeMeshes(meshes);

  // Sprites survive a second set-up and are not built twice. Slots 0 and 1 stay null because their
  // radius would be below 1.
  for (int k = 0; k < kBlobsSpriteCount; k++)
    if (!g_blobs.sprites[k] && 0.5f * (float)k >= 1.0f) g_blobs.sprites[k] = rleSphereSprite(0.5f * (float)k);
}

bool blobs_reload(char* why, size_t whySize) {
  // Zeroed, so that after a failure the clean-up loop meets null rather than stray pointers in the
  // slots not reached yet.
  Object* meshes[kBlobsMeshCount] = {};
  for (int k = 0; k < kBlobsMeshCount; k++) {
    meshes[k] = objLoadFile(kMeshFiles[k].path, 100.0f, why, whySize);
    if (meshes[k]) continue;
    for (Object* o : meshes) objDestroy(o);
    return false;
  }
  // The choice is kept as a slot number, because the old mesh pointers die with the old scene. The
  // hidden flags are copied before that for the same reason.
  int shown = -1;
  for (int k = 0; k < kBlobsMeshCount; k++)
    if (g_blobs.current && g_blobs.current == g_blobs.meshes[k]) shown = k;
  const bool hidden[kBlobsMeshCount] = {g_blobs.meshes[0] && g_blobs.meshes[0]->hidden,
                                        g_blobs.meshes[1] && g_blobs.meshes[1]->hidden,
                                        g_blobs.meshes[2] && g_blobs.meshes[2]->hidden};
  // The old scene owns the old meshes.
  if (g_blobs.scene) scnDestroy(g_blobs.scene);
  else for (Object* o : g_blobs.meshes) objDestroy(o);
  // Nothing in g_blobs changes until all three loads have succeeded, so an earlier failure leaves
  // the running effect alone.
  takeMeshes(meshes);
  for (int k = 0; k < kBlobsMeshCount; k++) meshes[k]->hidden = hidden[k] ? 1 : 0;
  if (shown >= 0) g_blobs.current = meshes[shown];
  return true;
}

void blobsChooseMesh(float index) {
  // Index 4.7 truncates to 4 and picks slot 1; -1 stays -1 and matches no mesh, while -3 gives
  // slot 0.
  const int32_t k = truncToInt(index) % kBlobsMeshCount;
  Object* shown = k >= 0 ? g_blobs.meshes[k] : nullptr;
  for (Object* o : g_blobs.meshes)
    if (o) o->hidden = o == shown ? 0 : 1;
  if (shown) g_blobs.current = shown;
}

void blobsDownsample(const uint8_t* pixels, uint8_t* work) {
  for (int k = 0; k < kHalfLines; k++) {
    const uint8_t* a = pixels + (kStripTop + 2 * k) * kWidth;
    const uint8_t* b = a + kWidth;
    uint8_t* out = work + (kHalfTop + k) * kWidth;
    for (int x = 0; x < kWidth; x += 4) {
      uint32_t wa, wb;
      memcpy(&wa, a + x, 4);
      memcpy(&wb, b + x, 4);
      // Averages four pixels at once. The mask drops the bit each byte's shift pushes into its
      // neighbour, and two halves of at most 127 cannot carry. Pixels 101 and 50 give 50 + 25 =
      // 75.
      const uint32_t sum = ((wa >> 1) & 0x7F7F7F7Fu) + ((wb >> 1) & 0x7F7F7F7Fu);
      memcpy(out + x, &sum, 4);
    }
  }
}

void blobsDraw(uint8_t* work, int32_t F, int32_t G, int32_t x, int32_t y) {
  // F = 40 gives J = 2560, ten pixels in 24.8. Below brightness 64 the blob also shrinks: G = 32
  // scales J by 96/128 to 1920.
  uint32_t J = (uint32_t)F * 64u;
  if (G < 64) J = (J * (uint32_t)(G + 64)) >> 7;
  // 64-bit positions: the same tests as in 32 bits, without overflow for far-off vertices.
  const int64_t x0 = (int64_t)x - (J >> 1), y0 = (int64_t)y - (J >> 1);
  if (!(y0 < 190 * 256 && x0 < 320 * 256 && x0 + J >= 0 && y0 + J >= 50 * 256 && J >= 256)) return;
  // J = 2560 picks sprite 20, and larger values share the last one. The test above demands J >=
  // 256, so the index is at least 2 and the empty first entries are not reached.
  const ChunkyBitmap* sprite = g_blobs.sprites[std::min<uint32_t>(J >> 7, kBlobsSpriteCount - 1)];
  if (!sprite || !sprite->runs) return;
  // No clipping: the admitted positions reach work lines -7 to 119 and columns -63 to 370,
  // all inside the guard bands of the surface.
  uint8_t* row = work + ((y0 >> 8) >> 1) * kWidth + (x0 >> 8);
  const uint8_t* s = sprite->runs;
  for (int32_t r = 0; r < sprite->height; r++, row += kWidth) {
    s += 2;  // row length
    uint8_t* d = row;
    for (int32_t covered = 0; covered < sprite->width;) {
      // The low two bits are the run type, the upper six its length. Type 0 skips pixels and
      // carries no data; other types are followed by one byte per pixel. The lengths in a row must
      // add up to the width, or the next row would be read from the wrong byte.
      const int type = *s & 3, count = *s >> 2;
      s++;
      covered += count;
      if (type == 0) {
        d += count;
        continue;
      }
      for (int i = 0; i < count; i++, d++) {
        const int v = std::min(G + 2 * (int)*s++, 255);
        // Keeping the brighter value makes overlapping blobs independent of drawing order. G = 100
        // with sprite byte 50 gives 200, which leaves a pixel of 220 alone.
        if (v > *d) *d = (uint8_t)v;
      }
    }
  }
}

void blobsPasses(const Object* mesh, float m, uint8_t* work) {
  const float w = cube_blobnoise_strength.value * 0.015625f;
  // Restarting from the same seed gives a vertex the same scatter in every frame, so the
  // second-pass blobs follow the mesh instead of flickering.
  g_frameRandom = 12453;
  if (!mesh) return;
  const Vertex* v = mesh->vertices;
  const float scale1 = cube_blobnoise_scale1.value, z1 = cube_blobnoise_speed1.value * m;
  // Takes every fourth vertex; the size factor cycles through eight steps from 2.0 to 4.8.
  for (int32_t i = 0, j = 0; i < mesh->vertexCount; i += 4, j++) {
    const int32_t n = noise3f((float)v[i].x * scale1, (float)v[i].y * scale1, z1);
    const int32_t F = blobSize(n, (float)(j & 7) * 0.4f + 2.0f, w);
    const int32_t G = v[i].shade >> 8;
    if (F != 0 && G != 0 && v[i].inFront) blobsDraw(work, F, G, v[i].sx, v[i].sy);
  }
  const float scale2 = cube_blobnoise_scale2.value, z2 = cube_blobnoise_speed2.value * m;
  uint32_t r = (uint32_t)g_frameRandom;
  // Denser than the first pass, with factors from 2.0 to 3.75 and each blob moved by -16 to 15
  // pixels on both axes.
  for (int32_t i = 2; i < mesh->vertexCount; i++) {
    const float nx = (float)(engine3dAdd(v[i].x, v[i].vx) >> 8) * scale2;
    const float ny = (float)(engine3dAdd(v[i].y, v[i].vz) >> 8) * scale2;
    const int32_t F = blobSize(noise3f(nx, ny, z2), (float)((i - 2) & 7) * 0.25f + 2.0f, w);
    // Stepped before the visibility test, so a skipped vertex does not shift the scatter of later
    // ones. From 12453 the first step gives 0x28000184, which moves vertex 2's blob by -12 and -15
    // pixels.
    r = std::rotr(r, (int)(r & 31)) - 1u;
    g_frameRandom = (int32_t)r;
    const int32_t G = v[i].shade >> 8;
    if (F != 0 && G > 4 && v[i].inFront)
      blobsDraw(work, F, G, engine3dAdd(v[i].sx, ((int32_t)(r & 31) - 16) * 256),
                engine3dAdd(v[i].sy, ((int32_t)((r >> 8) & 31) - 16) * 256));
  }
}

void blobsMerge(uint8_t* pixels, const uint8_t* work) {
  // Going upwards keeps the line above unmerged while this one reads it.
  for (int r = kStripLines - 1; r >= 0; r--) {
    uint8_t* line = pixels + (kStripTop + r) * kWidth;
    const uint8_t* half = work + (kHalfTop + (r >> 1)) * kWidth;
    // Differences run from -508 to 510, so the offset of 512 keeps every lookup inside the table.
    // With c = 100, previous 100 and 90 above right, d is 10: an even line gets 240, an odd one
    // 112.
    const uint8_t* table = ((r & 1) ? kBlobsMergeOdd.data() : kBlobsMergeEven.data()) + 512;
    // Column 0 has no left neighbour in the half picture, so the strip's own pixel stands in.
    int prev = line[0];
    for (int x = 0; x < kWidth; x++) {
      const int c = half[x];
      // 319 bytes back: the line above, one column right; for column 319 this line's first.
      if (c != 0) line[x] = table[2 * c - line[x - 319] - prev];
      // Holds the half picture's value, not the merged one, and advances even where a zero left
      // the pixel untouched.
      prev = c;
    }
  }
}

void blobs_render(Screen* screen, float fxTime) {
  Scene* scene = g_blobs.scene;
  if (!scene || !scene->camera) return;
  // Must come before g_blobs.current is read below, or a change of mesh would show one frame late.
  blobsChooseMesh(cube_blob_idx.value);
  const float m = (float)((double)fxTime * 10.0);
  Object* mesh = g_blobs.current;
  if (mesh) {
    mesh->depthNear = cube_ssao_basez.value * 4;
    // The shading depth range starts at the base and spans the mesh's own depth times
    // cube_ssao_range.
    mesh->depthFar = cube_ssao_basez.value * 4 + (mesh->bbox.maxZ - mesh->bbox.minZ) * cube_ssao_range.value;
  }
  Camera* camera = scene->camera;
  camera->projScale = cube_camera_zoom.value;
  camera->position[0] = cube_camerapos_x.value;
  camera->position[1] = cube_camerapos_y.value;
  camera->position[2] = cube_camerapos_z.value;
  if (mesh) {
    // At fxTime 2, m is 20: pitch 20, heading 66 and bank -42. The unequal rates keep the tumble
    // from looking like a turn about one axis.
    mesh->pitch = m;
    mesh->heading = m * 3.3f;
    mesh->bank = m * -2.1f;
  }
  engine3d_SetNearPlane(10.0f);
  scnUpdate(scene, m);

  timerStart("blobs_render_base");
  DoObjects(screen->pixels, scene);
  timerStop("blobs_render_base");

  timerStart("blobs_render_downsample");
  // Overwrites the work lines that the merge reads, which also clears last frame's blobs from
  // them.
  blobsDownsample(screen->pixels, screen->work);
  timerStop("blobs_render_downsample");

  timerStart("blobs_render_blobs");
  blobsPasses(mesh, m, screen->work);
  timerStop("blobs_render_blobs");

  timerStart("blobs_render_merge");
  blobsMerge(screen->pixels, screen->work);
  timerStop("blobs_render_merge");
}
