#include "engine3d/queue.h"

#include "engine3d/raster.h"
#include "engine3d/scene.h"
#include "engine3d/shade.h"
#include "engine3d/surface.h"
#include "engine3d/transform.h"
#include "foundation/log.h"
#include "foundation/timer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
bool profiling(const RenderContext* c) { return c && c->profiling; }

inline void swapEntries(QueueEntry* a, QueueEntry* b) {
  QueueEntry t = *a;
  *a = *b;
  *b = t;
}

// Vertices ordered by sy: a and b swap only when b is strictly higher; c goes after every
// vertex with an equal sy.
inline void sortBySy(Face* f, Vertex** out) {
  Vertex *v0 = f->a, *v1 = f->b, *c = f->c;
  if (v1->sy < v0->sy) {
    Vertex* t = v0;
    v0 = v1;
    v1 = t;
  }
  if (c->sy < v0->sy) {
    out[0] = c;
    out[1] = v0;
    out[2] = v1;
  } else if (c->sy < v1->sy) {
    out[0] = v0;
    out[1] = c;
    out[2] = v1;
  } else {
    out[0] = v0;
    out[1] = v1;
    out[2] = c;
  }
}

// After the sort the faces and their vertices are read in depth order, all over memory: the
// face a few entries ahead is fetched early, and the vertices of one nearer once its face is in.
// (Forced inline: a separate function holding only prefetches counts as free of effects, and
// its calls would be dropped.)
constexpr int kFaceAhead = 8;
constexpr int kVertexAhead = 4;
__attribute__((always_inline)) inline void prefetchVertex(const Vertex* v) {
  __builtin_prefetch(v);
  __builtin_prefetch((const char*)v + sizeof(Vertex) - 1);
}
__attribute__((always_inline)) inline void prefetchAhead(const Scene* scene, const QueueEntry* q, int i,
                                                         int count) {
  if (i + kFaceAhead < count) __builtin_prefetch(queueFace(scene, q[i + kFaceAhead]));
  if (i + kVertexAhead < count) {
    const Face* f = queueFace(scene, q[i + kVertexAhead]);
    prefetchVertex(f->a);
    prefetchVertex(f->b);
    prefetchVertex(f->c);
  }
}

void drawEdges(Face* f) {
  int colour = f->edgeIntensity & 0xFF;
  if (f->edgeMask & 1) engine3d_DrawEdge(f->a, f->b, colour);
  if (f->edgeMask & 2) engine3d_DrawEdge(f->b, f->c, colour);
  if (f->edgeMask & 4) engine3d_DrawEdge(f->c, f->a, colour);
}
}  // namespace

namespace {
constexpr int kSortThresh = 4;  // ranges of at most 5 entries are left to the insertion pass

}  // namespace

namespace {
// The sort runs on a key array and a parallel array of the entries' first positions: every
// exchange below is the one the scalar form makes on whole entries, so the positions end in
// the order the entries would, and each entry is then moved once.
static_assert(kQueueSortScratchWords * 4 == 8 + sizeof(QueueEntry), "a key, a position, a copy");
struct SortKeys {
  int32_t* key;
  uint32_t* pos;
};

inline void swapKeys(SortKeys s, int a, int b) {
  int32_t k = s.key[a];
  s.key[a] = s.key[b];
  s.key[b] = k;
  uint32_t p = s.pos[a];
  s.pos[a] = s.pos[b];
  s.pos[b] = p;
}

inline void orderKeys(SortKeys s, int a, int b) {
  bool c = s.key[b] > s.key[a];
  int32_t ka = s.key[a], kb = s.key[b];
  uint32_t pa = s.pos[a], pb = s.pos[b];
  s.key[a] = c ? kb : ka;
  s.key[b] = c ? ka : kb;
  s.pos[a] = c ? pb : pa;
  s.pos[b] = c ? pa : pb;
}

// The small-range sort on a key and its position packed in one word (key in the high half, so the
// pair compares by key; the exchange is on strictly larger keys, as there).
void sortSmallKeys(SortKeys s, int lo, int n) {
  if (n < 2) return;
  int64_t e[5];
  for (int i = 0; i < 5; i++)
    e[i] = i < n ? (int64_t)(((uint64_t)(uint32_t)s.key[lo + i] << 32) | s.pos[lo + i])
                 : (int64_t)((uint64_t)(uint32_t)INT32_MIN << 32);
  for (int pass = 0; pass < 4; pass++)
    for (int t = 4; t > pass; t--) {
      int64_t a = e[t - 1], b = e[t];
      bool c = (int32_t)(b >> 32) > (int32_t)(a >> 32);
      e[t - 1] = c ? b : a;
      e[t] = c ? a : b;
    }
  for (int i = 0; i < n; i++) {
    s.key[lo + i] = (int32_t)(e[i] >> 32);
    s.pos[lo + i] = (uint32_t)e[i];
  }
}

void finishKeys(SortKeys s, int lo, int hi) {
  int n = hi - lo + 1;
  if (lo == 0) {
    int best = 0;
    for (int run = 1; run < n; run++)
      if (s.key[run] > s.key[best]) best = run;
    if (best != 0) swapKeys(s, best, 0);
  }
  sortSmallKeys(s, lo, n);
}

constexpr int kKeyBlock = 64;

#if defined(__SSE2__)
// For each 4-bit mask the set lanes in rising order (left side) and falling order (right
// side), one lane per byte; the unused bytes are never counted.
struct LaneTables {
  uint32_t up[16][4];
  uint32_t down[16][4];
  int count[16];  // (popcount is a library call without the SSE4.2 instruction)
};
constexpr LaneTables makeLaneTables() {
  LaneTables t{};
  for (int m = 0; m < 16; m++) {
    int n = 0;
    for (int l = 0; l < 4; l++)
      if (m & (1 << l)) t.up[m][n++] = (uint32_t)l;
    t.count[m] = n;
    n = 0;
    for (int l = 3; l >= 0; l--)
      if (m & (1 << l)) t.down[m][n++] = (uint32_t)(3 - l);
  }
  return t;
}
constexpr LaneTables kLanes = makeLaneTables();

// The positions lscan .. lscan+size-1 whose key is <= P, rising; returns their number.
inline int gatherLeft(const int32_t* key, int lscan, int size, int32_t P, int32_t* buf) {
  int n = 0, t = 0;
  __m128i p = _mm_set1_epi32(P);
  for (; t + 4 <= size; t += 4) {
    __m128i k = _mm_loadu_si128((const __m128i*)(key + lscan + t));
    int m = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(k, p))) & 15;
    __m128i lanes = _mm_loadu_si128((const __m128i*)kLanes.up[m]);
    _mm_storeu_si128((__m128i*)(buf + n), _mm_add_epi32(lanes, _mm_set1_epi32(lscan + t)));
    n += kLanes.count[m];
  }
  for (; t < size; t++) {
    buf[n] = lscan + t;
    n += key[lscan + t] <= P;
  }
  return n;
}

// The positions rscan, rscan-1 .. rscan-size+1 whose key is >= P, falling.
inline int gatherRight(const int32_t* key, int rscan, int size, int32_t P, int32_t* buf) {
  int n = 0, t = 0;
  __m128i p = _mm_set1_epi32(P);
  for (; t + 4 <= size; t += 4) {
    __m128i k = _mm_loadu_si128((const __m128i*)(key + rscan - t - 3));
    int m = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(p, k))) & 15;
    __m128i lanes = _mm_loadu_si128((const __m128i*)kLanes.down[m]);
    _mm_storeu_si128((__m128i*)(buf + n), _mm_sub_epi32(_mm_set1_epi32(rscan - t), lanes));
    n += kLanes.count[m];
  }
  for (; t < size; t++) {
    buf[n] = rscan - t;
    n += key[rscan - t] >= P;
  }
  return n;
}
#else
inline int gatherLeft(const int32_t* key, int lscan, int size, int32_t P, int32_t* buf) {
  int n = 0;
  for (int t = 0; t < size; t++) {
    buf[n] = lscan + t;
    n += key[lscan + t] <= P;
  }
  return n;
}
inline int gatherRight(const int32_t* key, int rscan, int size, int32_t P, int32_t* buf) {
  int n = 0;
  for (int t = 0; t < size; t++) {
    buf[n] = rscan - t;
    n += key[rscan - t] >= P;
  }
  return n;
}
#endif

// The partition on the key array.
void partitionKeys(SortKeys s, int lo, int hi, int32_t P, int* leftOut, int* rightOut) {
  int32_t lbuf[kKeyBlock + 4], rbuf[kKeyBlock + 4];
  int nl = 0, il = 0, nr = 0, ir = 0;
  int left = lo + 1, right = hi - 1;
  int lscan = left, rscan = right;
  const int32_t* key = s.key;
  for (;;) {
    if (il == nl) {
      int size = right - lscan + 1;
      if (size > kKeyBlock) size = kKeyBlock;
      if (size <= 0) break;
      il = 0;
      nl = gatherLeft(key, lscan, size, P, lbuf);
      lscan += size;
      if (nl == 0) continue;
    }
    if (ir == nr) {
      int size = rscan - left + 1;
      if (size > kKeyBlock) size = kKeyBlock;
      if (size <= 0) break;
      ir = 0;
      nr = gatherRight(key, rscan, size, P, rbuf);
      rscan -= size;
      if (nr == 0) continue;
    }
    int n = nl - il < nr - ir ? nl - il : nr - ir;
    bool crossed = false;
    for (int t = 0; t < n; t++) {
      int L = lbuf[il], R = rbuf[ir];
      if (L >= R) {
        crossed = true;
        break;
      }
      swapKeys(s, L, R);
      il++;
      ir++;
      left = L + 1;
      right = R - 1;
    }
    if (crossed) break;
  }
  do {
    while (key[left] > P) left++;
    while (P > key[right]) right--;
    if (left < right) {
      swapKeys(s, left, right);
      left++;
      right--;
    } else if (left == right) {
      left++;
      right--;
      break;
    }
  } while (left <= right);
  *leftOut = left;
  *rightOut = right;
}

void sortKeys(SortKeys s, int count) {
  if (count <= kSortThresh) {
    finishKeys(s, 0, count - 1);
    return;
  }
  struct Range {
    int lo, hi;
  } stack[64];
  int top = 0;
  int lo = 0, hi = count - 1;
  stack[top++] = {0, 0};
  while (top > 0) {
    int mid = lo + ((hi - lo) >> 1);
    orderKeys(s, lo, mid);
    orderKeys(s, mid, hi);
    orderKeys(s, lo, mid);
    int left, right;
    partitionKeys(s, lo, hi, s.key[mid], &left, &right);
    if (right - lo <= kSortThresh) {
      finishKeys(s, lo, right);
      if (hi - left <= kSortThresh) {
        finishKeys(s, left, hi);
        Range r = stack[--top];
        lo = r.lo;
        hi = r.hi;
      } else {
        lo = left;
      }
    } else if (hi - left <= kSortThresh) {
      finishKeys(s, left, hi);
      hi = right;
    } else if (right - lo > hi - left) {
      stack[top++] = {lo, right};
      lo = left;
    } else {
      stack[top++] = {left, hi};
      hi = right;
    }
  }
}

}  // namespace

void queueSortKeys(QueueEntry* base, int count, uint32_t* scratch) {
  if (!scratch) {
    queueSortReference(base, count);
    return;
  }
  if (count <= 1) return;
  SortKeys s = {(int32_t*)scratch, scratch + count};
  // The entries are copied out and gathered back in the sorted order: independent loads,
  // where following the permutation's cycles in place chains every load on the last.
  QueueEntry* copy = (QueueEntry*)(scratch + 2 * count);
  for (int i = 0; i < count; i++) {
    copy[i] = base[i];
    s.key[i] = base[i].depth;
    s.pos[i] = (uint32_t)i;
  }
  sortKeys(s, count);
  for (int i = 0; i < count; i++) base[i] = copy[s.pos[i]];
}

// The scalar form: both scans branch on every key.
void queueSortReference(QueueEntry* base, int count) {
  if (count <= 1) return;
  constexpr int kThresh = 4;
  if (count > kThresh) {
    struct Range {
      int lo, hi;
    } stack[64];
    int top = 0;
    int lo = 0, hi = count - 1;
    stack[top++] = {0, 0};  // sentinel: popping it ends the loop
    while (top > 0) {
      int mid = lo + ((hi - lo) >> 1);
      if (base[mid].depth > base[lo].depth) swapEntries(&base[mid], &base[lo]);
      if (base[hi].depth > base[mid].depth) {
        swapEntries(&base[mid], &base[hi]);
        if (base[mid].depth > base[lo].depth) swapEntries(&base[mid], &base[lo]);
      }
      int left = lo + 1, right = hi - 1;
      do {
        while (base[left].depth > base[mid].depth) left++;
        while (base[mid].depth > base[right].depth) right--;
        if (left < right) {
          swapEntries(&base[left], &base[right]);
          if (mid == left)
            mid = right;
          else if (mid == right)
            mid = left;
          left++;
          right--;
        } else if (left == right) {
          left++;
          right--;
          break;
        }
      } while (left <= right);
      if (right - lo <= kThresh) {
        if (hi - left <= kThresh) {
          Range r = stack[--top];
          lo = r.lo;
          hi = r.hi;
        } else {
          lo = left;
        }
      } else if (hi - left <= kThresh) {
        hi = right;
      } else if (right - lo > hi - left) {
        stack[top++] = {lo, right};
        lo = left;
      } else {
        stack[top++] = {left, hi};
        hi = right;
      }
    }
  }
  // Insertion pass: the largest of the first five goes to the front as a sentinel.
  int end = count - 1;
  int best = 0;
  int thresh = end < kThresh ? end : kThresh;
  for (int run = 1; run <= thresh; run++)
    if (base[run].depth > base[best].depth) best = run;
  if (best != 0) swapEntries(&base[best], &base[0]);
  for (int run = 2; run <= end; run++) {
    int t = run - 1;
    while (base[run].depth > base[t].depth) t--;
    t++;
    if (t != run) {
      QueueEntry moving = base[run];
      for (int k = run; k > t; k--) base[k] = base[k - 1];
      base[t] = moving;
    }
  }
}

int32_t queueSourceOf(Scene* scene, Object* o, bool pieces) {
  Face* faces = pieces ? scene->clipFacePool : o->faces;
  int32_t& cached = pieces ? o->queuePoolSource : o->queueSource;
  int32_t n = scene->queueSourceCount;
  if (cached >= 0 && cached < n && scene->queueSources[cached].faces == faces &&
      scene->queueSources[cached].surfaces == o->surfaces)
    return cached;
  if (n >= scene->queueSourceCapacity) return -1;
  scene->queueSources[n] = QueueSource{faces, o->surfaces};
  scene->queueSourceCount = n + 1;
  cached = n;
  return n;
}

int queueInit(Scene* scene) {
  Camera* camera = scene->camera;
  g_proj.projScale = camera->projScale;
  g_proj.nearFactor = camera->projScale * 256.0f / g_proj.near256;
  Vertex* vp = scene->clipVertexPool;
  Face* fp = scene->clipFacePool;
  Vertex* vEnd = vp ? vp + scene->clipPoolSize : vp;
  Face* fEnd = fp ? fp + scene->clipPoolSize : fp;
  bool full = false;
  for (Object* o = scene->objects; o && !full; o = (Object*)o->next) {
    if (o->hidden || o->boxAndCodes != 0 || !o->nearFaces) continue;
    for (Face** p = o->nearFaces; *p; p++) {
      // A face takes at most 2 new vertices and 2 faces; with less room left the rest of
      // this frame's near-plane faces are dropped.
      if (vEnd - vp < 2 || fEnd - fp < 2) {
        if (!scene->poolWarned) logPrint("[Engine3d]: near-plane pools full, faces dropped\n");
        scene->poolWarned = 1;
        full = true;
        break;
      }
      Face* face = *p;
      Surface* s = &o->surfaces[face->surface & 31];
      int32_t source = queueSourceOf(scene, o, true);
      if (source < 0) break;
      int made = 0;
      int n = s->nearClip(face, s, vp, fp, &made);
      int kept = 0;
      for (int i = 0; i + 2 < n; i++) {
        Face* piece = &fp[i];
        Vertex *a = piece->a, *b = piece->b, *c = piece->c;
        piece->outcode = a->outcode | b->outcode | c->outcode;
        if (a->outcode & b->outcode & c->outcode) continue;
        if (!s->doubleSided && faceCross(a, b, c) < 0) continue;
        if (scene->queueEnd >= scene->queueLimit) continue;
        QueueEntry* e = scene->queueEnd++;
        e->depth = (int32_t)((uint32_t)a->vz + (uint32_t)b->vz + (uint32_t)c->vz);
        e->face = (uint32_t)(piece - scene->clipFacePool);
        e->tag = queueTag(source, face->surface, piece->outcode != 0);
        piece->clipStatus = piece->outcode ? 2 : 0;
        kept++;
      }
      if (kept > 0) {
        vp += made;
        fp += n - 2;
      }
    }
  }
  scene->queueCount = (int32_t)(scene->queueEnd - scene->queue);
  return scene->queueCount;
}

void queueDraw(RenderContext* context, Scene* scene) {
  uint16_t edgeMask = context->drawEdges ? 255 : 0;
  int count = scene->queueCount;
  QueueEntry* q = scene->queue;
  queueTerminate(&q[count]);
  if (scene->singleSurface) {
    Surface* S = queueSurface(scene, q[0]);
    if (S->mode == 8) return;
    for (int i = 0; i < count; i++) {
      prefetchAhead(scene, q, i, count);
      Face* f = queueFace(scene, q[i]);
      Surface* own = S->mode == 1 ? S : queueSurface(scene, q[i]);
      int32_t colour = S->mode == 1 ? 0 : f->colour * 256;
      // A clipped entry goes through S's clip routine with its own record, so its pieces are
      // filled by that record's fill routine (no fill is swapped in, unlike scnRedraw).
      if (queueClipped(q[i])) {
        S->clipDraw(f, own);
      } else {
        Vertex* v[3];
        sortBySy(f, v);
        S->fill(v[0], v[1], v[2], own, colour);
      }
    }
    return;
  }
  for (int i = 0; i < count; i++) {
    prefetchAhead(scene, q, i, count);
    Face* f = queueFace(scene, q[i]);
    Surface* s = queueSurface(scene, q[i]);
    if (queueClipped(q[i])) {
      s->clipDraw(f, s);
    } else {
      Vertex* v[3];
      sortBySy(f, v);
      s->fill(v[0], v[1], v[2], s, f->colour * 256);
    }
    if (edgeMask & f->edgeMask) drawEdges(f);
  }
}

void scnRender(RenderContext* context, Scene* scene) {
  engine3d_SetRasterTarget(context->target, context->width, context->height + context->centreOffsetY);
  {
    TimerScope t("shading", profiling(context));
    scnShade(scene);
  }
  int count;
  {
    TimerScope t("init queue", profiling(context));
    count = queueInit(scene);
  }
  if (count == 0) return;
  if (!scene->noSort) {
    TimerScope t("sort queue", profiling(context));
    queueSortKeys(scene->queue, count, scene->sortScratch);
  }
  TimerScope t("render queue", profiling(context));
  queueDraw(context, scene);
}

void scnRedraw(RenderContext* context, Scene* scene, int mode) {
  engine3d_SetRasterTarget(context->target, context->width, context->height + context->centreOffsetY);
  if (scene->queueCount == 0) return;
  SurfaceRoutines r;
  if (!surfaceModeRoutines(mode, &r)) return;
  TimerScope t("render queue", profiling(context));
  for (int i = 0; i < scene->queueCount; i++) {
    const QueueEntry& e = scene->queue[i];
    Face* f = queueFace(scene, e);
    Surface* s = queueSurface(scene, e);
    if (queueClipped(e)) {
      FillFn saved = s->fill;
      s->fill = r.fill;
      r.clipDraw(f, s);
      s->fill = saved;
    } else {
      Vertex* v[3];
      sortBySy(f, v);
      r.fill(v[0], v[1], v[2], s, f->colour * 256);
    }
  }
}
