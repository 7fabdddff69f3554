#include "runtime/baked.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/data.h"
#include "foundation/log.h"
#include "vars/cvar.h"
#include "vars/hold.h"

namespace {
// The files are little-endian whatever the host: convert in place once.
void fromLittleEndian(uint8_t* bytes) {
  for (int32_t i = 0; i < kBakedFrames; i++) {
    const uint8_t* b = bytes + 4 * i;
    int32_t v = (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
                          ((uint32_t)b[3] << 24));
    memcpy(bytes + 4 * i, &v, 4);
  }
}
}  // namespace

int bakedLoad(char* failed, int failedSize) {
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    for (int j = 0; j < 3; j++) {
      char path[512];
      snprintf(path, sizeof path, "qmr_data/%s.%d", v->name, j);
      int32_t size = dataFileSize(path);
      if (size != kBakedFileSize) continue;
      LOG_AT_SITE("loadfileN", 42, "Loading <%s>\n", path);
      uint8_t* data = dataLoadFile(path);
      LOG_AT_SITE("main", 1159, "loaded values for <%s>, %d\n", dataFullPath(path), size);
      if (!data) {
        if (failed && failedSize > 0) snprintf(failed, (size_t)failedSize, "%s", path);
        return -1;
      }
      fromLittleEndian(data);
      free(v->baked[j]);
      v->baked[j] = (int32_t*)data;
    }
  }
  return 0;
}

void bakedApply(int32_t frame) {
  if (frame < 0) frame = 0;
  if (frame >= kBakedFrames) frame = kBakedFrames - 1;
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    if (!CvarFollowsTrack(v)) continue;
    if (v->kind == kCvarColour || v->kind == kCvarVector) {
      for (int j = 0; j < 3; j++)
        if (v->baked[j]) v->comp[j] = (float)v->baked[j][frame] * 0.0001f;
    } else if (v->baked[0]) {
      v->value = (float)v->baked[0][frame] * 0.0001f;
    }
  }
}
