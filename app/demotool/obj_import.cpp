/*
 * Turns Wavefront OBJ text into a mesh in one pass over its lines. objImport feeds each line to a
 * Reader, which collects positions, texture coordinates and materials, and builds vertices and
 * triangles as faces arrive. Indices are resolved at once, so a face can only use entries that
 * stand above it. An error stores its line and message in the result and ends the pass. Texture
 * names are matched to materials after the last line, so a library may be named after its
 * materials are used.
 */
#include "app/demotool/obj_import.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine3d/object.h"

namespace {
// A carriage return counts as a blank, so the last word of a line with Windows line ends stays
// clean. Runs of blanks give no empty words.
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

// Each line of text without its line feed, counted from 1.
template <typename F>
bool eachLine(const std::string& text, F&& f) {
  int lineNo = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t eol = text.find('\n', pos);
    // A last line without a line feed is still delivered, while a text that ends in one gives no
    // extra empty line.
    if (eol == std::string::npos) eol = text.size();
    if (!f(text.substr(pos, eol - pos), ++lineNo)) return false;
    pos = eol + 1;
  }
  return true;
}

// A coordinate: a number within the float range. Values too small for a float become zero
// (or a denormal), which is what they mean; values too large are refused, not clamped.
bool coordinate(const std::string& s, const char* what, float* out, std::string* why) {
  char* end = nullptr;
  double v = strtod(s.c_str(), &end);
  // Refuses text without a number, text with something after it such as "1.5x", and "nan", which
  // strtod would accept.
  if (end == s.c_str() || *end || std::isnan(v)) {
    *why = std::string("malformed ") + what + " '" + s + "'";
    return false;
  }
  // Tested before the cast to float: 1e39 is refused, and so is "inf", which strtod reads as
  // infinity.
  if (!(std::fabs(v) <= FLT_MAX)) {
    *why = std::string(what) + " '" + s + "' is beyond the float range";
    return false;
  }
  *out = (float)v;
  return true;
}

// An index (1-based, or negative from the end) into a list of n entries; -1 when it is no
// number or lies outside the list, however far.
int listIndex(const std::string& s, size_t n) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old value would look like an
  // error.
  errno = 0;
  long long v = strtoll(s.c_str(), &end, 10);
  if (s.empty() || end == s.c_str() || *end || errno == ERANGE) return -1;
  // With n = 4, "4" and "-1" both give 3 and "-4" gives 0, while "0", "5" and "-5" give -1.
  if (v > 0 && (unsigned long long)v <= n) return (int)(v - 1);
  if (v < 0 && v >= -(long long)n) return (int)((long long)n + v);
  return -1;
}

// Accepts both kinds of slash, as material files may hold Windows paths: "tex\wood.png" gives
// "wood.png".
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Texture names of the materials of a library (map_Kd).
void readMaterials(const std::string& text, std::map<std::string, std::string>* textures) {
  std::string current;
  eachLine(text, [&](const std::string& line, int) {
    std::vector<std::string> w = splitWords(line);
    if (w.size() >= 2 && w[0] == "newmtl") current = w[1];
    // The last word is the file name, so options in front of it are passed over. A texture before
    // the first newmtl has no material and is ignored.
    if (w.size() >= 2 && w[0] == "map_Kd" && !current.empty()) (*textures)[current] = baseName(w.back());
    return true;
  });
}

// Holds the state of one import. The folder, the file reader and the result are kept by reference
// or pointer and must outlive it.
struct Reader {
  Reader(const std::string& f, const ObjFileReader& r, ObjImport* o) : folder(f), readFile(r), out(o) {}
  const std::string& folder;
  const ObjFileReader& readFile;
  ObjImport* out;
  std::vector<float> positions, uvs;
  std::map<std::string, std::string> materialTextures;
  std::vector<std::string> materials;          // surface order
  std::map<std::pair<int, int>, int> corners;  // (position, uv) -> vertex
  // -1 until the first usemtl or face chooses a surface.
  int surface = -1;
  bool anyUV = false;

  bool fail(int line, const std::string& what) {
    out->errorLine = line;
    out->error = what;
    return false;
  }

  // Starts at word 1, after the keyword. Callers check first that there are count words behind it;
  // extra words are ignored.
  bool numbers(const std::vector<std::string>& w, size_t count, const char* what,
               std::vector<float>* into, int line) {
    for (size_t i = 1; i <= count; i++) {
      float f;
      std::string why;
      if (!coordinate(w[i], what, &f, &why)) return fail(line, why);
      into->push_back(f);
    }
    return true;
  }

  // A name seen before gets its old surface back, so switching between materials uses up no new
  // ones.
  bool useMaterial(const std::string& name, int line) {
    surface = -1;
    for (size_t i = 0; i < materials.size(); i++)
      if (materials[i] == name) surface = (int)i;
    if (surface >= 0) return true;
    if (materials.size() == kSurfaceCount)
      return fail(line, "more than 32 materials (a mesh has at most 32 surfaces)");
    materials.push_back(name);
    surface = (int)materials.size() - 1;
    return true;
  }

  // The vertex of one face corner, made when the (position, uv) pair is new; -1 on error.
  int corner(const std::string& c, int line) {
    // A corner is written as p, p/t, p//n or p/t/n. "7/2/5" gives position 7 and texture 2, and
    // "7//5" has no texture index. The normal is not read.
    size_t s1 = c.find('/');
    std::string pv = c.substr(0, s1), tv;
    if (s1 != std::string::npos) {
      size_t s2 = c.find('/', s1 + 1);
      tv = c.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
    }
    int p = listIndex(pv, positions.size() / 3);
    // fail returns false, which as an int would be the valid index 0; the comma expression returns
    // -1 instead.
    if (p < 0) return fail(line, "vertex index '" + pv + "' out of range"), -1;
    int t = -1;
    if (!tv.empty()) {
      t = listIndex(tv, uvs.size() / 2);
      if (t < 0) return fail(line, "texture index '" + tv + "' out of range"), -1;
      anyUV = true;
    }
    // A missing texture index stays in the key as -1, so one position used with and without a
    // texture coordinate becomes two vertices.
    auto key = std::make_pair(p, t);
    auto it = corners.find(key);
    if (it != corners.end()) return it->second;
    LobjMesh& mesh = out->mesh;
    int index = mesh.vertexCount();
    // The highest index allowed is 65535, the largest that 16 bits hold.
    if (index > 65535) return fail(line, "more than 65536 vertices"), -1;
    corners[key] = index;
    // Negating z mirrors the mesh, which face makes up for in the order of its corners.
    mesh.addVertex(positions[3 * (size_t)p], positions[3 * (size_t)p + 1], -positions[3 * (size_t)p + 2]);
    // Zeros are stored when there is no coordinate, so that uvs keeps two values for each vertex.
    mesh.uvs.push_back(t >= 0 ? uvs[2 * (size_t)t] : 0.0f);
    mesh.uvs.push_back(t >= 0 ? uvs[2 * (size_t)t + 1] : 0.0f);
    return index;
  }

  bool face(const std::vector<std::string>& w, int line) {
    if (w.size() < 4) return fail(line, "a face needs at least three corners");
    if (surface < 0) {
      // Faces before any usemtl go to a surface with an empty name, which takes up one of the 32.
      if (materials.empty()) materials.push_back("");
      surface = 0;
    }
    std::vector<int> vs;
    for (size_t i = 1; i < w.size(); i++) {
      int v = corner(w[i], line);
      if (v < 0) return false;
      vs.push_back(v);
    }
    // Splits the polygon into a fan around its first corner: corners 0 1 2 3 give 0 2 1 and 0 3 2.
    // The last two are swapped because the mirrored z would otherwise turn the faces inside out.
    for (size_t i = 2; i < vs.size(); i++) out->mesh.addFace(vs[0], vs[i], vs[i - 1], surface);
    return true;
  }

  bool statement(std::string line, int lineNo) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> w = splitWords(line);
    if (w.empty()) return true;
    const std::string& k = w[0];
    if (k == "v") {
      if (w.size() < 4) return fail(lineNo, "a vertex needs three coordinates");
      return numbers(w, 3, "coordinate", &positions, lineNo);
    }
    if (k == "vt") {
      if (w.size() < 3) return fail(lineNo, "a texture coordinate needs u and v");
      return numbers(w, 2, "texture coordinate", &uvs, lineNo);
    }
    if (k == "usemtl") {
      if (w.size() < 2) return fail(lineNo, "usemtl needs a material name");
      return useMaterial(w[1], lineNo);
    }
    if (k == "mtllib" && w.size() >= 2) {
      std::string text, why;
      // An unreadable library is only a warning, and its materials end up without textures.
      if (readFile(folder + w[1], &text, &why)) readMaterials(text, &materialTextures);
      else out->warnings.push_back("cannot read material library " + folder + w[1] + ": " + why);
      return true;
    }
    if (k == "f") return face(w, lineNo);
    // Other keywords, such as those for normals and groups, are skipped without an error.
    return true;
  }
};
}  // namespace

bool objImport(const std::string& text, const std::string& folder, const ObjFileReader& readFile,
               ObjImport* out) {
  out->mesh = LobjMesh();
  out->warnings.clear();
  out->error.clear();
  out->errorLine = 0;
  Reader r(folder, readFile, out);
  if (!eachLine(text, [&](const std::string& line, int n) { return r.statement(line, n); }))
    return false;
  LobjMesh& mesh = out->mesh;
  if (mesh.faceCount() == 0) return r.fail(0, "no faces");
  // Without a single texture index the list holds only the zeros from corner, so it is dropped.
  if (!r.anyUV) mesh.uvs.clear();
  // Surfaces are added in the order of materials, because the faces already refer to them by that
  // position.
  for (const std::string& m : r.materials) {
    auto it = r.materialTextures.find(m);
    mesh.surfaces.push_back(it == r.materialTextures.end() ? "" : it->second);
  }
  return true;
}
