// The engine's frame path allocates nothing: malloc and friends are counted around it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine3d_fixtures.h"

#include "support/alloc_count.h"
#include "engine3d/render.h"
#include "engine3d/surface.h"

#if defined(DEMO_ALLOC_COUNT)
// Builds a 40-vertex strip whose faces mix surface modes 3, 4 and 10, with edges and a depth
// target on, then draws it through DoObjects from 50 camera distances and headings. One frame is
// drawn before counting starts, so first-use setup stays out of the total. The result starts at
// -1, so zero can only come from allocCountStop.
TEST(EngineAllocation, DoObjectsAllocatesNothing) {
  e3d::engineReady();
  LobjMesh m;
  for (int i = 0; i < 40; i++) {
    m.addVertex((float)(i % 7) * 20 - 60, (float)(i / 7) * 20 - 50, (float)((i * 13) % 11) * 10 - 50);
    if (i >= 2) m.addFace(i - 2, i - 1, i, i % 3);
  }
  Object* o = e3d::load(m);
  ASSERT_NE(o, nullptr);
  const int modes[3] = {3, 4, 10};
  for (int i = 0; i < 32; i++) surfaceSetMode(&o->surfaces[i], modes[i % 3]);
  o->shadingMode = 7;
  objUpdateRenderFlags(o);
  Scene* s = e3d::sceneFor(o);
  g_renderContext->drawEdges = 1;
  for (int i = 0; i < o->faceCount; i++) o->faces[i].edgeMask = 7;
  std::vector<uint16_t> depth(320 * 240);
  engine3d_SetDepthTarget(depth.data(), 240);
  e3d::Frame frame;
  long allocations = -1;
  testsupport::captureOutput([&] {
    DoObjects(frame.pixels, s);
    allocCountStart();
    // Through the near plane and the screen edges, and from far away.
    for (int k = 0; k < 50; k++) {
      s->camera->position[2] = -1000.0f + 20.0f * (float)k;
      o->heading = 7.0f * (float)k;
      DoObjects(frame.pixels, s);
    }
    allocations = allocCountStop();
  });
  g_renderContext->drawEdges = 0;
  // The target points into the local vector, so it is cleared before the vector goes away.
  engine3d_SetDepthTarget(nullptr, 0);
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(frame.guardsIntact());
}
#endif
