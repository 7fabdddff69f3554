// The scene loader on arbitrary text, then one animated frame of whatever it built.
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

namespace {
// A well-formed scene with every block kind; inputs are also spliced into it and cut from
// it, which reaches the block handlers without the fuzzer first finding the format.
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
  static char program[] = "fuzz_lws";
  static char debug[] = "-debug";
  static char* argv[] = {program, debug, nullptr};
  endianInit();
  logSetArgs(2, argv);
  if (!freopen("/dev/null", "w", stdout)) return false;
  g_dir = "/tmp/fuzz_lws_" + std::to_string(getpid()) + "/";
  std::string objects = g_dir + "scenes/city2/objects/";
  for (const std::string& d : {g_dir, g_dir + "scenes/", g_dir + "scenes/city2/", objects})
    mkdir(d.c_str(), 0755);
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
  FILE* f = fopen((objects + "a.lob").c_str(), "wb");
  if (!f) return false;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  dataSetBasePath(g_dir.c_str());
  g_context = engine3d_CreateStripContext();
  engine3d_SetNearPlane(10.0f);
  return g_context != nullptr;
}

void loadText(const std::string& text) {
  FILE* f = fopen((g_dir + "scenes/city2/budynki_scena.lws").c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  Scene* scene = scnLoadLWS(50.0f);
  if (!scene) return;
  scnLock(scene);
  for (float t : {0.0f, 1.5f, 7.0f}) {
    scnUpdate(scene, t);
    DoObjects(g_frame.data(), scene);
  }
  lwsSceneFree(scene);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  if (!ready || size > 1 << 16) return 0;
  std::string input((const char*)data, size);
  loadText(input);
  if (size >= 2) {
    std::string sample(kSample);
    size_t at = ((size_t)data[0] << 8 | data[1]) % sample.size();
    loadText(sample.substr(0, at) + input.substr(2) + sample.substr(at));
    loadText(sample.substr(0, at));
  }
  return 0;
}
