// Wavefront OBJ text to the engine's mesh (the .lobj layout): positions (`v`), texture
// coordinates (`vt`), faces (`f`, as fans, corners "p", "p/t", "p/t/n" or "p//n" with
// 1-based indexes or negative ones counting back from the end), materials (`usemtl`) as
// surfaces with the textures their material libraries (`mtllib`, `newmtl` / `map_Kd`)
// name. Normals, groups and smoothing carry nothing the format keeps.
//
// OBJ is right-handed (y up, the viewer looking down -z, counter-clockwise fronts); the
// engine looks down +z with clockwise fronts. z is mirrored and each face's winding
// reversed, so the engine shows what an OBJ viewer shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine3d/lobj_writer.h"

// Reads the material library at path; false with the reason in *why.
using ObjFileReader = std::function<bool(const std::string& path, std::string* text, std::string* why)>;

struct ObjImport {
  LobjMesh mesh;
  std::vector<std::string> warnings;  // material libraries that could not be read
  std::string error;                  // why the import failed
  int errorLine;                      // the line it failed on, 0 for the file as a whole
};

// Imports text; material libraries are named relative to folder ("" or ending in '/').
// False with out->error set when the text is no importable mesh.
bool objImport(const std::string& text, const std::string& folder, const ObjFileReader& readFile,
               ObjImport* out);
