// The 3D engine's frame driver: DoObjects takes a locked scene through local matrices, the
// hierarchy, skinning, the transform stages and the render queue into the target.
#pragma once

#include <cstdint>

struct Item;
struct Scene;

// The frame's centre, projection scale, edge-line target and colour limit.
void engine3d_BeginFrame(int centreX, int centreY, int projScaleInt, uint8_t* target, int width,
                         int colourLimit);
// Renders the scene from its camera into target (the context's default when null).
void DoObjects(uint8_t* target, Scene* scene);
// One item's transform and face status: objects, and bones with a marker mesh.
void DoObject(Scene* scene, Item* item);
