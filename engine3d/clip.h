// Clipping at the screen rectangle (2D families) and at the near plane (pool families).
#pragma once

#include <cstdint>

struct Vertex;
struct Face;
struct Surface;

void clipDrawFlat(Face* face, Surface* surface);
void clipDrawGouraud(Face* face, Surface* surface);
void clipDrawTextured(Face* face, Surface* surface);
void clipDrawTexturedGouraud(Face* face, Surface* surface);
void clipDrawPerspective(Face* face, Surface* surface);

int nearClipFlat(Face* face, Surface* surface, Vertex* vertexPool, Face* facePool,
                 int* newVertexCount);
int nearClipPerspective(Face* face, Surface* surface, Vertex* vertexPool, Face* facePool,
                        int* newVertexCount);
int nearClipAll(Face* face, Surface* surface, Vertex* vertexPool, Face* facePool,
                int* newVertexCount);

// Sorts three vertices by sy the way the fan of the 2D clipper does and calls fill.
void clipFillSorted(Vertex* v0, Vertex* v1, Vertex* v2, Surface* surface, int32_t colour);
