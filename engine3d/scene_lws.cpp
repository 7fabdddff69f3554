/*
 * Reads a text scene file into a Scene. lwsReadLine puts each line and its tokens into the shared
 * g_lws; scnLoadLWS runs the directive table on them, and a matching handler reads on through its
 * own block before it adds the finished item to the scene. Items first hold only list indices for
 * parents and targets. After the last line these become pointers, loops among them are cut,
 * skeletons are set up and textures loaded. A handler that fails makes the loader release the
 * whole scene.
 */
#include "engine3d/scene_lws.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine3d/motion.h"
#include "engine3d/object.h"
#include "engine3d/scene.h"
#include "engine3d/skeleton.h"
#include "engine3d/surface.h"
#include "engine3d/lobj_reader.h"
#include "engine3d/texture.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"

// The one reader that every function here works on, so two loads cannot overlap. The next
// lwsReadLine overwrites line and tokens, so text that has to last must be copied.
LwsReader g_lws = {nullptr, 1.0f, {}, {}, 0, 0};

const char* const kLwsScenePath = "scenes/city2/budynki_scena.lws";
// Ends in a slash because objectPath joins directory and file name without adding one.
const char* const kLwsObjectsDir = "scenes/city2/objects/";
const char* const kLwsTexturesDir = "scenes/city2/textures/";


namespace {
// A blank line leaves the previous line's tokens in place, so this can still match then. Where a
// blank line matters, test tokenCount for -1 first.
bool is(const char* directive) { return strcmp(g_lws.tokens[0], directive) == 0; }

// A line cut off at the buffer size: the rest up to its line feed is dropped, so that it
// cannot come back as a line of its own.
void skipRestOfLine() {
  char rest[kLwsLineSize + 1];
  while (dataStreamReadLine(g_lws.stream, rest, kLwsLineSize)) {
    size_t n = strlen(rest);
    if (n > 0 && rest[n - 1] == '\n') break;
  }
}

// Splits the line at white space like sixteen "%s" conversions; buffers past the last
// token keep their old contents.
int32_t tokenise(const char* line) {
  int32_t count = 0;
  bool cut = false;
  const char* p = line;
  while (count < kLwsTokens) {
    while (*p && isspace((unsigned char)*p)) p++;
    if (!*p) break;
    const char* start = p;
    while (*p && !isspace((unsigned char)*p)) p++;
    size_t n = (size_t)(p - start);
    // The last byte of the buffer is kept for the terminator, so a longer token loses its end, not
    // its beginning.
    if (n > kLwsTokenSize - 1) {
      n = kLwsTokenSize - 1;
      cut = true;
    }
    memcpy(g_lws.tokens[count], start, n);
    g_lws.tokens[count][n] = 0;
    count++;
  }
  if (cut) LOG_AT("[LWS7Loader]: Token cut to 511 characters on line <%.40s>\n", line);
  // A blank line gives -1, which the block readers take as the end of a block; 0 is left to
  // lwsReadLine for the end of the stream.
  return count > 0 ? count : -1;
}
}  // namespace

// Returns 1 for every line read, blank ones included, and 0 once the stream is closed or
// exhausted.
int lwsReadLine() {
  if (!g_lws.stream || !dataStreamReadLine(g_lws.stream, g_lws.line, kLwsLineSize)) {
    g_lws.tokenCount = 0;
    return 0;
  }
  size_t n = strlen(g_lws.line);
  // A full buffer without a line feed at its end means that the line goes on in the stream.
  if (n == (size_t)kLwsLineSize && g_lws.line[n - 1] != '\n') {
    LOG_AT("[LWS7Loader]: Line longer than %d characters, rest skipped\n", kLwsLineSize - 1);
    skipRestOfLine();
  }
  // Both line end forms are removed: "AddBone\r\n" shrinks from 9 characters to 7. The whole-line
  // compares of the file header depend on this.
  if (n > 0 && g_lws.line[n - 1] == '\n') {
    g_lws.line[--n] = 0;
    if (n > 0 && g_lws.line[n - 1] == '\r') g_lws.line[--n] = 0;
  }
  // Paths written with backslashes then need no case of their own when the file name is split off.
  for (char* c = g_lws.line; *c; c++)
    if (*c == '\\') *c = '/';
  g_lws.tokenCount = tokenise(g_lws.line);
  return 1;
}

// The top four bits select the kind and the return value is the matching ITEM_ constant. 10000003
// is object 3; 40050002 is bone 5, whose low 16 bits are dropped. For any other kind the result is
// 0 and *index stays as it was.
int lwsDecodeItem(const char* text, int32_t* index) {
  unsigned long long value = strtoull(text, nullptr, 16);
  // The item numbers are 32-bit words: larger values saturate as a 32-bit strtoul would.
  uint32_t word = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)value;
  switch (word >> 28) {
    case 1: *index = (int32_t)(word & 0x0FFFFFFF); return 4;
    case 2: *index = (int32_t)(word & 0x0FFFFFFF); return 5;
    case 3: *index = (int32_t)(word & 0x0FFFFFFF); return 6;
    case 4: *index = (int32_t)((word >> 16) & 0x0FFF); return 7;
    default: return 0;
  }
}

// Reads up to and including the Behaviors line. If the file ends earlier, the keys collected so
// far are still returned; null comes only from a failed allocation or a missing opening. The
// factor applies to key values, not to times.
Envelope* lwsReadEnvelope(float factor) {
  Envelope* e = envelopeCreate();
  if (!e) return nullptr;
  // The opening line and the key count (not used: the keys are counted as they come).
  if (!lwsReadLine() || !lwsReadLine()) {
    envelopeDestroy(e);
    return nullptr;
  }
  while (lwsReadLine()) {
    if (is("Key")) {
      EnvelopeKey* k = envelopeAddKey(e);
      if (!k) continue;
      const char(*t)[kLwsTokenSize] = g_lws.tokens;
      k->value = (float)(atof(t[1]) * (double)factor);
      k->time = (float)atof(t[2]);
      k->shape = atoi(t[3]);
      if (k->shape == SHAPE_TCB) {
        k->tension = (float)atof(t[4]);
        k->continuity = (float)atof(t[5]);
        k->bias = (float)atof(t[6]);
      }
      // The four parameters of this shape start at token 4, where a TCB key has its tension; the
      // other shapes have two, at tokens 7 and 8.
      if (k->shape == SHAPE_BEZIER2D) {
        for (int i = 0; i < 4; i++) k->param[i] = (float)atof(t[4 + i]);
      } else {
        k->param[0] = (float)atof(t[7]);
        k->param[1] = (float)atof(t[8]);
      }
    } else if (is("Behaviors")) {
      e->preBehaviour = atoi(g_lws.tokens[1]);
      e->postBehaviour = atoi(g_lws.tokens[2]);
      return e;
    }
  }
  return e;
}

// Reads up to a blank line or the end of the file. Without a usable NumChannels the result is
// null, and Channel lines before it are passed over. The caller owns the motion.
Motion* lwsReadMotion() {
  Motion* motion = nullptr;
  while (lwsReadLine() && g_lws.tokenCount != -1) {
    if (is("NumChannels")) {
      int32_t n = atoi(g_lws.tokens[1]);
      if (n < 0 || n > kMotionChannels) {
        LOG_AT("[LWS7Loader]: NumChannels %d outside 0..9 ignored\n", n);
        continue;
      }
      // A repeated NumChannels starts again with an empty motion.
      motionDestroy(motion);
      motion = motionCreate(n);
    } else if (is("Channel") && motion) {
      int32_t c = atoi(g_lws.tokens[1]);
      if (c < 0 || c >= kMotionChannels) {
        LOG_AT("[LWS7Loader]: Channel %d outside 0..8 ignored\n", c);
        continue;
      }
      // The file gives heading before pitch; the motion keeps pitch, heading, bank.
      int32_t slot = c == 3 ? 4 : c == 4 ? 3 : c;
      // Slots 0 to 2 are the position and take the scene's scale; angles and scale factors stay as
      // written.
      Envelope* e = lwsReadEnvelope(slot <= 2 ? g_lws.scale : 1.0f);
      // A channel given twice keeps its later envelope.
      envelopeDestroy(motion->channels[slot]);
      motion->channels[slot] = e;
    }
  }
  return motion;
}

// ---------------------------------------------------------------- releasing

namespace {
// Declared ahead because the two functions call each other: an object frees its bones, and a bone
// frees its marker object.
void lwsObjectFree(Object* o);

// Only for a bone that is in no list any more, or not yet, as nothing is unlinked here.
void lwsBoneFree(Bone* b) {
  if (!b) return;
  motionDestroy(b->motion);
  free(b->name);
  free(b->weightMapName);
  lwsObjectFree(b->marker);
  free(b);
}

// What the scene loader adds to an object (motion, skeleton, influences), then the object.
void lwsObjectFree(Object* o) {
  if (!o) return;
  free(o->boneInfluences);
  // Set to null, like the skeleton and motion below, so that objDestroy finds no pointer to freed
  // memory.
  o->boneInfluences = nullptr;
  if (o->skeleton) {
    for (Bone* b = o->skeleton->bones; b;) {
      Bone* next = (Bone*)b->next;
      lwsBoneFree(b);
      b = next;
    }
    free(o->skeleton);
    o->skeleton = nullptr;
  }
  motionDestroy(o->motion);
  o->motion = nullptr;
  objDestroy(o);
}

void lwsCameraFree(Camera* c) {
  if (!c) return;
  motionDestroy(c->motion);
  envelopeDestroy(c->zoomEnvelope);
  free(c->name);
  free(c);
}
}  // namespace

// Objects are released completely and leave an empty list behind. Cameras lose only their motion
// and envelope, because scnDestroy frees the records and names itself.
void lwsSceneFree(Scene* scene) {
  if (!scene) return;
  while (Object* o = scene->objects) {
    scene->objects = (Object*)o->next;
    lwsObjectFree(o);
  }
  for (Camera* c = scene->cameras; c; c = (Camera*)c->next) {
    motionDestroy(c->motion);
    c->motion = nullptr;
    envelopeDestroy(c->zoomEnvelope);
    c->zoomEnvelope = nullptr;
  }
  scnDestroy(scene);
}

namespace {
// A failed load: the stream is closed and what was read so far released.
Scene* lwsClose(Scene* scene) {
  // Returns null so that the loader can close, release and report failure in one return statement;
  // a null scene is allowed.
  dataStreamClose(g_lws.stream);
  g_lws.stream = nullptr;
  lwsSceneFree(scene);
  return nullptr;
}
}  // namespace

// ---------------------------------------------------------------- blocks

namespace {
const char* token(int i) { return g_lws.tokens[i]; }

char* copyText(const char* s) {
  size_t n = strlen(s);
  char* out = (char*)malloc(n + 1);
  if (out) memcpy(out, s, n + 1);
  return out;
}

// The old name is freed before the copy is made, so text must not point into it.
void replaceName(char** name, const char* text) {
  free(*name);
  *name = copyText(text);
}

// The rest of the line from a character position (the position is kept inside the line:
// a short line with stale tokens could name one beyond its end).
const char* lineFrom(size_t position) {
  size_t n = strlen(g_lws.line);
  return g_lws.line + (position < n ? position : n);
}

// The object index of a ParentItem/TargetItem argument, or -1 for another kind.
int32_t objectIndex(const char* text) {
  int32_t index = -1;
  return lwsDecodeItem(text, &index) == ITEM_OBJECT ? index : -1;
}

// A block cut off by the end of the file: the item it was reading is dropped.
int fail(Object* o) {
  lwsObjectFree(o);
  return 1;
}

// Reads on through the blank line that ends the motion. Afterwards tokenCount is -1 while the
// tokens still show the motion's last line; at the end of the file tokenCount is 0.
void setMotion(Item* item) {
  motionDestroy(item->motion);
  item->motion = lwsReadMotion();
}

// A bone is complete at its ParentItem line or at a blank line. If the file ends first, it is
// freed and null returned.
Bone* readBone() {
  Bone* b = (Bone*)calloc(1, sizeof(Bone));
  if (!b) return nullptr;
  objResetTransform(b);
  b->kind = ITEM_BONE;
  for (;;) {
    if (!lwsReadLine()) {
      lwsBoneFree(b);
      return nullptr;
    }
    if (g_lws.tokenCount == -1) return b;
    if (is("BoneName")) {
      replaceName(&b->name, token(1));
      trace("[Bone]: Name: %s\n", b->name);
    } else if (is("BoneActive")) {
      b->active = atoi(token(1));
      trace("[Bone]: Active: %s\n", b->active ? "YES" : "NO");
    } else if (is("BoneRestPosition")) {
      for (int i = 0; i < 3; i++) b->restPosition[i] = (float)((double)g_lws.scale * atof(token(1 + i)));
    } else if (is("BoneRestDirection")) {
      // The file gives heading, pitch, bank and the record keeps pitch, heading, bank: 10 20 30 is
      // stored as 20, 10, 30.
      b->restRotation[0] = (float)atof(token(2));
      b->restRotation[1] = (float)atof(token(1));
      b->restRotation[2] = (float)atof(token(3));
    } else if (is("BoneRestLength")) {
      b->restLength = g_lws.scale * (float)atof(token(1));
    } else if (is("BoneWeightMapName")) {
      replaceName(&b->weightMapName, token(1));
      trace("[Bone]: WeightMap: %s\n", b->weightMapName);
    } else if (is("BoneWeightMapOnly")) {
      trace("[Bone]: WeightMapOnly: %s\n", atoi(token(1)) ? "YES" : "NO");
    } else if (is("BoneNormalization")) {
      trace("[Bone]: Normalize: %s\n", atoi(token(1)) ? "YES" : "NO");
    } else if (is("ScaleBoneStrength")) {
      trace("[Bone]: Scale Strength: %s\n", atoi(token(1)) ? "YES" : "NO");
    } else if (is("BoneStrength")) {
      b->strength = (float)atof(token(1));
    }
    if (is("ParentItem")) {
      int32_t index = -1;
      // A parent of another kind leaves parentIndex alone; if that is still -1, resolveBoneLinks
      // hangs the bone on its object.
      if (lwsDecodeItem(token(1), &index) == ITEM_BONE) b->parentIndex = index;
      return b;
    }
    if (is("TargetObject")) {
      b->targetIndex = atoi(token(1));
      continue;
    }
    // The blank line after the motion does not end the bone, because the loop fetches a new line
    // before it tests tokenCount again.
    if (is("BoneMotion")) setMotion(b);
  }
}

void boneBlock(Object* o) {
  if (!o->skeleton) o->skeleton = (Skeleton*)calloc(1, sizeof(Skeleton));
  Skeleton* s = o->skeleton;
  // The bone is read even when the skeleton could not be allocated, so that its lines are used up
  // and not taken for the object's.
  Bone* b = readBone();
  trace("[Bone]: Adding to the skeleton(BONE:%d,SKELETON:%d)\n", s ? s->boneCount : 0, s ? 1 : 0);
  if (!b) return;
  if (!s) {
    lwsBoneFree(b);
    return;
  }
  // Appended at the end because parentIndex counts positions in this list.
  Item** tail = (Item**)&s->bones;
  while (*tail) tail = &(*tail)->next;
  *tail = b;
  if (!b->marker) {
    b->marker = objCreateBoneMarker(1000.0f);
    if (b->marker) {
      objUpdateRenderFlags(b->marker);
      // DoObject skips hidden items, so the marker is not drawn until something shows the bone.
      b->hidden = 1;
    } else {
      logPrint("[Skeleton]: Failed to load bone object\n");
    }
  }
  s->boneCount++;
}

// The object's file below the objects directory: only the file name of the text is kept,
// with ".lwo" turned into ".lob".
void objectPath(const char* text, const char* dir, char* path, size_t size) {
  char converted[kLwsLineSize + 1];
  snprintf(converted, sizeof converted, "%s", text);
  char* last = nullptr;
  // Finds the last ".lwo", so "a.lwo.lwo" becomes "a.lwo.lob". The five bytes copied include the
  // terminator, which also drops whatever followed the extension.
  for (char* p = strstr(converted, ".lwo"); p; p = strstr(p + 1, ".lwo")) last = p;
  if (last) memcpy(last, ".lob", 5);
  trace("After extension conversion: %s\n", converted);
  // With the default directory, "d:/work/tower.lwo" gives "scenes/city2/objects/tower.lob".
  snprintf(path, size, "%s%s", dir, pathFileName(converted));
  trace("Converted to the new path:%s\n", path);
}

// Both forms end at ShadowOptions or a blank line. They differ in the blank line after
// ObjectMotion: it finishes a plain object, while a layered one reads on. A missing or unreadable
// object file returns 1, which abandons the whole scene.
int objectBlock(Scene* scene, bool layerForm) {
  size_t start = strlen(token(0)) + (layerForm ? strlen(token(1)) : 1);
  // Taken from the line and not from the tokens, so a file name with spaces stays whole. In the
  // plain form the position is 10 + 1 = 11, just past the space.
  const char* text = lineFrom(start);
  trace("Loading object %s into layer %d\n", text, layerForm ? atoi(token(1)) : 0);
  char path[2 * kLwsLineSize];
  objectPath(text, scene->objectsDir ? scene->objectsDir : kLwsObjectsDir, path, sizeof path);
  int32_t size = 0;
  uint8_t* data = dataLoadFileSized(path, &size);
  if (!data) {
    logPrint("Object file %s not found\n", path);
    return 1;
  }
  Object* o = objLoadV2(data, size, g_lws.scale);
  free(data);
  if (!o) return 1;
  replaceName(&o->name, pathFileName(path));
  objUpdateRenderFlags(o);
  // The loop looks at the current line and fetches the next one at its end, so the first has to be
  // read here.
  if (!lwsReadLine()) return fail(o);
  for (;;) {
    if (g_lws.tokenCount == -1) {
      // The object joins the scene only when its block is complete; until then fail can free it
      // without unlinking anything.
      scnAddItem(scene, o);
      return 0;
    }
    if (is("ObjectMotion")) {
      setMotion(o);
      // The motion ends at a blank line, which ends the plain form at once. A motion cut off
      // by the end of the file leaves its last line's tokens to the steps below (reading the
      // motion again would find the same end without end).
      if (!layerForm && g_lws.tokenCount == -1) continue;
    }
    if (is("ParentItem")) {
      int32_t index = objectIndex(token(1));
      if (index >= 0) o->parentIndex = index;
    }
    if (is("PivotPosition"))
      for (int i = 0; i < 3; i++) o->pivot[i] = g_lws.scale * (float)atof(token(1 + i));
    if (is("ShadowOptions")) {
      scnAddItem(scene, o);
      return 0;
    }
    // A plain list position, not an item number for lwsDecodeItem.
    if (is("TargetObject")) o->targetIndex = atoi(token(1));
    // Must stay below the ParentItem test. boneBlock can leave the bone's own ParentItem line as
    // the current tokens, which would otherwise be taken for the object's parent.
    if (is("AddBone")) boneBlock(o);
    if (!lwsReadLine()) return fail(o);
  }
}

int handleLayerObject(LwsReader*, Scene* scene) { return objectBlock(scene, true); }
int handlePlainObject(LwsReader*, Scene* scene) { return objectBlock(scene, false); }

// The block ends at a blank line, at ParentItem or at the LoadObject line of the next object.
int handleNullObject(LwsReader* r, Scene* scene) {
  Object* o = objCreateNull();
  if (!o) return 1;
  if (r->tokenCount >= 2 && token(1)[0]) replaceName(&o->name, lineFrom(strlen(token(0)) + 1));
  objUpdateRenderFlags(o);
  if (!lwsReadLine()) return fail(o);
  for (;;) {
    // This line already belongs to the next object. LoadObject stands before AddNullObject in
    // kDirectives, so the running pass would not come back to it; the flag makes scnLoadLWS run
    // the table again without reading a line. The count test keeps a blank line's old tokens from
    // matching.
    if (r->tokenCount > 0 && strcasecmp(token(0), "LoadObject") == 0) r->redispatch = 1;
    if (r->tokenCount == -1 || r->redispatch) {
      scnAddItem(scene, o);
      return 0;
    }
    if (is("ObjectMotion")) setMotion(o);
    if (is("ParentItem")) {
      int32_t index = objectIndex(token(1));
      if (index >= 0) o->parentIndex = index;
      scnAddItem(scene, o);
      return 0;
    }
    if (is("TargetObject")) o->targetIndex = atoi(token(1));
    // Comes after the ParentItem test for the same reason as in objectBlock; here the bone's line
    // would end the null object.
    if (is("AddBone")) boneBlock(o);
    if (!lwsReadLine()) return fail(o);
  }
}

// FrameSize or a blank line completes the camera. Lines that follow FrameSize in the file go back
// to the directive table, where unknown ones have no effect.
int handleCamera(LwsReader* r, Scene* scene) {
  Camera* c = cameraCreate();
  if (!c) return 1;
  for (;;) {
    if (!lwsReadLine()) {
      lwsCameraFree(c);
      return 1;
    }
    if (r->tokenCount == -1) {
      scnAddItem(scene, c);
      trace("[Camera]: DONE(%d)\n", scene->cameraCount);
      return 0;
    }
    if (is("CameraName")) {
      replaceName(&c->name, token(1));
      trace("[Camera]: Name: %s\n", c->name);
    }
    if (is("ParentItem")) {
      int32_t index = objectIndex(token(1));
      if (index >= 0) c->parentIndex = index;
    }
    if (is("TargetItem")) {
      int32_t index = objectIndex(token(1));
      if (index >= 0) c->targetIndex = index;
    } else if (is("CameraMotion")) {
      setMotion(c);
    } else if (is("ZoomFactor")) {
      if (strcmp(token(1), "(envelope)") == 0) {
        envelopeDestroy(c->zoomEnvelope);
        c->zoomEnvelope = lwsReadEnvelope(1.0f);
        // A fixed zoom stands in when the envelope cannot be read.
        if (!c->zoomEnvelope) c->zoomFactor = 127.0f;
      } else {
        c->zoomFactor = (float)atof(token(1));
      }
    } else if (is("FrameSize")) {
      c->frameWidth = (float)atof(token(1));
      c->frameHeight = (float)atof(token(2));
      scnAddItem(scene, c);
      return 0;
    }
  }
}

int handleFramesPerSecond(LwsReader*, Scene* scene) {
  // Whole frames only: 29.97 is stored as 29.
  scene->framesPerSecond = (float)atoi(token(1));
  return 0;
}

int handleIgnoredNumber(LwsReader*, Scene*) {
  (void)atoi(token(1));
  return 0;
}

// A handler is entered with its directive's line already split. It returns 0 when done and 1 to
// abandon the load, and it must have freed its unfinished item by then.
struct Directive {
  const char* name;
  int (*handler)(LwsReader* reader, Scene* scene);
};

const Directive kDirectives[] = {
    {"FirstFrame", handleIgnoredNumber},
    {"LastFrame", handleIgnoredNumber},
    {"FramesPerSecond", handleFramesPerSecond},
    {"PreviewFirstFrame", handleIgnoredNumber},
    {"PreviewLastFrame", handleIgnoredNumber},
    {"LoadObjectLayer", handleLayerObject},
    {"LoadObject", handlePlainObject},
    {"AddNullObject", handleNullObject},
    {"AddCamera", handleCamera},
};

// One pass of the line's tokens over the table; later entries see the tokens an earlier
// handler left. 1 when a handler failed.
int tablePass(Scene* scene) {
  for (const Directive& d : kDirectives) {
    if (strcmp(token(0), d.name) != 0) {
      trace("[LWS7Loader]: Unknown directive <%s>\n", token(0));
      continue;
    }
    if (d.handler(&g_lws, scene) == 1) {
      trace("[LWS7Loader]: Loading error on <%s>\n", token(0));
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- links

Item* nthItem(Item* head, int32_t n) {
  // Negative means no link here, unlike nth in scene.cpp, which turns it into the first item.
  if (n < 0) return nullptr;
  for (Item* p = head; p; p = p->next, n--)
    if (n == 0) return p;
  return nullptr;
}

// Indices count the scene's objects in file order. One beyond the list leaves the item without
// that link, and targetMode changes only when a target was found.
void resolveItemLinks(Item* item, Scene* scene) {
  if (item->parentIndex != -1)
    if (Item* p = nthItem(scene->objects, item->parentIndex)) item->parent = p;
  if (item->targetIndex != -1)
    if (Item* t = nthItem(scene->objects, item->targetIndex)) {
      item->targetItem = t;
      item->targetMode = 1;
    }
}

void resolveBoneLinks(Object* o) {
  Skeleton* s = o->skeleton;
  for (Bone* b = s->bones; b; b = (Bone*)b->next) {
    if (b->parentIndex != -1) {
      // The index is looked up among this skeleton's bones only; one beyond the list gives a null
      // parent.
      b->parent = nthItem(s->bones, b->parentIndex);
      trace("[LWS7 Loader]: Assigned parent bone for bone %s = %s\n", b->name ? b->name : "",
            b->parent && b->parent->name ? b->parent->name : "");
    } else {
      b->parent = o;
      trace("[LWS7 Loader]: Assigned parent object for bone %s = %s\n", b->name ? b->name : "",
            o->name ? o->name : "");
    }
  }
}

// Parent and target links that lead back to their own item would make the per-frame
// hierarchy resolution recurse without end: such a link is cut where it closes the loop.
// Only links within the list (objects to objects, bones to bones) can loop; `processed`
// holds the walk's state and is left 0.
enum : uint8_t { kUnseen = 0, kOnPath = 1, kDone = 2 };

// A depth-first walk along parent and target. Meeting an item that is still on the path closes a
// loop. If A's parent is B and B's parent is A, the walk from A reaches B, finds A on the path and
// cuts B's parent; A keeps its own.
void cutLoops(Item* item) {
  item->processed = kOnPath;
  for (int k = 0; k < 2; k++) {
    Item* next = k == 0 ? item->parent : item->targetMode == 1 ? item->targetItem : nullptr;
    // Links to another kind, such as a root bone's to its object, cannot lead back into this list.
    if (!next || next->kind != item->kind) continue;
    if (next->processed == kOnPath) {
      LOG_AT("[LWS7Loader]: %s link of %s loops back, cut\n", k == 0 ? "Parent" : "Target",
             item->name ? item->name : "<unnamed>");
      if (k == 0) {
        item->parent = nullptr;
      } else {
        item->targetItem = nullptr;
        item->targetMode = 0;
      }
    } else if (next->processed == kUnseen) {
      cutLoops(next);
    }
  }
  // Reaching this item again by another route is then no loop, and its links need no second walk.
  item->processed = kDone;
}

void cutListLoops(Item* head) {
  for (Item* p = head; p; p = p->next)
    if (p->processed == kUnseen) cutLoops(p);
  // The renderer uses the same flag for its own walk, so no state may be left behind.
  for (Item* p = head; p; p = p->next) p->processed = 0;
}

// The links of all objects are set before any loop is looked for, since a loop may run through
// objects later in the list. Cameras need no such check: parents and targets are looked up among
// objects, so nothing links back to a camera.
void resolveLinks(Scene* scene) {
  for (Object* o = scene->objects; o; o = (Object*)o->next) {
    resolveItemLinks(o, scene);
    if (o->skeleton) resolveBoneLinks(o);
  }
  cutListLoops(scene->objects);
  for (Object* o = scene->objects; o; o = (Object*)o->next) {
    if (!o->skeleton) continue;
    cutListLoops(o->skeleton->bones);
    if (o->weightMaps) skeletonSetup(o);
  }
  for (Camera* c = scene->cameras; c; c = (Camera*)c->next) {
    trace("Camera:0x%x\n", 0u);
    resolveItemLinks(c, scene);
  }
}
}  // namespace

// ---------------------------------------------------------------- the scene

Scene* scnLoadLWS(float scale) {
  // Set before the first line is read, because positions, pivots and bone lengths are multiplied
  // by it as they are parsed.
  g_lws.scale = scale;
  g_lws.redispatch = 0;
  g_lws.stream = dataStreamOpen(kLwsScenePath);
  if (!g_lws.stream) return nullptr;
  Scene* scene = (Scene*)calloc(1, sizeof(Scene));
  if (!scene) return lwsClose(nullptr);
  scene->name = copyText(pathFileName(kLwsScenePath));
  if (lwsReadLine() && strcmp(g_lws.line, "LWSC") != 0) return lwsClose(scene);
  if (lwsReadLine() && strcmp(g_lws.line, "3") != 0) return lwsClose(scene);
  scene->objectsDir = copyText(kLwsObjectsDir);
  scene->texturesDir = copyText(kLwsTexturesDir);
  // Handlers read the rest of their blocks themselves, so this loop continues with the first line
  // after a block.
  while (lwsReadLine()) {
    do {
      g_lws.redispatch = 0;
      if (tablePass(scene)) return lwsClose(scene);
    } while (g_lws.redispatch);
  }
  // Waits for the end of the file because an item may name an object that is defined further down.
  resolveLinks(scene);
  for (Object* o = scene->objects; o; o = (Object*)o->next)
    scnLoadObjectTextures(o, scene->texturesDir);
  // Cleared only after the last object, so that the loads above could share it.
  scnClearTextureCache();
  dataStreamClose(g_lws.stream);
  g_lws.stream = nullptr;
  // The scene is returned unlocked; it needs scnLock before DoObjects will draw it.
  return scene;
}
