// demotool mesh: one .lobj file through the whole engine, into the strip, headless.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/tool.h"
#include "display/display.h"
#include "engine3d/object.h"
#include "engine3d/raster.h"
#include "engine3d/scene.h"
#include "engine3d/transform.h"
#include "engine3d/texture.h"
#include "engine3d/render.h"
#include "engine3d/surface.h"
#include "engine3d/lobj_reader.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "images/chunky.h"
#include "runtime/palette.h"

namespace {
constexpr int kGuard = 10240;  // slack around the frame, as the Screen has

int fail(const char* what, const char* value) {
  fprintf(stderr, "demotool mesh: %s '%s'\n", what, value);
  return 2;
}

bool parseTriple(const char* s, float out[3]) {
  const char* p = s;
  for (int i = 0; i < 3; i++) {
    char* end = nullptr;
    double v = strtod(p, &end);
    if (end == p) return false;
    out[i] = (float)v;
    if (i < 2) {
      if (*end != ',') return false;
      p = end + 1;
    } else if (*end) {
      return false;
    }
  }
  return true;
}

struct MeshOptions {
  const char* file = nullptr;
  std::string resource = "resource/";
  float scale = 100.0f;
  float radius = 0.0f;
  bool haveRadius = false;
  int surfaceMode = 4;
  int shading = 7;
  float rotate[3] = {0, 0, 0};
  float camera[3] = {0, 0, -1000};
  float zoom = 128.0f;
  float nearDistance = 10.0f;
  int projection = 0;
  const char* texture = nullptr;
  bool edges = false;
  const char* raw = nullptr;
  const char* png = nullptr;
};

int parseArgs(int argc, char** argv, MeshOptions* o) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strcasecmp(a, "-debug") == 0) continue;
    if (a[0] != '-' || a[1] != '-') {
      if (o->file) return fail("unexpected argument", a);
      o->file = a;
      continue;
    }
    if (!strcmp(a, "--edges")) {
      o->edges = true;
      continue;
    }
    if (i + 1 >= argc) return fail("missing value for", a);
    const char* v = argv[++i];
    bool ok = true;
    if (!strcmp(a, "--resource")) {
      o->resource = v;
    } else if (!strcmp(a, "--scale")) {
      ok = toolParseFloat(v, &o->scale);
    } else if (!strcmp(a, "--radius")) {
      ok = toolParseFloat(v, &o->radius) && o->radius > 0.0f;
      o->haveRadius = true;
    } else if (!strcmp(a, "--surface-mode")) {
      ok = toolParseInt(v, &o->surfaceMode, 0, 255) &&
           (o->surfaceMode == 1 || o->surfaceMode == 3 || o->surfaceMode == 4 ||
            o->surfaceMode == 8 || o->surfaceMode == 10);
    } else if (!strcmp(a, "--shading")) {
      ok = toolParseInt(v, &o->shading, 0, 255);
    } else if (!strcmp(a, "--rotate")) {
      ok = parseTriple(v, o->rotate);
    } else if (!strcmp(a, "--camera")) {
      ok = parseTriple(v, o->camera);
    } else if (!strcmp(a, "--zoom")) {
      ok = toolParseFloat(v, &o->zoom);
    } else if (!strcmp(a, "--near")) {
      ok = toolParseFloat(v, &o->nearDistance) && o->nearDistance > 0.0f;
    } else if (!strcmp(a, "--projection")) {
      ok = toolParseInt(v, &o->projection, 0, 2);
    } else if (!strcmp(a, "--texture")) {
      o->texture = v;
    } else if (!strcmp(a, "--raw")) {
      o->raw = v;
    } else if (!strcmp(a, "--png")) {
      o->png = v;
    } else {
      return fail("unknown option", a);
    }
    if (!ok) {
      std::string what = "malformed ";
      what += a;
      what += " value";
      return fail(what.c_str(), v);
    }
  }
  if (!o->file) {
    fprintf(stderr, "demotool mesh: no mesh file given\n");
    return 2;
  }
  if (o->resource.empty() || o->resource.back() != '/') o->resource += '/';
  return 0;
}

int runMesh(int argc, char** argv) {
  MeshOptions o;
  if (int rc = parseArgs(argc, argv, &o)) return rc;
  logSetArgs(argc, argv);
  endianInit();
  static std::string base;
  base = o.resource;
  dataSetBasePath(base.c_str());

  std::vector<uint8_t> file;
  if (!toolReadFile(o.file, &file)) {
    fprintf(stderr, "demotool mesh: cannot read %s\n", o.file);
    return 1;
  }
  Object* obj = objLoadV2(file.data(), (int32_t)file.size(), o.scale);
  file.clear();
  file.shrink_to_fit();
  if (!obj) {
    fprintf(stderr, "demotool mesh: %s is not a loadable .lobj mesh\n", o.file);
    return 1;
  }
  const char* name = pathFileName(o.file);
  free(obj->name);
  obj->name = strdup(name);
  if (o.haveRadius) {
    float r = objBoundingRadius(obj);
    if (r > 0.0f) objScale(obj, o.radius / r, o.radius / r, o.radius / r);
  }
  for (Surface& s : obj->surfaces) surfaceSetMode(&s, o.surfaceMode);
  obj->shadingMode = (uint8_t)o.shading;
  if (o.shading == 12) {
    obj->depthNear = obj->bbox.minZ - o.camera[2];
    obj->depthFar = obj->bbox.maxZ - o.camera[2];
  }
  obj->skipBoxTest = 0;
  obj->boxTestMode = 1;
  objUpdateRenderFlags(obj);

  RenderContext* context = engine3d_CreateStripContext();
  Scene* scene = scnCreateForObject(obj);
  if (!context || !scene) {
    fprintf(stderr, "demotool mesh: out of memory\n");
    return 1;
  }
  scnLock(scene);
  obj->pitch = o.rotate[0];
  obj->heading = o.rotate[1];
  obj->bank = o.rotate[2];
  Camera* cam = scene->camera;
  for (int i = 0; i < 3; i++) cam->position[i] = o.camera[i];
  cam->projScale = o.zoom;
  cam->projectionMode = o.projection;
  engine3d_SetNearPlane(o.nearDistance);
  ChunkyImage* texture = nullptr;
  if (o.texture) {
    texture = chkLoad(o.texture);
    if (!texture) {
      fprintf(stderr, "demotool mesh: cannot load texture %s\n", o.texture);
      scnDestroy(scene);
      return 1;
    }
    // As the scene loader does: other sizes are widened to 256 columns with their rows
    // reversed, and the coordinates follow.
    int32_t sizes[kSurfaceCount][2];
    for (auto& size : sizes) {
      size[0] = texture->bitmap->width;
      size[1] = texture->bitmap->height;
    }
    if (sizes[0][0] != 256 || sizes[0][1] != sizes[0][0]) texture = textureWiden(texture);
    objRescaleTextureCoords(obj, sizes);
    for (int i = 0; i < kSurfaceCount; i++) engine3d_SetSurfaceAttrs(obj, i, 1, texture->bitmap);
  }
  if (o.edges) {
    context->drawEdges = 1;
    for (int32_t i = 0; i < obj->faceCount; i++) {
      obj->faces[i].edgeMask = 7;
      obj->faces[i].edgeIntensity = 255;
    }
  }

  std::vector<uint8_t> frame(76800 + 2 * kGuard, 0);
  uint8_t* pixels = frame.data() + kGuard;
  std::vector<uint16_t> depth;
  if (o.surfaceMode == 10) {
    depth.assign(320 * 240, 0);
    engine3d_SetDepthTarget(depth.data(), 240);
  }
  DoObjects(pixels, scene);
  if (o.surfaceMode == 10)
    for (int i = 0; i < 76800; i++) pixels[i] = (uint8_t)(depth[(size_t)i] >> 8);

  engine3d_SetDepthTarget(nullptr, 0);

  Palette* grey = palCreate();  // the grey ramp
  int rc = 0;
  if (o.raw && !toolWriteRawFrame(o.raw, pixels, grey)) {
    fprintf(stderr, "demotool mesh: cannot write %s\n", o.raw);
    rc = 1;
  }
  if (rc == 0 && o.png && !toolWriteStripPng(o.png, pixels, grey)) {
    fprintf(stderr, "demotool mesh: cannot write %s\n", o.png);
    rc = 1;
  }
  palDestroy(grey);
  chkDestroy(texture);
  scnDestroy(scene);
  g_renderContext = nullptr;
  memFree(context);
  return rc;
}

ToolRegistrar meshCommand(
    {"mesh",
     "mesh FILE.lobj [--resource DIR] [--scale S] [--radius R] [--surface-mode M] [--shading K] "
     "[--rotate P,H,B] [--camera X,Y,Z] [--zoom Z] [--near N] [--projection 0|1|2] "
     "[--texture BASENAME] [--edges] [--raw OUT] [--png OUT]",
     runMesh});
}  // namespace
