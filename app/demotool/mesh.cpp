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
// 10240 bytes are 32 rows of 320 pixels.
constexpr int kGuard = 10240;  // slack around the frame, as the Screen has

int fail(const char* what, const char* value, const char* expected = nullptr) {
  return toolFail("mesh", what, value, expected);
}

// The surface modes with a fill, and the one of them that draws the texture.
constexpr const char* kSurfaceModes = "1 (textured), 3 (Gouraud), 4 (flat), 8 (none) or 10 (depth)";
constexpr int kTexturedMode = 1;
// The object shading modes of the engine.
constexpr const char* kShadings = "5 (none), 7 or 10 (facing) or 12 (depth)";

// Besides supplying the wording for errors, this is the list of options that take a value:
// parseArgs treats null as an unknown option. A new option needs an entry here and a branch there;
// with the entry alone its value would be consumed without effect. --edges is absent because it
// takes no value.
const char* expectedValue(const char* option) {
  if (!strcmp(option, "--resource")) return "a resource folder";
  if (!strcmp(option, "--scale")) return "a number";
  if (!strcmp(option, "--radius") || !strcmp(option, "--near")) return "a number above 0";
  if (!strcmp(option, "--surface-mode")) return kSurfaceModes;
  if (!strcmp(option, "--shading")) return kShadings;
  if (!strcmp(option, "--rotate")) return "P,H,B in degrees (e.g. 30,45,0)";
  if (!strcmp(option, "--camera")) return "X,Y,Z (e.g. 0,0,-1000)";
  if (!strcmp(option, "--zoom")) return "a number";
  if (!strcmp(option, "--projection")) return "0, 1 or 2";
  if (!strcmp(option, "--texture") || !strcmp(option, "--palette"))
    return "a chunky image's base name below the resource folder";
  if (!strcmp(option, "--raw") || !strcmp(option, "--png")) return "a file name";
  return nullptr;
}

// Reads exactly three numbers separated by commas. "30,45,0" gives 30, 45 and 0; "30,45" fails for
// want of the second comma and "1,2,3,4" on the text left over. On failure out may already hold
// the first values, so callers must not go on to use it.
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

// The ".pal" of a chunky image's base name, read through the asset layer.
bool loadPalette(const char* base, Palette* palette) {
  std::string name = std::string(base) + ".pal";
  int32_t size = 0;
  uint8_t* data = dataLoadFileSized(name.c_str(), &size);
  // An empty file counts as missing, but its buffer still has to be freed.
  if (data && size == 0) {
    free(data);
    data = nullptr;
  }
  if (!data) return false;
  chkPaletteRead(palette, data, size);
  free(data);
  return true;
}

// The values used when an option is not given; null pointers mean that the file or image was not
// asked for. The help text at the end repeats several of these defaults, so the two must be
// changed together.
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
  const char* palette = nullptr;
  bool edges = false;
  const char* raw = nullptr;
  const char* png = nullptr;
};

// Returns 0 to go on, or the exit code that runMesh passes on at once. A repeated option overrides
// the earlier one, while a second mesh file is an error.
int parseArgs(int argc, char** argv, MeshOptions* o) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // main leaves the switch in the argument list, so it has to be skipped here or it would be
    // taken for the mesh file.
    if (strcasecmp(a, "-debug") == 0) continue;
    // Two dashes mark an option. A word with a single dash is taken as the file name.
    if (a[0] != '-' || a[1] != '-') {
      if (o->file) return fail("unexpected argument", a, "one FILE.lobj and options");
      o->file = a;
      continue;
    }
    if (!strcmp(a, "--edges")) {
      o->edges = true;
      continue;
    }
    const char* expected = expectedValue(a);
    if (!expected) return fail("unknown option", a, "one of the options of demotool mesh --help");
    if (i + 1 >= argc) return fail("missing value for", a, expected);
    // The next word is the value whatever it looks like, which lets negative numbers through, as
    // in --camera -100,0,0.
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
      // The range test alone is not enough: 2 lies within 0 to 255 but is not a mode offered here,
      // so it is refused by the list.
      ok = toolParseInt(v, &o->surfaceMode, 0, 255) &&
           (o->surfaceMode == 1 || o->surfaceMode == 3 || o->surfaceMode == 4 ||
            o->surfaceMode == 8 || o->surfaceMode == 10);
    } else if (!strcmp(a, "--shading")) {
      // The accepted values all fit the 8-bit field that runMesh stores them in.
      ok = toolParseInt(v, &o->shading, 0, 255) &&
           (o->shading == 5 || o->shading == 7 || o->shading == 10 || o->shading == 12);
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
    } else if (!strcmp(a, "--palette")) {
      o->palette = v;
    } else if (!strcmp(a, "--raw")) {
      o->raw = v;
    } else if (!strcmp(a, "--png")) {
      o->png = v;
    }
    if (!ok) {
      std::string what = "malformed ";
      what += a;
      what += " value";
      return fail(what.c_str(), v, expected);
    }
  }
  if (!o->file) {
    fprintf(stderr, "demotool mesh: no mesh file given: FILE.lobj expected\n");
    return 2;
  }
  // This and the next message are warnings only: the result stays 0 and the mesh is still loaded
  // and rendered.
  if (o->texture && o->surfaceMode != kTexturedMode)
    fprintf(stderr, "demotool mesh: surface mode %d draws no texture, --texture %s is not shown "
            "(--surface-mode 1 draws it)\n", o->surfaceMode, o->texture);
  if (!o->raw && !o->png)
    fprintf(stderr, "demotool mesh: no --raw or --png given, nothing is written\n");
  // The empty test comes first because back() needs at least one character. A folder given as
  // "assets" becomes "assets/".
  if (o->resource.empty() || o->resource.back() != '/') o->resource += '/';
  return 0;
}

// The order of the steps matters: the byte order and base path are set before anything is loaded,
// the mesh is scaled and given its modes before it enters a scene, and the texture, edges and
// depth target are in place before DoObjects draws. Output files are written last.
int runMesh(int argc, char** argv) {
  MeshOptions o;
  if (int rc = parseArgs(argc, argv, &o)) return rc;
  logSetArgs(argc, argv);
  endianInit();
  // dataSetBasePath gets a bare pointer. The static string keeps it valid after runMesh returns,
  // when the options are gone.
  static std::string base;
  base = o.resource;
  dataSetBasePath(base.c_str());

  std::string file, error;
  if (!toolReadInput(o.file, &file, &error)) {
    fprintf(stderr, "demotool mesh: %s %s\n", o.file, error.c_str());
    return 1;
  }
  Object* obj = objLoadV2((const uint8_t*)file.data(), (int32_t)file.size(), o.scale);
  // Gives the file's memory back early; from here on only the object is used.
  file.clear();
  file.shrink_to_fit();
  if (!obj) {
    fprintf(stderr, "demotool mesh: %s is not a loadable .lobj mesh\n", o.file);
    return 1;
  }
  const char* name = pathFileName(o.file);
  // The old name is released with free and replaced by a malloc copy from strdup, so the name
  // stays something free can release.
  free(obj->name);
  obj->name = strdup(name);
  if (o.haveRadius) {
    float r = objBoundingRadius(obj);
    // One factor for all axes keeps the proportions: a mesh of radius 250 with --radius 500 is
    // scaled by 2. The radius is measured after loading, so --scale no longer decides the final
    // size. A mesh of radius 0 is left as it is, which avoids dividing by zero.
    if (r > 0.0f) objScale(obj, o.radius / r, o.radius / r, o.radius / r);
  }
  for (Surface& s : obj->surfaces) surfaceSetMode(&s, o.surfaceMode);
  obj->shadingMode = (uint8_t)o.shading;
  // Depth shading needs a near and a far distance, taken from the box along z as seen from the
  // camera. A box from -50 to 50 with the camera at -1000 gives 950 and 1050. The rotation set
  // later does not enter into it.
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
    // The size is noted before any widening, because objRescaleTextureCoords needs the original
    // one. The same image serves every surface, so all entries are equal.
    for (auto& size : sizes) {
      size[0] = texture->bitmap->width;
      size[1] = texture->bitmap->height;
    }
    // Only 256 x 256 is used unchanged; both 128 x 128 and 256 x 128 are widened. The result
    // replaces the old pointer, which must not be used afterwards.
    if (sizes[0][0] != 256 || sizes[0][1] != sizes[0][0]) texture = textureWiden(texture);
    objRescaleTextureCoords(obj, sizes);
    for (int i = 0; i < kSurfaceCount; i++) engine3d_SetSurfaceAttrs(obj, i, 1, texture->bitmap);
  }
  if (o.edges) {
    context->drawEdges = 1;
    for (int32_t i = 0; i < obj->faceCount; i++) {
      // Three set bits, one for each edge of the triangle.
      obj->faces[i].edgeMask = 7;
      obj->faces[i].edgeIntensity = 255;
    }
  }

  // 76800 bytes are 320 x 240 pixels, and the slack on both sides makes it 97280. Everything
  // starts as colour 0, which is what undrawn pixels keep.
  std::vector<uint8_t> frame(76800 + 2 * kGuard, 0);
  uint8_t* pixels = frame.data() + kGuard;
  std::vector<uint16_t> depth;
  // Mode 10 gets a buffer of its own with 16 bits for each of the 320 x 240 pixels, which has to
  // be set before drawing.
  if (o.surfaceMode == 10) {
    depth.assign(320 * 240, 0);
    engine3d_SetDepthTarget(depth.data(), 240);
  }
  DoObjects(pixels, scene);
  // The high byte of each depth becomes the pixel, so 0x1234 shows as 0x12. This overwrites the
  // whole frame.
  if (o.surfaceMode == 10)
    for (int i = 0; i < 76800; i++) pixels[i] = (uint8_t)(depth[(size_t)i] >> 8);

  // The depth buffer ends with this function, so the engine must not keep a pointer to it.
  engine3d_SetDepthTarget(nullptr, 0);

  Palette* palette = palCreate();  // the grey ramp, or the colours of --palette
  int rc = 0;
  // From here a failure only sets rc. Later outputs are then skipped, but the clean-up at the end
  // still runs.
  if (o.palette && !loadPalette(o.palette, palette)) {
    fprintf(stderr, "demotool mesh: cannot read the palette %s.pal below %s\n", o.palette,
            o.resource.c_str());
    rc = 1;
  }
  if (rc == 0 && o.raw && !toolWriteRawFrame(o.raw, pixels, palette)) {
    fprintf(stderr, "demotool mesh: cannot write %s\n", o.raw);
    rc = 1;
  }
  if (rc == 0 && o.png && !toolWriteStripPng(o.png, pixels, palette)) {
    fprintf(stderr, "demotool mesh: cannot write %s\n", o.png);
    rc = 1;
  }
  palDestroy(palette);
  chkDestroy(texture);
  scnDestroy(scene);
  // Cleared before the context is freed, so that the global does not go on pointing at released
  // memory.
  g_renderContext = nullptr;
  memFree(context);
  return rc;
}

ToolRegistrar meshCommand(
    {"mesh",
     "mesh FILE.lobj [--resource DIR] [--scale S] [--radius R] [--surface-mode M] [--shading K] "
     "[--rotate P,H,B] [--camera X,Y,Z] [--zoom Z] [--near N] [--projection 0|1|2] "
     "[--texture BASENAME] [--palette BASENAME] [--edges] [--raw OUT] [--png OUT]",
     runMesh,
     "Renders one mesh through the 3D engine into the strip, headless.\n"
     "  --resource DIR       where --texture and --palette are found (default resource/)\n"
     "  --scale S            load scale (default 100)\n"
     "  --radius R           scaled to this bounding radius instead\n"
     "  --surface-mode M     every surface's mode: 1 textured, 3 Gouraud, 4 flat (default),\n"
     "                       8 none, 10 depth\n"
     "  --shading K          the object's shading: 5 none, 7 (default) or 10 facing, 12 depth\n"
     "  --rotate P,H,B       pitch, heading, bank in degrees\n"
     "  --camera X,Y,Z       camera position (default 0,0,-1000)\n"
     "  --zoom Z             projection scale (default 128)\n"
     "  --near N             near plane distance (default 10)\n"
     "  --projection 0|1|2   projection mode\n"
     "  --texture BASENAME   a chunky image for every surface (drawn by surface mode 1)\n"
     "  --palette BASENAME   the frame through BASENAME.pal instead of the grey ramp\n"
     "  --edges              draw every face's edges\n"
     "  --raw OUT            the 76800 pixel bytes and the 768 palette bytes\n"
     "  --png OUT            the visible 320 x 140 strip\n"});
}  // namespace
