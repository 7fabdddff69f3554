#include "engine3d/scene_lws.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine3d/motion.h"
#include "foundation/data.h"
#include "foundation/log.h"

LwsReader g_lws = {nullptr, 1.0f, {}, {}, 0, 0};

const char* const kLwsScenePath = "scenes/city2/budynki_scena.lws";
const char* const kLwsObjectsDir = "scenes/city2/objects/";
const char* const kLwsTexturesDir = "scenes/city2/textures/";

void trace(const char* format, ...) { (void)format; }

namespace {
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
    if (n > kLwsTokenSize - 1) {
      n = kLwsTokenSize - 1;
      cut = true;
    }
    memcpy(g_lws.tokens[count], start, n);
    g_lws.tokens[count][n] = 0;
    count++;
  }
  if (cut) LOG_AT("[LWS7Loader]: Token cut to 511 characters on line <%.40s>\n", line);
  return count > 0 ? count : -1;
}
}  // namespace

int lwsReadLine() {
  if (!g_lws.stream || !dataStreamReadLine(g_lws.stream, g_lws.line, kLwsLineSize)) {
    g_lws.tokenCount = 0;
    return 0;
  }
  size_t n = strlen(g_lws.line);
  if (n == (size_t)kLwsLineSize && g_lws.line[n - 1] != '\n') {
    LOG_AT("[LWS7Loader]: Line longer than %d characters, rest skipped\n", kLwsLineSize - 1);
    skipRestOfLine();
  }
  if (n > 0 && g_lws.line[n - 1] == '\n') {
    g_lws.line[--n] = 0;
    if (n > 0 && g_lws.line[n - 1] == '\r') g_lws.line[--n] = 0;
  }
  for (char* c = g_lws.line; *c; c++)
    if (*c == '\\') *c = '/';
  g_lws.tokenCount = tokenise(g_lws.line);
  return 1;
}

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

Motion* lwsReadMotion() {
  Motion* motion = nullptr;
  while (lwsReadLine() && g_lws.tokenCount != -1) {
    if (is("NumChannels")) {
      int32_t n = atoi(g_lws.tokens[1]);
      if (n < 0 || n > kMotionChannels) {
        LOG_AT("[LWS7Loader]: NumChannels %d outside 0..9 ignored\n", n);
        continue;
      }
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
      Envelope* e = lwsReadEnvelope(slot <= 2 ? g_lws.scale : 1.0f);
      envelopeDestroy(motion->channels[slot]);
      motion->channels[slot] = e;
    }
  }
  return motion;
}
