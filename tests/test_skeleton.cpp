// Skeletons: the weight reduction, rest matrices down a bone chain, and skinning in the frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine3d/motion.h"
#include "engine3d/object.h"
#include "engine3d/scene.h"
#include "engine3d/skeleton.h"
#include "engine3d/matrix.h"
#include "engine3d/render.h"
#include "engine3d_fixtures.h"

using testsupport::captureOutput;

namespace {

struct BoneSpec {
  const char* name;
  const char* map;  // null: no weight map named
  int32_t parent;   // position in the list, -1 for the object
  float position[3];
  float rotation[3];  // pitch, heading, bank
};

// Attaches bones as the scene loader leaves them: list order, parents resolved.
Skeleton* attach(Object* o, const std::vector<BoneSpec>& specs) {
  Skeleton* s = (Skeleton*)calloc(1, sizeof(Skeleton));
  std::vector<Bone*> bones;
  for (const BoneSpec& spec : specs) {
    Bone* b = (Bone*)calloc(1, sizeof(Bone));
    objResetTransform(b);
    b->kind = ITEM_BONE;
    b->name = strdup(spec.name);
    if (spec.map) b->weightMapName = strdup(spec.map);
    b->parentIndex = spec.parent;
    for (int i = 0; i < 3; i++) {
      b->restPosition[i] = spec.position[i];
      b->restRotation[i] = spec.rotation[i];
    }
    if (!bones.empty()) bones.back()->next = b;
    bones.push_back(b);
  }
  for (Bone* b : bones)
    b->parent = b->parentIndex == -1 ? (Item*)o
                : b->parentIndex < (int32_t)bones.size() ? bones[(size_t)b->parentIndex]
                                                          : nullptr;
  s->bones = bones.empty() ? nullptr : bones[0];
  s->boneCount = (int32_t)bones.size();
  o->skeleton = s;
  return s;
}

Bone* boneAt(Object* o, int n) {
  Bone* b = o->skeleton->bones;
  while (n-- > 0) b = (Bone*)b->next;
  return b;
}

std::string setup(Object* o) {
  testsupport::setArgs({"-debug"});
  std::string log = captureOutput([&] { skeletonSetup(o); });
  testsupport::setArgs({});
  return log;
}

LobjMesh points(const std::vector<std::array<float, 3>>& at) {
  LobjMesh m;
  for (const auto& p : at) m.addVertex(p[0], p[1], p[2]);
  m.addFace(0, 1, 2, 0);
  m.surfaces = {""};
  return m;
}

const char* const kCountsLine =
    "orphaned vertices after weightmap reduction:%d. vertices with too weak influence:%d\n";
std::string counts(int orphaned, int weak) {
  char line[160];
  snprintf(line, sizeof line, kCountsLine, orphaned, weak);
  return line;
}

TEST(Skeleton, WeightReduction) {
  LobjMesh m = points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0},
                       {40000, 32768, -40000}});
  m.weightMaps = {{"a", {{0, 1.0f}, {1, 0.6f}, {2, 0.97f}, {4, 0.5f}, {5, 1.0f}}},
                  {"b", {{1, 0.4f}, {2, 0.03f}, {4, 0.5f}, {4, 0.5f}}}};
  Object* o = e3d::load(m);
  ASSERT_NE(o, nullptr);
  attach(o, {{"A", "a", -1, {}, {}}, {"B", "b", -1, {}, {}}});
  std::string log = setup(o);
  EXPECT_NE(log.find(counts(0, 1)), std::string::npos) << log;
  const BoneInfluence* t = o->boneInfluences;
  ASSERT_NE(t, nullptr);
  struct Want {
    int count, bone0, weight0, bone1, weight1;
  };
  const Want want[] = {
      {1, 0, 30000, 0, 0},      // 1.0 alone
      {2, 0, 18000, 1, 12000},  // 0.6 and 0.4 both kept
      {1, 0, 29100, 0, 0},      // 0.03 is below the cut
      {0, 0, 0, 0, 0},          // in no map: picks both at 0, keeps neither
      {2, 1, 15000, 0, 15000},  // equal weights: the later bone first
      {1, 0, 30000, 0, 0},
  };
  for (int v = 0; v < 6; v++) {
    EXPECT_EQ(t[v].count, want[v].count) << v;
    EXPECT_EQ(t[v].bone0, want[v].bone0) << v;
    EXPECT_EQ(t[v].weight0, want[v].weight0) << v;
    EXPECT_EQ(t[v].bone1, want[v].bone1) << v;
    EXPECT_EQ(t[v].weight1, want[v].weight1) << v;
  }
  EXPECT_EQ(t[1].restX, 1);
  // Rest positions keep the low 16 bits.
  EXPECT_EQ(t[5].restX, -25536);
  EXPECT_EQ(t[5].restY, -32768);
  EXPECT_EQ(t[5].restZ, 25536);
}

TEST(Skeleton, OrphanedAndUnmatched) {
  LobjMesh m = points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  m.weightMaps = {{"a", {{0, std::nanf("")}, {1, -20000.0f}, {2, 1.0f}}}};
  Object* o = e3d::load(m);
  // "missing" names no map of the object: that bone influences nothing.
  attach(o, {{"A", "a", -1, {}, {}}, {"M", "missing", -1, {}, {}}});
  std::string log = setup(o);
  // Vertex 0 can still pick M (weight 0), vertex 1 too: both too weak; 3 likewise.
  EXPECT_NE(log.find(counts(0, 3)), std::string::npos) << log;
  EXPECT_EQ(o->boneInfluences[2].count, 1);
  EXPECT_EQ(o->boneInfluences[2].bone0, 0);

  Object* lone = e3d::load(m);
  attach(lone, {{"A", "a", -1, {}, {}}});
  log = setup(lone);
  EXPECT_NE(log.find(counts(2, 1)), std::string::npos) << log;  // NaN and -20000: no pick

  Object* bare = e3d::load(m);
  attach(bare, {});
  log = setup(bare);
  EXPECT_NE(log.find(counts(4, 0)), std::string::npos) << log;
}

TEST(Skeleton, RestMatricesDownAChain) {
  Object* o = e3d::load(points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  // Root pointing up (+z onto +y), a child 10 along it turned to +x, a grandchild 5 on.
  attach(o, {{"root", nullptr, -1, {0, 0, 0}, {-90, 0, 0}},
             {"mid", nullptr, 0, {0, 0, 10}, {0, 90, 0}},
             {"tip", nullptr, 1, {0, 0, 5}, {0, 0, 0}}});
  setup(o);
  Bone* tip = boneAt(o, 2);
  EXPECT_NEAR(tip->worldMatrix.m[0][3], 5.0f, 1e-4);
  EXPECT_NEAR(tip->worldMatrix.m[1][3], 10.0f, 1e-4);
  EXPECT_NEAR(tip->worldMatrix.m[2][3], 0.0f, 1e-4);
  for (int j = 0; j < 3; j++) {
    Bone* b = boneAt(o, j);
    Mat4 product;
    matMultiply(&product, b->restInverse, b->worldMatrix);
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++)
        EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5) << j << " " << r << c;
    EXPECT_EQ(b->restInverse.m[3][3], 1.0f);
  }
  // A parent chain that loops ends: y takes x's own rest matrix, x then y's resolved one.
  Object* loop = e3d::load(points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  attach(loop, {{"x", nullptr, 1, {1, 0, 0}, {}}, {"y", nullptr, 0, {0, 1, 0}, {}}});
  setup(loop);
  EXPECT_EQ(boneAt(loop, 1)->worldMatrix.m[0][3], 1.0f);
  EXPECT_EQ(boneAt(loop, 1)->worldMatrix.m[1][3], 1.0f);
  EXPECT_EQ(boneAt(loop, 0)->worldMatrix.m[0][3], 2.0f);
  EXPECT_EQ(boneAt(loop, 0)->worldMatrix.m[1][3], 1.0f);
}

// The whole frame: a bone moved by its motion moves its vertices, and only those.
TEST(Skeleton, BoneMotionMovesItsVerticesInTheFrame) {
  e3d::engineReady();
  LobjMesh m = points({{0, 0, 0}, {0, 50, 0}, {20, 0, 0}, {0, 0, 10}});
  m.weightMaps = {{"still", {{0, 1.0f}}}, {"moved", {{1, 1.0f}}}, {"turned", {{3, 1.0f}}}};
  Object* o = e3d::load(m);
  attach(o, {{"still", "still", -1, {}, {}},
             {"moved", "moved", -1, {}, {}},
             {"turned", "turned", -1, {}, {}}});
  setup(o);
  Motion* shift = motionCreate(9);
  Motion* turn = motionCreate(9);
  const float shiftKeys[9] = {100, 0, 0, 0, 0, 0, 1, 1, 1};
  const float turnKeys[9] = {0, 0, 0, 0, 1.5707964f, 0, 1, 1, 1};  // heading 90 degrees
  for (int c = 0; c < 9; c++) {
    envelopeAddKey(shift->channels[c])->value = shiftKeys[c];
    envelopeAddKey(turn->channels[c])->value = turnKeys[c];
  }
  boneAt(o, 1)->motion = shift;
  boneAt(o, 2)->motion = turn;
  Scene* s = e3d::sceneFor(o);
  e3d::Frame frame;
  scnUpdate(s, 0.0f);
  DoObjects(frame.pixels, s);
  // Weight 30000 follows with 0.999999: 100 becomes 99.9999, truncated.
  const int want[4][3] = {{0, 0, 0}, {99, 49, 0}, {20, 0, 0}, {9, 0, 0}};
  for (int v = 0; v < 4; v++) {
    EXPECT_EQ(o->vertices[v].x, want[v][0]) << v;
    EXPECT_EQ(o->vertices[v].y, want[v][1]) << v;
    EXPECT_EQ(o->vertices[v].z, want[v][2]) << v;
  }
  // Every frame starts from the rest positions: nothing accumulates.
  scnUpdate(s, 1.0f);
  DoObjects(frame.pixels, s);
  EXPECT_EQ(o->vertices[1].x, 99);
  EXPECT_TRUE(frame.guardsIntact());
}

TEST(Skeleton, AtMost512BonesAreSkinned) {
  LobjMesh m = points({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
  m.weightMaps = {{"last", {{0, 1.0f}}}, {"first", {{1, 1.0f}}}};
  Object* o = e3d::load(m);
  std::vector<BoneSpec> specs(513, BoneSpec{"b", nullptr, -1, {}, {}});
  specs[0].map = "first";
  specs[512].map = "last";
  attach(o, specs);
  std::string log = setup(o);
  EXPECT_NE(log.find("513 bones, only the first 512 are skinned"), std::string::npos) << log;
  EXPECT_EQ(o->boneInfluences[0].count, 0);  // its bone is the 513th
  EXPECT_EQ(o->boneInfluences[1].count, 1);
  matRotation(&boneAt(o, 0)->worldMatrix, 0, 0, 0);
  boneAt(o, 0)->worldMatrix.m[1][3] = 5.0f;
  skeletonSkin(o);
  EXPECT_EQ(o->vertices[1].y, 4);  // 5 * 0.999999
  EXPECT_EQ(o->vertices[0].y, 0);
}

TEST(Skeleton, WeightPairsOutsideTheMeshAreSkipped) {
  Object* o = e3d::load(points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  // Maps made by hand: the loader refuses such pairs in files.
  WeightPair* pairs = (WeightPair*)calloc(3, sizeof(WeightPair));
  pairs[0] = {-1, 1.0f};
  pairs[1] = {3, 1.0f};
  pairs[2] = {2, 1.0f};
  WeightMap* map = (WeightMap*)calloc(1, sizeof(WeightMap));
  map->name = strdup("w");
  map->count = 3;
  map->pairs = pairs;
  o->weightMaps = map;
  attach(o, {{"W", "w", -1, {}, {}}});
  std::string log = setup(o);
  EXPECT_NE(log.find("names vertex 3 of 3, pair skipped"), std::string::npos) << log;
  EXPECT_EQ(o->boneInfluences[2].count, 1);
  EXPECT_EQ(o->boneInfluences[0].count, 0);
}

TEST(Skeleton, SkinWithoutInfluencesMovesNothing) {
  Object* o = e3d::load(points({{7, 8, 9}, {1, 0, 0}, {2, 0, 0}}));
  attach(o, {{"A", nullptr, -1, {}, {}}});
  boneAt(o, 0)->worldMatrix.m[0][3] = 50.0f;
  matIdentity(&boneAt(o, 0)->restInverse);
  skeletonSkin(o);
  EXPECT_EQ(o->vertices[0].x, 7);
  EXPECT_EQ(boneAt(o, 0)->skinMatrix.m[0][3], 50.0f);
}

}  // namespace
