// Scene animation: motion evaluation, skinning and the sample scene's frame.
#include <benchmark/benchmark.h>

#include "engine3d/motion.h"

namespace {
// Nine channels of twelve keys each, the shapes taking turns.
Motion* benchMotion() {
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
    t += 0.0371f;
    if (t > 30.0f) t = 0.0f;
    motionEvaluate(m, t);
    benchmark::DoNotOptimize(m->values);
  }
  motionDestroy(m);
}
BENCHMARK(BM_MotionEvaluate);
}  // namespace
