// Surface textures: loaded once per path for the surfaces that name them, widened to 256
// texels, and the texture coordinates rescaled to the size each texture had.
#pragma once

#include <cstdint>

#include "engine3d/records.h"

struct ChunkyImage;

// Loads the textures named by the object's surfaces from the directory texturesDir (ending
// in '/'); a surface with its texture gets mode 1, one whose texture fails mode 3.
void scnLoadObjectTextures(Object* object, const char* texturesDir);
// Rescales every vertex's u, v from the 256-texel range to the size its surface's texture
// had when loaded (sizes: 32 (width, height) pairs; (0, 0) for none): each vertex takes the
// surface of the last face using it, and (256, 256) leaves it unchanged. Overwrites the
// vertices' faceCount with that surface.
void objRescaleTextureCoords(Object* object, const int32_t (*sizes)[2]);
// Drops the texture cache of one scene load; the images stay with their surfaces.
void scnClearTextureCache();
// A 256-wide copy of the image with its rows reversed; releases the image.
ChunkyImage* textureWiden(ChunkyImage* image);
