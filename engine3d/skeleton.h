// Skeletons: bone rest poses, per-vertex influences reduced from the weight maps, and the
// per-frame skinning of an object's vertices.
#pragma once

#include <cstdint>

struct Object;

// One entry per vertex: the rest position (low 16 bits of x, y, z) and up to two bone
// influences with weights in units of 1/30000.
struct BoneInfluence {
  uint8_t count;
  int16_t restX, restY, restZ;
  uint16_t bone0, bone1;
  int16_t weight0, weight1;
};

// Only this many bones of a skeleton have skin matrices and influences.
constexpr int32_t kSkinnedBones = 512;

// Rest matrices, their inverses and the influence table; run once the bones' parents are
// assigned.
void skeletonSetup(Object* object);
// Moves the influenced vertices by their bones' motion from the rest pose.
void skeletonSkin(Object* object);
