// The render queue: near-plane pieces, the depth sort and drawing.
#pragma once

#include <cstdint>

struct RenderContext;
struct Scene;
struct Object;
struct QueueEntry;

void scnRender(RenderContext* context, Scene* scene);
void scnRedraw(RenderContext* context, Scene* scene, int mode);
// Sorts by depth, largest first (the order of equal keys is part of the result), sorting the
// keys and the entries' positions in scratch and moving each entry once at the end; scratch
// holds kQueueSortScratchWords per entry, null falls back to queueSortReference.
constexpr int kQueueSortScratchWords = 5;
void queueSortKeys(QueueEntry* entries, int count, uint32_t* scratch);
// The same sort in place with the partition's plain scans: the order queueSortKeys keeps.
void queueSortReference(QueueEntry* entries, int count);
// Adds the near-plane pieces of every visible object; returns the queue count.
int queueInit(Scene* scene);
void queueDraw(RenderContext* context, Scene* scene);
// The number of the queue source holding the object's faces (pieces: its near-plane pieces in
// the scene's pool), registered on first use in the frame; -1 when the table is full.
int32_t queueSourceOf(Scene* scene, Object* object, bool pieces);
