// lobj import's reader on arbitrary text: the OBJ statements and the material libraries
// they name. The input is the OBJ text and, after a line "%%mtl", the text that every
// mtllib line reads ("missing.mtl" is a library that cannot be read). An imported mesh is
// encoded and loaded back, as demotool mesh would load it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/demotool/obj_import.h"
#include "engine3d/lobj_reader.h"
#include "engine3d/object.h"
#include "foundation/memory.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (endianInit(), fuzz::quiet(false), true);
  (void)ready;
  if (size > 1 << 16) return 0;
  const std::vector<std::string> parts = fuzz::split(std::string((const char*)data, size), "%%mtl", 2);
  const std::string material = parts.size() > 1 ? parts[1] : "";
  auto readFile = [&](const std::string& path, std::string* text, std::string* why) {
    if (path.size() >= 11 && path.compare(path.size() - 11, 11, "missing.mtl") == 0) {
      *why = "cannot be opened";
      return false;
    }
    *text = material;
    return true;
  };
  ObjImport result;
  if (!objImport(parts[0], "models/", readFile, &result)) {
    if (result.error.empty()) abort();
    return 0;
  }
  const LobjMesh& mesh = result.mesh;
  if (mesh.faceCount() == 0 || mesh.surfaces.empty() || mesh.surfaces.size() > (size_t)kSurfaceCount) abort();
  std::vector<uint8_t> bytes = lobjEncode(mesh);
  Object* o = objLoadV2(bytes.data(), (int32_t)bytes.size(), 100.0f);
  if (!o) abort();  // what the importer writes, the loader reads
  objDestroy(o);
  return 0;
}
