// Per-surface render records, the mode table, shade ramps and surface textures.
#pragma once

#include <cstdint>

struct ChunkyBitmap;
struct ChunkyImage;
struct Vertex;
struct Face;
struct Surface;
struct Object;

// Fills one on-screen triangle; the vertices come sorted by sy (top, middle, bottom).
using FillFn = void (*)(Vertex* top, Vertex* middle, Vertex* bottom, Surface* surface,
                        int32_t colour);
// Clips a face at the screen edges named by its outcode and hands the pieces to fill.
using ClipDrawFn = void (*)(Face* face, Surface* surface);
// Cuts a face at the near plane into new faces taken from the pools; returns the number of
// polygon vertices (n - 2 faces written) and the number of new vertices through the last
// argument.
using NearClipFn = int (*)(Face* face, Surface* surface, Vertex* vertexPool, Face* facePool,
                           int* newVertexCount);

struct Surface {
  ChunkyBitmap* texture;
  const uint8_t* shadeTable;
  ClipDrawFn clipDraw;
  FillFn fill;
  NearClipFn nearClip;
  uint8_t mode;
  uint8_t index;
  uint8_t doubleSided;
  char* textureName;
};

struct SurfaceRoutines {
  ClipDrawFn clipDraw;
  FillFn fill;
  NearClipFn nearClip;
};

// The routine triple of a surface mode (1, 2, 3, 4, 8, 10); false for other modes. Mode 2's
// fill is the bubble effect's own: the table gives fillNone in its place.
bool surfaceModeRoutines(int mode, SurfaceRoutines* out);
// Sets mode and its triple; false (surface unchanged) for a mode without a triple.
bool surfaceSetMode(Surface* surface, int mode);

// Attribute 1: the texture. Other attributes are ignored, as is a null object.
void engine3d_SetSurfaceAttrs(Object* object, int surface, int attribute, void* value);
// Derives the object's render flags from its surfaces; returns needInverseZ.
int objUpdateRenderFlags(Object* object);

// The power curve (16.16) for an exponent, from ten shared slots.
const int32_t* findphonglut(float exponent);
void objBuildShadeRamp(uint8_t* ramp, int lo, float exponent, int hi);
// Forgets every slot (tests only).
void phongReset();

// Loads the textures named by the object's surfaces (below "scenes/city2/textures/").
void scnLoadObjectTextures(Object* object);
// Rescales every vertex's u, v from the 256-texel range to the size its surface's texture
// had when loaded (sizes: 32 (width, height) pairs; (0, 0) for none): each vertex takes the
// surface of the last face using it, and (256, 256) leaves it unchanged. Overwrites the
// vertices' faceCount with that surface.
void objRescaleTextureCoords(Object* object, const int32_t (*sizes)[2]);
// Drops the texture cache of one scene load; the images stay with their surfaces.
void scnClearTextureCache();
// A 256-wide copy of the image with its rows reversed; releases the image.
ChunkyImage* textureWiden(ChunkyImage* image);
