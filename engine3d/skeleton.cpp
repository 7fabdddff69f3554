/*
 * Binds an object's vertices to bones once, then deforms them on each later call. Setup composes
 * each bone's rest matrix through its parents, stores the inverse, and boils the weight maps down
 * to at most two bones per vertex. Skinning multiplies each bone's current world matrix by that
 * inverse and blends the results into the vertices. Setup must run first and leaves the rest pose
 * in worldMatrix, which skinning reads as the current pose. Influences name bones by list
 * position, so the bone list must keep its order between the two.
 */
#include "engine3d/skeleton.h"

#include <cstdlib>
#include <cstring>

#include "engine3d/matrix.h"
#include "engine3d/object.h"
#include "foundation/log.h"

namespace {
// The bones that take part: list order, at most kSkinnedBones.
int32_t collectBones(const Skeleton* s, Bone** out) {
  int32_t n = 0;
  for (Bone* b = s->bones; b && n < kSkinnedBones; b = (Bone*)b->next) out[n++] = b;
  return n;
}

// World rest matrix of a bone below its parents. The bone is marked before its parent is
// resolved, so a parent chain that loops back (the scene loader cuts those; a skeleton
// made by hand may still have one) ends at the bone it started from.
void resolveRest(Bone* bone) {
  // Needs processed cleared and worldMatrix holding the local rest matrix; the mark also stops a
  // shared parent from being multiplied by its own parent twice.
  if (bone->processed) return;
  bone->processed = 1;
  if (bone->parentIndex == -1) return;
  Item* parent = bone->parent;
  if (!parent || parent->kind != ITEM_BONE) {
    logPrint("[Skeleton]: Could not get bone %d\n", bone->parentIndex);
    return;
  }
  resolveRest((Bone*)parent);
  Mat4 world;
  matMultiply(&world, parent->worldMatrix, bone->worldMatrix);
  bone->worldMatrix = world;
}

// Inverts by transposing the rotation and rotating the negated translation back, which holds only
// while the 3x3 part is a pure rotation without scale. With no rotation and translation (10, 0, 0)
// the inverse moves by (-10, 0, 0).
void restInverse(Bone* bone) {
  const Mat4& w = bone->worldMatrix;
  Mat4& inv = bone->restInverse;
  matIdentity(&inv);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) inv.m[r][c] = w.m[c][r];
  for (int r = 0; r < 3; r++)
    inv.m[r][3] = -(inv.m[r][0] * w.m[0][3] + inv.m[r][1] * w.m[1][3] + inv.m[r][2] * w.m[2][3]);
}

const WeightMap* findMap(const Object* object, const Bone* bone) {
  for (const WeightMap* m = object->weightMaps; m; m = m->next) {
    trace("checking weightmap:<%s>:<%s>\n", m->name ? m->name : "", bone->weightMapName);
    if (m->name && strcmp(m->name, bone->weightMapName) == 0) {
      trace("Applying weightmap %s to the bone %s\n", m->name, bone->name ? bone->name : "");
      return m;
    }
  }
  return nullptr;
}

// Weights of every vertex for every bone, bone-minor: w[v * n + j].
void fillWeights(const Object* object, Bone* const* bones, int32_t n, float* w) {
  // Bones without a map name or a matching map keep the zero column the caller's calloc gave them.
  // With n = 4, vertex 3 and bone 2 land at index 14.
  for (int32_t j = 0; j < n; j++) {
    if (!bones[j]->weightMapName) continue;
    const WeightMap* map = findMap(object, bones[j]);
    if (!map) continue;
    for (int32_t k = 0; k < map->count; k++) {
      int32_t v = map->pairs[k].vertex;
      if (v < 0 || v >= object->vertexCount) {
        LOG_AT("[Skeleton]: Weight map %s names vertex %d of %d, pair skipped\n", map->name, v,
               object->vertexCount);
        continue;
      }
      w[(size_t)v * n + j] = map->pairs[k].weight;
    }
  }
}

// 0.5 becomes 15000; the int16_t result holds weights up to about 1.09.
int16_t weightUnits(float w) { return (int16_t)(uint16_t)(uint32_t)truncToInt(w * 30000.0f); }

// Keeps up to two influences per vertex; counts vertices with no pick and with none kept.
void reduce(BoneInfluence* table, int32_t vertices, const float* w, int32_t n, int32_t* orphaned,
            int32_t* weak) {
  for (int32_t v = 0; v < vertices; v++) {
    const float* row = w + (size_t)v * n;
    int32_t picks[2];
    int32_t picked = 0;
    for (int p = 0; p < 2; p++) {
      float best = -10000.0f;
      int32_t choice = -1;
      for (int32_t j = 0; j < n; j++) {
        if (picked > 0 && picks[0] == j) continue;
        // On a tie the later bone wins: {0.3, 0.7, 0.3} picks bone 1, then bone 2. An all-zero row
        // still gets picks, which the threshold below then drops, so it counts as weak, not
        // orphaned.
        if (row[j] >= best) {
          best = row[j];
          choice = j;
        }
      }
      if (choice < 0) break;
      picks[picked++] = choice;
    }
    // With n = 0 there are no picks, w may be null and the entry is left untouched.
    if (picked == 0) {
      (*orphaned)++;
      continue;
    }
    BoneInfluence* e = &table[v];
    e->count = 0;
    for (int32_t p = 0; p < picked; p++) {
      float weight = row[picks[p]];
      if (!(weight > 0.05f)) continue;
      uint16_t bone = (uint16_t)picks[p];
      if (e->count == 0) {
        e->bone0 = bone;
        e->weight0 = weightUnits(weight);
      } else {
        e->bone1 = bone;
        e->weight1 = weightUnits(weight);
      }
      e->count++;
    }
    if (e->count == 0) (*weak)++;
  }
}
}  // namespace

void skeletonSetup(Object* object) {
  Skeleton* s = object->skeleton;
  if (!s) return;
  // Rest positions are taken only when the table is first made, because skeletonSkin overwrites
  // the vertices; a repeated setup would otherwise capture a deformed pose.
  if (!object->boneInfluences && object->vertexCount > 0) {
    object->boneInfluences =
        (BoneInfluence*)calloc((size_t)object->vertexCount, sizeof(BoneInfluence));
    if (object->boneInfluences)
      for (int32_t v = 0; v < object->vertexCount; v++) {
        BoneInfluence* e = &object->boneInfluences[v];
        e->restX = (int16_t)(uint16_t)object->vertices[v].x;
        e->restY = (int16_t)(uint16_t)object->vertices[v].y;
        e->restZ = (int16_t)(uint16_t)object->vertices[v].z;
      }
  }
  Bone* bones[kSkinnedBones];
  int32_t n = collectBones(s, bones);
  if (s->boneCount > kSkinnedBones)
    LOG_AT("[Skeleton]: %d bones, only the first %d are skinned\n", s->boneCount, kSkinnedBones);
  // Every mark is cleared before the first resolveRest, since a parent may come later in the list
  // than its child.
  for (int32_t j = 0; j < n; j++) {
    Bone* b = bones[j];
    trace("BONE In Skeleton:<%s>\n", b->weightMapName ? b->weightMapName : "");
    matRotation(&b->worldMatrix, b->restRotation[0], b->restRotation[1], b->restRotation[2]);
    for (int i = 0; i < 3; i++) b->worldMatrix.m[i][3] = b->restPosition[i];
    b->processed = 0;
  }
  object->processed = 0;
  for (int32_t j = 0; j < n; j++) resolveRest(bones[j]);
  for (int32_t j = 0; j < n; j++) restInverse(bones[j]);

  if (!object->boneInfluences) return;
  int32_t orphaned = 0, weak = 0;
  float* w = n > 0 ? (float*)calloc((size_t)object->vertexCount * (size_t)n, sizeof(float))
                   : nullptr;
  if (n > 0 && !w) {
    LOG_AT("[Skeleton]: No memory for %d x %d weights\n", object->vertexCount, n);
    return;
  }
  if (w) fillWeights(object, bones, n, w);
  reduce(object->boneInfluences, object->vertexCount, w, n, &orphaned, &weak);
  logPrint("orphaned vertices after weightmap reduction:%d. vertices with too weak influence:%d\n",
           orphaned, weak);
  free(w);
}

void skeletonSkin(Object* object) {
  Skeleton* s = object->skeleton;
  if (!s) return;
  Bone* bones[kSkinnedBones];
  int32_t n = collectBones(s, bones);
  // Takes a point from the rest pose into the bone's own space and out through its current pose;
  // while the two poses agree this is the identity.
  for (int32_t j = 0; j < n; j++)
    matMultiply(&bones[j]->skinMatrix, bones[j]->worldMatrix, bones[j]->restInverse);
  const BoneInfluence* table = object->boneInfluences;
  if (!table) return;
  for (int32_t v = 0; v < object->vertexCount; v++) {
    const BoneInfluence& e = table[v];
    if (e.count == 0) continue;
    // Starting from the stored rest position keeps repeated calls from accumulating movement.
    float x = (float)e.restX, y = (float)e.restY, z = (float)e.restZ;
    float p[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < e.count && i < 2; i++) {
      uint16_t bone = i == 0 ? e.bone0 : e.bone1;
      if (bone >= n) continue;
      float f = (float)(i == 0 ? e.weight0 : e.weight1) * 3.33333e-5f;
      const Mat4& m = bones[bone]->skinMatrix;
      for (int r = 0; r < 3; r++)
        p[r] += f * (m.m[r][0] * x + m.m[r][1] * y + m.m[r][2] * z + m.m[r][3]);
    }
    Vertex* vx = &object->vertices[v];
    vx->x = truncToInt(p[0]);
    vx->y = truncToInt(p[1]);
    vx->z = truncToInt(p[2]);
  }
}
