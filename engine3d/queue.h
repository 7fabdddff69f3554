// The render queue: near-plane pieces, the depth sort and drawing.
#pragma once

#include <cstdint>

struct RenderContext;
struct Scene;
struct QueueEntry;

void scnRender(RenderContext* context, Scene* scene);
void scnRedraw(RenderContext* context, Scene* scene, int mode);
// Sorts by depth, largest first, in place (the order of equal keys is part of the result).
void queueSort(QueueEntry* entries, int count);
// Adds the near-plane pieces of every visible object; returns the queue count.
int queueInit(Scene* scene);
void queueDraw(RenderContext* context, Scene* scene);
