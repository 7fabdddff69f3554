// demotool lobj: Wavefront OBJ to .lobj, and a summary of a .lobj file.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/demotool/obj_import.h"
#include "app/demotool/tool.h"
#include "engine3d/lobj_writer.h"
#include "engine3d/object.h"
#include "engine3d/lobj_reader.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/safe_write.h"

namespace {
int runImport(const char* in, const char* out) {
  std::string text, error;
  if (!toolReadInput(in, &text, &error)) {
    fprintf(stderr, "demotool lobj: %s %s\n", in, error.c_str());
    return 1;
  }
  const std::string path(in);
  // The folder keeps its slash because material library names are appended to it directly:
  // "models/cube.obj" gives "models/", and a bare file name gives an empty folder, meaning the
  // current one.
  const size_t slash = path.find_last_of('/');
  ObjImport result;
  const bool ok = objImport(text, slash == std::string::npos ? "" : path.substr(0, slash + 1),
                            toolReadInput, &result);
  // Printed before the result is tested, so that an unreadable material library is reported even
  // when the import fails later on.
  for (const std::string& w : result.warnings) fprintf(stderr, "demotool lobj: warning: %s\n", w.c_str());
  if (!ok) {
    if (result.errorLine > 0) fprintf(stderr, "demotool lobj: %s:%d: %s\n", in, result.errorLine, result.error.c_str());
    else fprintf(stderr, "demotool lobj: %s: %s\n", in, result.error.c_str());
    return 1;
  }
  const LobjMesh& mesh = result.mesh;
  std::vector<uint8_t> bytes = lobjEncode(mesh);
  // Into an existing folder only, as the other commands write.
  if (!safeWriteFile(out, bytes.data(), bytes.size())) {
    fprintf(stderr, "demotool lobj: cannot write %s (does its folder exist?)\n", out);
    return 1;
  }
  printf("%s: %d vertices, %d faces, %d surfaces\n", out, mesh.vertexCount(), mesh.faceCount(),
         (int)mesh.surfaces.size());
  return 0;
}

int runInfo(const char* path) {
  std::string text, error;
  if (!toolReadInput(path, &text, &error)) {
    fprintf(stderr, "demotool lobj: %s %s\n", path, error.c_str());
    return 1;
  }
  endianInit();
  const uint8_t* data = (const uint8_t*)text.data();
  // Scale 1 keeps the bounding box and radius printed below in the file's own units.
  Object* o = objLoadV2(data, (int32_t)text.size(), 1.0f);
  if (!o) {
    fprintf(stderr, "demotool lobj: %s is not a loadable .lobj mesh\n", path);
    return 1;
  }
  // This read and the surface count below go straight to the file bytes, without a size test of
  // their own. They rely on objLoadV2 having accepted the same bytes, so they must stay after the
  // null check.
  uint32_t flags = g_endian.read32(data + 4);
  printf("file: %s\n", path);
  printf("vertices: %d\nfaces: %d\n", o->vertexCount, o->faceCount);
  printf("flags: 0x%02x%s%s%s%s%s%s\n", flags, (flags & 0x01) ? " skipped-block" : "",
         (flags & 0x04) ? " uv" : "", (flags & 0x08) ? " outlines" : "",
         (flags & 0x20) ? " colours" : "", (flags & 0x40) ? " long-surfaces" : "",
         (flags & 0x80) ? " weight-maps" : "");
  // The surface count follows 8 header bytes, the vertex count, 12 bytes a vertex, the face count
  // and 8 bytes a face. With 3 vertices and 1 face that is 8 + 4 + 36 + 4 + 8 = offset 60.
  int32_t surfaceCount = (int32_t)g_endian.read32(data + 8 + 4 + 12 * (size_t)o->vertexCount + 4 + 8 * (size_t)o->faceCount);
  printf("surfaces: %d\n", surfaceCount);
  int used[kSurfaceCount] = {};
  // The surface number indexes the tally directly, so it has to be below kSurfaceCount.
  for (int32_t i = 0; i < o->faceCount; i++) used[o->faces[i].surface]++;
  // Bounded by both counts, since the surface count comes from the file while the arrays have
  // kSurfaceCount entries.
  for (int i = 0; i < kSurfaceCount && i < surfaceCount; i++)
    printf("  surface %d: %d faces, texture %s\n", i, used[i],
           o->surfaces[i].textureName ? o->surfaces[i].textureName : "(none)");
  if (o->outlineCount) printf("outlines: %d\n", o->outlineCount);
  // The list is counted first, because the total is printed ahead of the names and a mesh without
  // maps prints no heading.
  int maps = 0;
  for (WeightMap* w = o->weightMaps; w; w = w->next) maps++;
  if (maps) {
    printf("weight maps: %d\n", maps);
    for (WeightMap* w = o->weightMaps; w; w = w->next) printf("  %s: %d pairs\n", w->name, w->count);
  }
  const BoundingBox& b = o->bbox;
  printf("bbox: %g %g %g - %g %g %g\n", (double)b.minX, (double)b.minY, (double)b.minZ,
         (double)b.maxX, (double)b.maxY, (double)b.maxZ);
  printf("radius: %g\n", (double)objBoundingRadius(o));
  // Comes after the last output: b refers to the box inside the object, and the names printed
  // above belong to it too.
  objDestroy(o);
  return 0;
}

int runLobj(int argc, char** argv) {
  logSetArgs(argc, argv);
  endianInit();
  // argv[0] is the command's own name, so import with its two files makes four arguments.
  if (argc == 4 && !strcmp(argv[1], "import")) return runImport(argv[2], argv[3]);
  if (argc == 3 && !strcmp(argv[1], "info")) return runInfo(argv[2]);
  fprintf(stderr, "usage: demotool lobj import IN.obj OUT.lobj | lobj info FILE.lobj\n");
  return 2;
}

ToolRegistrar lobjCommand(
    {"lobj", "lobj import IN.obj OUT.lobj | lobj info FILE.lobj", runLobj,
     "import: a Wavefront OBJ to the engine's .lobj (positions, texture coordinates, faces as\n"
     "  fans, materials as surfaces with their map_Kd textures); OUT's folder must exist.\n"
     "info: counts, flags, surfaces and the bounding box of a .lobj file.\n"});
}  // namespace
