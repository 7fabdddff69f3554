// Keyframed motion channels: envelopes with LightWave's span shapes and end behaviours.
#pragma once

#include <cstdint>

// Shape of the span that ends at a key.
enum {
  SHAPE_TCB = 0,
  SHAPE_HERMITE = 1,
  SHAPE_BEZIER = 2,
  SHAPE_LINEAR = 3,
  SHAPE_STEPPED = 4,
  SHAPE_BEZIER2D = 5,
};

// What an envelope does before its first and after its last key.
enum {
  BEHAVIOUR_RESET = 0,
  BEHAVIOUR_CONSTANT = 1,
  BEHAVIOUR_REPEAT = 2,
  BEHAVIOUR_OSCILLATE = 3,
  BEHAVIOUR_OFFSET_REPEAT = 4,
  BEHAVIOUR_LINEAR = 5,
};

struct EnvelopeKey {
  EnvelopeKey* next;
  EnvelopeKey* prev;
  float value;
  float time;
  int32_t shape;
  float tension, continuity, bias;
  // Hermite/Bezier: [0] incoming, [1] outgoing tangent. 2D Bezier: incoming handle
  // (time offset, value offset) in [0], [1], outgoing handle in [2], [3].
  float param[4];
};

struct Envelope {
  EnvelopeKey* keys;
  int32_t keyCount;
  int32_t preBehaviour;
  int32_t postBehaviour;
};

constexpr int32_t kMotionChannels = 9;
constexpr int32_t MOTION_CHANNELS = 7;  // kind of a channel set

// Channels: 0-2 position, 3-5 pitch, heading, bank (stored in degrees), 6-8 scale.
struct Motion {
  int32_t kind;
  float values[kMotionChannels];
  float lastTime;
  int32_t channelCount;
  Envelope* channels[kMotionChannels];
};

// Empty envelope with both behaviours constant; null when out of memory.
Envelope* envelopeCreate();
void envelopeDestroy(Envelope* envelope);
// Appends a zero-filled key after the last one; null when out of memory.
EnvelopeKey* envelopeAddKey(Envelope* envelope);
float envelopeEvaluate(const Envelope* envelope, float time);

// count channels (0..9), each with an empty envelope; null for another count or when
// out of memory.
Motion* motionCreate(int32_t count);
void motionDestroy(Motion* motion);
void motionEvaluate(Motion* motion, float time);

// The span helpers.
// v wrapped into [lo, hi]; *n = how many periods it was moved (negative before lo).
namespace motion {
float range(float v, float lo, float hi, int32_t* n);
}  // namespace motion
// Tangent leaving key0 towards key1, by key0's shape.
float outgoing(const EnvelopeKey* key0, const EnvelopeKey* key1);
// Tangent arriving at key1 from key0, by key1's shape.
float incoming(const EnvelopeKey* key0, const EnvelopeKey* key1);
// Two-dimensional Bezier span: the curve's time coordinate is solved for time.
float bezier2(const EnvelopeKey* key0, const EnvelopeKey* key1, float time);
