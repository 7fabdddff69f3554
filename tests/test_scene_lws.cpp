// Scene files: the directive table, every block kind, links, cut files and bad headers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine3d/lobj_writer.h"
#include "engine3d/motion.h"
#include "engine3d/scene.h"
#include "engine3d/scene_lws.h"
#include "engine3d/skeleton.h"
#include "engine3d/transform.h"
#include "engine3d/render.h"
#include "foundation/data.h"
#include "foundation/memory.h"
#include "images/chunky.h"
#include "support/support.h"

using testsupport::captureOutput;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Twelve vertices in a strip with two weight maps, so the box test and skinning have work.
std::vector<uint8_t> meshBytes(const std::string& texture = "") {
  LobjMesh m;
  for (int i = 0; i < 12; i++) m.addVertex((float)(i % 2), (float)(i / 2), 0.0f);
  for (int i = 0; i + 2 < 12; i += 2) {
    m.addFace(i, i + 2, i + 1, 0);
    m.addFace(i + 1, i + 2, i + 3, 0);
  }
  m.surfaces = {texture};
  m.weightMaps = {{"low", {{0, 1.0f}, {1, 1.0f}}}, {"high", {{10, 1.0f}, {11, 1.0f}}}};
  return lobjEncode(m);
}

// One motion block; channel c holds a single key of value v[c] (in file channel order).
std::string motionText(const char* directive, const float v[9]) {
  std::string s = std::string(directive) + "\nNumChannels 9\n";
  for (int c = 0; c < 9; c++)
    s += "Channel " + std::to_string(c) + "\n{ Envelope\n  1\n  Key " + std::to_string(v[c]) +
         " 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";
  return s + "\n";
}

const float kRest[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};

struct SceneFixture : ::testing::Test {
  TempDir dir;
  std::string log;
  void SetUp() override {
    endianInit();
    dataSetBasePath(dir.path.c_str());
    writeFile(dir.file("scenes/city2/objects/house.lob"), meshBytes());
    writeFile(dir.file("scenes/city2/objects/box.lob"), meshBytes());
  }
  void TearDown() override { testsupport::setArgs({}); }
  // Loads `body` after the header (or `text` whole when raw); the log goes to `log`.
  Scene* load(const std::string& body, float scale = 1.0f, bool raw = false) {
    writeFile(dir.file("scenes/city2/budynki_scena.lws"), raw ? body : "LWSC\n3\n\n" + body);
    Scene* s = nullptr;
    log = captureOutput([&] { s = scnLoadLWS(scale); });
    scenes.push_back(s);
    return s;
  }
  ~SceneFixture() override {
    for (Scene* s : scenes) lwsSceneFree(s);
  }
  std::vector<Scene*> scenes;
};

Object* objectAt(Scene* s, int n) { return scnGetObject(s, n); }
Camera* cameraAt(Scene* s, int n) {
  Camera* c = s->cameras;
  while (c && n-- > 0) c = (Camera*)c->next;
  return c;
}

TEST_F(SceneFixture, SceneWithoutCamera) {
  Scene* s = load("FirstFrame 0\nLastFrame 60\nFramesPerSecond 25\n\n"
                  "LoadObjectLayer 1 Objects/house.lwo\nShadowOptions 7\n\n");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->camera, nullptr);
  EXPECT_EQ(s->cameraCount, 0);
  EXPECT_EQ(s->objectCount, 1);
  EXPECT_EQ(s->framesPerSecond, 25.0f);
  EXPECT_STREQ(s->name, "budynki_scena.lws");
  EXPECT_STREQ(s->objectsDir, "scenes/city2/objects/");
  EXPECT_STREQ(s->texturesDir, "scenes/city2/textures/");
  EXPECT_EQ(load("FramesPerSecond 29.97\n")->framesPerSecond, 29.0f);
}

TEST_F(SceneFixture, ObjectPathsKeepOnlyTheFileName) {
  const char* lines[] = {
      "LoadObjectLayer 1 Objects/house.lwo\n",
      "LoadObject Objects/Sub Dir/house.lwo\n",
      "LoadObject C:\\Work\\Objects\\house.lwo\n",
      "LoadObject Objects/house.lob\n",     // already converted
  };
  for (const char* line : lines) {
    Scene* s = load(std::string(line) + "\n");
    ASSERT_NE(s, nullptr) << line << log;
    ASSERT_EQ(s->objectCount, 1) << line;
    EXPECT_STREQ(s->objects->name, "house.lob") << line;
    EXPECT_EQ(s->objects->vertexCount, 12);
  }
  writeFile(dir.file("scenes/city2/objects/1 house.lob"), meshBytes());
  Scene* s = load("LoadObjectLayer 1 house.lwo\n\n");  // the layer number stays in front
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->objects->name, "1 house.lob");

  EXPECT_EQ(load("LoadObject Objects/none.lwo\n\n"), nullptr);
  EXPECT_NE(log.find("Object file scenes/city2/objects/none.lob not found\n"), std::string::npos);
  writeFile(dir.file("scenes/city2/objects/bad.lob"), std::string("LOBJ\0\0\0\0", 8));
  EXPECT_EQ(load("LoadObject bad.lwo\n\n"), nullptr);
}

TEST_F(SceneFixture, ParentItemsByKind) {
  Scene* s = load("LoadObject house.lwo\n\nLoadObject house.lwo\n\nLoadObject house.lwo\n\n"
                  "LoadObjectLayer 1 Objects/box.lwo\nParentItem 10000002\nShadowOptions 7\n\n"
                  "LoadObjectLayer 1 Objects/box.lwo\nParentItem 30000000\nShadowOptions 7\n\n"
                  "LoadObjectLayer 1 Objects/box.lwo\nParentItem 10000009\nShadowOptions 7\n\n"
                  "AddCamera\nParentItem 10000001\nTargetItem 40010000\nFrameSize 320 240\n"
                  "AddCamera\nParentItem 20000000\nTargetItem 10000000\n\n");
  ASSERT_NE(s, nullptr) << log;
  ASSERT_EQ(s->objectCount, 6);
  EXPECT_EQ(objectAt(s, 3)->parentIndex, 2);
  EXPECT_EQ(objectAt(s, 3)->parent, objectAt(s, 2));
  EXPECT_EQ(objectAt(s, 4)->parentIndex, -1);  // a camera is no parent
  EXPECT_EQ(objectAt(s, 4)->parent, nullptr);
  EXPECT_EQ(objectAt(s, 5)->parentIndex, 9);  // beyond the list: kept, unresolved
  EXPECT_EQ(objectAt(s, 5)->parent, nullptr);
  Camera* c0 = cameraAt(s, 0);
  Camera* c1 = cameraAt(s, 1);
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(s->camera, c1);  // the camera added last
  EXPECT_EQ(c0->parent, objectAt(s, 1));
  EXPECT_EQ(c0->targetIndex, -1);
  EXPECT_EQ(c0->targetMode, 0);
  EXPECT_EQ(c0->frameWidth, 320.0f);
  EXPECT_EQ(c0->frameHeight, 240.0f);
  EXPECT_EQ(c1->parentIndex, -1);
  EXPECT_EQ(c1->targetItem, objectAt(s, 0));
  EXPECT_EQ(c1->targetMode, 1);
  EXPECT_EQ(c1->projScale, 128.0f);
  EXPECT_EQ(c1->scale[0], 0.0f);  // cameras are made without scale
}

TEST_F(SceneFixture, MotionChannelsSwappedAndScaled) {
  const float v[9] = {2, 3, 4, 0.5f, 0.25f, 0.125f, 1, 2, 3};
  Scene* s = load("LoadObject box.lwo\n\nLoadObjectLayer 1 Objects/house.lwo\n" +
                      motionText("ObjectMotion", v) +
                      "PivotPosition 1 2 3\nTargetObject 0\nShadowOptions 7\n\n",
                  50.0f);
  ASSERT_NE(s, nullptr) << log;
  Object* o = objectAt(s, 1);
  ASSERT_NE(o->motion, nullptr);
  EXPECT_EQ(o->motion->channels[0]->keys->value, 100.0f);
  EXPECT_EQ(o->motion->channels[3]->keys->value, 0.25f);  // pitch from file channel 4
  EXPECT_EQ(o->motion->channels[4]->keys->value, 0.5f);   // heading from file channel 3
  EXPECT_EQ(o->motion->channels[6]->keys->value, 1.0f);   // scales are not scaled
  EXPECT_EQ(o->pivot[0], 50.0f);
  EXPECT_EQ(o->pivot[2], 150.0f);
  EXPECT_EQ(o->vertices[11].y, 250);  // the mesh is loaded at the scene scale
  EXPECT_EQ(o->targetItem, objectAt(s, 0));  // targets are resolved like parents
  EXPECT_EQ(o->targetMode, 1);

  scnUpdate(s, 1.0f);
  EXPECT_EQ(o->position[0], 100.0f);
  EXPECT_EQ(o->position[1], 150.0f);
  EXPECT_FLOAT_EQ(o->pitch, 0.25f * 57.29578f);
  EXPECT_FLOAT_EQ(o->heading, 0.5f * 57.29578f);
  EXPECT_FLOAT_EQ(o->bank, 0.125f * 57.29578f);
  EXPECT_EQ(o->scale[2], 3.0f);
}

// Key values and bone rest positions are multiplied by the scale in double and then
// rounded: for 0.007, 0.013 and 0.029 at scale 50 that differs from the float product.
TEST_F(SceneFixture, ScaledKeysAndRestPositionsRoundFromDouble) {
  const double text[3] = {0.007, 0.013, 0.029};
  for (double v : text) ASSERT_NE((float)(v * 50.0), 50.0f * (float)v) << v;
  Scene* s = load("LoadObjectLayer 1 Objects/house.lwo\nObjectMotion\nNumChannels 1\n"
                  "Channel 0\n{ Envelope\n  1\n  Key 0.007 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n\n"
                  "AddBone\nBoneName B\nBoneRestPosition 0.007 0.013 0.029\n\n"
                  "ShadowOptions 7\n\n",
                  50.0f);
  ASSERT_NE(s, nullptr) << log;
  ASSERT_NE(s->objects->motion, nullptr);
  EXPECT_EQ(s->objects->motion->channels[0]->keys->value, (float)(0.007 * 50.0));
  ASSERT_NE(s->objects->skeleton, nullptr);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(s->objects->skeleton->bones->restPosition[i], (float)(text[i] * 50.0)) << i;
}

TEST_F(SceneFixture, BlockFormsAfterTheMotion) {
  const float at[9] = {1, 0, 0, 0, 0, 0, 1, 1, 1};
  // Layer form: the lines after the motion still belong to the object. Plain form: the
  // motion's blank line ends the object, and its ParentItem line is left to the table.
  Scene* s = load("LoadObject house.lwo\n\n"
                  "LoadObjectLayer 1 Objects/box.lwo\n" + motionText("ObjectMotion", at) +
                  "ParentItem 10000000\nShadowOptions 7\n\n"
                  "LoadObject box.lwo\n" + motionText("ObjectMotion", at) +
                  "ParentItem 10000000\nShadowOptions 7\n\n");
  ASSERT_NE(s, nullptr) << log;
  ASSERT_EQ(s->objectCount, 3);
  EXPECT_EQ(objectAt(s, 1)->parentIndex, 0);
  EXPECT_NE(objectAt(s, 1)->motion, nullptr);
  EXPECT_EQ(objectAt(s, 2)->parentIndex, -1);
  EXPECT_NE(objectAt(s, 2)->motion, nullptr);
}

// A motion that the end of the file cuts off leaves its last line to the object block, in
// either form: a ShadowOptions line there still adds the object, anything else fails.
TEST_F(SceneFixture, MotionCutByTheEndOfTheFile) {
  struct Case {
    const char* text;
    bool loads;
  };
  const Case cases[] = {
      {"LoadObject house.lwo\nObjectMotion\nNumChannels 1\nShadowOptions 7\n", true},
      {"LoadObject house.lwo\nObjectMotion\nNumChannels 1\nShadowOptions 7", true},
      {"LoadObjectLayer 1 Objects/house.lwo\nObjectMotion\nNumChannels 1\nShadowOptions 7\n", true},
      {"LoadObject house.lwo\nObjectMotion\nNumChannels 1\nParentItem 10000000\n", false},
      {"LoadObject house.lwo\nObjectMotion\n", false},  // ends, and does not read on for ever
      {"LoadObjectLayer 1 Objects/house.lwo\nObjectMotion\n", false},
  };
  for (const Case& c : cases) {
    Scene* s = load(c.text);
    if (!c.loads) {
      EXPECT_EQ(s, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.text << log;
    ASSERT_EQ(s->objectCount, 1) << c.text;
    ASSERT_NE(s->objects->motion, nullptr) << c.text;
    EXPECT_EQ(s->objects->motion->channelCount, 1) << c.text;
  }
}

TEST_F(SceneFixture, ZoomFactorWithAndWithoutEnvelope) {
  Scene* s = load("AddCamera\nCameraName Plain\nZoomFactor 3.2\n\n"
                  "AddCamera\nCameraName Animated\nZoomFactor (envelope)\n{ Envelope\n  2\n"
                  "  Key 2 0 3 0 0 0 0 0 0\n  Key 4 10 3 0 0 0 0 0 0\n  Behaviors 1 1\n}\n\n"
                  "AddCamera\nCameraName Cut\nZoomFactor (envelope)\n{ Envelope\n");
  EXPECT_EQ(s, nullptr);  // the third block ends with the file
  s = load("AddCamera\nCameraName Plain\nZoomFactor 3.2\n\n"
           "AddCamera\nCameraName Animated\nZoomFactor (envelope)\n{ Envelope\n  2\n"
           "  Key 2 0 3 0 0 0 0 0 0\n  Key 4 10 3 0 0 0 0 0 0\n  Behaviors 1 1\n}\n\n");
  ASSERT_NE(s, nullptr) << log;
  Camera* plain = cameraAt(s, 0);
  Camera* animated = cameraAt(s, 1);
  EXPECT_STREQ(plain->name, "Plain");
  EXPECT_FLOAT_EQ(plain->zoomFactor, 3.2f);
  EXPECT_EQ(plain->zoomEnvelope, nullptr);
  ASSERT_NE(animated->zoomEnvelope, nullptr);
  EXPECT_EQ(animated->zoomEnvelope->keyCount, 2);
  scnUpdate(s, 5.0f);  // zoom 3 halfway: projScale is 144 z up to rounding
  EXPECT_NEAR(animated->projScale, 144.0f * 3.0f, 0.01f);
  itemUpdate(plain, 5.0f);
  EXPECT_EQ(plain->projScale, 128.0f);
}

TEST_F(SceneFixture, NullObjectsAndTheRedispatch) {
  const float up[9] = {0, 5, 0, 0, 0, 0, 1, 1, 1};
  Scene* s = load("AddNullObject Pivot Of The Block\n" + motionText("ObjectMotion", up) +
                  "TargetObject 2\n"
                  "LoadObject house.lwo\n\n"
                  "AddNullObject\nParentItem 10000001\nLoadObject box.lwo\n\n"
                  "AddNullObject Last\n\n");
  ASSERT_NE(s, nullptr) << log;
  ASSERT_EQ(s->objectCount, 5);
  Object* null0 = objectAt(s, 0);
  EXPECT_STREQ(null0->name, "Pivot Of The Block");
  EXPECT_EQ(null0->vertexCount, 0);
  EXPECT_NE(null0->motion, nullptr);
  EXPECT_EQ(null0->targetItem, objectAt(s, 2));
  EXPECT_STREQ(objectAt(s, 1)->name, "house.lob");  // ended the null, then loaded
  EXPECT_STREQ(objectAt(s, 2)->name, "NullObject");
  EXPECT_EQ(objectAt(s, 2)->parent, objectAt(s, 1));  // ParentItem ends a null object
  EXPECT_STREQ(objectAt(s, 3)->name, "box.lob");
  EXPECT_STREQ(objectAt(s, 4)->name, "Last");
}

TEST_F(SceneFixture, CameraBlockEndsAtFrameSize) {
  Scene* s = load("AddCamera\nCameraName Cam\nFrameSize 640 480\nLoadObject house.lwo\n\n"
                  "AddCamera\nCameraName Second\n\n");
  ASSERT_NE(s, nullptr) << log;
  EXPECT_EQ(s->objectCount, 1);  // the line after FrameSize went to the table
  EXPECT_EQ(s->cameraCount, 2);
  EXPECT_STREQ(cameraAt(s, 0)->name, "Cam");
  EXPECT_EQ(cameraAt(s, 0)->frameWidth, 640.0f);
}

TEST_F(SceneFixture, BlankLinesRepeatTheLastDirective) {
  // A blank line leaves the last line's tokens in place: the table sees "AddCamera" again.
  // The first blank line ends the camera; the second starts another, the third ends it.
  Scene* s = load("AddCamera\n\n\n\nFramesPerSecond 12\n\n");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cameraCount, 2);
  EXPECT_EQ(s->framesPerSecond, 12.0f);
}

TEST_F(SceneFixture, BonesAndTheirParents) {
  const float rest[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  std::string bone = "AddBone\nBoneName Root\nBoneActive 1\nBoneStrength 2.5\n"
                     "BoneRestPosition 1 2 3\nBoneRestDirection 10 20 30\nBoneRestLength 4\n"
                     "BoneWeightMapName low\nBoneWeightMapOnly 1\nBoneNormalization 0\n"
                     "ScaleBoneStrength 1\n" + motionText("BoneMotion", rest) + "\n";
  std::string child = "AddBone\nBoneName Tip\nBoneWeightMapName high\nTargetObject 0\n" +
                      motionText("BoneMotion", rest) + "ParentItem 40010000\n";
  std::string orphan = "AddBone\nBoneName Lost\nParentItem 40050000\n";
  Scene* s = load("LoadObjectLayer 1 Objects/house.lwo\n" + bone + child + orphan + "ShadowOptions 7\n\n",
                  10.0f);
  ASSERT_NE(s, nullptr) << log;
  Object* o = s->objects;
  ASSERT_NE(o->skeleton, nullptr);
  ASSERT_EQ(o->skeleton->boneCount, 3);
  Bone* root = o->skeleton->bones;
  Bone* tip = (Bone*)root->next;
  Bone* lost = (Bone*)tip->next;
  EXPECT_EQ(root->kind, ITEM_BONE);
  EXPECT_STREQ(root->name, "Root");
  EXPECT_EQ(root->active, 1);
  EXPECT_EQ(root->strength, 2.5f);
  EXPECT_EQ(root->restPosition[0], 10.0f);
  EXPECT_EQ(root->restPosition[2], 30.0f);
  EXPECT_EQ(root->restRotation[0], 20.0f);  // pitch from the second number
  EXPECT_EQ(root->restRotation[1], 10.0f);  // heading from the first
  EXPECT_EQ(root->restRotation[2], 30.0f);
  EXPECT_EQ(root->restLength, 40.0f);
  EXPECT_STREQ(root->weightMapName, "low");
  EXPECT_EQ(root->parentIndex, -1);
  EXPECT_EQ(root->parent, o);  // a root bone hangs from its object
  EXPECT_EQ(tip->parentIndex, 1);  // "Tip" names itself: the loop is cut
  EXPECT_EQ(tip->targetIndex, 0);
  EXPECT_EQ(tip->parent, nullptr);
  EXPECT_EQ(lost->parentIndex, 5);
  EXPECT_EQ(lost->parent, nullptr);
  for (Bone* b = root; b; b = (Bone*)b->next) {
    ASSERT_NE(b->marker, nullptr);
    EXPECT_EQ(b->hidden, 1);
    EXPECT_EQ(b->marker->vertexCount, 6);
  }
  // The skeleton was set up: influences exist, the missing parent was reported.
  ASSERT_NE(o->boneInfluences, nullptr);
  EXPECT_EQ(o->boneInfluences[0].count, 1);
  EXPECT_EQ(o->boneInfluences[0].bone0, 0);
  EXPECT_EQ(o->boneInfluences[11].bone0, 1);
  EXPECT_NE(log.find("[Skeleton]: Could not get bone 1\n"), std::string::npos);
  EXPECT_NE(log.find("[Skeleton]: Could not get bone 5\n"), std::string::npos);
  EXPECT_NE(log.find("orphaned vertices after weightmap reduction:0. vertices with too weak "
                     "influence:8\n"),
            std::string::npos);
}

TEST_F(SceneFixture, LinksThatLoopAreCut) {
  Scene* s = load("LoadObjectLayer 1 Objects/house.lwo\nParentItem 10000001\nShadowOptions 7\n\n"
                  "LoadObjectLayer 1 Objects/box.lwo\nParentItem 10000000\nShadowOptions 7\n\n"
                  "LoadObjectLayer 1 Objects/box.lwo\nTargetObject 2\nShadowOptions 7\n\n"
                  "AddCamera\nTargetItem 10000002\n\n");
  ASSERT_NE(s, nullptr) << log;
  Object* a = objectAt(s, 0);
  Object* b = objectAt(s, 1);
  Object* c = objectAt(s, 2);
  EXPECT_EQ(a->parent, b);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(c->targetItem, nullptr);
  EXPECT_EQ(c->targetMode, 0);
  EXPECT_EQ(s->camera->targetItem, c);
  for (Object* o = s->objects; o; o = (Object*)o->next) EXPECT_EQ(o->processed, 0);
  // The frame resolves the hierarchy without running round the loop.
  captureOutput([&] {
    static RenderContext* context = engine3d_CreateStripContext();
    g_renderContext = context;
    scnLock(s);
    std::vector<uint8_t> frame(76800, 0);
    DoObjects(frame.data(), s);
  });
}

TEST_F(SceneFixture, TexturesAreLoadedForTheObjects) {
  writeFile(dir.file("scenes/city2/objects/tex.lob"), meshBytes("wall.iff"));
  writeFile(dir.file("scenes/city2/textures/wall.chk"), std::string(65536, '\x07'));
  Scene* s = load("LoadObject tex.lwo\n\nLoadObject tex.lwo\n\nLoadObject house.lwo\n\n");
  ASSERT_NE(s, nullptr) << log;
  Object* a = objectAt(s, 0);
  Object* b = objectAt(s, 1);
  EXPECT_EQ(a->surfaces[0].mode, 1);
  ASSERT_NE(a->surfaces[0].texture, nullptr);
  EXPECT_EQ(a->surfaces[0].texture, b->surfaces[0].texture);  // one image for both
  EXPECT_EQ(a->surfaces[0].texture->pixels[0], 7);
  EXPECT_EQ(objectAt(s, 2)->surfaces[0].mode, 8);  // no texture named
}

TEST_F(SceneFixture, HeaderChecks) {
  EXPECT_EQ(load("LWSC\n2\n\nLoadObject house.lwo\n\n", 1.0f, true), nullptr);
  EXPECT_EQ(load("LWS\n3\n", 1.0f, true), nullptr);
  EXPECT_EQ(load("lwsc\n3\n", 1.0f, true), nullptr);
  EXPECT_EQ(load("LWSC \n3\n", 1.0f, true), nullptr);
  Scene* s = load("LWSC\r\n3\r\n\r\nLoadObject house.lwo\r\n\r\n", 1.0f, true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->objectCount, 1);
  s = load("", 1.0f, true);  // a file that ends early skips the checks
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->objectCount, 0);
  ASSERT_NE(load("LWSC\n", 1.0f, true), nullptr);
  remove(dir.file("scenes/city2/budynki_scena.lws").c_str());
  Scene* missing = nullptr;
  captureOutput([&] { missing = scnLoadLWS(1.0f); });
  EXPECT_EQ(missing, nullptr);
}

// A scene with every block kind; cut after any of its lines inside a block, it fails.
TEST_F(SceneFixture, FileCutInsideEachBlock) {
  const float v[9] = {1, 2, 3, 0, 0, 0, 1, 1, 1};
  std::string blocks[] = {
      "LoadObjectLayer 1 Objects/house.lwo\n" + motionText("ObjectMotion", v) + "ShadowOptions 7\n",
      "LoadObject house.lwo\nAddBone\nBoneName B\n" + motionText("BoneMotion", v) +
          "ParentItem 40000000\n" + motionText("ObjectMotion", v),
      "AddNullObject N\n" + motionText("ObjectMotion", v) + "ParentItem 10000000\n",
      "AddCamera\nCameraName C\n" + motionText("CameraMotion", v) +
          "ZoomFactor (envelope)\n{ Envelope\n  1\n  Key 2 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n"
          "FrameSize 320 140\n",
  };
  for (const std::string& block : blocks) {
    ASSERT_NE(load(block + "\n"), nullptr) << block << log;
    // Cut after every line but the last (the block's own end).
    size_t pos = 0;
    int lines = 0;
    while ((pos = block.find('\n', pos)) != std::string::npos && pos + 1 < block.size()) {
      pos++;
      lines++;
      std::string cut = block.substr(0, pos);
      if (cut.size() >= 2 && cut[cut.size() - 2] == '\n') continue;  // at a blank line
      EXPECT_EQ(load(cut), nullptr) << "cut after line " << lines << " of\n" << block;
    }
  }
}

TEST_F(SceneFixture, ShortMotionUnderANull) {
  // An object flying between two keys under a null; only three channels are given.
  std::string fly = "ObjectMotion\nNumChannels 3\nChannel 0\n{ Envelope\n  2\n"
                    "  Key 0 0 3 0 0 0 0 0 0\n  Key 10 2 3 0 0 0 0 0 0\n  Behaviors 1 1\n}\n\n";
  Scene* s = load("AddNullObject Turn\nParentItem 20000000\n"
                  "LoadObjectLayer 1 Objects/house.lwo\n" + fly + "ParentItem 10000000\nShadowOptions 7\n\n",
                  2.0f);
  ASSERT_NE(s, nullptr) << log;
  Object* o = objectAt(s, 1);
  scnUpdate(s, 1.0f);
  EXPECT_EQ(o->position[0], 10.0f);  // halfway of 0..20 (key 10 at scale 2)
  EXPECT_EQ(o->scale[0], 0.0f);      // three channels: the scales stay 0
  EXPECT_EQ(objectAt(s, 0)->parentIndex, -1);  // a light is no parent
  EXPECT_EQ(o->parent, objectAt(s, 0));
}

}  // namespace
