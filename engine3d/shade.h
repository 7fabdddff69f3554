// Shading: vertex levels from depth (mode 12) and face levels from facing (modes 7, 10).
#pragma once

struct Scene;
struct Object;

void scnShade(Scene* scene);
void obj_ShadeObject(Object* object);
