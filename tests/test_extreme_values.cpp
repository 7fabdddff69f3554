// Every layer's and every effect's variables at extreme values, one variable at a time,
// through the real frame step over a tree that gives every layer something to draw. The
// console, `--set` and baked tracks can give a variable any float, so each must leave the
// picture defined: under the sanitizers an overflow or a read outside a buffer fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/demotool/sample_dissolve_bush.h"
#include "display/display.h"
#include "foundation/log.h"
#include "runtime/compose.h"
#include "runtime/demo.h"
#include "runtime/post_vars.h"
#include "support/support.h"
#include "vars/cvar.h"

extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

using namespace testsupport;

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kExtremes[] = {1e6f, -1e6f, 0.0f, NAN, kInf, -kInf};

// One row per layer or effect: the variables it reads (by name prefix), the segment and
// effect the frame shows (fx_idx), and settings that steer the frame into the layer's
// branch (as "name value" pairs) before the swept variable takes its extreme value.
struct SweepRow {
  const char* layer;
  std::vector<const char*> prefixes;
  ComposeEffect fx;
  std::vector<std::pair<const char*, float>> context;
};

const SweepRow kSweep[] = {
    {"tunnel", {"simpletunnel_"}, kFxDissolve, {{"background_mode", 2}}},
    {"background image", {"bckimg_bk_"}, kFxDissolve, {{"background_mode", 3}}},
    {"front images", {"bckimg_ft", "foreground_mode"}, kFxDissolve, {}},
    {"layer selection", {"background_mode"}, kFxDissolve, {}},
    {"palette", {"post_pal_"}, kFxDissolve, {}},
    {"palette compression", {"post_compress"}, kFxDissolve, {}},
    {"blur glow", {"post_glow"}, kFxDissolve, {}},
    {"32-level glow", {"post_glow"}, kFxDissolve, {{"post_glow_32", 1}}},
    {"block glow", {"post_glow"}, kFxDissolve, {{"post_glow_blur_h", 0}}},
    {"glitch", {"post_glitch_"}, kFxDissolve, {}},
    {"timeline", {"fx_idx", "fx_time"}, kFxDissolve, {}},
    {"timeline, shadow", {"fx_time"}, kFxShadow, {}},
    {"timeline, city", {"fx_time"}, kFxCity, {}},
    {"timeline, landscape", {"fx_time"}, kFxLandscape, {}},
    {"timeline, landscape2", {"fx_time"}, kFxLandscape2, {}},
    {"timeline, blobs", {"fx_time"}, kFxBlobs, {}},
    {"timeline, bubble", {"fx_time"}, kFxBubble, {}},
    {"timeline, field", {"fx_time"}, kFxField, {}},
    {"dissolve", {"box_"}, kFxDissolve, {}},
    {"shadow", {"shadow_"}, kFxShadow, {}},
    {"city", {"city2_"}, kFxCity, {}},
    {"landscape", {"landscape_"}, kFxLandscape, {}},
    {"landscape2", {"landscape2_"}, kFxLandscape2, {}},
    {"blobs", {"cube_"}, kFxBlobs, {}},
    {"bubble", {"bubble_"}, kFxBubble, {}},
    {"field", {"field_", "hair_"}, kFxField, {}},
};

bool swept(const SweepRow& row, const char* name) {
  for (const char* p : row.prefixes)
    if (strncmp(name, p, strlen(p)) == 0) return true;
  return false;
}

// A picture of size bytes with some structure, as a .chk.
std::string picture(size_t size, int seed) {
  std::string p(size, '\0');
  for (size_t i = 0; i < size; i++) p[i] = (char)((i * (size_t)(seed + 3)) ^ (i >> 7) * (size_t)seed);
  return p;
}

std::string palette() {
  std::string p(3076, '\0');
  for (int i = 0; i < 768; i++) p[4 + 4 * (size_t)i] = (char)(i * 5);
  return p;
}

// Every layer stacked in every segment: the standard blur glow follows the front images,
// the after-compression one follows CompressPal.
void writeTree(const std::string& base) {
  std::string segments;
  const char* const stack[] = {"Background", "Effect", "Front image1", "Front image2",
                               "Front image3", "Front image4", "Glow", "CompressPal", "Glow",
                               "Glitch"};
  for (int s = 0; s < kEffectCount; s++)
    for (const char* mode : stack) segments += std::to_string(s) + ":1:" + mode + "\n";
  writeFile(base + "demo.segments", segments);
  writeFile(base + "backgrounds/qmr/list.txt",
            "0 backgrounds/qmr/wide\n1 backgrounds/qmr/strip PAL\n"
            "2 backgrounds/qmr/sprite MASK backgrounds/qmr/sprite_mask\n3 backgrounds/qmr/logo_RLE_\n");
  writeFile(base + "backgrounds/qmr/wide.chk", picture(115200, 1));
  writeFile(base + "backgrounds/qmr/strip.chk", picture(44800, 2));
  writeFile(base + "backgrounds/qmr/strip.pal", palette());
  writeFile(base + "backgrounds/qmr/sprite.chk", picture(4096, 3));
  writeFile(base + "backgrounds/qmr/sprite_mask.chk", picture(4096, 4));
  writeFile(base + "backgrounds/qmr/logo_RLE_.chk", picture(1024, 5));
  for (int k = 1; k <= 99; k += 7) {
    char name[64];
    snprintf(name, sizeof name, "qmr_glitch/output%05d.chk", k);
    writeFile(base + name, picture(14400, k));
  }
  writeFile(base + "lwobj/krzak_1.lobj", lobjEncode(sample_bush::bushMesh()));
  writeFile(base + "post.vars",
            "post_pal_mode 1\npost_pal_base1 0.2 0.4 0.6 1\npost_pal_tint1 0.5 0.3 0.1 1\n"
            "post_compress 1\npost_glow 1\npost_glow_strength 1.5\npost_glow_threshold 40\n"
            "post_glow_blur_h 100\npost_glitch_speed 1\npost_glitch_brightness 1\n"
            "post_glitch_xstrength 6\npost_glitch_ystrength 4\npost_glitch_tinted 1\n"
            "background_mode 3\nforeground_mode 1\nfx_time 12\n");
  writeFile(base + "backimage.vars",
            "bckimg_bk_txt 0\nbckimg_bk_mode 1\nbckimg_ft_txt 1\nbckimg_ft_mode 2\n"
            "bckimg_ft_x 40\nbckimg_ft2_txt 2\nbckimg_ft2_mode 3\nbckimg_ft2_y 30\n"
            "bckimg_ft3_txt 3\nbckimg_ft3_mode 5\nbckimg_ft4_txt 1\nbckimg_ft4_mode 7\n"
            "bckimg_ft4_factor 0.5\n");
  writeFile(base + "simpletunnel.vars", "simpletunnel_perspective 1\nsimpletunnel_split_period 3\n");
  writeFile(base + "test_console.vars", "box_dissolvesplit 20\nbox_dissolverange 60\n"
                                        "box_dissolvestrength 70\nbox_dissolveglowrange 45\n");
}

struct Saved {
  Cvar* var;
  float value;
  float comp[4];
};

std::vector<Saved> saveAll() {
  std::vector<Saved> all;
  for (Cvar* v = CvarFirst(); v; v = v->next) all.push_back({v, v->value, {v->comp[0], v->comp[1], v->comp[2], v->comp[3]}});
  return all;
}

void restoreAll(const std::vector<Saved>& all) {
  for (const Saved& s : all) {
    s.var->value = s.value;
    memcpy(s.var->comp, s.comp, sizeof s.comp);
  }
}

// Set as a baked track or a pin would: value and every component, the text untouched.
void setAll(Cvar* v, float x) {
  v->value = x;
  for (float& c : v->comp) c = x;
}


struct ExtremeValues : ::testing::Test {
  static TempDir* dir;
  static std::string base;
  static void SetUpTestSuite() {
    dir = new TempDir;
    base = dir->path;
    writeTree(base);
    setArgs({});
    DemoOptions options = {&kHeadlessBackend, false, base.c_str(), nullptr, false};
    bool ok = false;
    captureOutput([&] { ok = demoStartup(logArgc(), logArgv(), options); });
    ASSERT_TRUE(ok);
  }
};
TempDir* ExtremeValues::dir = nullptr;
std::string ExtremeValues::base;
}  // namespace

TEST_F(ExtremeValues, EveryVariableIsSweptByARow) {
  for (Cvar* v = CvarFirst(); v; v = v->next) {
    bool covered = false;
    for (const SweepRow& row : kSweep) covered = covered || swept(row, v->name);
    EXPECT_TRUE(covered) << v->name << " belongs to no row of the sweep";
  }
}

TEST_F(ExtremeValues, EveryLayerAndEffectKeepsAFrameDefined) {
  const std::vector<Saved> defaults = saveAll();
  double t = 7.25;
  for (const SweepRow& row : kSweep) {
    // An effect registers its variables in its set-up: one not built yet has none.
    bool any = false;
    for (Cvar* v = CvarFirst(); v; v = v->next) {
      if (!swept(row, v->name)) continue;
      any = true;
      for (float x : kExtremes) {
        SCOPED_TRACE(std::string(row.layer) + ": " + v->name + " = " + std::to_string(x));
        fx_idx.value = (float)row.fx;
        for (const auto& [name, value] : row.context)
          if (Cvar* c = CvarFind(name)) setAll(c, value);
        setAll(v, x);
        demoFrameStep(&t);
        const uint8_t* pixels = g_display->screen.pixels;
        for (int i = 0; i < 16640; i++) ASSERT_EQ(pixels[i], 0) << "letterbox byte " << i;
        restoreAll(defaults);
        t += 1.0 / 30;
      }
    }
    EXPECT_TRUE(any || !g_composeHooks.effects[row.fx]) << row.layer << " swept no variable";
  }
}
