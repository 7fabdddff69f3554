// The scene loader on arbitrary text, then one animated frame of whatever it built, at a
// time the input chooses.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine3d/lobj_writer.h"
#include "engine3d/scene.h"
#include "engine3d/scene_lws.h"
#include "engine3d/transform.h"
#include "engine3d/render.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "fuzz_support.h"

namespace {
// A well-formed scene with every block kind. The first input byte chooses what is loaded:
// the rest of the input as it is, the rest spliced into the sample, or the sample cut short
// (the first two bytes give the place), which reaches the block handlers without the
// fuzzer first finding the format.
const char kSample[] =
    "LWSC\n3\n\nFirstFrame 0\nFramesPerSecond 25\n\n"
    "LoadObjectLayer 1 Objects/a.lwo\nObjectMotion\nNumChannels 9\nChannel 0\n{ Envelope\n  2\n"
    "  Key 1 0 0 0.5 0 0 0 0 0\n  Key 3 2 5 1 0.2 1 -0.3 0 0\n  Behaviors 3 4\n}\n"
    "Channel 3\n{ Envelope\n  2\n  Key 0 0 2 0 0 0 0.1 0.2 0\n  Key 1 4 1 0 0 0 1 -1 0\n"
    "  Behaviors 2 5\n}\n\nPivotPosition 1 0 0\n"
    "AddBone\nBoneName Root\nBoneRestPosition 0 0 0\nBoneRestDirection 0 -90 0\n"
    "BoneRestLength 2\nBoneWeightMapName low\nBoneMotion\nNumChannels 9\nChannel 4\n"
    "{ Envelope\n  1\n  Key -1.5 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n\n\n"
    "AddBone\nBoneName Tip\nBoneRestPosition 0 0 2\nBoneWeightMapName high\nBoneMotion\n"
    "NumChannels 9\nChannel 3\n{ Envelope\n  2\n  Key 0 0 3 0 0 0 0 0 0\n"
    "  Key 1 2 3 0 0 0 0 0 0\n  Behaviors 1 2\n}\n\nParentItem 40000000\n"
    "ParentItem 10000002\nShadowOptions 7\n\n"
    "AddNullObject Middle Null\nObjectMotion\nNumChannels 3\nChannel 1\n{ Envelope\n  1\n"
    "  Key 2 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n\nTargetObject 0\n"
    "LoadObject Objects/Sub Dir/a.lwo\nParentItem 10000001\nObjectMotion\nNumChannels 1\n"
    "Channel 0\n{ Envelope\n  1\n  Key 4 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n\n"
    "AddCamera\nCameraName Still\nTargetItem 10000001\nZoomFactor 2.5\nFrameSize 320 140\n"
    "AddCamera\nCameraName Moving\nCameraMotion\nNumChannels 9\nChannel 2\n{ Envelope\n  2\n"
    "  Key -50 0 0 0 0 0 0 0 0\n  Key -20 3 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n\n"
    "ZoomFactor (envelope)\n{ Envelope\n  2\n  Key 1 0 0 0 0 0 0 0 0\n  Key 3 3 0 0 0 0 0 0 0\n"
    "  Behaviors 1 1\n}\n\n";

std::string g_dir;
RenderContext* g_context = nullptr;
std::vector<uint8_t> g_frame(76800);

bool setUp() {
  endianInit();
  fuzz::quiet(true);
  g_dir = fuzz::scratch("fuzz_lws", {"scenes/city2/objects"});
  std::string objects = g_dir + "scenes/city2/objects/";
  // Twelve vertices with two weight maps and no textures.
  LobjMesh m;
  for (int i = 0; i < 12; i++) m.addVertex((float)(i % 2), (float)(i / 2), 0.0f);
  for (int i = 0; i + 3 < 12; i += 2) {
    m.addFace(i, i + 2, i + 1, 0);
    m.addFace(i + 1, i + 2, i + 3, 0);
  }
  m.surfaces = {""};
  m.weightMaps = {{"low", {{0, 1.0f}, {2, 0.7f}, {3, 0.3f}}}, {"high", {{10, 1.0f}, {3, 0.7f}}}};
  std::vector<uint8_t> bytes = lobjEncode(m);
  // The mesh under the sample scene's object names too, so that its seeds load objects.
  for (const char* name : {"a", "budynek_a", "budynek_b", "budynek_c", "wieza", "pomieszczenie"})
    if (!fuzz::put(objects + name + ".lob", bytes.data(), bytes.size())) return false;
  dataSetBasePath(g_dir.c_str());
  g_context = engine3d_CreateStripContext();
  engine3d_SetNearPlane(10.0f);
  return g_context != nullptr;
}

void loadText(const std::string& text, float time) {
  if (!fuzz::put(g_dir + "scenes/city2/budynki_scena.lws", text)) return;
  Scene* scene = scnLoadLWS(50.0f);
  if (!scene) return;
  scnLock(scene);
  scnUpdate(scene, time);
  DoObjects(g_frame.data(), scene);
  lwsSceneFree(scene);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  if (!ready || size > 1 << 16) return 0;
  if (size < 2) return 0;
  const std::string input((const char*)data + 2, size - 2);
  const std::string sample(kSample);
  const size_t at = ((size_t)data[0] << 8 | data[1]) % sample.size();
  const float time = (float)(data[1] % 64) * 0.125f;
  switch (data[0] % 3) {
    case 0: loadText(input, time); break;
    case 1: loadText(sample.substr(0, at) + input + sample.substr(at), time); break;
    default: loadText(sample.substr(0, at), time); break;
  }
  return 0;
}
