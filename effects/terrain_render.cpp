// The column renderer of the terrain: per-frame tables, then one march per strip column.
#include <algorithm>
#include <cmath>

#include "effects/terrain.h"

uint16_t g_terrainDepth[kTerrainStripPixels];

namespace {
constexpr int kMaxMajor = 320;     // pixels along a column
constexpr int kSkyEntries = 1024;  // by tan(elevation) · 256 + 512
constexpr int kSineEntries = 4096;
constexpr float kRingLift = 24.0f;      // world units at the ring's crest
constexpr int kRingGlow = 210;          // intensity the crest adds
constexpr int kContourGlow = 110;       // intensity a glowing texel adds
constexpr float kSwellLength = 2048.0f; // the ripple's frequency counts swells over this
constexpr float kFogUnit = 1000.0f;     // depthcue 1: e^-1 of the colour left at this depth
constexpr float kPi = 3.14159265358979f;
constexpr float kStartReach = 1500.0f;  // depth to which a column looks for its first ground

struct Ripple {
  bool on;
  float k1x, k1z, k2x, k2z, phase;  // swells in turns per world unit
  float strength8;                  // swell half-height, 1/8 unit
  float shade;                      // intensity the swells' slopes add or take
  float cx, cz, radius, width, lo2, hi2, invWidth;
  float ringGlow;  // the crest's light at this radius
  bool ring;
};

struct Frame {
  float camX, camY, camZ, zoom;
  float fwdX, fwdZ, rightX, rightZ;
  // Column layout: see terrain.h. "Major" runs along a column, "minor" across columns.
  int majorLen, minorLen, minorStride;
  float uK, wMinor, sW, absS, minorCentre;
  int addrN[kMaxMajor], offN[kMaxMajor];
  float majorBottom;  // centre-relative major coordinate of n = 0
  int iMin, iMax;
  // Sky.
  float skyScale;
  uint8_t sky[kSkyEntries];
  bool sun;
  float sunU, sunW, sunR2, haloInv;
  uint8_t halo[256];
  uint8_t sunValue;
  uint8_t stars;
  float rollCos, rollSin;
  // Steps.
  int steps;
  float z[kTerrainSteps];
  int64_t rowScale[kTerrainSteps];
  int32_t fog[kTerrainSteps];
  uint16_t depth[kTerrainSteps];
  uint8_t level[kTerrainSteps], texLevel[kTerrainSteps];
  float fogDensity;
  Ripple ripple;
  int64_t lift8;  // the most the ripple lifts any ground, 1/8 unit
  float block;     // world units per block of the peak grid
};

Frame g_frame;
float g_defaultSteps[kTerrainSteps];
bool g_defaultStepsBuilt = false;
float g_sine[kSineEntries];
bool g_sineBuilt = false;
int32_t g_recip[kMaxMajor + 1];  // 65536 / n

void buildStars();

void buildConstants() {
  if (g_sineBuilt) return;
  for (int i = 0; i < kSineEntries; i++) g_sine[i] = (float)std::sin(2.0 * M_PI * i / kSineEntries);
  g_recip[0] = 0;
  for (int n = 1; n <= kMaxMajor; n++) g_recip[n] = 65536 / n;
  buildStars();
  g_sineBuilt = true;
}

inline float sine(float turns) { return g_sine[(int64_t)(turns * kSineEntries) & (kSineEntries - 1)]; }
inline float cosine(float turns) {
  return g_sine[((int64_t)(turns * kSineEntries) + kSineEntries / 4) & (kSineEntries - 1)];
}

// Swell lift (1/8 unit), light change and ring glow at a world position.
// nearRing: the position may lie in the ring's band (false skips it).
inline int32_t rippleAt(const Ripple& r, float x, float z, bool nearRing, int32_t* light) {
  const float a = r.k1x * x + r.k1z * z - r.phase, b = r.k2x * x + r.k2z * z - 0.73f * r.phase;
  float lift = r.strength8 * (sine(a) + sine(b));
  *light = (int32_t)(r.shade * (cosine(a) + cosine(b)));
  if (r.ring && nearRing) {
    const float dx = x - r.cx, dz = z - r.cz, d2 = dx * dx + dz * dz;
    if (d2 > r.lo2 && d2 < r.hi2) {
      const float q = (std::sqrt(d2) - r.radius) * r.invWidth, g = (1.0f - q * q) * (1.0f - q * q);
      lift += g * (kRingLift * 8.0f);
      *light += (int32_t)(g * r.ringGlow);
    }
  }
  return (int32_t)lift;
}

void setupRipple(Ripple* out, const TerrainRipple* in) {
  out->on = false;
  if (!in) return;
  const float strength = terrainClamp(in->strength, -1e4f, 1e4f, 0.0f);
  const float freq = terrainClamp(in->frequency, -1e3f, 1e3f, 0.0f) / kSwellLength;
  out->k1x = freq * 0.6f, out->k1z = freq * 0.8f;
  out->k2x = freq * 1.37f * 0.8f, out->k2z = -freq * 1.37f * 0.6f;
  out->phase = terrainClamp(in->phase, -1e5f, 1e5f, 0.0f);
  out->strength8 = strength * 4.0f;  // half of each of two sines, in 1/8 unit
  const float slope = std::fabs(strength * freq) * 2.0f * kPi;
  out->shade = std::min(slope * 400.0f, 70.0f);
  out->cx = terrainClamp(in->centreX, -1e6f, 1e6f, 0.0f);
  out->cz = terrainClamp(in->centreZ, -1e6f, 1e6f, 0.0f);
  out->radius = terrainClamp(in->ringRadius, -1e6f, 1e6f, 0.0f);
  out->width = terrainClamp(in->ringWidth, 0.0f, 1e6f, 0.0f);
  out->ring = out->width > 0.0f && out->radius + out->width > 0.0f;
  if (out->ring) {
    const float lo = std::max(out->radius - out->width, 0.0f), hi = out->radius + out->width;
    out->lo2 = lo * lo;
    out->hi2 = hi * hi;
    out->invWidth = 1.0f / out->width;
    out->ringGlow = kRingGlow * std::max(1.0f - std::max(out->radius, 0.0f) / kTerrainRingFade, 0.0f);
  }
  out->on = out->ring || strength != 0.0f;  // otherwise the plain march
}

void setupSky(Frame* f, const TerrainSky& sky) {
  for (int i = 0; i < kSkyEntries; i++) {
    const float t = (float)(i - kSkyEntries / 2) / 256.0f;
    float v;
    if (t >= 0) {
      const float a = 1.0f - std::min(t / 1.2f, 1.0f);
      v = sky.horizon + (float)(sky.zenith - sky.horizon) * (1.0f - a * a);
    } else {
      v = sky.horizon + (float)(sky.ground - sky.horizon) * std::min(-t / 0.25f, 1.0f);
    }
    f->sky[i] = (uint8_t)std::clamp((int)v, 0, 255);
  }
  f->skyScale = 256.0f / f->zoom;
  f->stars = sky.stars;
  const double az = sky.sunAzimuth * M_PI / 180.0, el = sky.sunElevation * M_PI / 180.0;
  const float dx = (float)(std::cos(el) * std::sin(az)), dy = (float)std::sin(el),
              dz = (float)(std::cos(el) * std::cos(az));
  const float cx = dx * f->rightX + dz * f->rightZ, cz = dx * f->fwdX + dz * f->fwdZ;
  f->sun = cz > 0.05f;
  if (!f->sun) return;
  f->sunU = f->zoom * cx / cz;
  f->sunW = -f->zoom * dy / cz;
  const float r = f->zoom * (float)std::tan(sky.sunRadius * M_PI / 180.0);
  const float h = f->zoom * (float)std::tan(sky.haloRadius * M_PI / 180.0);
  f->sunR2 = r * r;
  f->haloInv = h > 0 ? 256.0f / (h * h) : 0.0f;
  for (int i = 0; i < 256; i++) {
    const float a = 1.0f - std::sqrt(i / 256.0f);
    f->halo[i] = (uint8_t)(sky.haloValue * a * a);
  }
  f->sunValue = sky.sunValue;
}

inline int skyAt(const Frame& f, float u, float w) {
  const int i = std::clamp((int)(kSkyEntries / 2 - w * f.skyScale), 0, kSkyEntries - 1);
  int v = f.sky[i];
  if (f.sun) {
    const float du = u - f.sunU, dw = w - f.sunW, d2 = du * du + dw * dw;
    const float q = d2 * f.haloInv;
    if (q < 256.0f) v += f.halo[(int)q];
    if (d2 < f.sunR2 && v < f.sunValue) v = f.sunValue;
  }
  return v > 255 ? 255 : v;
}

void setupColumns(Frame* f, float rollDegrees) {
  const double a = rollDegrees * M_PI / 180.0;
  const float c = (float)std::cos(a), s = (float)std::sin(a);
  f->rollCos = c;
  f->rollSin = s;
  const bool vertical = std::fabs(c) >= std::fabs(s);
  float majorCentre, shift;
  if (vertical) {
    f->majorLen = 140, f->minorLen = 320, f->minorStride = 1;
    majorCentre = 70.0f, f->minorCentre = 160.0f;
    f->uK = c, f->wMinor = -s, f->sW = 1.0f / c, shift = -s / c;
  } else {
    f->majorLen = 320, f->minorLen = 140, f->minorStride = 320;
    majorCentre = 160.0f, f->minorCentre = 70.0f;
    f->uK = s, f->wMinor = c, f->sW = -1.0f / s, shift = -c / s;
  }
  f->absS = std::fabs(f->sW);
  const int majorStride = vertical ? 320 : 1;
  int lo = 0, hi = 0;
  for (int n = 0; n < f->majorLen; n++) {
    const int m = f->sW > 0 ? f->majorLen - 1 - n : n;
    const float M = (float)m + 0.5f - majorCentre;
    const int off = (int)std::floor(M * shift + 0.5f);
    f->offN[n] = off;
    f->addrN[n] = m * majorStride + off * f->minorStride;
    lo = std::min(lo, off);
    hi = std::max(hi, off);
    if (n == 0) f->majorBottom = M;
  }
  f->iMin = -hi;
  f->iMax = f->minorLen - 1 - lo;
}

// The march depths, sanitised into an increasing table within kTerrainNear..4 × kTerrainFar.
void setupSteps(Frame* f, const float* depths, float frequency, float textureScale, float cutoff) {
  float last = kTerrainNear;
  for (int k = 0; k < kTerrainSteps; k++) {
    last = std::max(last, terrainClamp(depths[k], kTerrainNear, kTerrainFar * 4, last));
    f->z[k] = last;
  }
  int steps = kTerrainSteps;
  if (cutoff > 0)
    while (steps > 0 && f->z[steps - 1] > cutoff) steps--;
  f->steps = steps;
  for (int k = 0; k < kTerrainSteps; k++) {
    const float z = f->z[k];
    f->rowScale[k] = (int64_t)(f->zoom * 8192.0f / (z * f->absS));
    const float share = 1.0f - std::exp(-f->fogDensity * z);
    f->fog[k] = (int32_t)(share * 256.0f);
    f->depth[k] = (uint16_t)std::min(z * 16.0f, 65534.0f);
    const float spacing = k + 1 < kTerrainSteps ? f->z[k + 1] - z : z * 0.03f;
    // Between the columns' spacing and the depths': sharp across, a little soft along the ray.
    const float footprint = std::sqrt(std::max(z / f->zoom, 1e-6f) * std::max(spacing, 1e-6f));
    const float lm = std::log2(footprint * frequency / kTerrainTexel);
    const float lt = std::log2(footprint * std::fabs(textureScale) * 0.5f + 1e-30f);
    f->level[k] = (uint8_t)std::clamp((int)std::floor(lm), 0, kTerrainLevels - 1);
    f->texLevel[k] = (uint8_t)std::clamp((int)std::floor(lt), 0, kTerrainTextureLevels - 1);
  }
}

// A map position at one level: its first texel, the indexes of the other three of its quad,
// and its fractions.
struct Quad {
  const TerrainTexel* t;
  uint32_t u, v, x0, y0, mask;
  int bits;
  int32_t fx, fy;
  TerrainTexel a, b, c, d;
};

// The first texel: enough for the bound.
inline void quadAt(Quad* q, const TerrainMap& map, int level, uint32_t mu, uint32_t mv) {
  q->u = mu >> level, q->v = mv >> level;
  q->bits = kTerrainBits - level;
  q->mask = (1u << q->bits) - 1;
  q->x0 = (q->u >> 16) & q->mask, q->y0 = (q->v >> 16) & q->mask;
  q->t = map.level[level];
  q->a = q->t[(q->y0 << q->bits) | q->x0];
}
inline int32_t quadBound(const Quad& q) { return q.a.rise == 255 ? INT16_MAX * 2 : q.a.height + (q.a.rise << 4); }
// The other three and the fractions.
inline void quadRead(Quad* q) {
  const uint32_t x1 = (q->x0 + 1) & q->mask, y1 = ((q->y0 + 1) & q->mask) << q->bits, y0 = q->y0 << q->bits;
  q->b = q->t[y0 | x1], q->c = q->t[y1 | q->x0], q->d = q->t[y1 | x1];
  q->fx = (int32_t)((q->u >> 8) & 255), q->fy = (int32_t)((q->v >> 8) & 255);
}

inline int32_t bilinear(int32_t a, int32_t b, int32_t c, int32_t d, int32_t fx, int32_t fy) {
  const int32_t top = a + (((b - a) * fx) >> 8), bottom = c + (((d - c) * fx) >> 8);
  return top + (((bottom - top) * fy) >> 8);
}
inline int32_t quadHeight(const Quad& q) {
  return bilinear(q.a.height, q.b.height, q.c.height, q.d.height, q.fx, q.fy);
}
inline int32_t quadLight(const Quad& q) { return bilinear(q.a.light, q.b.light, q.c.light, q.d.light, q.fx, q.fy); }

inline int64_t toFixed(double v) {
  if (!(v > -9e18 && v < 9e18)) return 0;
  return (int64_t)v;
}

// Stars: a fixed scatter over the unrolled view (so they turn with the roll), laid on the sky
// pixels once every column is done, fading into the haze near the horizon.
constexpr int kStars = 320;
struct Star {
  float u, w;
  uint8_t value;
};
Star g_stars[kStars];

void buildStars() {
  uint32_t h = 0x2545F491u;
  for (Star& s : g_stars) {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    s.u = (float)(h & 0xffff) / 65536.0f * 360.0f - 180.0f;
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    s.w = -(float)(h & 0xffff) / 65536.0f * 180.0f;
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    s.value = (uint8_t)(64 + (h & 191));
  }
}

void drawStars(const Frame& f, uint8_t* strip) {
  for (const Star& s : g_stars) {
    if (s.w > -4.0f) continue;
    const int x = (int)std::floor(160.0f + s.u * f.rollCos - s.w * f.rollSin);
    const int y = (int)std::floor(70.0f + s.u * f.rollSin + s.w * f.rollCos);
    if ((unsigned)x >= 320u || (unsigned)y >= 140u) continue;
    const int i = y * 320 + x;
    if (g_terrainDepth[i] != kTerrainSkyDepth) continue;
    const int fade = std::min((int)(-s.w * 4.0f), 256);
    strip[i] = (uint8_t)std::min(strip[i] + (((s.value * f.stars) >> 8) * fade >> 8), 255);
  }
}

// The sky over pixels n0..n1 of a column: the gradient, and the sun and its halo only over
// the pixels they reach.
void fillSky(const Frame& f, uint8_t* px, uint16_t* dp, float u, float wBottom, int n0, int n1) {
  if (n0 > n1) return;
  const float step = f.absS * f.skyScale;
  float index = kSkyEntries / 2 - wBottom * f.skyScale + (float)n0 * step;
  for (int n = n0; n <= n1; n++, index += step) {
    px[f.addrN[n]] = f.sky[std::clamp((int)index, 0, kSkyEntries - 1)];
    dp[f.addrN[n]] = kTerrainSkyDepth;
  }
  if (!f.sun) return;
  const float du = u - f.sunU, reach2 = 256.0f / f.haloInv - du * du;
  if (!(reach2 > 0) && !(du * du < f.sunR2)) return;
  const float reach = std::sqrt(std::max(reach2, f.sunR2 - du * du));
  // Pixels whose W lies within reach of the sun's: W = wBottom − n · |s|.
  const int a = std::max(n0, (int)std::floor((wBottom - f.sunW - reach) / f.absS));
  const int b = std::min(n1, (int)std::ceil((wBottom - f.sunW + reach) / f.absS));
  for (int n = a; n <= b; n++) px[f.addrN[n]] = (uint8_t)skyAt(f, u, wBottom - (float)n * f.absS);
}

struct Scales {
  float map;       // 16.16 texels per world unit
  float tex;       // 8.8 texels per world unit
  float texHeight; // 8.8 texel rows per 1/8 unit of height
};

// What a sample leaves for the span it paints: texture position, light (lighting and the
// ripple's glow) and fog share.
struct Shade {
  uint32_t tu, tv;  // 8.8 texels
  int32_t light, glow, fog;
  int32_t edge;  // added to the span's top pixel alone: a glowing texel draws a line, not a streak
};

// What one column's march carries from sample to sample.
struct Column {
  const Frame* f;
  const TerrainMap* map;
  const TerrainTexture* texture;
  Scales sc;
  uint8_t* px;
  uint16_t* dp;
  float dirX, dirZ;
  int64_t mu0, mv0, tu0, tv0;
  float dmu, dmv, dtu, dtv;
  int64_t baseN, camY8;
  int64_t swellReach;    // the most the swells lift the ground, 1/8 unit
  float ringIn, ringOut;  // the depths between which the ray runs inside the ring's outer edge
  int32_t fogValue;
  int top, nhi;
  Shade last;
  bool continuous;  // the last sample drew: the next span runs from its shade to the new one
};

constexpr int kSplitSpan = 6;  // a span taller than this between two samples is refined
constexpr int kMaxParts = 6;

// The ground at depth z: fills the quad and returns the height (1/8 unit); glow gets the
// ripple's light.
template <bool kRipple>
inline int32_t groundAt(const Column& c, float z, int level, Quad* q, int32_t* glow) {
  const uint32_t mu = (uint32_t)(c.mu0 + (int64_t)(c.dmu * z)), mv = (uint32_t)(c.mv0 + (int64_t)(c.dmv * z));
  quadAt(q, *c.map, level, mu, mv);
  quadRead(q);
  int32_t height = quadHeight(*q);
  *glow = 0;
  if (kRipple)
    height += rippleAt(c.f->ripple, c.f->camX + c.dirX * z, c.f->camZ + c.dirZ * z, z >= c.ringIn && z <= c.ringOut, glow);
  return height;
}

inline Shade shadeAt(const Column& c, const Quad& q, float z, int32_t height, int32_t glow, int32_t fog) {
  return {(uint32_t)(c.tu0 + (int64_t)(c.dtu * z)),
          (uint32_t)(c.tv0 + (int64_t)(c.dtv * z) + (int64_t)((float)height * c.sc.texHeight)),
          std::min(quadLight(q), kTerrainGlowing - 1), glow, fog, q.a.light == kTerrainGlowing ? kContourGlow : 0};
}

// How a span's pixels are shaded: one texture level, the glow threshold and the fog.
struct Shader {
  const uint8_t* texels;  // null: untextured
  uint32_t shift, mask, rowShift;
  int32_t glowFrom, fogValue, keep, fogPart;  // v + ((fog − v) · share >> 8) = (v · keep + fogPart) >> 8
};

inline Shader shaderFor(const Column& c, int texLevel, int32_t fog) {
  Shader h;
  h.texels = c.texture ? c.texture->level[texLevel] : nullptr;
  h.shift = 8 + (uint32_t)texLevel, h.mask = (256u >> texLevel) - 1, h.rowShift = 8 - (uint32_t)texLevel;
  h.glowFrom = c.texture ? c.texture->glowFrom : 256;
  h.fogValue = c.fogValue;
  h.keep = 256 - fog, h.fogPart = c.fogValue * fog;
  return h;
}

// The intensity of a texel under a light, its own glow and the ripple's added, into the fog.
inline int32_t intensity(const Shader& h, uint32_t tu, uint32_t tv, int32_t light, int32_t glow) {
  int32_t v = light;
  if (h.texels) {
    const int32_t t = h.texels[(((tv >> h.shift) & h.mask) << h.rowShift) | ((tu >> h.shift) & h.mask)];
    v = ((t * light) >> 8) + 3 * std::max(t - h.glowFrom, 0);
  }
  v = std::clamp(v + glow, 0, 255);
  return (v * h.keep + h.fogPart) >> 8;
}

// Paints pixels top + 1 .. nt with a sample's shade; across a continuous surface the texture
// position and light run from the last sample's to this one's, so that slopes seen close up
// keep their texture.
inline void paint(Column& c, int nt, const Shade& s, int texLevel, uint16_t depth) {
  const int count = nt - c.top;
  const int* addr = c.f->addrN;
  uint8_t* px = c.px;
  uint16_t* dp = c.dp;
  const Shader h = shaderFor(c, texLevel, s.fog);
  if (!c.continuous || count == 1) {
    const uint8_t v = (uint8_t)intensity(h, s.tu, s.tv, s.light, s.glow);
    for (int n = c.top + 1; n <= nt; n++) px[addr[n]] = v, dp[addr[n]] = depth;
  } else {
    const int32_t r = g_recip[count];
    const int32_t du = (int32_t)((int64_t)(int32_t)(s.tu - c.last.tu) * r >> 16);
    const int32_t dv = (int32_t)((int64_t)(int32_t)(s.tv - c.last.tv) * r >> 16);
    const int32_t dl = (s.light - c.last.light) * r, dg = (s.glow - c.last.glow) * r;
    uint32_t tu = c.last.tu, tv = c.last.tv;
    int32_t l = c.last.light << 16, g = c.last.glow << 16;
    for (int n = c.top + 1; n <= nt; n++) {
      tu += (uint32_t)du, tv += (uint32_t)dv, l += dl, g += dg;
      px[addr[n]] = (uint8_t)intensity(h, tu, tv, l >> 16, g >> 16);
      dp[addr[n]] = depth;
    }
  }
  if (s.edge) px[addr[nt]] = (uint8_t)intensity(h, s.tu, s.tv, s.light, s.glow + s.edge);
  c.top = nt;
  c.last = s;
  c.continuous = true;
}

// Where a height at a row scale lands: the last pixel it covers, or -1 when it reaches no
// pixel above the column's top.
inline int landing(const Column& c, int32_t height, int64_t rowScale) {
  const int64_t n16 = c.baseN - (c.camY8 - height) * rowScale;
  if (n16 < ((int64_t)(c.top + 1) << 16)) return -1;
  return n16 >= ((int64_t)c.nhi << 16) ? c.nhi : (int)(n16 >> 16);
}

// A tall span between two samples of a continuous surface is a slope seen close up: the
// depths between them are sampled too, so that its outline follows the ground.
template <bool kRipple>
void refine(Column& c, int k, int nt) {
  const Frame& f = *c.f;
  const int parts = std::min((nt - c.top + kSplitSpan - 1) / kSplitSpan, kMaxParts);
  const float z0 = f.z[k - 1], dz = (f.z[k] - z0) / (float)parts;
  for (int j = 1; j < parts; j++) {
    const float z = z0 + dz * (float)j;
    Quad q;
    int32_t glow;
    const int32_t height = groundAt<kRipple>(c, z, f.level[k], &q, &glow);
    const int at = landing(c, height, (int64_t)(f.zoom * 8192.0f / (z * f.absS)));
    if (at < 0) {
      c.continuous = false;
      continue;
    }
    paint(c, at, shadeAt(c, q, z, height, glow, f.fog[k]), f.texLevel[k], (uint16_t)std::min(z * 16.0f, 65534.0f));
    if (c.top >= c.nhi) return;
  }
}

// The first depth at which the column can meet ground it shows: the ray is walked block by
// block over the peak grid until a block's peak (with the ripple's lift) could reach the column's
// bottom, wBottom pixels below the horizon; depths before it cannot draw.
float marchStart(const Column& c, float wBottom) {
  const Frame& f = *c.f;
  const float px = f.camX / f.block, pz = f.camZ / f.block;
  const float ux = c.dirX / f.block, uz = c.dirZ / f.block;  // blocks per unit of depth
  if (!(std::fabs(px) < 1e7f && std::fabs(pz) < 1e7f)) return 0.0f;
  int bx = (int)std::floor(px), bz = (int)std::floor(pz);
  const int sx = ux > 0 ? 1 : -1, sz = uz > 0 ? 1 : -1;
  const float dx = ux != 0 ? 1.0f / std::fabs(ux) : 1e30f, dz = uz != 0 ? 1.0f / std::fabs(uz) : 1e30f;
  float tx = ux != 0 ? (ux > 0 ? (float)(bx + 1) - px : px - (float)bx) * dx : 1e30f;
  float tz = uz != 0 ? (uz > 0 ? (float)(bz + 1) - pz : pz - (float)bz) * dz : 1e30f;
  const float drop8 = wBottom * 8.0f / f.zoom;  // 1/8 units the bottom's sight line falls per depth
  const int mask = kTerrainPeakCells - 1;
  float t = 0;
  while (t < kStartReach) {
    const float exit = std::min(tx, tz);
    const int64_t peak = c.map->peaks[((bz & mask) << kTerrainPeakBits) | (bx & mask)] + f.lift8;
    if ((float)(peak - c.camY8) >= -drop8 * (drop8 > 0 ? exit : t)) return t;
    if (tx < tz) bx += sx, tx += dx;
    else bz += sz, tz += dz;
    t = exit;
  }
  return kStartReach;
}

// One column: the march, then the sky above what it reached.
template <bool kRipple>
void renderColumn(const Frame& f, const TerrainMap& map, const TerrainTexture* texture,
                  const Scales& sc, int i, uint8_t* strip) {
  const float i0 = (float)i + 0.5f - f.minorCentre;
  const float u = i0 * f.uK;
  const float wBottom = i0 * f.wMinor + f.majorBottom * f.sW;
  int nlo = 0, nhi = f.majorLen - 1;
  while (nlo <= nhi && (unsigned)(i + f.offN[nlo]) >= (unsigned)f.minorLen) nlo++;
  while (nhi >= nlo && (unsigned)(i + f.offN[nhi]) >= (unsigned)f.minorLen) nhi--;
  if (nlo > nhi) return;

  Column c;
  c.f = &f, c.map = &map, c.texture = texture, c.sc = sc;
  c.px = strip + i * f.minorStride;
  c.dp = g_terrainDepth + i * f.minorStride;
  c.dirX = f.fwdX + f.rightX * u / f.zoom, c.dirZ = f.fwdZ + f.rightZ * u / f.zoom;
  c.mu0 = toFixed((double)f.camX * sc.map), c.mv0 = toFixed((double)f.camZ * sc.map);
  c.tu0 = toFixed((double)f.camX * sc.tex), c.tv0 = toFixed((double)f.camZ * sc.tex);
  c.dmu = c.dirX * sc.map, c.dmv = c.dirZ * sc.map, c.dtu = c.dirX * sc.tex, c.dtv = c.dirZ * sc.tex;
  c.baseN = toFixed((double)wBottom / f.absS * 65536.0);
  c.camY8 = toFixed((double)f.camY * 8.0);
  c.fogValue = skyAt(f, u, 0.0f);
  c.swellReach = kRipple ? (int64_t)(std::fabs(f.ripple.strength8) * 2.0f) + 1 : 0;
  c.ringIn = 1.0f, c.ringOut = 0.0f;
  if (kRipple && f.ripple.ring) {
    // |camera + dir · z − centre|² = outer²: a quadratic in z.
    const float ox = f.camX - f.ripple.cx, oz = f.camZ - f.ripple.cz;
    const float a = c.dirX * c.dirX + c.dirZ * c.dirZ, b = ox * c.dirX + oz * c.dirZ;
    const float disc = b * b - a * (ox * ox + oz * oz - f.ripple.hi2);
    if (disc > 0) {
      const float root = std::sqrt(disc);
      c.ringIn = (-b - root) / a, c.ringOut = (-b + root) / a;
    }
  }
  c.top = nlo - 1, c.nhi = nhi;
  c.last = {0, 0, 0, 0, 0, 0}, c.continuous = false;
  const int64_t highest = map.maxHeight + c.swellReach + (kRipple && f.ripple.ring ? (int64_t)(kRingLift * 8) : 0);
  const bool above = c.camY8 > highest && f.steps > 0;
  const int64_t limit = above ? c.baseN - (c.camY8 - highest) * f.rowScale[f.steps - 1] : INT64_MAX;

  int k = (int)(std::lower_bound(f.z, f.z + f.steps, marchStart(c, wBottom)) - f.z);
  if (k > 0) k--;
  for (; k < f.steps; k++) {
    const int64_t reach = (int64_t)(c.top + 1) << 16;
    if (reach > limit) break;
    const float z = f.z[k];
    const uint32_t mu = (uint32_t)(c.mu0 + (int64_t)(c.dmu * z)), mv = (uint32_t)(c.mv0 + (int64_t)(c.dmv * z));
    Quad q;
    quadAt(&q, map, f.level[k], mu, mv);
    // The quad's bound first: most samples lie behind what the column already shows.
    int64_t bound = quadBound(q);
    const bool inRing = kRipple && z >= c.ringIn && z <= c.ringOut;
    if (kRipple) bound += c.swellReach + (inRing ? (int64_t)(kRingLift * 8) : 0);
    if (c.baseN - (c.camY8 - bound) * f.rowScale[k] < reach) {
      c.continuous = false;
      continue;
    }
    quadRead(&q);
    int32_t height = quadHeight(q), glow = 0;
    if (kRipple) height += rippleAt(f.ripple, f.camX + c.dirX * z, f.camZ + c.dirZ * z, inRing, &glow);
    int at = landing(c, height, f.rowScale[k]);
    if (at < 0) {
      c.continuous = false;
      continue;
    }
    if (c.continuous && k > 0 && at - c.top > kSplitSpan) {
      refine<kRipple>(c, k, at);
      at = landing(c, height, f.rowScale[k]);
      if (at < 0) {
        c.continuous = false;
        continue;
      }
    }
    paint(c, at, shadeAt(c, q, z, height, glow, f.fog[k]), f.texLevel[k], f.depth[k]);
    if (c.top >= nhi) break;
  }
  fillSky(f, c.px, c.dp, u, wBottom, c.top + 1, nhi);
}
}  // namespace

float terrainRippleHeight(const TerrainRipple& ripple, float x, float z) {
  buildConstants();
  Ripple r;
  setupRipple(&r, &ripple);
  int32_t light;
  return (float)rippleAt(r, x, z, true, &light) * 0.125f;
}

int32_t terrainFogShare(float depth) {
  const float share = 1.0f - std::exp(-g_frame.fogDensity * terrainClamp(depth, 0.0f, 1e9f, 0.0f));
  return (int32_t)(share * 256.0f);
}

int32_t terrainFogValue(float screenX, float screenY) {
  const float x = terrainClamp(screenX, -1e6f, 1e6f, 160.0f) - 160.0f;
  const float y = terrainClamp(screenY, -1e6f, 1e6f, 70.0f) - 70.0f;
  return skyAt(g_frame, x * g_frame.rollCos + y * g_frame.rollSin, 0.0f);
}

void terrainRender(const TerrainMap& map, const TerrainTexture* texture, const TerrainSky& sky,
                   const TerrainView& view, uint8_t* strip) {
  buildConstants();
  if (!g_defaultStepsBuilt) {
    terrainStepDepths(g_defaultSteps);
    g_defaultStepsBuilt = true;
  }
  Frame& f = g_frame;
  const TerrainEye eye = terrainEye(view.x, view.y, view.z, view.yaw, view.zoom);
  f.camX = eye.x, f.camY = eye.y, f.camZ = eye.z, f.zoom = eye.zoom;
  f.fwdX = eye.fwdX, f.fwdZ = eye.fwdZ, f.rightX = eye.rightX, f.rightZ = eye.rightZ;
  const float frequency = terrainClamp(view.frequency, 1.0f / 64, 64.0f, 1.0f);
  const float textureScale = terrainClamp(view.textureScale, -1e4f, 1e4f, 1.0f);
  const float textureScaleY = terrainClamp(view.textureScaleY, -1e4f, 1e4f, 0.0f);
  f.fogDensity = terrainClamp(view.depthcue, 0.0f, 1e4f, 0.0f) / kFogUnit;
  const float cutoff = terrainClamp(view.cutoff, -1.0f, 1e9f, 0.0f);
  setupColumns(&f, terrainAngle(view.roll));
  setupSky(&f, sky);
  setupSteps(&f, view.depths ? view.depths : g_defaultSteps, frequency, textureScale, cutoff);
  if (!map.level[0]) f.steps = 0;  // no map: sky alone
  f.block = (float)(1 << (kTerrainBits - kTerrainPeakBits)) * kTerrainTexel / frequency;
  f.lift8 = f.ripple.on ? (int64_t)(std::fabs(f.ripple.strength8) * 2.0f + (f.ripple.ring ? kRingLift * 8 : 0)) + 1 : 0;
  setupRipple(&f.ripple, view.ripple);

  const Scales sc = {frequency / kTerrainTexel * 65536.0f, textureScale * 0.5f * 256.0f,
                     textureScaleY * textureScale * 0.5f * 256.0f * 0.125f};
  const TerrainTexture* tex = texture && texture->level[0] ? texture : nullptr;
  for (int i = f.iMin; i <= f.iMax; i++) {
    if (f.ripple.on)
      renderColumn<true>(f, map, tex, sc, i, strip);
    else
      renderColumn<false>(f, map, tex, sc, i, strip);
  }
  if (f.stars) drawStars(f, strip);
}
