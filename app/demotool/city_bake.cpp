// Baking the city's flight: the scene through the 3D engine, frame by frame along its camera,
// reduced to 32 grey levels, run-length coded in the smaller mode and rANS-coded per chunk.
//
// Each frame is drawn once and redrawn twice from the same queue: the textures (untextured
// surfaces read a white one), then the faces flat in the light of a low sun, then a Gouraud
// pass of the vertices' depth shades; their product is the grey picture.
#include "app/demotool/city_bake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "effects/city.h"
#include "engine3d/queue.h"
#include "engine3d/raster.h"
#include "engine3d/render.h"
#include "engine3d/scene.h"
#include "engine3d/scene_lws.h"
#include "engine3d/surface.h"
#include "engine3d/transform.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/rans.h"
#include "foundation/safe_write.h"
#include "images/chunky.h"

namespace {
constexpr int kGuard = 10240;  // slack around each target, as the Screen has
constexpr int kPixels = kCityWidth * kCityHeight;
constexpr float kSceneScale = 50.0f;  // as the effect loads the scene
constexpr float kNearPlane = 10.0f;
// Depth shading spans this far (scene units): the far walls of the sample room fade to
// about a third of their light.
constexpr float kFogFar = 9000.0f;
constexpr float kFogFloor = 0.35f;
// Brings the brightest lit texels near the top level.
constexpr float kGain = 1.7f;
// The sun: low in the south-west, so that streets have lit and shaded sides; and the sky's
// share for faces turned away from it.
constexpr float kSun[3] = {0.45f, 0.78f, -0.43f};
constexpr float kAmbient = 0.42f;
constexpr float kSunShare = 0.58f;
constexpr float kHysteresis = 5.0f;

// Sends standard output to /dev/null while alive (the engine logs as it loads and locks).
struct QuietStdout {
  int saved = -1;
  explicit QuietStdout(bool on) {
    if (!on) return;
    fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    if (saved < 0) return;
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

// The face pass of every object: flat light from the world-space normal.
void sunlight(Object* o) {
  const Mat4& w = o->worldMatrix;
  for (Face** p = o->visibleFaces; *p; p++) {
    Face* f = *p;
    float d = 0.0f;
    for (int r = 0; r < 3; r++) d += kSun[r] * (w.m[r][0] * f->nx + w.m[r][1] * f->ny + w.m[r][2] * f->nz);
    d /= 255.0f;
    float level = kAmbient + kSunShare * (d > 0.0f ? d : 0.0f);
    f->colour = (uint8_t)(level >= 1.0f ? 255 : (int)(level * 255.0f));
  }
}

struct Flight {
  Scene* scene = nullptr;
  ChunkyBitmap* white = nullptr;
  std::vector<uint8_t> buffers[3];  // textured, light, depth: 320 × 240 with guards
  uint8_t* target(int i) { return buffers[i].data() + kGuard; }
};

// Textures stay, untextured surfaces read a white texture; every object gets the depth shades
// of its vertices and the sunlight on its faces.
void prepareObject(Object* o, ChunkyBitmap* white) {
  for (Surface& s : o->surfaces) {
    if (!(s.mode == 1 && s.texture)) s.texture = white;
    surfaceSetMode(&s, 1);
  }
  o->shadingMode = 12;
  o->depthNear = 0.0f;
  o->depthFar = kFogFar;
  o->faceShader = sunlight;
  objUpdateRenderFlags(o);
  o->hasSmoothLit = 1;
  o->hasFlatLit = 1;
}

Camera* nthCamera(Scene* scene, int n) {
  Camera* c = scene->cameras;
  while (c && n-- > 0) c = (Camera*)c->next;
  return c;
}

bool flightOpen(Flight* f, const CityBakeSettings& s, std::string* error) {
  static std::string base;
  base = s.resource;
  endianInit();
  dataSetBasePath(base.c_str());
  f->scene = scnLoadLWS(kSceneScale);
  if (!f->scene) {
    *error = base + kLwsScenePath + " did not load";
    return false;
  }
  if (s.camera >= 0) {
    Camera* c = nthCamera(f->scene, s.camera);
    if (!c) {
      *error = "the scene has " + std::to_string(f->scene->cameraCount) + " cameras, no camera " +
               std::to_string(s.camera);
      return false;
    }
    f->scene->camera = c;
  }
  if (!f->scene->camera) {
    *error = "the scene has no camera to fly";
    return false;
  }
  f->white = chkBitmapCreate(256, 1);
  if (!f->white || !engine3d_CreateStripContext()) {
    *error = "out of memory";
    return false;
  }
  memset(f->white->pixels, 255, 256);
  scnLock(f->scene);
  for (Object* o = f->scene->objects; o; o = (Object*)o->next) prepareObject(o, f->white);
  engine3d_SetNearPlane(kNearPlane);
  for (std::vector<uint8_t>& b : f->buffers) b.assign(76800 + 2 * kGuard, 0);
  return true;
}

// One frame of the flight as grey values 0..255, row-major.
void flightFrame(Flight* f, float time, float* grey) {
  for (std::vector<uint8_t>& b : f->buffers) std::fill(b.begin(), b.end(), 0);
  scnUpdate(f->scene, time);
  DoObjects(f->target(0), f->scene);
  g_renderContext->target = f->target(1);
  scnRedraw(g_renderContext, f->scene, 4);
  g_renderContext->target = f->target(2);
  scnRedraw(g_renderContext, f->scene, 3);
  const uint8_t* texel = f->target(0) + 50 * kCityWidth;
  const uint8_t* light = f->target(1) + 50 * kCityWidth;
  const uint8_t* depth = f->target(2) + 50 * kCityWidth;
  for (int i = 0; i < kPixels; i++) {
    float fog = kFogFloor + (1.0f - kFogFloor) * (float)depth[i] / 255.0f;
    float g = kGain * (float)texel[i] * (float)light[i] / 255.0f * fog;
    grey[i] = g > 255.0f ? 255.0f : g;
  }
}

void putRuns(std::vector<uint8_t>* out, uint8_t level, int count) {
  for (; count >= 8; count -= 8) out->push_back(level);  // count bits 0 mean 8
  if (count) out->push_back((uint8_t)(count << 5 | level));
}

// Runs of one line of n levels, step apart.
void lineRuns(std::vector<uint8_t>* out, const uint8_t* p, int n, int step) {
  int start = 0;
  for (int i = 1; i <= n; i++)
    if (i == n || p[i * step] != p[start * step]) {
      putRuns(out, p[start * step], i - start);
      start = i;
    }
}
}  // namespace

std::vector<uint8_t> cityRunLength(const uint8_t* levels, bool vertical) {
  std::vector<uint8_t> out;
  if (vertical) {
    for (int x = 0; x < kCityWidth; x++) lineRuns(&out, levels + x, kCityHeight, kCityWidth);
  } else {
    for (int y = 0; y < kCityHeight; y++) lineRuns(&out, levels + y * kCityWidth, kCityWidth, 1);
  }
  return out;
}

std::vector<uint8_t> cityChunk(const std::vector<uint8_t>& payload, bool vertical) {
  std::vector<uint8_t> data = {0, 0, (uint8_t)(payload.size() >> 8), (uint8_t)payload.size(),
                               (uint8_t)(vertical ? 1 : 0)};
  data.insert(data.end(), payload.begin(), payload.end());
  uint32_t counts[256] = {}, freq[256];
  for (uint8_t b : data) counts[b]++;
  ransNormalise(counts, freq);
  std::vector<uint8_t> chunk(4 + ransEncodeBound(data.size()));
  size_t n = ransEncode(data.data(), data.size(), freq, chunk.data() + 4, chunk.size() - 4);
  g_endian.write32(chunk.data(), (uint32_t)n);
  chunk.resize(4 + n);
  return chunk;
}

void cityLevels(const float* grey, bool vertical, uint8_t* levels) {
  const int lines = vertical ? kCityWidth : kCityHeight, n = vertical ? kCityHeight : kCityWidth;
  const int across = vertical ? 1 : kCityWidth, along = vertical ? kCityWidth : 1;
  for (int l = 0; l < lines; l++) {
    int level = -1;
    for (int i = 0; i < n; i++) {
      int at = l * across + i * along;
      float g = grey[at];
      if (level < 0 || g < level * 8.0f - kHysteresis || g >= level * 8.0f + 8.0f + kHysteresis) {
        level = (int)g >> 3;
        level = level < 0 ? 0 : level > 31 ? 31 : level;
      }
      levels[at] = (uint8_t)level;
    }
  }
}

bool cityBake(const CityBakeSettings& s, CityBakeReport* report, std::string* error) {
  *report = CityBakeReport{};
  std::vector<uint8_t> file;
  {
    QuietStdout quiet(s.quiet);
    Flight flight;
    if (!flightOpen(&flight, s, error)) return false;
    std::vector<float> grey(kPixels);
    std::vector<uint8_t> levels(kPixels);
    for (int k = 0; k < s.frames; k++) {
      flightFrame(&flight, (float)(k / s.fps), grey.data());
      cityLevels(grey.data(), true, levels.data());
      std::vector<uint8_t> vertical = cityRunLength(levels.data(), true);
      cityLevels(grey.data(), false, levels.data());
      std::vector<uint8_t> horizontal = cityRunLength(levels.data(), false);
      bool useVertical = vertical.size() <= horizontal.size();
      const std::vector<uint8_t>& payload = useVertical ? vertical : horizontal;
      std::vector<uint8_t> chunk = cityChunk(payload, useVertical);
      file.insert(file.end(), chunk.begin(), chunk.end());
      report->frames++;
      report->vertical += useVertical;
      report->runBytes += (int64_t)payload.size() + 1;
      if (s.progress) fprintf(stderr, "\rcity bake: frame %d of %d", k + 1, s.frames);
    }
    if (s.progress) fprintf(stderr, "\n");
  }
  report->fileBytes = (int64_t)file.size();
  if (report->runBytes > kCityStoreSize) {
    *error = "the frames need " + std::to_string(report->runBytes) + " bytes, the effect's store holds " +
             std::to_string(kCityStoreSize);
    return false;
  }
  if (!safeWriteFile(s.out.c_str(), file.data(), file.size())) {
    *error = "cannot write " + s.out;
    return false;
  }
  return true;
}
