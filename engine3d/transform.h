// The transform pipeline's stages: render context, projection state, the box test, the
// vertex and normal transforms and the face status that fills the render queue. The frame
// driver that runs them is DoObjects (engine3d/render.h).
#pragma once

#include <cstdint>

#include "engine3d/records.h"

struct Scene;

struct RenderContext {
  int32_t width;
  int32_t height;
  uint8_t* target;
  uint8_t* defaultTarget;
  int32_t centreOffsetX;
  int32_t centreOffsetY;
  int32_t colourLimit;
  int32_t profiling;
  int32_t drawEdges;
};

struct ProjectionState {
  int32_t centreX, centreY;        // pixels
  int32_t centreX256, centreY256;  // 24.8
  float projScale;                 // the current camera's, truncated
  int32_t projScaleInt;
  float nearDist;
  int32_t nearInt;
  int32_t nearReject;  // nearInt × 256
  float near256;
  int32_t near256Int;
  float invNear256;
  float nearFactor;  // projScale / near for vertices made on the near plane
  int32_t clipLeft, clipRight, clipTop, clipBottom;              // pixels
  int32_t clipLeft256, clipRight256, clipTop256, clipBottom256;  // 24.8
  int32_t viewportTop, viewportHeight;
};

extern ProjectionState g_proj;
extern RenderContext* g_renderContext;

void engine3d_SetViewport(RenderContext* context, int height, int yOffset);
void engine3d_SetNearPlane(float nearDistance);
// The start-up context: zero-filled, viewport (240, 0), colour limit 255, made current,
// then the strip viewport (140, 50).
RenderContext* engine3d_CreateStripContext();

// Stages, called by the frame driver and exposed for tests.
void objBoxTest(Object* object);
void transformpoints(Object* object, int projectionMode, float bulgeAmount);
void transformnormals(Object* object);
namespace transform {
// Sorts the object's faces into the queue, the near-plane list or away.
void status(Scene* scene, Object* object);
}  // namespace transform
void transformnormalsfaces(Object* object);
// The screen-space facing value of a triangle; negative is back-facing.
int32_t faceCross(const Vertex* p0, const Vertex* p1, const Vertex* p2);
