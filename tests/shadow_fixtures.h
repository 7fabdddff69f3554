// The shadow tests' floor: one triangle on y = 0, seen from above (its (c - a) × (b - a)
// points down). From a camera 55 units straight above the origin, after the set-up's radius
// of 1300 and the logo's scale (0.14, 0.3, 0.1), it covers the whole strip with more than 20
// pixels to spare on every side.
#pragma once

#include "engine3d/lobj_writer.h"

inline LobjMesh shadowFloorTriangle() {
  LobjMesh m;
  m.addVertex(-2, 0, -0.7f);
  m.addVertex(2, 0, -0.7f);
  m.addVertex(0, 0, 1.5f);
  m.addFace(0, 2, 1, 0);
  m.surfaces = {""};
  return m;
}
