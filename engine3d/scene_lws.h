// LightWave version-3 text scenes: objects, null objects, cameras, bones, links and
// keyframed motions.
#pragma once

#include <cstdint>

struct DataStream;
struct Envelope;
struct Motion;
struct Scene;

constexpr int kLwsLineSize = 1024;
constexpr int kLwsTokens = 16;
constexpr int kLwsTokenSize = 512;

// The one loader state: line, tokens of the last line and the re-dispatch flag. Token
// buffers a line does not reach keep what they held.
struct LwsReader {
  DataStream* stream;
  float scale;
  char line[kLwsLineSize + 1];
  char tokens[kLwsTokens][kLwsTokenSize];
  int32_t tokenCount;  // -1 for a blank line, 0 at the end of the file
  int32_t redispatch;
};

extern LwsReader g_lws;

extern const char* const kLwsScenePath;
extern const char* const kLwsObjectsDir;
extern const char* const kLwsTexturesDir;

// Reads "scenes/city2/budynki_scena.lws"; null when it is missing, has a bad header or a
// block fails.
Scene* scnLoadLWS(float scale);

// Releases a scene made by scnLoadLWS with its items (the textures stay: surfaces of
// several objects may share one). The system keeps its scenes; tests and tools do not.
void lwsSceneFree(Scene* scene);

// 1 when a line was read into g_lws, 0 at the end of the file.
int lwsReadLine();
// Item number of a ParentItem/TargetItem line: the kind (ITEM_OBJECT, ITEM_LIGHT,
// ITEM_CAMERA, ITEM_BONE or 0 for none) and its index.
int lwsDecodeItem(const char* text, int32_t* index);

// Block readers over g_lws, exposed for the tests.
Envelope* lwsReadEnvelope(float factor);
Motion* lwsReadMotion();
