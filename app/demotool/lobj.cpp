// demotool lobj: Wavefront OBJ to .lobj, and a summary of a .lobj file.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/demotool/tool.h"
#include "engine3d/lobj_writer.h"
#include "engine3d/object.h"
#include "engine3d/lobj_reader.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/safe_write.h"

namespace {
bool readText(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') j++;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool toFloat(const std::string& s, float* out) {
  char* end = nullptr;
  errno = 0;
  double v = strtod(s.c_str(), &end);
  if (end == s.c_str() || *end || errno == ERANGE || !std::isfinite(v)) return false;
  *out = (float)v;
  return true;
}

// An OBJ index (1-based, or negative from the end) into a list of n entries; -1 if bad.
int objIndex(const std::string& s, size_t n) {
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 10);
  if (s.empty() || *end) return -1;
  if (v > 0 && (size_t)v <= n) return (int)(v - 1);
  if (v < 0 && (size_t)(-v) <= n) return (int)((long)n + v);
  return -1;
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Texture names of the materials in a .mtl file (map_Kd); unreadable files give none.
void readMaterials(const std::string& path, std::map<std::string, std::string>* textures) {
  std::string text;
  if (!readText(path, &text)) {
    fprintf(stderr, "demotool lobj: warning: cannot read material library %s\n", path.c_str());
    return;
  }
  std::string current;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::vector<std::string> w = splitWords(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (w.size() >= 2 && w[0] == "newmtl") current = w[1];
    if (w.size() >= 2 && w[0] == "map_Kd" && !current.empty()) (*textures)[current] = baseName(w.back());
  }
}

int importError(const char* path, int line, const std::string& what) {
  fprintf(stderr, "demotool lobj: %s:%d: %s\n", path, line, what.c_str());
  return 1;
}

int runImport(const char* in, const char* out) {
  std::string text;
  if (!readText(in, &text)) {
    fprintf(stderr, "demotool lobj: cannot read %s\n", in);
    return 1;
  }
  std::vector<float> positions, uvs;
  std::map<std::string, std::string> materialTextures;
  std::vector<std::string> materials;  // surface order
  std::map<std::pair<int, int>, int> corners;  // (position, uv) -> vertex
  LobjMesh mesh;
  int surface = -1;
  bool anyUV = false;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    lineNo++;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> w = splitWords(line);
    if (w.empty()) continue;
    const std::string& k = w[0];
    if (k == "v") {
      if (w.size() < 4) return importError(in, lineNo, "a vertex needs three coordinates");
      for (int i = 1; i <= 3; i++) {
        float f;
        if (!toFloat(w[(size_t)i], &f)) return importError(in, lineNo, "malformed coordinate '" + w[(size_t)i] + "'");
        positions.push_back(f);
      }
    } else if (k == "vt") {
      if (w.size() < 3) return importError(in, lineNo, "a texture coordinate needs u and v");
      for (int i = 1; i <= 2; i++) {
        float f;
        if (!toFloat(w[(size_t)i], &f)) return importError(in, lineNo, "malformed texture coordinate '" + w[(size_t)i] + "'");
        uvs.push_back(f);
      }
    } else if (k == "usemtl") {
      if (w.size() < 2) return importError(in, lineNo, "usemtl needs a material name");
      surface = -1;
      for (size_t i = 0; i < materials.size(); i++)
        if (materials[i] == w[1]) surface = (int)i;
      if (surface < 0) {
        if (materials.size() == kSurfaceCount)
          return importError(in, lineNo, "more than 32 materials (a mesh has at most 32 surfaces)");
        materials.push_back(w[1]);
        surface = (int)materials.size() - 1;
      }
    } else if (k == "mtllib") {
      if (w.size() >= 2) readMaterials(dirOf(in) + w[1], &materialTextures);
    } else if (k == "f") {
      if (w.size() < 4) return importError(in, lineNo, "a face needs at least three corners");
      if (surface < 0) {
        if (materials.empty()) materials.push_back("");
        surface = 0;
      }
      std::vector<int> vs;
      for (size_t i = 1; i < w.size(); i++) {
        std::string c = w[i];
        size_t s1 = c.find('/');
        std::string pv = c.substr(0, s1), tv;
        if (s1 != std::string::npos) {
          size_t s2 = c.find('/', s1 + 1);
          tv = c.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
        }
        int p = objIndex(pv, positions.size() / 3);
        if (p < 0) return importError(in, lineNo, "vertex index '" + pv + "' out of range");
        int t = -1;
        if (!tv.empty()) {
          t = objIndex(tv, uvs.size() / 2);
          if (t < 0) return importError(in, lineNo, "texture index '" + tv + "' out of range");
          anyUV = true;
        }
        auto key = std::make_pair(p, t);
        auto it = corners.find(key);
        int index;
        if (it == corners.end()) {
          index = mesh.vertexCount();
          if (index > 65535) return importError(in, lineNo, "more than 65536 vertices");
          corners[key] = index;
          // OBJ is right-handed (y up, the viewer looking down -z, counter-clockwise
          // fronts); the engine looks down +z with clockwise fronts. Mirroring z and
          // reversing each face's winding shows the engine what an OBJ viewer sees.
          mesh.addVertex(positions[3 * (size_t)p], positions[3 * (size_t)p + 1],
                         -positions[3 * (size_t)p + 2]);
          mesh.uvs.push_back(t >= 0 ? uvs[2 * (size_t)t] : 0.0f);
          mesh.uvs.push_back(t >= 0 ? uvs[2 * (size_t)t + 1] : 0.0f);
        } else {
          index = it->second;
        }
        vs.push_back(index);
      }
      for (size_t i = 2; i < vs.size(); i++) mesh.addFace(vs[0], vs[i], vs[i - 1], surface);
    }
    // Normals, groups, smoothing and other statements carry nothing the format keeps.
  }
  if (mesh.faceCount() == 0) {
    fprintf(stderr, "demotool lobj: %s: no faces\n", in);
    return 1;
  }
  if (!anyUV) mesh.uvs.clear();
  for (const std::string& m : materials) {
    auto it = materialTextures.find(m);
    mesh.surfaces.push_back(it == materialTextures.end() ? "" : it->second);
  }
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
  std::string text;
  if (!readText(path, &text)) {
    fprintf(stderr, "demotool lobj: cannot read %s\n", path);
    return 1;
  }
  endianInit();
  const uint8_t* data = (const uint8_t*)text.data();
  Object* o = objLoadV2(data, (int32_t)text.size(), 1.0f);
  if (!o) {
    fprintf(stderr, "demotool lobj: %s is not a loadable .lobj mesh\n", path);
    return 1;
  }
  uint32_t flags = g_endian.read32(data + 4);
  printf("file: %s\n", path);
  printf("vertices: %d\nfaces: %d\n", o->vertexCount, o->faceCount);
  printf("flags: 0x%02x%s%s%s%s%s%s\n", flags, (flags & 0x01) ? " skipped-block" : "",
         (flags & 0x04) ? " uv" : "", (flags & 0x08) ? " outlines" : "",
         (flags & 0x20) ? " colours" : "", (flags & 0x40) ? " long-surfaces" : "",
         (flags & 0x80) ? " weight-maps" : "");
  int32_t surfaceCount = (int32_t)g_endian.read32(data + 8 + 4 + 12 * (size_t)o->vertexCount + 4 + 8 * (size_t)o->faceCount);
  printf("surfaces: %d\n", surfaceCount);
  int used[kSurfaceCount] = {};
  for (int32_t i = 0; i < o->faceCount; i++) used[o->faces[i].surface]++;
  for (int i = 0; i < kSurfaceCount && i < surfaceCount; i++)
    printf("  surface %d: %d faces, texture %s\n", i, used[i],
           o->surfaces[i].textureName ? o->surfaces[i].textureName : "(none)");
  if (o->outlineCount) printf("outlines: %d\n", o->outlineCount);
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
  objDestroy(o);
  return 0;
}

int runLobj(int argc, char** argv) {
  logSetArgs(argc, argv);
  endianInit();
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
