/*
 * Exercises the palette functions on palettes of their own and on the shared g_currentPalette,
 * comparing the top byte of each component as an ordinary colour. The fixture registers the mode
 * and colour variables, zeroes them and installs a small image table. A test then sets variables,
 * calls palBuildCurrent and reads the result back through entry(). The fixture creates
 * g_currentPalette once and never refills it, so a test that relies on its contents must first
 * call palReset or palBuildCurrent.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/palette.h"
#include "runtime/post_vars.h"
#include "support/support.h"
#include "vars/cvar.h"

using namespace testsupport;

namespace {
// Holds components as plain ints, so expected values can be written as arithmetic and compared
// without the low bits of the stored words.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// Lets a failed comparison print the colour as (r,g,b); it sits in the namespace of Rgb so that
// gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

Cvar s_bkTxt = cvarDefine("bckimg_bk_txt", "0", -1, 40);
Cvar s_ft2Txt = cvarDefine("bckimg_ft2_txt", "0", -1, 40);

// A two-image table: index 0 empty, index 1 a palette with entry i = (255 - i, 7, i),
// low bits set to show that whole components are copied.
Palette s_image;
// Index 2 therefore behaves as a slot past the end of the table and -1 as no image, both giving
// null just as the empty slot 0 does.
const Palette* lookup(int32_t index) { return index == 1 ? &s_image : nullptr; }

struct PaletteFixture : ::testing::Test {
  void SetUp() override {
    setArgs({});
    CvarResetRegistry();
    postVarsRegister();
    CvarRegister(&s_bkTxt);
    CvarRegister(&s_ft2Txt);
    // These variables outlive a test, so values left by the previous one have to be cleared here.
    for (Cvar* v : {&post_pal_mode, &post_pal_mono32, &s_bkTxt, &s_ft2Txt}) v->value = 0;
    for (Cvar* v : {&post_pal_base1, &post_pal_base2, &post_pal_base3, &post_pal_tint1})
      for (float& c : v->comp) c = 0;
    if (!g_currentPalette) g_currentPalette = palCreate();
    s_image.count = 256;
    for (int i = 0; i < 256; i++) {
      // The cast comes before the shift because 255 - i reaches 128 and more, which would not fit
      // a signed int once moved to the top byte.
      s_image.rgb[i][0] = ((uint32_t)(255 - i) << 24) | 0x123;
      s_image.rgb[i][1] = 7u << 24;
      s_image.rgb[i][2] = (uint32_t)i << 24;
    }
    g_palImageLookup = lookup;
  }
  void TearDown() override {
    // Removes the hook so that code running after this test cannot reach s_image through it.
    g_palImageLookup = nullptr;
    CvarResetRegistry();
  }
  static Rgb entry(int i) {
    // The shift drops the low 24 bits, so a check that whole words were copied has to read rgb
    // directly.
    const uint32_t* e = g_currentPalette->rgb[i];
    return {(int)(e[0] >> 24), (int)(e[1] >> 24), (int)(e[2] >> 24)};
  }
  static void setColour(Cvar& v, float r, float g, float b) {
    v.comp[0] = r;
    v.comp[1] = g;
    v.comp[2] = b;
  }
  // Both ends are included; isGreyRamp(0, 255) covers the full table.
  static bool isGreyRamp(int from, int to) {
    for (int i = from; i <= to; i++)
      if (!(entry(i) == Rgb{i, i, i})) return false;
    return true;
  }
};
}  // namespace

TEST_F(PaletteFixture, CreateAndResetGiveTheGreyRamp) {
  Palette* p = palCreate();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->count, 256);
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) ASSERT_EQ(p->rgb[i][c], (uint32_t)i << 24);
  // Fills each component with 0xABABABAB, a value the ramp never produces, so an untouched entry
  // can be told from a rewritten one.
  memset(p->rgb, 0xAB, sizeof p->rgb);
  p->count = 16;  // only the entries the count covers are rewritten
  palReset(p);
  EXPECT_EQ(p->rgb[15][0], 15u << 24);
  EXPECT_EQ(p->rgb[16][0], 0xABABABABu);
  palDestroy(p);
}

TEST_F(PaletteFixture, SetRgbRefusesIndexesOutsideTheTable) {
  Palette* p = palCreate();
  palSetRGB(p, 255, 1, 2, 3);
  EXPECT_EQ(p->rgb[255][2], 3u << 24);
  setArgs({"-debug"});
  for (int bad : {-1, 256}) {
    // A copy of the whole structure lets memcmp catch a stray write to the count as well as to an
    // entry.
    Palette before = *p;
    std::string log = captureOutput([&] { palSetRGB(p, bad, 9, 9, 9); });
    EXPECT_EQ(log, "[palSetRGB :  152]\"Incorrect palette index:" + std::to_string(bad) + "\"\n");
    EXPECT_EQ(memcmp(&before, p, sizeof before), 0);
  }
  palDestroy(p);
}

TEST_F(PaletteFixture, GradientStepsAndEnds) {
  palReset(g_currentPalette);
  palGradient(10, 20, 30, 10, 20, 30, 5, 5);  // first = last: exactly the start colour
  EXPECT_EQ(entry(5), (Rgb{10, 20, 30}));
  // Entry k is start + k * (end - start) / 8, with the quotient truncated. At k = 1 red is 255 / 8
  // = 31 and green is 100 - 12 = 88. Blue rises towards 300 and is held at 255. The end colour
  // itself is not reached: red stops at 223.
  palGradient(0, 100, 255, 255, 0, 300, 40, 47);  // n = 8
  const Rgb expected[8] = {{0, 100, 255},   {31, 88, 255},  {63, 75, 255},  {95, 63, 255},
                           {127, 50, 255},  {159, 38, 255}, {191, 25, 255}, {223, 13, 255}};
  for (int k = 0; k < 8; k++) EXPECT_EQ(entry(40 + k), expected[k]) << k;
  EXPECT_EQ(entry(48), (Rgb{48, 48, 48}));
  palGradient(1, 1, 1, 2, 2, 2, 9, 8);  // first > last: nothing
  EXPECT_EQ(entry(8), (Rgb{8, 8, 8}));
  // A colour variable set below 0 is held at 0 rather than wrapping into the top byte.
  palGradient(-10, 5, -1, -10, 5, -1, 60, 60);
  EXPECT_EQ(entry(60), (Rgb{0, 5, 0}));
}

TEST_F(PaletteFixture, TintBuildsEightLevelsOfTheFirst32Entries) {
  Palette* p = palCreate();
  palSetRGB(p, 3, 250, 10, 100);
  // Level L adds L times the step to the first 32 colours. For entry 3, red reaches 256 at L = 3
  // and is held at 255, while green reaches -2 at L = 4 and is held at 0.
  palTint(p, 2, -3, 0);
  for (int L = 0; L < 8; L++) {
    EXPECT_EQ(p->rgb[32 * L + 3][0], (uint32_t)std::min(250 + 2 * L, 255) << 24) << L;
    EXPECT_EQ(p->rgb[32 * L + 3][1], (uint32_t)std::max(10 - 3 * L, 0) << 24) << L;
    EXPECT_EQ(p->rgb[32 * L + 3][2], 100u << 24);
    EXPECT_EQ(p->rgb[32 * L + 31][0], (uint32_t)(31 + 2 * L) << 24);
  }
  palDestroy(p);
}

TEST_F(PaletteFixture, NearestTakesTheFirstOfEqualDistances) {
  uint8_t table[768] = {};
  EXPECT_EQ(palNearest(table, 255, 255, 255), 0);  // all equal: entry 0
  table[3 * 7 + 0] = 200;
  table[3 * 9 + 0] = 200;
  table[3 * 200 + 1] = 255;
  table[3 * 200 + 2] = 255;
  // Entries 7 and 9 are both (200, 0, 0), equally far from the target, so the lower index wins.
  EXPECT_EQ(palNearest(table, 190, 0, 0), 7);
  EXPECT_EQ(palNearest(table, 0, 250, 240), 200);
  EXPECT_EQ(palNearest(table, 0, 0, 0), 0);
}

TEST_F(PaletteFixture, BuildModesAndTheirBases) {
  struct Case {
    float mode;
    float bkTxt, ft2Txt;
    bool imageBase;
    bool tinted;
  } cases[] = {
      {0, 1, 1, false, false},    // mono
      {1, 1, 1, false, true},     // mono tint
      {2, 1, 0, true, false},     // background image
      {3, -1, 0, false, true},    // background image, no image shown: ramp then tint
      {3, 1.9f, 0, true, true},   // index rounded down
      {2, 0, 0, false, false},    // empty slot
      {2, 2, 0, false, false},    // past the table
      {6, 0, 1, true, false},     // front image 2
      {12, 1, 1, false, false},   // even above 10: ramp only
      {13, 1, 1, false, true},
      {11.7f, 1, 1, false, true}, // truncated to 11: front image 4 (index 0), tinted
  };
  // These steps agree with the component times 255, truncated, minus 127: 255 - 127, 127 - 127 and
  // 0 - 127.
  setColour(post_pal_tint1, 1, 0.5f, 0);  // dr = 128, dg = 0, db = -127
  for (const Case& c : cases) {
    post_pal_mode.value = c.mode;
    s_bkTxt.value = c.bkTxt;
    s_ft2Txt.value = c.ft2Txt;
    palBuildCurrent();
    SCOPED_TRACE(c.mode);
    // Entry 5 belongs to level 0, which adds nothing, so the base colour shows here whether or not
    // the mode tints.
    Rgb base5 = c.imageBase ? Rgb{250, 7, 5} : Rgb{5, 5, 5};
    EXPECT_EQ(entry(5), base5);
    if (c.tinted) {
      // Entry 37 is colour 5 at level 1: the ramp gives (133, 5, 0), the image (255, 7, 0).
      EXPECT_EQ(entry(32 + 5), (Rgb{std::min(base5.r + 128, 255), base5.g, std::max(base5.b - 127, 0)}));
      // Level 7 of colour 0: red saturates, blue clamps at 0, green keeps its base.
      EXPECT_EQ(entry(7 * 32), (Rgb{255, c.imageBase ? 7 : 0, 0}));
    } else if (c.imageBase) {
      // Reads the raw word, since the 0x123 in the low bits survives only if the image entry was
      // copied whole.
      EXPECT_EQ(g_currentPalette->rgb[200][0], ((uint32_t)55 << 24) | 0x123);
    } else {
      EXPECT_TRUE(isGreyRamp(0, 255));
    }
  }
}

TEST_F(PaletteFixture, NeutralTintRepeatsTheRamp) {
  post_pal_mode.value = 1;
  // A component of 0.5 gives a step of 0, so the eight levels are equal copies of the first 32
  // greys.
  setColour(post_pal_tint1, 0.5f, 0.5f, 0.5f);
  palBuildCurrent();
  for (int L = 0; L < 8; L++)
    for (int c = 0; c < 32; c++) ASSERT_EQ(entry(32 * L + c), (Rgb{c, c, c})) << L << " " << c;
}

TEST_F(PaletteFixture, Mono32GradientOverTheFirst32Entries) {
  post_pal_mono32.value = 1;
  // The second and third colours stay black from SetUp, so the entries run black to white, white
  // to black, then black to black.
  setColour(post_pal_base1, 1, 1, 1);
  palBuildCurrent();
  const int first8[8] = {0, 31, 63, 95, 127, 159, 191, 223};
  for (int i = 0; i < 8; i++) EXPECT_EQ(entry(i), (Rgb{first8[i], first8[i], first8[i]}));
  // 255 down to 0 over 13 entries: 255 - k * 255 / 13.
  for (int k = 0; k < 13; k++) {
    // The quotient is truncated before it is added: k = 1 gives 255 - 19 = 236.
    int v = 255 + (k * -255) / 13;
    EXPECT_EQ(entry(8 + k), (Rgb{v, v, v})) << k;
  }
  for (int i = 21; i < 32; i++) EXPECT_EQ(entry(i), (Rgb{0, 0, 0}));
  EXPECT_TRUE(isGreyRamp(32, 255));
  // Three distinct colours: the second gradient starts exactly on the first colour and
  // ends one step short of the second.
  setColour(post_pal_base1, 0.2f, 0.4f, 0.6f);  // 51, 102, 153
  setColour(post_pal_base2, 1, 0, 0.5f);       // 255, 0, 127
  setColour(post_pal_base3, 0, 1, 1);
  palBuildCurrent();
  EXPECT_EQ(entry(8), (Rgb{51, 102, 153}));
  // At k = 12 this is (51 + 188, 102 - 94, 153 - 24) = (239, 8, 129), and the next entry starts
  // the third gradient on the second colour.
  EXPECT_EQ(entry(20), (Rgb{51 + 12 * 204 / 13, 102 - 12 * 102 / 13, 153 - 12 * 26 / 13}));
  EXPECT_EQ(entry(21), (Rgb{255, 0, 127}));
  post_pal_mono32.value = 0;
  palBuildCurrent();
  EXPECT_TRUE(isGreyRamp(0, 255));
}

TEST_F(PaletteFixture, WithoutTheImageTableNoImageGivesAPalette) {
  g_palImageLookup = nullptr;
  s_bkTxt.value = 1;
  EXPECT_EQ(palFromImageLayer(kPalLayerBackground), nullptr);
  g_palImageLookup = lookup;
  EXPECT_EQ(palFromImageLayer(kPalLayerBackground), &s_image);
  EXPECT_EQ(palFromImageLayer(kPalLayerFront1), nullptr);  // bckimg_ft_txt not registered
  EXPECT_EQ(palFromImageLayer(7), nullptr);
  s_bkTxt.value = -0.5f;  // floor: -1
  EXPECT_EQ(palFromImageLayer(kPalLayerBackground), nullptr);
}
