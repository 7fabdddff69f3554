// What the landscape effects' tests share: their variables' defaults and set-up check, a post
// for the bush's place and a chequer texture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine3d/lobj_writer.h"
#include "runtime/screen.h"
#include "support/support.h"
#include "vars/cvar.h"

namespace fxland {

struct Default {
  Cvar* var;
  const char* name;
  const char* text;
};

// The variables are registered in the table's order: the registry walks the newest first.
inline void expectRegistered(const Default* table, int count) {
  Cvar* v = CvarFirst();
  for (int i = count - 1; i >= 0; i--, v = v ? v->next : nullptr) {
    ASSERT_EQ(v, table[i].var) << table[i].name;
    EXPECT_STREQ(v->name, table[i].name);
    EXPECT_EQ(v->kind, kCvarScalar) << table[i].name;
  }
}

// A set-up run on a fresh registry over a file that sets some of the variables: they are
// registered in order, the file is the one on the list, and every variable the file does not
// set holds its default.
template <typename Setup>
void expectSetUpReads(const Default* table, int count, const char* file, const std::string& text,
                      std::initializer_list<const Cvar*> set, Setup setup) {
  testsupport::TempDir dir;
  testsupport::useAssetTree(dir.path);
  CvarResetRegistry();
  testsupport::writeFile(dir.file(file), text);
  testsupport::captureOutput([&setup] { setup(); });
  expectRegistered(table, count);
  for (int i = 0; i < count; i++) {
    if (std::find(set.begin(), set.end(), table[i].var) != set.end()) continue;
    EXPECT_STREQ(table[i].var->text, table[i].text) << table[i].name;
    EXPECT_FLOAT_EQ(table[i].var->value, (float)atof(table[i].text)) << table[i].name;
  }
  ASSERT_EQ(CvarFileCount(), 1);
  EXPECT_STREQ(CvarFileName(0), file);
}

inline void resetToDefaults(const Default* table, int count) {
  for (int i = 0; i < count; i++) table[i].var->value = (float)atof(table[i].text);
}

inline std::vector<uint8_t> stripOf(const Screen& s) {
  return std::vector<uint8_t>(s.pixels + kStripOffset, s.pixels + kStripOffset + 320 * kStripLines);
}

// A post for the bush's place: a box 20 wide and 120 tall (the effect scales it to a radius
// of 140).
inline std::vector<uint8_t> postMesh() {
  LobjMesh m;
  const float lo[3] = {-10, -60, -10}, hi[3] = {10, 60, 10};
  for (int i = 0; i < 8; i++) m.addVertex(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    m.addFace(q[0], q[1], q[2], 0);
    m.addFace(q[0], q[2], q[3], 0);
  }
  m.surfaces = {""};
  return lobjEncode(m);
}

// A chequer of 16-texel squares, 60 and 240.
inline std::vector<uint8_t> chequer() {
  std::vector<uint8_t> t(65536);
  for (int i = 0; i < 65536; i++) t[(size_t)i] = ((i % 256) / 16 + (i / 256) / 16) % 2 ? 240 : 60;
  return t;
}

}  // namespace fxland
