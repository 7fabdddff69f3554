// Blobs (effect 5): one of three meshes (tori, a bevelled box, a knot) tumbles before the
// camera, drawn with depth-shaded Gouraud fills into the strip; the strip is averaged down to
// half height into work lines 25-94, hemisphere sprites sized by noise and lit by each
// vertex's depth shade are max-blended there at the projected vertices, and the half-height
// picture is merged back into the strip, bottom line first, through the difference of each
// pixel with its neighbours and one table for even and one for odd lines.
//
// Sprite k of the table (k = 2..50) is a hemisphere of radius k / 2 pixels at half vertical
// resolution, drawn from its pixel run stream (images/rle.h); entries 0 and 1 stay empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/screen.h"
#include "vars/cvar.h"

struct ChunkyBitmap;
struct Object;
struct Scene;

extern Cvar cube_camerapos_x, cube_camerapos_y, cube_camerapos_z, cube_camera_zoom,
    cube_ssao_range, cube_ssao_basez, cube_blobnoise_scale1, cube_blobnoise_scale2,
    cube_blobnoise_speed1, cube_blobnoise_speed2, cube_blobnoise_strength, cube_blob_idx;

// The variables start-up binds for this effect, in binding order.
extern const char* const kBlobsBindNames[];
extern const int kBlobsBindCount;

constexpr int kBlobsMeshCount = 3;
constexpr int kBlobsSpriteCount = 51;

struct BlobsState {
  Object* meshes[kBlobsMeshCount];  // tori, bevelled box, knot; null when not loaded
  Object* current;                  // the mesh shown last (the last loaded after set-up)
  Scene* scene;                     // the camera and the loaded meshes, locked
  ChunkyBitmap* sprites[kBlobsSpriteCount];
};
extern BlobsState g_blobs;

// Merge tables by difference d = -512..511, stored at d + 512: E(d) = 24d from d = -4 up,
// -8d - 32 below; the even-line table holds E clamped to 0..255, the odd-line one E - 128.
extern const std::array<uint8_t, 1024> kBlobsMergeEven;
extern const std::array<uint8_t, 1024> kBlobsMergeOdd;

// Registers the variables, reads "test_blobs.vars", loads and prepares the three meshes,
// builds the scene and the sprite table.
void blobs_setup();
// The files the set-up loads, null-ended (for the reload's registration).
extern const char* const kBlobsFiles[];
// Loads the three meshes again and takes them when all three loaded whole; false, with the
// meshes as they were and the reason in why, otherwise.
bool blobs_reload(char* why, size_t whySize);
// The Effect layer's blobs: draws into the strip and uses work lines 25-94 as scratch.
void blobs_render(Screen* screen, float fxTime);

// Render stages, in the order the render runs them.
// Shows the mesh of slot trunc(index) % 3; a negative remainder or a slot without a mesh
// hides all three and keeps the current mesh.
void blobsChooseMesh(float index);
// Work line 25 + k = the average of strip lines 2k and 2k + 1, each half rounded down.
void blobsDownsample(const uint8_t* pixels, uint8_t* work);
// The two blob passes over the mesh's vertices (null: none), with animation time m; restarts
// the frame random number at 12453 and steps it once per second-pass vertex.
void blobsPasses(const Object* mesh, float m, uint8_t* work);
// One blob of size F (0..252) and brightness G at the 24.8 screen position (x, y).
void blobsDraw(uint8_t* work, int32_t F, int32_t G, int32_t x, int32_t y);
// The half-height picture back into strip lines 139 down to 0.
void blobsMerge(uint8_t* pixels, const uint8_t* work);
