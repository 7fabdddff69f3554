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

namespace {
// The file loaded when it has the size of a baked file, opened once; its size (0 when
// missing) goes to *size.
uint8_t* loadIfBakedSize(const char* name, int32_t* size) {
  DataAsset asset;
  dataAssetOpen(name, &asset);
  if (size) *size = asset.size;
  if (asset.size != kBakedFileSize) {
    dataAssetClose(&asset);
    return nullptr;
  }
  int32_t read = 0;
  return dataAssetLoad(&asset, name, &read);
}
}  // namespace

void bakedFileName(const Cvar* var, int component, char* out, size_t size) {
  snprintf(out, size, "qmr_data/%s.%d", var->name, component);
}

int bakedLoad(char* failed, int failedSize) {
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    for (int j = 0; j < 3; j++) {
      char path[512];
      bakedFileName(v, j, path, sizeof path);
      DataAsset asset;
      dataAssetOpen(path, &asset);
      const int32_t size = asset.size;
      if (size != kBakedFileSize) {
        dataAssetClose(&asset);
        continue;
      }
      LOG_AT_SITE("loadfileN", 42, "Loading <%s>\n", path);
      int32_t read = 0;
      uint8_t* data = dataAssetLoad(&asset, path, &read);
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

namespace {
void applyOne(Cvar* v, int32_t frame) {
  // Most variables have no baked data: that test reads one cache line of the record, the
  // binding's reads two more.
  if (!v->baked[0] && !v->baked[1] && !v->baked[2]) return;
  if (!CvarFollowsTrack(v)) return;
  if (v->kind == kCvarColour || v->kind == kCvarVector) {
    for (int j = 0; j < 3; j++)
      if (v->baked[j]) v->comp[j] = (float)v->baked[j][frame] * 0.0001f;
  } else if (v->baked[0]) {
    v->value = (float)v->baked[0][frame] * 0.0001f;
  }
}

// The registry as an array, rebuilt when it changes: walking the list every frame is one
// dependent load per variable, the array lets their reads overlap.
constexpr int kOrderCapacity = 2048;
struct RegistryOrder {
  Cvar* vars[kOrderCapacity];
  int count;  // -1: more variables than fit, the list is walked
  bool built;
  uint32_t generation;
};
RegistryOrder g_order;

const RegistryOrder& registryOrder() {
  const uint32_t generation = CvarRegistryGeneration();
  if (g_order.built && g_order.generation == generation) return g_order;
  g_order.built = true;
  g_order.generation = generation;
  int n = 0;
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    if (n == kOrderCapacity) {
      n = -1;
      break;
    }
    g_order.vars[n++] = v;
  }
  g_order.count = n;
  return g_order;
}
}  // namespace

void bakedApply(int32_t frame) {
  if (frame < 0) frame = 0;
  if (frame >= kBakedFrames) frame = kBakedFrames - 1;
  const RegistryOrder& order = registryOrder();
  if (order.count < 0) {
    for (Cvar* v = CvarFirst(); v; v = v->next) applyOne(v, frame);
    return;
  }
  for (int i = 0; i < order.count; i++) applyOne(order.vars[i], frame);
}

bool bakedReadFile(const char* name, int32_t out[kBakedFrames]) {
  uint8_t* data = loadIfBakedSize(name, nullptr);
  if (!data) return false;
  fromLittleEndian(data);
  memcpy(out, data, kBakedFileSize);
  free(data);
  return true;
}

bool bakedReloadFile(const char* name, int32_t** slot, char* why, size_t whySize) {
  int32_t size = 0;
  uint8_t* data = loadIfBakedSize(name, &size);
  if (size != kBakedFileSize) {
    if (size == 0) snprintf(why, whySize, "missing or empty");
    else snprintf(why, whySize, "%d bytes, not %d", size, kBakedFileSize);
    return false;
  }
  if (!data) {
    snprintf(why, whySize, "cannot be read");
    return false;
  }
  fromLittleEndian(data);
  free(*slot);
  *slot = (int32_t*)data;
  return true;
}

int bakedLoadNew(void (*loaded)(const char* name, int32_t** slot)) {
  int count = 0;
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    for (int j = 0; j < 3; j++) {
      if (v->baked[j]) continue;
      char path[512], why[64];
      bakedFileName(v, j, path, sizeof path);
      if (!bakedReloadFile(path, &v->baked[j], why, sizeof why)) continue;
      count++;
      if (loaded) loaded(path, &v->baked[j]);
    }
  }
  return count;
}
