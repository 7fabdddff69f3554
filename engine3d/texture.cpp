/*
 * Fits an object's surfaces with their textures and draw routines, then adjusts the vertices'
 * texture coordinates to match. scnLoadObjectTextures takes each image from g_textureCache or
 * loads it and passes it through textureWiden. The size before widening travels separately to
 * objRescaleTextureCoords, which runs after all surfaces are done. The cache only borrows its
 * images, so it has to be cleared before they are released.
 */
#include "engine3d/texture.h"

#include <cstdlib>
#include <cstring>

#include "engine3d/clip.h"
#include "engine3d/raster.h"
#include "engine3d/surface.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "images/chunky.h"

namespace {
// One scene load's textures by path, so that surfaces naming the same file share it.
struct TextureCacheEntry {
  TextureCacheEntry* next;
  char* path;
  ChunkyImage* image;
  // Size as loaded, before widening: the cached image may already be 256 wide, so a hit could not
  // recover it from the bitmap.
  int32_t width, height;
};
TextureCacheEntry* g_textureCache = nullptr;
}  // namespace

// The result replaces the argument: the input is destroyed on success and handed back when no copy
// can be created. For a 100x64 image, source row 0 lands in row 63 and columns 100 to 255 repeat
// pixel 99; columns past 256 are cut off.
ChunkyImage* textureWiden(ChunkyImage* image) {
  if (!image || !image->bitmap) return image;
  const ChunkyBitmap* src = image->bitmap;
  int32_t h = src->height, w = src->width;
  ChunkyImage* out = chkCreate(256, h);
  if (!out) return image;
  for (int32_t r = 0; r < h; r++) {
    const uint8_t* from = src->pixels + (size_t)r * (size_t)w;
    uint8_t* to = out->bitmap->pixels + (size_t)(h - 1 - r) * 256;
    int32_t copy = w < 256 ? w : 256;
    if (copy > 0) memcpy(to, from, (size_t)copy);
    uint8_t last = w > 0 ? from[w - 1] : 0;
    for (int32_t x = copy; x < 256; x++) to[x] = last;
  }
  chkDestroy(image);
  return out;
}

void scnClearTextureCache() {
  while (g_textureCache) {
    TextureCacheEntry* e = g_textureCache;
    g_textureCache = e->next;
    free(e->path);
    free(e);
  }
}

void scnLoadObjectTextures(Object* object, const char* texturesDir) {
  // Surfaces without a loaded texture keep (0, 0), which turns their vertices' u and v into 0.
  int32_t sizes[kSurfaceCount][2] = {};
  for (int i = 0; i < kSurfaceCount; i++) {
    Surface* s = &object->surfaces[i];
    if (!s->textureName) continue;
    char* stem = pathReplaceExtension(s->textureName, nullptr);
    const char* dir = texturesDir;
    size_t n = strlen(dir) + strlen(stem ? stem : s->textureName) + 1;
    char* path = (char*)malloc(n);
    if (!path) {
      free(stem);
      continue;
    }
    strcpy(path, dir);
    strcat(path, stem ? stem : s->textureName);
    free(stem);
    ChunkyImage* image = nullptr;
    TextureCacheEntry* hit = nullptr;
    for (TextureCacheEntry* e = g_textureCache; e; e = e->next)
      if (strcmp(e->path, path) == 0) {
        hit = e;
        break;
      }
    if (hit) {
      image = hit->image;
      sizes[i][0] = hit->width;
      sizes[i][1] = hit->height;
      LOG_AT("  cached texture %s (%dx%d) for surface:%d\n", s->textureName,
             image->bitmap->width, image->bitmap->height, i);
      free(path);
    } else {
      image = chkLoad(path);
      if (image) {
        int32_t w = image->bitmap->width, h = image->bitmap->height;
        LOG_AT("  loaded texture %s (%dx%d) for surface:%d\n", s->textureName, w, h, i);
        sizes[i][0] = w;
        sizes[i][1] = h;
        // A 256x256 image keeps its row order, and objRescaleTextureCoords leaves its coordinates
        // alone to match.
        if (w != 256 || h != w) image = textureWiden(image);
        TextureCacheEntry* e = (TextureCacheEntry*)calloc(1, sizeof(TextureCacheEntry));
        if (e) {
          e->path = path;
          e->image = image;
          e->width = w;
          e->height = h;
          e->next = g_textureCache;
          g_textureCache = e;
        } else {
          // Without a cache entry the surface still gets its image; it is just not shared.
          free(path);
        }
      } else {
        LOG_AT("  failed to load texture:%s\n", path);
        free(path);
      }
    }
    if (image) {
      engine3d_SetSurfaceAttrs(object, i, 1, image->bitmap);
      s->mode = 1;
      s->clipDraw = clipDrawTextured;
      s->fill = fillTextured;
    } else {
      s->mode = 3;
      s->clipDraw = clipDrawGouraud;
      s->fill = fillGouraud;
    }
    s->nearClip = nearClipAll;
  }
  objRescaleTextureCoords(object, sizes);
}

void objRescaleTextureCoords(Object* object, const int32_t (*sizes)[2]) {
  for (int32_t i = 0; i < object->faceCount; i++) {
    Face* f = &object->faces[i];
    // A vertex that no face uses keeps its old faceCount, so the index is capped below.
    f->a->faceCount = f->b->faceCount = f->c->faceCount = f->surface;
  }
  for (int32_t i = 0; i < object->vertexCount; i++) {
    Vertex* v = &object->vertices[i];
    int surface = v->faceCount < kSurfaceCount ? v->faceCount : kSurfaceCount - 1;
    int32_t w = sizes[surface][0], h = sizes[surface][1];
    if (w == 256 && h == 256) continue;
    v->u = truncToInt((float)w * 0.00390625f * (float)v->u);
    // v is flipped because textureWiden reversed the rows. With a height of 64, v = 16384 becomes
    // 49152 / 4 = 12288, or texel 48 in 24.8.
    v->v = truncToInt((float)h * 0.00390625f * (float)engine3dSub(65536, v->v));
  }
}
