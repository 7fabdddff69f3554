// The sample pictures: the image list with a picture for every kind of line (plain, "PAL",
// "MASK" with its mask, "_RLE_"), the layer and tunnel variable files, the 99 glitch
// displacement images, and baked tracks that sweep the tunnel, move the image layers and
// switch their blend modes (the timeline part drives the layer and glitch switches).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/demotool/tool.h"
#include "images/chunky.h"
#include "runtime/palette.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr int kFrames = 7200;  // 240 s at 30 frames per second

struct Picture {
  int width, height;
  std::vector<uint8_t> pixels;
  uint8_t palette[256][3];

  Picture(int w, int h) : width(w), height(h), pixels((size_t)w * (size_t)h, 0), palette{} {}
  uint8_t& at(int x, int y) { return pixels[(size_t)y * (size_t)width + (size_t)x]; }
};

struct Stop {
  int index;
  uint8_t r, g, b;
};

// A palette interpolated between colour stops (the first at 0, the last at 255).
void gradient(Picture* p, std::initializer_list<Stop> stops) {
  const Stop* s = stops.begin();
  for (const Stop* n = s + 1; n < stops.end(); s = n, n++)
    for (int i = s->index; i <= n->index; i++) {
      double f = (double)(i - s->index) / (double)(n->index - s->index);
      p->palette[i][0] = (uint8_t)lround(s->r + f * (n->r - s->r));
      p->palette[i][1] = (uint8_t)lround(s->g + f * (n->g - s->g));
      p->palette[i][2] = (uint8_t)lround(s->b + f * (n->b - s->b));
    }
}

void greyRamp(Picture* p) {
  for (int i = 0; i < 256; i++) p->palette[i][0] = p->palette[i][1] = p->palette[i][2] = (uint8_t)i;
}

bool writePicture(const std::string& dir, const std::string& base, const Picture& p) {
  Palette palette{};
  palette.count = 256;
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) palette.rgb[i][c] = (uint32_t)p.palette[i][c] << 24;
  uint8_t pal[kPalFileSize];
  chkPaletteWrite(&palette, pal);
  return toolWriteFile(dir + base + ".chk", p.pixels.data(), p.pixels.size()) &&
         toolWriteFile(dir + base + ".pal", pal, sizeof pal);
}

int clampByte(double v) { return v < 0 ? 0 : v > 255 ? 255 : (int)v; }

// The 32-colour x 8-level layout: entry 32 L + c is base colour c brightened by L steps, so
// that a picture reads the same through its own palette and through a tinted build of it.
void layered(Picture* p, std::initializer_list<Stop> bases, const double step[3]) {
  Picture ramp(1, 1);
  gradient(&ramp, bases);
  for (int level = 0; level < 8; level++)
    for (int c = 0; c < 32; c++)
      for (int k = 0; k < 3; k++)
        p->palette[level * 32 + c][k] = (uint8_t)clampByte(ramp.palette[c * 255 / 31][k] + level * step[k]);
}

uint8_t layerPixel(int level, int colour) {
  return (uint8_t)(std::min(std::max(level, 0), 7) * 32 + std::min(std::max(colour, 0), 31));
}

// A dusk sky with a sun and a mountain ridge.
Picture dusk() {
  Picture p(320, 140);
  const double step[3] = {20, 18, 14};
  layered(&p, {{0, 8, 6, 30}, {110, 50, 16, 70}, {200, 110, 40, 20}, {255, 120, 100, 40}}, step);
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 320; x++) {
      double ridge = 105 + 12 * sin(x * 0.031) + 7 * sin(x * 0.097 + 1.3);
      double sun = hypot(x - 236.0, y - 88.0);
      uint8_t v = layerPixel(2 + y / 35, y * 28 / 105);
      if (sun < 24) v = layerPixel(sun < 18 ? 7 : 6, 31);
      if (y > ridge) v = layerPixel(1, (int)((y - ridge) / 10));
      p.at(x, y) = v;
    }
  return p;
}

// A circuit board in levels 0-6, lifted one level by the list's "PAL" mode.
Picture circuit() {
  Picture p(320, 140);
  const double step[3] = {6, 24, 20};
  layered(&p, {{0, 0, 14, 12}, {255, 40, 90, 70}}, step);
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 320; x++) {
      bool line = x % 20 == 0 || y % 20 == 0 || (x + 2 * y) % 53 == 0;
      bool pad = hypot(x % 40 - 20.0, y % 40 - 20.0) < 4;
      p.at(x, y) = pad ? layerPixel(6, 31) : line ? layerPixel(4, 20) : layerPixel(1, (x + y) % 8);
    }
  return p;
}

// Concentric rainbow rings and the mask that keeps every other ring.
void rings(Picture* picture, Picture* mask) {
  gradient(picture, {{0, 255, 0, 60}, {64, 255, 200, 0}, {128, 0, 220, 120}, {192, 40, 80, 255},
                     {255, 255, 0, 60}});
  greyRamp(mask);
  for (int y = 0; y < 140; y++)
    for (int x = 0; x < 320; x++) {
      double d = hypot(x - 160.0, (y - 70.0) * 1.4);
      picture->at(x, y) = (uint8_t)((int)(d * 3) & 255);
      mask->at(x, y) = fmod(d, 24.0) < 12.0 ? 255 : 0;
    }
}

// A ring with a tail on a transparent (zero) ground: the "_RLE_" picture. Its palette
// serves the timeline's "Image Layer1" palette modes.
Picture logo() {
  Picture p(128, 128);
  const double step[3] = {26, 26, 30};
  layered(&p, {{0, 10, 10, 16}, {255, 60, 50, 40}}, step);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      double d = hypot(x - 60.0, y - 60.0);
      bool ring = d > 36 && d < 54;
      bool tail = x > 70 && x < 122 && fabs((y - 60.0) - (x - 60.0)) < 7;
      if (ring || tail) p.at(x, y) = layerPixel(7 - y / 20, ring ? 8 + (int)(d - 36) : 28);
    }
  return p;
}

// A soft bright disc for the blend modes.
Picture orb() {
  Picture p(64, 64);
  greyRamp(&p);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      double d = hypot(x - 31.5, y - 31.5) / 32.0;
      p.at(x, y) = (uint8_t)clampByte(255.0 * (1.0 - d * d));
    }
  return p;
}

// Diagonal stripes taller than the strip, scrolled through bckimg_bk_y.
Picture stripes() {
  Picture p(320, 180);
  const double step[3] = {24, 12, 22};
  layered(&p, {{0, 20, 0, 40}, {255, 90, 20, 60}}, step);
  for (int y = 0; y < 180; y++)
    for (int x = 0; x < 320; x++) {
      int band = ((x + y) / 14) % 2;
      p.at(x, y) = layerPixel(band ? 5 - y / 45 : 1 + y / 60, band ? 24 : 6 + y / 30);
    }
  return p;
}

// Displacement image k: horizontal tears of random strength, most rows still.
Picture glitch(int k) {
  Picture p(160, 90);
  greyRamp(&p);
  uint32_t s = 0x9E3779B9u * (uint32_t)(k + 1);
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  for (int y = 0; y < 90;) {
    int rows = 1 + (int)(next() % 6);
    bool tear = next() % 100 < 35;
    int base = tear ? 40 + (int)(next() % 216) : 0;
    for (int r = y; r < y + rows && r < 90; r++)
      for (int x = 0; x < 160; x++)
        p.at(x, r) = (uint8_t)(base == 0 ? 0 : clampByte(base + (int)((x / 16 + r) % 5) * 6 - 12));
    y += rows;
  }
  return p;
}

// A baked track: one little-endian value × 10000 per frame.
bool track(const std::string& dir, const char* name, double (*value)(double t)) {
  std::vector<uint8_t> bytes(kFrames * 4);
  for (int f = 0; f < kFrames; f++) {
    int32_t v = (int32_t)lround(value(f / 30.0) * 10000.0);
    for (int b = 0; b < 4; b++) bytes[(size_t)f * 4 + b] = (uint8_t)((uint32_t)v >> (8 * b));
  }
  return toolWriteFile(dir + "qmr_data/" + name + ".0", bytes.data(), bytes.size());
}

// The timeline's sections are 15 s long; its segments show the front images in these
// sections: image 1 in 0, 5, 8, 13; image 2 in 1, 6, 9, 14; image 3 in 3, 11; image 4 in 4,
// 12; the background picture (background_mode 3) in 3 and 9.
int section(double t) { return t < 225.0 ? (int)(t / 15.0) : 15; }
double local(double t) { return t - 15.0 * section(t); }
// Whole numbers half-way between steps, so that truncation never lands one short.
double whole(double v) { return v + 0.5; }

const struct {
  const char* name;
  double (*value)(double t);
} kTracks[] = {
    {"simpletunnel_texture_idx", [](double t) { return whole(section(t) % 2); }},
    {"simpletunnel_angle",
     [](double t) { return section(t) % 4 == 1 ? 128 + 100 * sin(t * 0.8) : fmod(t * 24, 256); }},
    {"simpletunnel_shift", [](double t) { return fmod(t * 150, 256); }},
    {"simpletunnel_split_period", [](double t) { return section(t) % 3 == 1 ? 4.0 : 0.0; }},
    {"bckimg_bk_txt", [](double t) { return whole(section(t) == 9 ? 5 : 0); }},
    {"bckimg_bk_y", [](double t) { return section(t) == 9 ? -20 - 20 * sin(t) : 0.0; }},
    // Front image 1 the logo, 2 the masked rings, 3 the orb, 4 the circuit.
    {"bckimg_ft_txt", [](double) { return whole(3); }},
    {"bckimg_ft2_txt", [](double) { return whole(2); }},
    {"bckimg_ft3_txt", [](double) { return whole(4); }},
    {"bckimg_ft4_txt", [](double) { return whole(1); }},
    {"bckimg_ft_x", [](double t) { return -128 + local(t) / 15.0 * 448; }},
    {"bckimg_ft_y", [](double t) { return 6 + 4 * sin(t * 2); }},
    {"bckimg_ft2_y", [](double t) { return 140 - local(t) / 15.0 * 280; }},
    {"bckimg_ft3_mode", [](double t) { return whole(fmod(floor(t / 2.5), 6.0)); }},
    {"bckimg_ft3_x", [](double t) { return 128 + 120 * sin(t * 1.3); }},
    {"bckimg_ft3_y", [](double t) { return 38 + 30 * cos(t * 0.9); }},
    {"bckimg_ft4_mode", [](double t) { return whole(3 + fmod(floor(t / 5.0), 3.0)); }},
};

bool writeImages(const std::string& dir) {
  const std::string qmr = "backgrounds/qmr/";
  Picture ringsPicture(320, 140), ringsMask(320, 140);
  rings(&ringsPicture, &ringsMask);
  bool ok = writePicture(dir, qmr + "dusk", dusk()) && writePicture(dir, qmr + "circuit", circuit()) &&
            writePicture(dir, qmr + "rings", ringsPicture) &&
            writePicture(dir, qmr + "rings_mask", ringsMask) &&
            writePicture(dir, qmr + "logo_RLE_", logo()) && writePicture(dir, qmr + "orb", orb()) &&
            writePicture(dir, qmr + "stripes", stripes());
  ok = ok && toolWriteText(dir + qmr + "list.txt",
                           "; index path [mode [mask]]\n"
                           "0 backgrounds/qmr/dusk\n"
                           "1 backgrounds/qmr/circuit PAL\n"
                           "2 backgrounds/qmr/rings MASK backgrounds/qmr/rings_mask\n"
                           "3 backgrounds/qmr/logo_RLE_\n"
                           "4 backgrounds/qmr/orb\n"
                           "5 backgrounds/qmr/stripes\n");
  std::string vars;
  // The front images show nothing until their tracks choose a picture.
  const char* const layers[5][2] = {{"bckimg_bk", "0"}, {"bckimg_ft", "-1"}, {"bckimg_ft2", "-1"},
                                    {"bckimg_ft3", "-1"}, {"bckimg_ft4", "-1"}};
  for (const auto& layer : layers) {
    std::string p = layer[0];
    vars += p + "_txt " + layer[1] + "\n";
    vars += p + "_x 0\n" + p + "_y 0\n" + p + "_mode 0\n" + p + "_factor 0\n";
  }
  ok = ok && toolWriteText(dir + "backimage.vars", vars);
  ok = ok && toolWriteText(dir + "simpletunnel.vars",
                           "simpletunnel_texture_idx 0\nsimpletunnel_angle 0\nsimpletunnel_shift 0\n"
                           "simpletunnel_split_period 0\nsimpletunnel_perspective 1\n"
                           "simpletunnel_colorshift 0\n");
  for (int k = 1; ok && k <= 99; k++) {
    char name[64];
    snprintf(name, sizeof name, "qmr_glitch/output%05d", k);
    ok = writePicture(dir, name, glitch(k));
  }
  for (const auto& t : kTracks) ok = ok && track(dir, t.name, t.value);
  return ok;
}

SampleRegistrar imagesPart({"images, tunnel and glitch", 40, writeImages});
}  // namespace
