// The .lobj loader on arbitrary bytes: it refuses or loads, never reading past the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine3d/object.h"
#include "engine3d/lobj_reader.h"
#include "foundation/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (endianInit(), true);
  (void)ready;
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so a read past the end is caught.
  uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
  if (size) memcpy(copy, data, size);
  Object* o = objLoadV2(copy, (int32_t)size, 100.0f);
  if (o) {
    objCalculateNormalsFast(o);
    for (int32_t i = 0; i < o->faceCount; i++) {
      Face* f = &o->faces[i];
      if (f->a < o->vertices || f->a >= o->vertices + o->vertexCount) abort();
    }
    objDestroy(o);
  }
  free(copy);
  return 0;
}
