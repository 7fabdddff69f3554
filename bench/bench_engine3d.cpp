// The engine's per-frame routines: fill rates, a whole DoObjects and the queue sort.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine3d/lobj_writer.h"
#include "engine3d/queue.h"
#include "engine3d/raster.h"
#include "engine3d/scene.h"
#include "engine3d/transform.h"
#include "engine3d/render.h"
#include "engine3d/surface.h"
#include "engine3d/lobj_reader.h"
#include "foundation/memory.h"
#include "images/chunky.h"

namespace {
// Times the 3D engine at three levels: single triangle fills, complete DoObjects frames, and the
// queue sort by itself. The drawing benchmarks share one frame buffer, depth buffer and texture,
// which setUp hands to the engine once, so it has to run before the first fill or DoObjects call.
// The torus from torusScene serves both the frame benchmark and the torus sort, which copies the
// queue that one frame leaves behind. The last benchmark sorts random keys and needs neither scene
// nor buffers.
std::vector<uint8_t> g_frame(76800 + 2 * 10240);
std::vector<uint16_t> g_depth(320 * 240);
ChunkyBitmap g_texture = {256, 256, nullptr, nullptr};
std::vector<uint8_t> g_texels(65536);

// The static flag makes repeat calls return at once, so every drawing benchmark can call this
// first. Raw pointers into the vectors are handed out here, so the vectors must not be resized
// afterwards.
void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  endianInit();
  engine3d_CreateStripContext();
  engine3d_SetNearPlane(10.0f);
  // Drawing starts 10240 bytes in, which leaves 32 spare rows of 320 bytes before and after the
  // 76800-byte picture.
  engine3d_SetRasterTarget(g_frame.data() + 10240, 320, 190);
  engine3d_SetDepthTarget(g_depth.data(), 240);
  for (size_t i = 0; i < g_texels.size(); i++) g_texels[i] = (uint8_t)(i * 7);
  g_texture.pixels = g_texels.data();
}

// Positions and texture coordinates become fixed point with 8 fraction bits: x = 1.5 is stored as
// 384. The shade must fit 16 bits.
Vertex vertex(float x, float y, int shade, float u, float v) {
  Vertex r = {};
  r.sx = (int32_t)(x * 256);
  r.sy = (int32_t)(y * 256);
  r.shade = (uint16_t)shade;
  r.u = (int32_t)(u * 256);
  r.v = (int32_t)(v * 256);
  // Depth is 200 + x, so it changes across the triangle and x must stay above -200; x = 160 gives
  // 1 / (256 * 360).
  r.invZ = 1.0f / (256.0f * (200.0f + x));
  return r;
}

// range(0): 0 for a strip-sized triangle, 1 for a small one.
void fillBench(benchmark::State& state, FillFn fill) {
  setUp();
  bool big = state.range(0) == 0;
  float s = big ? 1.0f : 0.06f;
  // The corners are passed in order of increasing y. At s = 1 they lie at y = 52.5, 112.5 and
  // 182.5, at s = 0.06 at 52.5, 56.1 and 60.3, so both sizes end above row 190.
  Vertex t = vertex(160 - 10 * s, 50.5f + 2, 1000, 0, 0);
  Vertex m = vertex(160 + 150 * s, 50.5f + 60 * s + 2, 60000, 200, 40);
  Vertex b = vertex(160 - 150 * s, 50.5f + 130 * s + 2, 30000, 20, 250);
  Surface surface = {};
  surface.texture = &g_texture;
  for (auto _ : state) {
    fill(&t, &m, &b, &surface, 77 * 256);
    benchmark::ClobberMemory();
  }
  double area = 0.5 * 300 * 130 * s * s;
  state.counters["pixels/s"] = benchmark::Counter(area * (double)state.iterations(), benchmark::Counter::kIsRate);
}
void BM_FillFlat(benchmark::State& s) { fillBench(s, fillFlat); }
void BM_FillGouraud(benchmark::State& s) { fillBench(s, fillGouraud); }
void BM_FillTextured(benchmark::State& s) { fillBench(s, fillTextured); }
void BM_FillPerspective(benchmark::State& s) { fillBench(s, fillPerspective); }
BENCHMARK(BM_FillFlat)->Arg(0)->Arg(1);
BENCHMARK(BM_FillGouraud)->Arg(0)->Arg(1);
BENCHMARK(BM_FillTextured)->Arg(0)->Arg(1);
BENCHMARK(BM_FillPerspective)->Arg(0)->Arg(1);

// A torus of 2 × nu × nv faces, Gouraud-shaded by depth, in front of the camera.
Scene* torusScene(int nu, int nv) {
  LobjMesh mesh;
  for (int j = 0; j < nv; j++)
    for (int i = 0; i < nu; i++) {
      float a = 6.2831853f * (float)i / nu, c = 6.2831853f * (float)j / nv;
      float r = 1.0f + 0.35f * std::cos(c);
      mesh.addVertex(r * std::cos(a), r * std::sin(a), 0.35f * std::sin(c));
    }
  for (int j = 0; j < nv; j++)
    for (int i = 0; i < nu; i++) {
      // The modulo closes the surface in both directions: with nu = 100, column 99 joins column 0.
      // Both faces run along the diagonal a-c in opposite directions, which gives them the same
      // winding.
      int a = j * nu + i, b = j * nu + (i + 1) % nu, c = ((j + 1) % nv) * nu + (i + 1) % nu,
          d = ((j + 1) % nv) * nu + i;
      mesh.addFace(a, c, b, 0);
      mesh.addFace(a, d, c, 0);
    }
  mesh.surfaces = {""};
  std::vector<uint8_t> bytes = lobjEncode(mesh);
  Object* o = objLoadV2(bytes.data(), (int32_t)bytes.size(), 100.0f);
  for (Surface& s : o->surfaces) surfaceSetMode(&s, 3);
  o->shadingMode = 12;
  // The depth range of 300 to 700 is centred on 500, the camera's distance from the origin set
  // below.
  o->depthNear = 300;
  o->depthFar = 700;
  o->boxTestMode = 1;
  objUpdateRenderFlags(o);
  Scene* scene = scnCreateForObject(o);
  scnLock(scene);
  scene->camera->position[2] = -500;
  return scene;
}

// The torus turning (range 0 and 1 give its size), one frame per iteration.
void BM_DoObjects(benchmark::State& state) {
  setUp();
  Scene* scene = torusScene((int)state.range(0), (int)state.range(1));
  Object* o = scene->objects;
  float angle = 0;
  for (auto _ : state) {
    o->pitch = angle;
    o->heading = angle * 0.7f;
    angle += 1.0f;
    DoObjects(g_frame.data() + 10240, scene);
  }
  state.counters["faces"] = o->faceCount;
  // This is the count from the final frame only, whereas faces/s counts all faces of the object,
  // queued or not.
  state.counters["queued"] = scene->stats.lastQueueCount;
  state.counters["faces/s"] =
      benchmark::Counter((double)o->faceCount * (double)state.iterations(), benchmark::Counter::kIsRate);
}
// About 5000 faces, and the 16384-face mesh.
BENCHMARK(BM_DoObjects)->Args({100, 25})->Args({256, 32})->Unit(benchmark::kMicrosecond);

// The sort alone on the queue of one frame of the 16384-face torus, as the frame left it:
// the scalar form in place (0) and the frame's sort on keys and positions (1).
void BM_QueueSortTorus(benchmark::State& state) {
  setUp();
  Scene* scene = torusScene(256, 32);
  Object* o = scene->objects;
  o->pitch = 37;
  o->heading = 37 * 0.7f;
  // Without this the frame would sort the queue itself, and both variants would be timed on input
  // already in order.
  scene->noSort = 1;
  DoObjects(g_frame.data() + 10240, scene);
  std::vector<QueueEntry> source(scene->queue, scene->queue + scene->queueCount), work;
  std::vector<uint32_t> scratch(kQueueSortScratchWords * source.size());
  for (auto _ : state) {
    state.PauseTiming();
    // The sort works in place, so each iteration needs a fresh unsorted copy; the copying happens
    // while the timer is paused.
    work = source;
    state.ResumeTiming();
    if (state.range(0)) queueSortKeys(work.data(), (int)work.size(), scratch.data());
    else queueSortReference(work.data(), (int)work.size());
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["entries"] = (double)source.size();
}
BENCHMARK(BM_QueueSortTorus)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_QueueSort(benchmark::State& state) {
  std::mt19937 rng(3);
  std::vector<QueueEntry> source(10000), work(10000);
  std::vector<uint32_t> scratch(kQueueSortScratchWords * source.size());
  // The fixed generator seed gives the same keys on every run, from 0 to 1999999.
  for (QueueEntry& e : source) e = {(int32_t)(rng() % 2000000), 0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    work = source;
    state.ResumeTiming();
    queueSortKeys(work.data(), (int)work.size(), scratch.data());
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_QueueSort);
}  // namespace
