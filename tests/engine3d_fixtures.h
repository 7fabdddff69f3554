// Small fixtures shared by the 3D engine tests: screen vertices, a guarded frame, meshes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine3d/lobj_writer.h"
#include "engine3d/object.h"
#include "engine3d/raster.h"
#include "engine3d/render.h"
#include "engine3d/scene.h"
#include "engine3d/transform.h"
#include "engine3d/lobj_reader.h"
#include "foundation/memory.h"
#include "support/support.h"

// The engine keeps its objects and scenes until the process ends, and so do these tests: the
// leak report of the sanitizer build would list every one of them.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace e3d {

inline Vertex screenVertex(int32_t sx, int32_t sy) {
  Vertex v = {};
  v.sx = sx;
  v.sy = sy;
  v.inFront = 1;
  return v;
}

// A 320 × 240 frame with slack on both sides, so a stray write shows up as a changed guard.
struct Frame {
  static constexpr int kGuard = 4096;
  std::vector<uint8_t> memory = std::vector<uint8_t>(76800 + 2 * kGuard, 0xEE);
  uint8_t* pixels = memory.data() + kGuard;
  Frame() { memset(pixels, 0, 76800); }
  uint8_t at(int x, int y) const { return pixels[y * 320 + x]; }
  bool guardsIntact() const {
    for (int i = 0; i < kGuard; i++)
      if (memory[(size_t)i] != 0xEE || memory[memory.size() - 1 - (size_t)i] != 0xEE) return false;
    return true;
  }
  // Columns set (non-zero) on a row, as [first, last]; {-1, -1} when none.
  std::pair<int, int> rowSpan(int y) const {
    int first = -1, last = -1;
    for (int x = 0; x < 320; x++)
      if (at(x, y)) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last};
  }
  std::vector<int> rowsDrawn() const {
    std::vector<int> rows;
    for (int y = 0; y < 240; y++)
      if (rowSpan(y).first >= 0) rows.push_back(y);
    return rows;
  }
};

// Loads a mesh through the real loader, its log swallowed.
inline Object* load(const LobjMesh& mesh, float scale = 1.0f) {
  endianInit();
  std::vector<uint8_t> bytes = lobjEncode(mesh);
  Object* o = nullptr;
  testsupport::captureOutput([&] { o = objLoadV2(bytes.data(), (int32_t)bytes.size(), scale); });
  return o;
}

// A square of two triangles in the z = 0 plane facing -z, side 2·h, plus an optional grid of
// extra points so the box test runs (10 vertices or more).
inline LobjMesh square(float h, int surface = 0) {
  LobjMesh m;
  m.addVertex(-h, -h, 0);
  m.addVertex(-h, h, 0);
  m.addVertex(h, h, 0);
  m.addVertex(h, -h, 0);
  m.addFace(0, 1, 2, surface);
  m.addFace(0, 2, 3, surface);
  m.surfaces = {""};
  return m;
}

// The engine set up as start-up leaves it, with the near plane at 10.
inline RenderContext* engineReady() {
  static RenderContext* context = nullptr;
  endianInit();
  testsupport::captureOutput([&] {
    if (!context) context = engine3d_CreateStripContext();
    g_renderContext = context;
    engine3d_SetViewport(context, 240, 0);
    context->colourLimit = 255;
    engine3d_SetViewport(context, 140, 50);
    context->drawEdges = 0;
    context->profiling = 0;
    engine3d_SetNearPlane(10.0f);
    engine3d_SetRasterTarget(nullptr, 320, 190);
    engine3d_BeginFrame(160, 120, 128, nullptr, 320, 255);
  });
  return context;
}

// A locked scene around the object, camera at (0, 0, -1000).
inline Scene* sceneFor(Object* o) {
  Scene* s = nullptr;
  testsupport::captureOutput([&] {
    s = scnCreateForObject(o);
    scnLock(s);
  });
  s->camera->position[2] = -1000.0f;
  return s;
}

}  // namespace e3d
