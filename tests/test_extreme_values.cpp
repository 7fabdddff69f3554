// Every layer's and every effect's variables at extreme values, one variable at a time,
// through the real frame step over the sample tree, where every layer draws. The
// console, `--set` and baked tracks can give a variable any float, so each must leave the
// picture defined: under the sanitizers an overflow or a read outside a buffer fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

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

// The sample tree without its baked tracks (they would set the swept variables back) and
// its music, every layer stacked in every segment: the standard blur glow after the front
// images, the after-compression one after CompressPal. The variable files gain settings that
// switch every layer on.
bool writeTree(const std::string& sample, const std::string& base) {
  std::error_code ec;
  std::filesystem::copy(sample, base, std::filesystem::copy_options::recursive, ec);
  if (ec) return false;
  std::filesystem::remove_all(base + "qmr_data", ec);
  std::filesystem::remove_all(base + "music", ec);
  std::string segments;
  const char* const stack[] = {"Background", "Effect", "Front image1", "Front image2",
                               "Front image3", "Front image4", "Glow", "CompressPal", "Glow",
                               "Glitch"};
  for (int s = 0; s < kEffectCount; s++)
    for (const char* mode : stack) segments += std::to_string(s) + ":1:" + mode + "\n";
  writeFile(base + "demo.segments", segments);
  writeFile(base + "post.vars", readFile(base + "post.vars") +
            "post_compress 1\npost_glow 1\npost_glow_strength 1.5\npost_glow_threshold 40\n"
            "post_glow_blur_h 100\npost_glitch_speed 1\npost_glitch_brightness 1\n"
            "post_glitch_xstrength 6\npost_glitch_ystrength 4\npost_glitch_tinted 1\n"
            "background_mode 3\nforeground_mode 1\nfx_time 12\n");
  writeFile(base + "backimage.vars", readFile(base + "backimage.vars") +
            "bckimg_ft_txt 1\nbckimg_ft_mode 2\nbckimg_ft2_txt 2\nbckimg_ft2_mode 3\n"
            "bckimg_ft3_txt 3\nbckimg_ft3_mode 5\nbckimg_ft4_txt 4\nbckimg_ft4_mode 7\n");
  return true;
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
    // The sample tree the sample fixture writes: without it no effect would draw and the
    // sweep would prove little, so its absence is a failure.
    const std::string sample = std::string(DEMO_BINARY_DIR) + "/e2e-sample/resource/";
    ASSERT_TRUE(fileExists(sample + "backgrounds/qmr/list.txt"))
        << "no sample tree at " << sample << " (written by the e2e_sample_tree test)";
    dir = new TempDir;
    base = dir->path;
    ASSERT_TRUE(writeTree(sample, base));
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
