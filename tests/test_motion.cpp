#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine3d/motion.h"

namespace {

struct KeySpec {
  float time, value;
  int32_t shape;
};

// An envelope owning its keys, built from (time, value, shape) triples.
struct TestEnvelope {
  Envelope* env;
  explicit TestEnvelope(std::initializer_list<KeySpec> keys, int pre = 1, int post = 1) {
    env = envelopeCreate();
    for (const KeySpec& k : keys) {
      EnvelopeKey* key = envelopeAddKey(env);
      key->time = k.time;
      key->value = k.value;
      key->shape = k.shape;
    }
    env->preBehaviour = pre;
    env->postBehaviour = post;
  }
  ~TestEnvelope() { envelopeDestroy(env); }
  EnvelopeKey* key(int n) const {
    EnvelopeKey* k = env->keys;
    while (n-- > 0) k = k->next;
    return k;
  }
  float at(float t) const { return envelopeEvaluate(env, t); }
};

TEST(Envelope, EmptyAndSingleKey) {
  TestEnvelope none({});
  EXPECT_EQ(none.at(3.0f), 0.0f);
  TestEnvelope one({{4.0f, 7.5f, SHAPE_TCB}}, BEHAVIOUR_RESET, BEHAVIOUR_RESET);
  for (float t : {-100.0f, 0.0f, 4.0f, 9.0f, 1e6f}) EXPECT_EQ(one.at(t), 7.5f) << t;
}

TEST(Envelope, KeysAreLinkedInOrder) {
  TestEnvelope e({{0, 1, 3}, {1, 2, 3}, {2, 3, 3}});
  EXPECT_EQ(e.env->keyCount, 3);
  EXPECT_EQ(e.key(0)->prev, nullptr);
  EXPECT_EQ(e.key(1)->prev, e.key(0));
  EXPECT_EQ(e.key(2)->prev, e.key(1));
  EXPECT_EQ(e.key(2)->next, nullptr);
  EXPECT_EQ(e.env->preBehaviour, 1);
}

// Two linear keys (0, 0) and (10, 100) under each behaviour, before and after the keys.
TEST(Envelope, BehavioursOnTwoLinearKeys) {
  struct Case {
    int behaviour;
    float time;
    float expected;
  };
  const Case after[] = {
      {BEHAVIOUR_RESET, 20, 0},           {BEHAVIOUR_CONSTANT, 20, 100},
      {BEHAVIOUR_LINEAR, 20, 200},        {BEHAVIOUR_REPEAT, 13, 30},
      {BEHAVIOUR_OFFSET_REPEAT, 13, 130}, {BEHAVIOUR_OSCILLATE, 13, 70},
      {BEHAVIOUR_REPEAT, 25, 50},         {BEHAVIOUR_OFFSET_REPEAT, 25, 250},
      {BEHAVIOUR_OSCILLATE, 25, 50},      {BEHAVIOUR_OSCILLATE, 27, 70},
      {BEHAVIOUR_OFFSET_REPEAT, 20, 200},  // lands exactly on the first key
      {6, 20, 100},                        // unknown codes hold the last key
      {-1, 13, 100},
  };
  for (const Case& c : after) {
    TestEnvelope e({{0, 0, SHAPE_LINEAR}, {10, 100, SHAPE_LINEAR}}, BEHAVIOUR_CONSTANT,
                   c.behaviour);
    EXPECT_EQ(e.at(5), 50.0f);
    EXPECT_NEAR(e.at(c.time), c.expected, 1e-3) << "post " << c.behaviour << " at " << c.time;
  }
  const Case before[] = {
      {BEHAVIOUR_RESET, -5, 0},          {BEHAVIOUR_CONSTANT, -5, 0},
      {BEHAVIOUR_LINEAR, -5, -50},       {BEHAVIOUR_REPEAT, -3, 70},
      {BEHAVIOUR_OFFSET_REPEAT, -3, -30}, {BEHAVIOUR_OSCILLATE, -3, 30},
  };
  for (const Case& c : before) {
    TestEnvelope e({{0, 0, SHAPE_LINEAR}, {10, 100, SHAPE_LINEAR}}, c.behaviour,
                   BEHAVIOUR_CONSTANT);
    EXPECT_NEAR(e.at(c.time), c.expected, 1e-3) << "pre " << c.behaviour << " at " << c.time;
  }
}

TEST(Envelope, RangeCountsPeriods) {
  struct Case {
    float v, lo, hi, w;
    int32_t n;
  };
  const Case cases[] = {
      {13, 0, 10, 3, 1}, {-3, 0, 10, 7, -1}, {25, 0, 10, 5, 2}, {20, 0, 10, 0, 2},
      {-23, 0, 10, 7, -3}, {5, 3, 3, 3, 0},  {17, 2, 6, 5, 3},
  };
  for (const Case& c : cases) {
    int32_t n = 99;
    EXPECT_NEAR(motion::range(c.v, c.lo, c.hi, &n), c.w, 1e-5) << c.v;
    EXPECT_EQ(n, c.n) << c.v;
  }
  int32_t n = 0;
  motion::range(std::numeric_limits<float>::quiet_NaN(), 0, 10, &n);
  motion::range(3e38f, 0, 1e-3f, &n);  // counts that do not fit stay defined
}

TEST(Envelope, RepeatWrapsWithTheQuotientInFloatAndTheRestInDouble) {
  // 6.8 * (1 / 1.7) rounds below 4 in float, so three periods come off; the rest, in
  // double, lands exactly on the last key (all in float it falls just short of it, all in
  // double the quotient is 4 and the time wraps to the first key).
  TestEnvelope e({{0, 0, SHAPE_LINEAR}, {1.7f, 17, SHAPE_LINEAR}}, 1, BEHAVIOUR_REPEAT);
  EXPECT_EQ(e.at(6.8f), 17.0f);
  int32_t n = 0;
  EXPECT_EQ(motion::range(6.8f, 0.0f, 1.7f, &n), 1.7f);
  EXPECT_EQ(n, 3);
}

TEST(Envelope, ExactKeyTimesAreNotInterpolated) {
  // A TCB span would overshoot; on the key itself the stored value comes back unchanged.
  TestEnvelope e({{0, 0.1f, SHAPE_TCB}, {1, 7.3f, SHAPE_TCB}, {3, -2.9f, SHAPE_TCB}});
  EXPECT_EQ(e.at(0), 0.1f);
  EXPECT_EQ(e.at(1), 7.3f);
  EXPECT_EQ(e.at(3), -2.9f);
}

TEST(Envelope, SteppedSpanHoldsFirstValue) {
  TestEnvelope e({{0, 5, SHAPE_LINEAR}, {10, 9, SHAPE_STEPPED}, {20, 1, SHAPE_LINEAR}});
  EXPECT_EQ(e.at(0.5f), 5.0f);
  EXPECT_EQ(e.at(9.99f), 5.0f);
  EXPECT_EQ(e.at(10), 9.0f);
  EXPECT_EQ(e.at(15), 5.0f);  // the next span is linear again
}

TEST(Envelope, UnknownShapeGivesOffsetOnly) {
  TestEnvelope e({{0, 5, SHAPE_LINEAR}, {10, 9, 17}}, 1, BEHAVIOUR_OFFSET_REPEAT);
  EXPECT_EQ(e.at(5), 0.0f);
  EXPECT_EQ(e.at(15), 4.0f);  // one period on: offset 9 - 5
}

TEST(Envelope, TcbTangents) {
  TestEnvelope e({{0, 0, SHAPE_TCB}, {1, 1, SHAPE_TCB}, {2, 0, SHAPE_TCB}});
  // Catmull-Rom: the middle key of a symmetric peak leaves flat.
  EXPECT_EQ(outgoing(e.key(1), e.key(2)), 0.0f);
  EXPECT_EQ(incoming(e.key(0), e.key(1)), 0.0f);
  // Without neighbours the tangents are the chord.
  EXPECT_EQ(outgoing(e.key(0), e.key(1)), 1.0f);
  EXPECT_EQ(incoming(e.key(1), e.key(2)), -1.0f);
  // Span 1..2 at t = 0.5: h1 = h2 = 0.5, h3 = 0.125, h4 = -0.125.
  EXPECT_FLOAT_EQ(e.at(1.5f), 0.625f);

  e.key(1)->continuity = 0.5f;
  EXPECT_FLOAT_EQ(outgoing(e.key(1), e.key(2)), 0.5f);   // 0.5 * (1.5 * 1 + 0.5 * -1)
  EXPECT_FLOAT_EQ(incoming(e.key(0), e.key(1)), -0.5f);  // 0.5 * (1.5 * -1 + 0.5 * 1)
  e.key(1)->continuity = 0.0f;
  e.key(1)->bias = 0.5f;
  EXPECT_FLOAT_EQ(outgoing(e.key(1), e.key(2)), 0.5f);  // 0.5 * (1.5 * 1 + 0.5 * -1)
  EXPECT_FLOAT_EQ(incoming(e.key(0), e.key(1)), 0.5f);  // 0.5 * (0.5 * -1 + 1.5 * 1)
  e.key(1)->bias = 0.0f;
  e.key(2)->tension = 1.0f;  // no incoming tangent at the last key
  EXPECT_EQ(incoming(e.key(1), e.key(2)), 0.0f);
  EXPECT_FLOAT_EQ(e.at(1.5f), 0.5f);
}

TEST(Envelope, LinearAndStepTangents) {
  TestEnvelope e({{0, 0, SHAPE_LINEAR}, {2, 4, SHAPE_LINEAR}, {6, 5, SHAPE_STEPPED}});
  EXPECT_EQ(outgoing(e.key(0), e.key(1)), 4.0f);  // d
  // k = (6 - 2) / (6 - 0), (4 - 0) + (5 - 4)
  EXPECT_FLOAT_EQ(outgoing(e.key(1), e.key(2)), 4.0f / 6.0f * 5.0f);
  // At key 1 with next key 2: k = 2 / 6, (5 - 4) + (4 - 0)
  EXPECT_FLOAT_EQ(incoming(e.key(0), e.key(1)), 2.0f / 6.0f * 5.0f);
  EXPECT_EQ(incoming(e.key(1), e.key(2)), 0.0f);  // stepped
  e.key(0)->shape = SHAPE_STEPPED;
  EXPECT_EQ(outgoing(e.key(0), e.key(1)), 0.0f);
}

TEST(Envelope, HermiteSpan) {
  TestEnvelope e({{0, 0, SHAPE_HERMITE}, {10, 10, SHAPE_HERMITE}});
  e.key(0)->param[1] = 2.0f;  // outgoing
  e.key(1)->param[0] = 4.0f;  // incoming
  // t = 0.5: 0.5 * 10 + 0.125 * 2 - 0.125 * 4
  EXPECT_EQ(e.at(5), 4.75f);
  // t = 0.25: h2 = 0.15625, h3 = 0.140625, h4 = -0.046875
  EXPECT_EQ(e.at(2.5f), 1.65625f);
}

TEST(Envelope, BezierSpanScalesTangentsByNeighbours) {
  TestEnvelope e({{0, 0, SHAPE_BEZIER}, {10, 10, SHAPE_BEZIER}, {20, 0, SHAPE_BEZIER}});
  e.key(1)->param[1] = 3.0f;   // outgoing, scaled by (20 - 10) / (20 - 0)
  e.key(2)->param[0] = -2.0f;  // incoming, last key: unscaled
  // 0.5 * 10 + 0.125 * 1.5 - 0.125 * -2
  EXPECT_EQ(e.at(15), 5.4375f);
}

TEST(Envelope, TwoDimensionalBezierSpan) {
  TestEnvelope e({{0, 0, SHAPE_BEZIER2D}, {10, 10, SHAPE_BEZIER2D}});
  // Time controls 0, 2.5, 7.5, 10; value controls 0, 6, 9, 10.
  e.key(0)->param[2] = 2.5f;
  e.key(0)->param[3] = 6.0f;
  e.key(1)->param[0] = -2.5f;
  e.key(1)->param[1] = -1.0f;
  // Time 5 is met at s = 0.5 at once: y = 1/8 - 9/4 + 9.
  EXPECT_EQ(e.at(5), 6.875f);
  // Time 2.5 needs the bisection: -5s^3 + 7.5s^2 + 7.5s = 2.5 at s = 0.272548,
  // y = s^3 - 9s^2 + 18s = 4.257567.
  EXPECT_NEAR(e.at(2.5f), 4.257567f, 2e-4);
  // The tangents the neighbouring Hermite spans would see.
  EXPECT_FLOAT_EQ(outgoing(e.key(0), e.key(1)), 10.0f * 6.0f / 2.5f);
  EXPECT_FLOAT_EQ(incoming(e.key(0), e.key(1)), 10.0f * -1.0f / -2.5f);
  e.key(0)->param[2] = 0.0f;
  EXPECT_FLOAT_EQ(outgoing(e.key(0), e.key(1)), 10.0f * 6.0f * 100000.0f);
}

TEST(Envelope, BezierFromOtherShapeUsesThirdOfSpan) {
  // key0 not 2D: its outgoing handle is a third of the span in time, param[1] / 3 in value.
  TestEnvelope e({{0, 0, SHAPE_LINEAR}, {3, 3, SHAPE_BEZIER2D}});
  e.key(0)->param[1] = 3.0f;   // y1 = 1
  e.key(1)->param[0] = -1.0f;  // x2 = 2: time curve x = 3s, linear
  e.key(1)->param[1] = -1.0f;  // y2 = 2: value curve y = 3s
  EXPECT_NEAR(e.at(1.5f), 1.5f, 1e-3);
  EXPECT_NEAR(e.at(0.75f), 0.75f, 1e-3);
}

TEST(Envelope, BezierSearchEndsWhenToleranceIsNeverMet) {
  // Handles far outside the span fold the time curve; near its last root the terms are so
  // large that float rounding never lets the curve come within the tolerance.
  TestEnvelope e({{0, 0, SHAPE_BEZIER2D}, {10, 10, SHAPE_BEZIER2D}});
  e.key(0)->param[2] = 1e7f;
  e.key(0)->param[3] = 1.0f;
  e.key(1)->param[0] = -1e7f;
  e.key(1)->param[1] = 1.0f;
  EXPECT_NEAR(e.at(7.0f), 10.0f, 0.01f);
  // A NaN time never compares: the search runs its steps up to s = 1.
  EXPECT_NEAR(bezier2(e.key(0), e.key(1), std::nanf("")), 10.0f, 1e-3f);
}

TEST(Envelope, WrappedTimePastTheLastKeyStaysOnTheKeys) {
  // Oscillating keys at -10 and 0 mirror a later time to beyond the last key.
  TestEnvelope e({{-10, 0, SHAPE_LINEAR}, {0, 10, SHAPE_LINEAR}}, 1, BEHAVIOUR_OSCILLATE);
  // Mirrored to 15: evaluated on the last span, 0 + 10 * 2.5.
  EXPECT_EQ(e.at(5), 25.0f);
}

TEST(Motion, CreateAndDestroy) {
  Motion* m = motionCreate(9);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->kind, 7);
  EXPECT_EQ(m->lastTime, -1.0f);
  EXPECT_EQ(m->channelCount, 9);
  for (int i = 0; i < 9; i++) {
    ASSERT_NE(m->channels[i], nullptr);
    EXPECT_EQ(m->channels[i]->keys, nullptr);
    EXPECT_EQ(m->channels[i]->preBehaviour, 1);
    EXPECT_EQ(m->channels[i]->postBehaviour, 1);
  }
  motionDestroy(m);
  m = motionCreate(3);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->channels[3], nullptr);
  motionDestroy(m);
  motionDestroy(nullptr);
  EXPECT_EQ(motionCreate(10), nullptr);
  EXPECT_EQ(motionCreate(-1), nullptr);
}

TEST(Motion, EvaluateConvertsRotationsAndCaches) {
  Motion* m = motionCreate(9);
  for (int i = 0; i < 9; i++) {
    EnvelopeKey* k = envelopeAddKey(m->channels[i]);
    k->value = i == 4 ? 3.1415927f : (float)(i + 1);
  }
  motionEvaluate(m, 2.0f);
  EXPECT_EQ(m->lastTime, 2.0f);
  EXPECT_NEAR(m->values[4], 180.0f, 1e-4);
  EXPECT_FLOAT_EQ(m->values[3], 4.0f * 57.29578f);
  EXPECT_FLOAT_EQ(m->values[5], 6.0f * 57.29578f);
  for (int i : {0, 1, 2, 6, 7, 8}) EXPECT_EQ(m->values[i], (float)(i + 1));

  // Same time again: nothing is re-evaluated.
  m->channels[0]->keys->value = 42.0f;
  motionEvaluate(m, 2.0f);
  EXPECT_EQ(m->values[0], 1.0f);
  motionEvaluate(m, 2.5f);
  EXPECT_EQ(m->values[0], 42.0f);

  // Channels beyond the count or without an envelope are left alone; other kinds are not
  // evaluated.
  m->values[8] = -5.0f;
  m->channelCount = 8;
  envelopeDestroy(m->channels[7]);
  m->channels[7] = nullptr;
  m->values[7] = -6.0f;
  motionEvaluate(m, 3.0f);
  EXPECT_EQ(m->values[8], -5.0f);
  EXPECT_EQ(m->values[7], -6.0f);
  m->kind = 3;
  m->channels[0]->keys->value = 1.0f;
  motionEvaluate(m, 4.0f);
  EXPECT_EQ(m->lastTime, 4.0f);
  EXPECT_EQ(m->values[0], 42.0f);
  motionDestroy(m);
  motionEvaluate(nullptr, 1.0f);
}

TEST(Motion, FreshMotionSkipsTimeMinusOne) {
  // The cache starts at -1, so the first evaluation at exactly -1 leaves the values 0.
  Motion* m = motionCreate(1);
  envelopeAddKey(m->channels[0])->value = 3.0f;
  motionEvaluate(m, -1.0f);
  EXPECT_EQ(m->values[0], 0.0f);
  motionEvaluate(m, 0.0f);
  EXPECT_EQ(m->values[0], 3.0f);
  motionDestroy(m);
}

}  // namespace
