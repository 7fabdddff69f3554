/*
 * Evaluates keyed curves over time and stores the results as the current values of a motion. A
 * motion owns its envelopes, each a doubly linked list of keys. Evaluation maps a time outside the
 * keys back into them or returns at once, then walks to the span that holds it and interpolates by
 * the shape of the span's later key. Tangents may depend on neighbouring keys, so moving one key
 * can also change spans beyond it. Keys must be linked in ascending time, since the walk compares
 * times in list order.
 */
#include "engine3d/motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/log.h"
#include "foundation/numeric.h"

namespace {
// The bisection of a 2D Bezier span gives up after this many halvings: a time curve
// that folds back on itself may never meet the tolerance.
constexpr int kBezierSteps = 64;
constexpr float kRadiansToDegrees = 57.29578f;

// v - floor((v - lo) / r) * r, the quotient in float and the rest in double.
float wrapPeriod(float v, float lo, float r) {
  float inverse = 1.0f / r;
  // For v = -1, lo = 0, r = 4 the quotient is -0.25, its floor -1 and the result 3. r must not be
  // zero.
  float periods = (v - lo) * inverse;
  return (float)((double)v - floor((double)periods) * (double)r);
}

struct Cubic {
  float a, b, f, c0;
};

// Turns four control values into polynomial coefficients, so the bisection can evaluate the curve
// cheaply. Evenly spaced values 0, 1, 2, 3 give f = 3 and a = b = 0, a straight line.
Cubic cubicFrom(float c0, float c1, float c2, float c3) {
  Cubic k;
  k.f = (c1 - c0) * 3.0f;
  k.b = (c2 - c1) * 3.0f - k.f;
  k.a = c3 - c0 - k.f - k.b;
  k.c0 = c0;
  return k;
}

float cubicAt(const Cubic& k, float s) {
  float s2 = s * s;
  float s3 = s2 * s;
  return k.a * s3 + k.b * s2 + k.f * s + k.c0;
}

bool closeEnough(float time, float m) { return fabs((double)(time - m)) <= (double)0.0001f; }

// Parameter s of the time curve at which it reaches time, by bisection.
float bezierSolve(const Cubic& x, float time) {
  float s0 = 0.0f, s1 = 1.0f;
  float m = x.a / 8.0f + x.b / 4.0f + x.f / 2.0f + x.c0;
  if (closeEnough(time, m)) return 0.5f;
  // Halving takes the time curve to rise with s: a value above the wanted time puts the answer in
  // the lower half.
  if (time < m) s1 = 0.5f; else s0 = 0.5f;
  float s = 0.5f;
  for (int step = 0; step < kBezierSteps; step++) {
    s = s0 + (s1 - s0) * 0.5f;
    m = cubicAt(x, s);
    if (closeEnough(time, m)) break;
    if (time < m) s1 = s; else s0 = s;
  }
  return s;
}

float hermiteSpan(const EnvelopeKey* key0, const EnvelopeKey* key1, float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  // The value weights h1 and h2 add up to 1, and the tangent weights h3 and h4 vanish at both
  // keys. At t = 0.5 the four are 0.5, 0.5, 0.125 and -0.125.
  float h2 = 3.0f * t2 - t3 - t3;
  float h1 = 1.0f - h2;
  float h4 = t3 - t2;
  float h3 = h4 - t2 + t;
  return ((h1 * key0->value + h2 * key1->value) + h3 * outgoing(key0, key1)) +
         h4 * incoming(key0, key1);
}

const EnvelopeKey* lastKey(const EnvelopeKey* first) {
  const EnvelopeKey* k = first;
  while (k->next) k = k->next;
  return k;
}

// Linear extrapolation along the end tangent.
float extrapolateBefore(const EnvelopeKey* first, float time) {
  // The tangent is scaled to the span, so dividing by the span's length gives the slope per unit
  // of time. There must be a second key, which envelopeEvaluate has checked.
  const EnvelopeKey* second = first->next;
  return outgoing(first, second) / (second->time - first->time) * (time - first->time) +
         first->value;
}

float extrapolateAfter(const EnvelopeKey* last, float time) {
  const EnvelopeKey* before = last->prev;
  return incoming(before, last) / (last->time - before->time) * (time - last->time) +
         last->value;
}
}  // namespace

Envelope* envelopeCreate() {
  Envelope* e = (Envelope*)calloc(1, sizeof(Envelope));
  if (!e) return nullptr;
  e->preBehaviour = BEHAVIOUR_CONSTANT;
  e->postBehaviour = BEHAVIOUR_CONSTANT;
  return e;
}

void envelopeDestroy(Envelope* envelope) {
  if (!envelope) return;
  EnvelopeKey* k = envelope->keys;
  while (k) {
    EnvelopeKey* next = k->next;
    free(k);
    k = next;
  }
  free(envelope);
}

// The envelope owns the new key. It goes to the end whatever time it is given later, so keys have
// to be added in time order.
EnvelopeKey* envelopeAddKey(Envelope* envelope) {
  EnvelopeKey* key = (EnvelopeKey*)calloc(1, sizeof(EnvelopeKey));
  if (!key) return nullptr;
  if (!envelope->keys) {
    envelope->keys = key;
  } else {
    EnvelopeKey* last = envelope->keys;
    while (last->next) last = last->next;
    last->next = key;
    key->prev = last;
  }
  envelope->keyCount++;
  return key;
}

namespace motion {
float range(float v, float lo, float hi, int32_t* n) {
  float r = hi - lo;
  if (r == 0.0f) {
    *n = 0;
    return lo;
  }
  // (w - v) / r is the period count with its sign turned, and the half added before truncation
  // rounds it. v = 9 in [0, 4] gives w = 1, then -2.5 truncated to -2, and *n = 2.
  float w = wrapPeriod(v, lo, r);
  // Kept above INT32_MIN so that the count can be negated.
  *n = -std::max(truncToInt((w - v) * (1.0f / r) + (w > v ? 0.5f : -0.5f)), -INT32_MAX);
  return w;
}
}  // namespace motion

float outgoing(const EnvelopeKey* key0, const EnvelopeKey* key1) {
  float d = key1->value - key0->value;
  const EnvelopeKey* p = key0->prev;
  // This span's share of the stretch from the previous to the next key, which allows for unequal
  // spacing: times 0, 1, 4 give 3/4. The first key has no previous one and uses its single side
  // whole.
  float k = p ? (key1->time - key0->time) / (key1->time - p->time) : 1.0f;
  switch (key0->shape) {
    case SHAPE_TCB: {
      // With tension, continuity and bias at 0 both weights are 1, and at equal spacing the
      // tangent is the mean of the two value steps.
      float a = (1.0f - key0->tension) * (1.0f + key0->continuity) * (1.0f + key0->bias);
      float b = (1.0f - key0->tension) * (1.0f - key0->continuity) * (1.0f - key0->bias);
      return p ? k * (a * (key0->value - p->value) + b * d) : b * d;
    }
    case SHAPE_HERMITE:
    case SHAPE_BEZIER:
      return p ? k * key0->param[1] : key0->param[1];
    case SHAPE_LINEAR:
      return p ? k * (key0->value - p->value + d) : d;
    case SHAPE_BEZIER2D: {
      float out = (key1->time - key0->time) * key0->param[3];
      // The handle's slope times the span length: span 10 with handle (2, 1) gives 5. An almost
      // vertical handle would divide by nearly zero, so a fixed large factor replaces the
      // division.
      return fabsf(key0->param[2]) > 0.00001f ? out / key0->param[2] : out * 100000.0f;
    }
    default:
      return 0.0f;
  }
}

float incoming(const EnvelopeKey* key0, const EnvelopeKey* key1) {
  float d = key1->value - key0->value;
  const EnvelopeKey* q = key1->next;
  float k = q ? (key1->time - key0->time) / (q->time - key0->time) : 1.0f;
  switch (key1->shape) {
    case SHAPE_TCB: {
      // Continuity enters with the opposite sign to outgoing, so a nonzero value can make a key's
      // two tangents differ and leave a corner.
      float a = (1.0f - key1->tension) * (1.0f - key1->continuity) * (1.0f + key1->bias);
      float b = (1.0f - key1->tension) * (1.0f + key1->continuity) * (1.0f - key1->bias);
      return q ? k * (b * (q->value - key1->value) + a * d) : a * d;
    }
    case SHAPE_HERMITE:
    case SHAPE_BEZIER:
      return q ? k * key1->param[0] : key1->param[0];
    case SHAPE_LINEAR:
      return q ? k * (q->value - key1->value + d) : d;
    case SHAPE_BEZIER2D: {
      float in = (key1->time - key0->time) * key1->param[1];
      return fabsf(key1->param[0]) > 0.00001f ? in / key1->param[0] : in * 100000.0f;
    }
    default:
      return 0.0f;
  }
}

float bezier2(const EnvelopeKey* key0, const EnvelopeKey* key1, float time) {
  // The span's shape comes from key1, so key0 may be of another shape and have no outgoing handle.
  // A third of the span and of its tangent then stand in.
  bool handles = key0->shape == SHAPE_BEZIER2D;
  float x1 = key0->time +
             (handles ? key0->param[2] : (key1->time - key0->time) * 0.33333334f);
  Cubic x = cubicFrom(key0->time, x1, key1->time + key1->param[0], key1->time);
  float s = bezierSolve(x, time);
  float y1 = key0->value + (handles ? key0->param[3] : key0->param[1] * 0.33333334f);
  Cubic y = cubicFrom(key0->value, y1, key1->value + key1->param[1], key1->value);
  return cubicAt(y, s);
}

float envelopeEvaluate(const Envelope* envelope, float time) {
  const EnvelopeKey* first = envelope->keys;
  if (!first) return 0.0f;
  if (!first->next) return first->value;
  const EnvelopeKey* last = lastKey(first);
  float offset = 0.0f;
  int32_t n = 0;
  if (time < first->time || time > last->time) {
    bool before = time < first->time;
    switch (before ? envelope->preBehaviour : envelope->postBehaviour) {
      case BEHAVIOUR_RESET:
        return 0.0f;
      case BEHAVIOUR_CONSTANT:
        return before ? first->value : last->value;
      case BEHAVIOUR_REPEAT: {
        float span = last->time - first->time;
        time = span == 0.0f ? first->time : wrapPeriod(time, first->time, span);
        break;
      }
      case BEHAVIOUR_OSCILLATE:
        time = motion::range(time, first->time, last->time, &n);
        if (n % 2 != 0) time = last->time - first->time - time;
        break;
      case BEHAVIOUR_OFFSET_REPEAT:
        time = motion::range(time, first->time, last->time, &n);
        // Each repeat starts where the one before it ended: values 2 to 5 with n = 2 add 6.
        offset = (last->value - first->value) * (float)n;
        break;
      case BEHAVIOUR_LINEAR:
        return before ? extrapolateBefore(first, time) : extrapolateAfter(last, time);
      default:
        // An unknown code after the end has no span to evaluate: hold the last key.
        if (!before) return last->value;
        break;
    }
  }
  // The walk stops at the last span: a mirrored or wrapped time that rounds past the
  // last key is evaluated on that span.
  const EnvelopeKey* key0 = first;
  while (key0->next->next && time > key0->next->time) key0 = key0->next;
  const EnvelopeKey* key1 = key0->next;
  // Exact hits return the key's own value, which also catches two keys at the same time before the
  // division by their zero span.
  if (time == key0->time) return key0->value + offset;
  if (time == key1->time) return key1->value + offset;
  float t = (time - key0->time) / (key1->time - key0->time);
  switch (key1->shape) {
    case SHAPE_TCB:
    case SHAPE_HERMITE:
    case SHAPE_BEZIER:
      return hermiteSpan(key0, key1, t) + offset;
    case SHAPE_LINEAR:
      return key0->value + (key1->value - key0->value) * t + offset;
    case SHAPE_STEPPED:
      return key0->value + offset;
    case SHAPE_BEZIER2D:
      return bezier2(key0, key1, time) + offset;
    default:
      return offset;
  }
}

Motion* motionCreate(int32_t count) {
  if (count < 0 || count > kMotionChannels) {
    LOG_AT("[Motion]: Channel count %d outside 0..9, no motion\n", count);
    return nullptr;
  }
  Motion* m = (Motion*)calloc(1, sizeof(Motion));
  if (!m) return nullptr;
  m->kind = MOTION_CHANNELS;
  // Keeps a first evaluation at time 0 from being taken as already done.
  m->lastTime = -1.0f;
  m->channelCount = count;
  for (int32_t i = 0; i < count; i++) {
    m->channels[i] = envelopeCreate();
    if (!m->channels[i]) {
      // Slots not yet filled are null from calloc, and envelopeDestroy accepts null.
      motionDestroy(m);
      return nullptr;
    }
  }
  return m;
}

void motionDestroy(Motion* motion) {
  if (!motion) return;
  for (int32_t i = 0; i < kMotionChannels; i++) envelopeDestroy(motion->channels[i]);
  free(motion);
}

void motionEvaluate(Motion* motion, float time) {
  // An unchanged time keeps the stored values, so edited keys show only after a different time is
  // evaluated.
  if (!motion || time == motion->lastTime) return;
  motion->lastTime = time;
  if (motion->kind != MOTION_CHANNELS) return;
  for (int32_t i = 0; i < motion->channelCount && i < kMotionChannels; i++) {
    if (!motion->channels[i]) continue;
    float v = envelopeEvaluate(motion->channels[i], time);
    motion->values[i] = (i >= 3 && i <= 5) ? v * kRadiansToDegrees : v;
  }
}
