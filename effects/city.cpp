/*
 * Plays back a precomputed picture sequence. Set-up prepares the scene, allocates the frame store
 * and decodes the entropy-coded chunks of city2.dat into it, so the store has to exist before
 * decoding starts. Each render picks a frame by city2_time, expands its runs into the screen's
 * pixels, filters those row by row into the work buffer and resamples that back into the pixels
 * through a mirrored warp. g_cityFrames links the two halves, and a reload swaps it only once the
 * new frames and scene are both complete.
 */
#include "effects/city.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine3d/clip.h"
#include "engine3d/object.h"
#include "engine3d/raster.h"
#include "engine3d/scene.h"
#include "engine3d/scene_lws.h"
#include "engine3d/surface.h"
#include "foundation/data.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/numeric.h"
#include "foundation/rans.h"
#include "foundation/timer.h"

Cvar city2_zoom = cvarDefine("city2_zoom", "128", 32, 512);
Cvar city2_camera = cvarDefine("city2_camera", "0", 0, 0);
Cvar city2_nearz = cvarDefine("city2_nearz", "200", 32, 512);
Cvar city2_camx = cvarDefine("city2_camx", "0", -10000, 10000);
Cvar city2_camy = cvarDefine("city2_camy", "0", -10000, 10000);
Cvar city2_camz = cvarDefine("city2_camz", "0", -10000, 10000);
Cvar city2_camax = cvarDefine("city2_camax", "0", -180, 180);
Cvar city2_camay = cvarDefine("city2_camay", "0", -180, 180);
// Counted at 20 frames per unit; a time past the last decoded frame holds that frame.
Cvar city2_time = cvarDefine("city2_time", "0", 0, 30);
Cvar city2_depth_exp = cvarDefine("city2_depth_exp", "0", 0, 256);
Cvar city2_depth_thresh = cvarDefine("city2_depth_thresh", "0", 0, 256);
Cvar city2_warp = cvarDefine("city2_warp", "0", 0, 1);
// Scale 1 with city2_warp at 0 maps each pixel to itself; scale 0 makes the whole picture sample
// the single point at column 160, row 70.
Cvar city2_warp_scale = cvarDefine("city2_warp_scale", "0", 0, 2);

const char* const kCityBindNames[] = {"city2_time", "city2_warp", "city2_warp_scale"};
const int kCityBindCount = sizeof kCityBindNames / sizeof kCityBindNames[0];

// The store holds the frames back to back, each as one mode byte followed by its runs. The frame
// pointers lead into the store, so they die with it, and the lengths leave out the mode byte.
CityFrames g_cityFrames = {};
Scene* g_cityScene = nullptr;

namespace {
// city_setup registers the variables through this list, so a new one has to be added here as well.
Cvar* const kVars[] = {&city2_zoom,   &city2_camera, &city2_nearz,     &city2_camx,
                       &city2_camy,   &city2_camz,   &city2_camax,     &city2_camay,
                       &city2_time,   &city2_depth_exp, &city2_depth_thresh, &city2_warp,
                       &city2_warp_scale};

constexpr int kBlockColumns = 16;
constexpr int kColumnRoom = 256;  // a run passing pixel 140 stays inside its column
// Only the left half of the warp is computed; the right half is its mirror image.
constexpr int kWarpColumns = 160;

// min(max(i, 0), 127) for i = -1024..1023, built on the first render.
uint8_t g_clamp[2048];
bool g_clampBuilt = false;
// One row of (u, v) source coordinates, u32 big-endian pairs.
uint8_t* g_warpRow = nullptr;

int32_t clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The face's flat colour from its normal, brighter towards +z and +x; the surface number
// scales it (the shift wraps at 32 as a 32-bit shift does).
uint8_t faceColour(const Face& f) {
  int32_t nz = f.nz, nx = f.nx;
  // The negated halves give a face turned away half the brightness of one turned towards the axis.
  // With nz = 200 and nx = -100 the sum is 200 + 50 = 250, and 250 >> 2 = 62; surface 0 keeps 62,
  // surface 1 gets 248 and surface 2 saturates at 255.
  int32_t sum = clamp255(nz) + clamp255(nx) + clamp255(-(nz / 2)) + clamp255(-(nx / 2));
  int32_t shifted = (int32_t)((uint32_t)(sum >> 2) << ((2u * f.surface) & 31));
  return (uint8_t)clamp255(shifted);
}

// The list begins with an empty head entry, made on first use, and items are linked in behind it.
// If memory runs out the item is left out of the draw order.
void appendDrawOrder(Scene* scene, Item* item, int32_t key) {
  if (!scene->drawOrder) scene->drawOrder = (DrawOrderEntry*)calloc(1, sizeof(DrawOrderEntry));
  DrawOrderEntry* e = (DrawOrderEntry*)calloc(1, sizeof(DrawOrderEntry));
  if (!scene->drawOrder || !e) {
    free(e);
    return;
  }
  e->item = item;
  e->key = key;
  DrawOrderEntry* tail = scene->drawOrder;
  while (tail->next) tail = tail->next;
  tail->next = e;
}

void prepareObject(Scene* scene, Object* o) {
  o->shadingMode = 5;
  for (Surface& s : o->surfaces) {
    s.mode = 10;
    s.clipDraw = clipDrawPerspective;
    s.nearClip = nearClipPerspective;
    s.fill = fillNone;
    s.texture = nullptr;
    s.doubleSided = 0;
  }
  objUpdateRenderFlags(o);
  if (o->shadeRamp) {
    // The key and exponent stored below describe this ramp, so they have to change together with
    // these arguments.
    objBuildShadeRamp(o->shadeRamp, 0, 3.4f, 256);
    o->shadeRampKey = 0;  // 256 × 256 + 0 in 16 bits
    o->shadeRampExponent = 3.4f;
  }
  appendDrawOrder(scene, o, objIsRoom(o) ? 1 : 0);
  for (int32_t i = 0; i < o->faceCount; i++) o->faces[i].colour = faceColour(o->faces[i]);
}

Scene* prepareScene() {
  Scene* scene = scnLoadLWS(50.0f);
  if (!scene) return nullptr;
  scnLock(scene);
  for (Object* o = scene->objects; o; o = (Object*)o->next) prepareObject(scene, o);
  // Sorting has to wait until the loop has appended every object with its key, 1 for rooms and 0
  // for the rest.
  scnSortDrawOrder(scene);
  return scene;
}

// The frame store and the warp row live until exit; a second set-up reuses them.
void allocateTables() {
  if (!g_cityFrames.store) g_cityFrames.store = (uint8_t*)memAlloc(kCityStoreSize, 1);
  // Made here rather than on the first render, so that no frame allocates.
  if (!g_warpRow) g_warpRow = (uint8_t*)memAlloc(kWarpColumns * 8, 1);
}

void buildClamp() {
  for (int i = 0; i < 2048; i++) g_clamp[i] = (uint8_t)(i < 1024 ? 0 : i - 1024 > 127 ? 127 : i - 1024);
  g_clampBuilt = true;
}

// Valid for i from -1024 to 1023 only. cityBands stays well inside: a pixel byte plus at most 31,
// or minus at most 62 + 31.
inline uint8_t clampAt(int32_t i) { return g_clamp[i + 1024]; }

// One run: count m >> 5 (0 means 8) of (m & 31) × 4, written as 8 bytes; the caller keeps
// 8 bytes of room after the pixel count.
inline int32_t putRun(uint8_t* out, uint32_t m) {
  // Writing 8 bytes whatever the count avoids a loop; the next run overwrites the surplus. The
  // byte 0x45 means 2 pixels of value 5 × 4 = 20.
  memset(out, (int)((m & 31) * 4), 8);
  uint32_t count = m >> 5;
  return count ? (int32_t)count : 8;
}

// Here the runs go down the columns. Sixteen columns at a time are expanded into buffers of their
// own and then transposed into the strip.
void unpackVertical(const uint8_t* p, const uint8_t* end, uint8_t* strip) {
  uint8_t columns[kBlockColumns][kColumnRoom];
  for (int block = 0; block < kCityWidth / kBlockColumns; block++) {
    // Each column starts with a fresh run, and whatever passes the bottom is dropped. Once the
    // input is used up, zero bytes stand in, each giving 8 pixels of 0, so the loop still ends.
    for (int c = 0; c < kBlockColumns; c++)
      for (int32_t n = 0; n < kCityHeight;) n += putRun(columns[c] + n, p < end ? *p++ : 0);
    uint8_t* out = strip + block * kBlockColumns;
    for (int row = 0; row < kCityHeight; row++, out += kCityWidth)
      for (int c = 0; c < kBlockColumns; c++) out[c] = columns[c][row];
  }
}

void unpackHorizontal(const uint8_t* p, const uint8_t* end, uint8_t* strip) {
  // The last run of a row can begin at the final pixel and still write 8 bytes, hence the extra
  // room; the copy below takes only the row itself.
  uint8_t row[kCityWidth + 8];
  for (int r = 0; r < kCityHeight; r++) {
    for (int32_t n = 0; n < kCityWidth;) n += putRun(row + n, p < end ? *p++ : 0);
    memcpy(strip + r * kCityWidth, row, kCityWidth);
  }
}

// The mirror of u about column 319.5, held at 0 where u lies beyond column 319.
inline uint32_t mirrored(uint32_t u) { return u > 319u * 4096u ? 0u : 319u * 4096u - u; }
}  // namespace

// ---------------------------------------------------------------- the frame file

const char* cityChunkStatusText(CityChunkStatus status) {
  switch (status) {
    case kCityChunkOk: return "ok";
    case kCityChunkPastEnd: return "its length runs past the end of the file";
    case kCityChunkBadTable: return "its frequencies do not sum to 16384";
    case kCityChunkShortStream: return "its stream runs out of bytes";
    case kCityChunkNoRoom: return "its frame does not fit the frame store";
    // The limit is spelled out in the text, so it has to be changed along with kCityMaxFrames.
    case kCityChunkNoSlot: return "the frame table holds 560 frames";
  }
  return "unknown";
}

namespace {
// One chunk in progress: beginChunk leaves the decoder just behind the header, ready for the
// payload. There are two so that a pair can be open at once; cityDecodeChunk borrows the first, so
// it must not run in the middle of cityDecodeFrames.
struct ChunkDecoder {
  RansTable table;
  RansDecoder rans;
  CityChunk chunk;
};
ChunkDecoder g_decoders[2];

// The chunk's length, frequencies and 5 header bytes; the payload is left to decode.
CityChunkStatus beginChunk(const uint8_t* file, int32_t size, int32_t pos, ChunkDecoder* d) {
  d->chunk = CityChunk{};
  if (pos < 0 || size - pos < 4) return kCityChunkPastEnd;
  uint32_t coded = g_endian.read32(file + pos);
  // The comparison is unsigned against the bytes left after the length field, so a huge length is
  // refused rather than turning negative. With size 100 and pos 90, 6 bytes remain and a length of
  // 7 fails.
  if (coded > (uint32_t)(size - pos - 4)) return kCityChunkPastEnd;
  d->chunk.coded = (int32_t)coded;
  const uint8_t* stream = file + pos + 4;
  if (coded < kRansHeaderSize) return kCityChunkShortStream;
  if (!ransReadTable(stream, coded, &d->table)) return kCityChunkBadTable;
  ransDecoderInit(&d->rans, &d->table, stream, coded);
  uint8_t header[5];
  // The header is coded in the same stream as the payload, so it has to be decoded first. Its
  // first two bytes are not used.
  if (!ransDecode(&d->rans, header, 5)) return kCityChunkShortStream;
  d->chunk.length = g_endian.read16(header + 2);
  d->chunk.mode = g_endian.read8(header + 4);
  return kCityChunkOk;
}

// Begins the chunk at pos as the next frame, to be stored at o.
CityChunkStatus beginFrame(const uint8_t* file, int32_t size, int32_t pos, int32_t frame,
                           int32_t o, ChunkDecoder* d) {
  if (frame >= kCityMaxFrames) return kCityChunkNoSlot;
  CityChunkStatus status = beginChunk(file, size, pos, d);
  // The extra byte is the mode, stored in front of the payload.
  if (status == kCityChunkOk && d->chunk.length + 1 > kCityStoreSize - o) return kCityChunkNoRoom;
  return status;
}

// The payload already lies at o + 1. Raising the count comes last, so a frame that failed to
// decode is never counted.
void keepFrame(const ChunkDecoder& d, int32_t o) {
  CityFrames& f = g_cityFrames;
  f.store[o] = d.chunk.mode;
  f.frames[f.count] = f.store + o;
  f.lengths[f.count] = d.chunk.length;
  f.count++;
}

void logStop(int32_t frame, int32_t pos, CityChunkStatus status) {
  LOG_AT_SITE("city2_precalc", __LINE__, "chunk %d at byte %d: %s, decoding stopped\n", frame, pos,
              cityChunkStatusText(status));
}
}  // namespace

CityChunkStatus cityDecodeChunk(const uint8_t* file, int32_t size, int32_t pos, uint8_t* dst,
                                int32_t room, CityChunk* out) {
  ChunkDecoder& d = g_decoders[0];
  CityChunkStatus status = beginChunk(file, size, pos, &d);
  *out = d.chunk;
  // The chunk's fields have been handed out by now, so the caller gets them on failure too.
  if (status != kCityChunkOk) return status;
  if (d.chunk.length + 1 > room) return kCityChunkNoRoom;
  if (!ransDecode(&d.rans, dst + 1, (size_t)d.chunk.length)) return kCityChunkShortStream;
  dst[0] = d.chunk.mode;
  return kCityChunkOk;
}

// Chunks are taken two at a time: their streams are independent, so the two decodings run
// interleaved and overlap their latencies. What is kept and what is logged is what decoding
// them one after the other gives.
int32_t cityDecodeFrames(const uint8_t* file, int32_t size, bool* whole) {
  CityFrames& f = g_cityFrames;
  f.count = 0;
  if (whole) *whole = false;
  // p is the read position in the file and o the write position in the store; both move on only
  // past frames that were kept.
  int32_t p = 0, o = 0;
  ChunkDecoder* a = &g_decoders[0];
  ChunkDecoder* b = &g_decoders[1];
  while (p < size) {
    CityChunkStatus sa = beginFrame(file, size, p, f.count, o, a);
    if (sa != kCityChunkOk) {
      logStop(f.count, p, sa);
      break;
    }
    // A chunk takes 4 length bytes plus its coded bytes, a frame its mode byte plus its payload.
    // With p and o at 0, coded = 1000 and length = 3000, the second chunk starts at 1004 and its
    // frame at 3001.
    const int32_t pb = p + a->chunk.coded + 4, ob = o + a->chunk.length + 1;
    const bool second = pb < size;
    CityChunkStatus sb = second ? beginFrame(file, size, pb, f.count + 1, ob, b) : kCityChunkOk;
    bool ok[2] = {true, true};
    if (second && sb == kCityChunkOk)
      ransDecodePair(&a->rans, f.store + o + 1, (size_t)a->chunk.length, &b->rans, f.store + ob + 1,
                     (size_t)b->chunk.length, ok);
    else
      ok[0] = ransDecode(&a->rans, f.store + o + 1, (size_t)a->chunk.length);
    // A failure in the first chunk discards the second even if that one decoded well, because
    // frames must follow each other without gaps.
    if (!ok[0]) {
      logStop(f.count, p, kCityChunkShortStream);
      break;
    }
    keepFrame(*a, o);
    p = pb;
    o = ob;
    if (!second) break;
    // The second chunk's error is held back until the first frame is kept, so f.count is then the
    // right number to log.
    if (sb == kCityChunkOk && !ok[1]) sb = kCityChunkShortStream;
    if (sb != kCityChunkOk) {
      logStop(f.count, p, sb);
      break;
    }
    keepFrame(*b, o);
    p += b->chunk.coded + 4;
    o += b->chunk.length + 1;
  }
  // Any stop leaves p short of the end. An empty file counts as whole with 0 frames, which is why
  // city_reload tests the count as well.
  if (whole) *whole = p >= size;
  return f.count;
}

void city2_precalc() {
  int32_t size = 0;
  uint8_t* file = dataLoadFileSized("city2.dat", &size);
  // Without the file or the store the count becomes 0, and city_render then draws nothing.
  int32_t k = file && g_cityFrames.store ? cityDecodeFrames(file, size) : 0;
  g_cityFrames.count = k;
  LOG_AT("decompressed frames:%d\n", k);
  free(file);
}

void city_setup() {
  // The variables are registered before the file with their values is loaded.
  for (Cvar* v : kVars) CvarRegister(v);
  CvarAddFile("test_engine_city.vars");
  CvarLoad();
  g_cityScene = prepareScene();
  allocateTables();
  city2_precalc();
}

const char* const kCityFiles[] = {"city2.dat", kLwsScenePath, kLwsObjectsDir, kLwsTexturesDir, nullptr};

bool city_reload(char* why, size_t whySize) {
  int32_t size = 0;
  uint8_t* file = dataLoadFileSized("city2.dat", &size);
  uint8_t* store = file ? (uint8_t*)memAlloc(kCityStoreSize, 1) : nullptr;
  if (!store) {
    snprintf(why, whySize, file ? "out of memory" : "city2.dat is missing");
    free(file);
    return false;
  }
  // The frames are decoded into a store of their own; the old ones stay until all came out.
  static CityFrames old;
  // This copies the pointer and length tables too, so putting the struct back undoes everything
  // the decoding below writes.
  old = g_cityFrames;
  g_cityFrames.store = store;
  bool whole = false;
  const int32_t count = cityDecodeFrames(file, size, &whole);
  free(file);
  Scene* scene = whole && count > 0 ? prepareScene() : nullptr;
  if (!scene) {
    if (!whole || count == 0) snprintf(why, whySize, "city2.dat: decoding stopped after %d frames", count);
    else snprintf(why, whySize, "%s does not load", kLwsScenePath);
    memFree(store);
    g_cityFrames = old;
    return false;
  }
  // Nothing can fail from here on, so the old store and scene can go. Pointers into the old frames
  // are invalid afterwards.
  memFree(old.store);
  lwsSceneFree(g_cityScene);
  g_cityScene = scene;
  return true;
}

// ---------------------------------------------------------------- render

int32_t cityFrameIndex(float time) {
  if (g_cityFrames.count <= 0) return -1;
  // A time of 2.5 gives frame 50. The index is then held within the decoded frames, and negative
  // times give frame 0.
  int32_t k = truncToInt(time * 20);
  if (k > kCityMaxFrames - 1) k = kCityMaxFrames - 1;
  if (k > g_cityFrames.count - 1) k = g_cityFrames.count - 1;
  return k < 0 ? 0 : k;
}

void cityUnpack(const uint8_t* frame, int32_t length, uint8_t* pixels) {
  const uint8_t* payload = frame + 1;
  // A nonzero mode byte selects runs down the columns, zero selects runs along the rows.
  if (frame[0]) {
    timerPush("city2_decompress_vert");
    unpackVertical(payload, payload + length, pixels + kStripOffset);
  } else {
    timerPush("city2_decompress_horiz");
    unpackHorizontal(payload, payload + length, pixels + kStripOffset);
  }
  timerPop();
}

void cityBands(Screen* screen, float time) {
  if (!g_clampBuilt) buildClamp();
  const uint8_t* in = screen->pixels + kStripOffset;
  uint8_t* out = screen->work + kStripOffset;
  uint32_t r = (uint32_t)g_frameRandom;
  for (int row = 0; row < kCityHeight; row++, in += kCityWidth, out += kCityWidth) {
    int32_t a = 27 * row, b = 7 * row;
    // Two sines with different row phases and speeds each give 0 to 127, so s runs from 0 to 254
    // before odd rows lose 500.
    float s = (float)(0.5 * sin((double)(a + 5 * time)) + 0.5) * 127 +
              (float)(0.5 * sin((double)(b + 3 * time)) + 0.5) * 127;
    if (row & 1) s -= 500;
    // Even rows are brightened by 0 to 31, odd rows darkened by 30 to 62 with up to 31 of noise
    // taken off on top.
    int32_t v = truncToInt(s * 0.125);
    if (!(row & 1)) {
      for (int x = 0; x < kCityWidth; x++) out[x] = clampAt(in[x] + v);
      continue;
    }
    for (int x = 0; x < kCityWidth; x++) {
      r = ditherStep(r);
      out[x] = clampAt(in[x] - (int32_t)(r & 31) + v);
    }
    // Storing the state lets the noise sequence carry on into the next frame.
    g_frameRandom = (int32_t)r;
  }
}

void cityWarp(Screen* screen) {
  if (!g_warpRow) return;
  const float w = city2_warp.value, z = city2_warp_scale.value;
  // Vertical scale of each column in 4096ths, growing with the squared distance from column 160:
  // at w = 1 and z = 1, column 0 gets 8192, twice that of the centre.
  int32_t k[kWarpColumns];
  for (int i = 0; i < kWarpColumns; i++)
    k[i] = truncToInt(((double)(float)((i - 160) * (i - 160) * (w / 25600)) + 1.0) * z * 4096);
  const uint8_t* work = screen->work;
  for (int r = 0; r < kCityHeight; r++) {
    const int32_t a = r - 70;
    // The horizontal scale of the row follows the same curve, with 4900 = 70 × 70, so it reaches
    // (1 + w) × z at row 0.
    const float q = (float)(((double)(float)(a * w * a / 4900) + 1.0) * z);
    const uint32_t step = (uint32_t)truncToInt(q * 4096);
    // 655360 is 160 × 4096, which keeps column 160 fixed. With q = 2 the row starts at source
    // column -160 and advances two columns per pixel.
    const uint32_t u0 = (uint32_t)truncToInt(655360 - q * 160 * 4096);
    for (int c = 0; c < kWarpColumns; c++) {
      uint32_t u = u0 + (uint32_t)c * step, v = (uint32_t)k[c] * (uint32_t)a + 70u * 4096u;
      // Negative coordinates wrap to huge unsigned values, so one comparison per axis catches both
      // sides. Points outside are stored as (0, 0).
      bool inside = u < 320u * 4096u && v < 140u * 4096u;
      g_endian.write32(g_warpRow + 8 * c, inside ? u : 0);
      g_endian.write32(g_warpRow + 8 * c + 4, inside ? v : 0);
    }
    uint8_t* out = screen->pixels + (kStripFirstLine + r) * kCityWidth;
    for (int c = 0; c < kWarpColumns; c++) {
      uint32_t u = g_endian.read32(g_warpRow + 8 * c), v = g_endian.read32(g_warpRow + 8 * c + 4);
      out[c] = citySample(work, u, v);
      // The map is symmetric, so the right half reuses v and mirrors u; column 319 - c is the
      // partner of column c.
      out[319 - c] = citySample(work, mirrored(u), v);
    }
  }
}

void city_render(Screen* screen, float fxTime) {
  int32_t k = cityFrameIndex(city2_time.value);
  if (k < 0) return;
  cityUnpack(g_cityFrames.frames[k], g_cityFrames.lengths[k], screen->pixels);
  timerPush("city2_post2");
  // The order matters: the bands read the pixels and fill the work buffer, and the warp reads that
  // buffer and overwrites the pixels. fxTime moves only the bands; the frame shown depends on
  // city2_time.
  cityBands(screen, fxTime);
  cityWarp(screen);
  timerPop();
}
