// demotool scene: the city scene file through the engine at one time, headless.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/tool.h"
#include "display/display.h"
#include "engine3d/raster.h"
#include "engine3d/scene.h"
#include "engine3d/scene_lws.h"
#include "engine3d/skeleton.h"
#include "engine3d/surface.h"
#include "engine3d/transform.h"
#include "engine3d/render.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "runtime/palette.h"

namespace {
constexpr int kGuard = 10240;  // slack around the frame, as the Screen has
// The inspection shading spans this many scene metres of depth (times the scale).
constexpr float kDepthMetres = 120.0f;
constexpr float kNearPlane = 10.0f;

// Ties toolFail to this command's name and passes on its usage code 2, so parseArgs can report and
// return in one statement.
int fail(const char* what, const char* value, const char* expected = nullptr) {
  return toolFail("scene", what, value, expected);
}

// Doubles as the table of options: parseArgs takes a null result as an unknown option, so a new
// option needs an entry here as well as its own branch there.
const char* expectedValue(const char* option) {
  if (!strcmp(option, "--resource")) return "a resource folder";
  if (!strcmp(option, "--scale")) return "a number above 0";
  if (!strcmp(option, "--time")) return "seconds (e.g. 2.5)";
  if (!strcmp(option, "--camera")) return "a camera number from 0";
  if (!strcmp(option, "--raw") || !strcmp(option, "--png")) return "a file name";
  return nullptr;
}

struct SceneOptions {
  std::string resource = "resource/";
  float scale = 50.0f;
  float time = 0.0f;
  int camera = -1;  // -1: the scene's own camera
  const char* raw = nullptr;
  const char* png = nullptr;
};

// Gives 0 to go on, or 2 after a message has been printed.
int parseArgs(int argc, char** argv, SceneOptions* o) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strcasecmp(a, "-debug") == 0) continue;
    const char* expected = expectedValue(a);
    if (!expected) return fail("unknown option", a, "one of the options of demotool scene --help");
    if (i + 1 >= argc) return fail("missing value for", a, expected);
    // The next argument is the value whatever it looks like, so "--time -2.5" reads a negative
    // time.
    const char* v = argv[++i];
    if (!strcmp(a, "--resource")) {
      o->resource = v;
    } else if (!strcmp(a, "--scale")) {
      // Written as a negated comparison so that NaN, which strtod accepts, fails as well as zero
      // and negative scales.
      if (!toolParseFloat(v, &o->scale) || !(o->scale > 0.0f)) return fail("malformed --scale value", v, expected);
    } else if (!strcmp(a, "--time")) {
      if (!toolParseFloat(v, &o->time)) return fail("malformed --time value", v, expected);
    } else if (!strcmp(a, "--camera")) {
      // The lower bound of 0 keeps -1 free to mean that no camera was asked for.
      if (!toolParseInt(v, &o->camera, 0, 1000000)) return fail("malformed --camera value", v, expected);
    } else if (!strcmp(a, "--raw")) {
      o->raw = v;
    } else {
      // Only --png can reach this branch, since expectedValue has turned unknown names away.
      o->png = v;
    }
  }
  // The base path is put straight in front of file names, so "data" has to become "data/".
  if (o->resource.empty() || o->resource.back() != '/') o->resource += '/';
  if (!o->raw && !o->png)
    fprintf(stderr, "demotool scene: no --raw or --png given, nothing is written\n");
  return 0;
}

// Surfaces that would draw nothing get the Gouraud triple, and their object the depth
// shading over the scene's depth range.
void inspectSurfaces(Object* o, float depthFar) {
  bool changed = false;
  // The call stands left of || so that it runs for each unfilled surface; the other way round, the
  // first change would short-circuit the rest.
  for (Surface& s : o->surfaces)
    if (s.fill == fillNone) changed = surfaceSetMode(&s, 3) || changed;
  // An object with no surface changed keeps its own shading mode and depth range.
  if (!changed) return;
  o->shadingMode = 12;
  o->depthNear = 0.0f;
  o->depthFar = depthFar;
  objUpdateRenderFlags(o);
}

// Counts along the linked list from 0 and gives null past its end: with two cameras, 0 and 1 are
// found and 2 is not.
Camera* nthCamera(Scene* scene, int n) {
  Camera* c = scene->cameras;
  while (c && n-- > 0) c = (Camera*)c->next;
  return c;
}

int runScene(int argc, char** argv) {
  SceneOptions o;
  if (int rc = parseArgs(argc, argv, &o)) return rc;
  logSetArgs(argc, argv);
  endianInit();
  // Static, so the characters handed to dataSetBasePath stay valid after this function returns.
  static std::string base;
  base = o.resource;
  dataSetBasePath(base.c_str());

  Scene* scene = scnLoadLWS(o.scale);
  if (!scene) {
    fprintf(stderr, "demotool scene: %s%s did not load\n", base.c_str(), kLwsScenePath);
    return 1;
  }
  if (o.camera >= 0) {
    Camera* c = nthCamera(scene, o.camera);
    if (!c) {
      fprintf(stderr, "demotool scene: the scene has %d cameras, no camera %d\n",
              scene->cameraCount, o.camera);
      return 2;
    }
    scene->camera = c;
  }
  // Checked after the --camera override, so a scene without a current camera can still be drawn
  // through a numbered one.
  if (!scene->camera) {
    fprintf(stderr, "demotool scene: the scene has no camera to look through\n");
    return 1;
  }
  RenderContext* context = engine3d_CreateStripContext();
  if (!context) {
    fprintf(stderr, "demotool scene: out of memory\n");
    return 1;
  }
  scnLock(scene);
  // At the default scale of 50 this is 120 * 50 = 6000 scene units.
  float depthFar = kDepthMetres * o.scale;
  for (Object* obj = scene->objects; obj; obj = (Object*)obj->next) {
    inspectSurfaces(obj, depthFar);
    // Bone markers are objects of their own, reached through the skeleton, so they need the same
    // pass.
    if (obj->skeleton)
      for (Bone* b = obj->skeleton->bones; b; b = (Bone*)b->next)
        if (b->marker) inspectSurfaces(b->marker, depthFar);
  }
  engine3d_SetNearPlane(kNearPlane);
  scnUpdate(scene, o.time);

  // 320 x 240 pixels with a guard before and after, 97280 bytes in all; drawing that strays up to
  // 10240 bytes outside the image stays within the vector.
  std::vector<uint8_t> frame(76800 + 2 * kGuard, 0);
  uint8_t* pixels = frame.data() + kGuard;
  DoObjects(pixels, scene);

  Palette* grey = palCreate();  // the grey ramp
  if (o.raw && !toolWriteRawFrame(o.raw, pixels, grey)) {
    fprintf(stderr, "demotool scene: cannot write %s\n", o.raw);
    return 1;
  }
  if (o.png && !toolWriteStripPng(o.png, pixels, grey)) {
    fprintf(stderr, "demotool scene: cannot write %s\n", o.png);
    return 1;
  }
  return 0;
}

ToolRegistrar sceneCommand(
    {"scene", "scene [--resource DIR] [--scale S] [--time T] [--camera N] [--raw OUT] [--png OUT]",
     runScene,
     "Renders the sample city scene through the 3D engine at one time, headless.\n"
     "  --resource DIR   the resource tree (default resource/)\n"
     "  --scale S        scene scale (default 50)\n"
     "  --time T         scene time in seconds (default 0)\n"
     "  --camera N       look through camera N instead of the scene's own\n"
     "  --raw OUT        the 76800 pixel bytes and the 768 palette bytes\n"
     "  --png OUT        the visible 320 x 140 strip\n"});
}  // namespace
