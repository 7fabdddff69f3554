// Scene animation: motion evaluation, skinning and the sample scene's frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine3d/lobj_writer.h"
#include "engine3d/motion.h"
#include "engine3d/object.h"
#include "engine3d/scene.h"
#include "engine3d/scene_lws.h"
#include "engine3d/skeleton.h"
#include "engine3d/transform.h"
#include "engine3d/matrix.h"
#include "engine3d/render.h"
#include "engine3d/lobj_reader.h"
#include "foundation/data.h"
#include "foundation/memory.h"

namespace {
// Nine channels of twelve keys each, the shapes taking turns.
Motion* benchMotion() {
  // Keys sit at whole times 0 to 11 in each channel. The shape (k + c) % 6 takes each value 0 to 5
  // twice per channel, and channel c starts its cycle at shape c % 6, so one evaluation meets
  // several shapes at once. Values stay between 0 and 10: k = 2, c = 1 gives 17 % 11 = 6.
  Motion* m = motionCreate(9);
  for (int c = 0; c < 9; c++) {
    m->channels[c]->postBehaviour = BEHAVIOUR_REPEAT;
    for (int k = 0; k < 12; k++) {
      EnvelopeKey* key = envelopeAddKey(m->channels[c]);
      key->time = (float)k;
      key->value = (float)((k * 7 + c * 3) % 11);
      key->shape = (k + c) % 6;
      key->param[0] = 0.3f;
      key->param[1] = -0.2f;
      key->param[2] = 0.25f;
      key->param[3] = 0.5f;
    }
  }
  return m;
}

void BM_MotionEvaluate(benchmark::State& state) {
  Motion* m = benchMotion();
  float t = 0.0f;
  for (auto _ : state) {
    // The step is no divisor of the key spacing, so samples fall at varying points between keys.
    // Times run to 30 while the last key is at 11, so the repeat behaviour is measured as well.
    t += 0.0371f;
    if (t > 30.0f) t = 0.0f;
    motionEvaluate(m, t);
    benchmark::DoNotOptimize(m->values);
  }
  motionDestroy(m);
}
BENCHMARK(BM_MotionEvaluate);
}  // namespace

namespace {
// A 64 × 64 grid blended between two bones along y, the upper bone bent.
void BM_SkeletonSkin(benchmark::State& state) {
  endianInit();
  LobjMesh m;
  LobjWeightMap low{"low", {}}, high{"high", {}};
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      // Vertices are added row by row, so vertex (x, y) has index y * 64 + x, which the weight
      // pairs and faces below rely on.
      m.addVertex((float)x, (float)y, 0.0f);
      // The two weights of a vertex add up to 1: row 0 belongs wholly to "low", row 63 wholly to
      // "high".
      float g = (float)y / 63.0f;
      low.pairs.push_back({y * 64 + x, 1.0f - g});
      high.pairs.push_back({y * 64 + x, g});
    }
  for (int y = 0; y + 1 < 64; y++)
    for (int x = 0; x + 1 < 64; x++) {
      int v = y * 64 + x;
      // Two triangles share the diagonal of each cell; cell 0 gives (0, 64, 1) and (1, 64, 65).
      m.addFace(v, v + 64, v + 1, 0);
      m.addFace(v + 1, v + 64, v + 65, 0);
    }
  m.surfaces = {""};
  m.weightMaps = {low, high};
  std::vector<uint8_t> bytes = lobjEncode(m);
  Object* o = nullptr;
  quietly([&] { o = objLoadV2(bytes.data(), (int32_t)bytes.size(), 10.0f); });
  Skeleton* s = (Skeleton*)calloc(1, sizeof(Skeleton));
  Bone* bones[2];
  for (int i = 0; i < 2; i++) {
    bones[i] = (Bone*)calloc(1, sizeof(Bone));
    objResetTransform(bones[i]);
    bones[i]->kind = ITEM_BONE;
    // The names must equal those of the weight maps encoded above, since the name is what ties a
    // bone to its weights.
    bones[i]->weightMapName = strdup(i == 0 ? "low" : "high");
    bones[i]->restPosition[1] = i * 320.0f;
  }
  bones[0]->next = bones[1];
  bones[0]->parent = o;
  bones[1]->parent = bones[0];
  bones[1]->parentIndex = 0;
  s->bones = bones[0];
  s->boneCount = 2;
  o->skeleton = s;
  // Setup comes after the bone list, parents, names and rest positions are in place.
  quietly([&] { skeletonSetup(o); });
  // The pose is written straight into the world matrices after setup, and stays the same for every
  // iteration.
  matRotation(&bones[0]->worldMatrix, 0, 10, 0);
  matRotation(&bones[1]->worldMatrix, 20, 0, 5);
  // This is the y translation, equal to the bone's rest height, so the upper bone turns without
  // being moved off its joint.
  bones[1]->worldMatrix.m[1][3] = 320.0f;
  for (auto _ : state) {
    skeletonSkin(o);
    benchmark::DoNotOptimize(o->vertices[4095].x);
  }
  state.SetItemsProcessed(state.iterations() * o->vertexCount);
}
BENCHMARK(BM_SkeletonSkin);

// The sample tree's city scene, as `demotool sample` writes it, one frame per iteration.
void BM_SampleSceneDoObjects(benchmark::State& state) {
  const std::string& dir = benchSampleTree();
  if (dir.empty()) {
    state.SkipWithError("no demotool beside the benchmark to write the sample tree");
    return;
  }
  endianInit();
  dataSetBasePath(dir.c_str());
  Scene* scene = nullptr;
  RenderContext* context = nullptr;
  quietly([&] {
    scene = scnLoadLWS(50.0f);
    context = scene ? engine3d_CreateStripContext() : nullptr;
    if (scene) scnLock(scene);
  });
  if (!scene || !context) {
    state.SkipWithError("the sample scene did not load");
    return;
  }
  engine3d_SetNearPlane(10.0f);
  // One byte per pixel of a 320 × 240 picture.
  std::vector<uint8_t> frame(76800);
  float t = 0.0f;
  for (auto _ : state) {
    // Scene time advances by a thirtieth of a second and starts again after 12, so long runs keep
    // cycling through about 360 frames.
    t += 1.0f / 30.0f;
    if (t > 12.0f) t = 0.0f;
    scnUpdate(scene, t);
    DoObjects(frame.data(), scene);
    benchmark::DoNotOptimize(frame.data());
  }
  lwsSceneFree(scene);
}
BENCHMARK(BM_SampleSceneDoObjects);
}  // namespace
