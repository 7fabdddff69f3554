// demotool lobj: the Wavefront OBJ importer and the summary.
#include <gtest/gtest.h>

#include "engine3d_fixtures.h"
#include "engine3d/lobj_reader.h"

namespace {
// Runs the demotool binary as a separate process and judges it by exit status, printed text and
// the files it writes. One test imports a small OBJ and loads the result with objLoadV2, another
// renders an imported triangle and counts lit pixels, and the last feeds in bad text and checks
// the message. Each test works in its own temporary directory and is skipped when the binary is
// absent.
std::string tool() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }

TEST(LobjTool, ImportsFacesUVsAndMaterials) {
  if (!testsupport::fileExists(tool())) GTEST_SKIP() << "demotool is not built";
  testsupport::TempDir dir;
  // Only red has a map, and its path has a directory: the import should keep just brick.png for it
  // and leave blue without a texture name.
  testsupport::writeFile(dir.file("m.mtl"), "newmtl red\nmap_Kd textures/brick.png\nnewmtl blue\n");
  testsupport::writeFile(dir.file("in.obj"),
                         "# a quad and a triangle\nmtllib m.mtl\n"
                         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 2\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                         "usemtl red\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
                         "usemtl blue\nf 1/3 3 -1\n");
  std::string out;
  ASSERT_EQ(testsupport::runCommand(tool() + " lobj import " + dir.file("in.obj") + " " + dir.file("out.lobj"), &out), 0)
      << out;
  std::string bytes = testsupport::readFile(dir.file("out.lobj"));
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  Object* o = nullptr;
  endianInit();
  testsupport::captureOutput([&] { o = objLoadV2(data.data(), (int32_t)data.size(), 100.0f); });
  ASSERT_NE(o, nullptr);
  // The quad fans into two faces; the triangle's corners with other coordinates split.
  // z is mirrored and each face's winding reversed (OBJ fronts are counter-clockwise in a
  // right-handed space), so the fan of 1 2 3 4 is (1 3 2), (1 4 3).
  ASSERT_EQ(o->faceCount, 3);
  // The quad gives four vertices. The triangle adds three: 1/3 pairs position 1 with another
  // texture coordinate, 3 comes without one, and -1 is the fifth position.
  EXPECT_EQ(o->vertexCount, 7);
  EXPECT_EQ(o->faces[1].a, o->faces[0].a);
  EXPECT_EQ(o->faces[2].surface, 1);
  EXPECT_STREQ(o->surfaces[0].textureName, "brick.png");
  EXPECT_EQ(o->surfaces[1].textureName, nullptr);
  // Face 0 is corners 1, 3, 2, so b carries vt 1 1 and c carries vt 1 0; a coordinate of 1.0 is
  // stored as 65536.
  EXPECT_EQ(o->faces[0].b->u, 65536);
  EXPECT_EQ(o->faces[0].b->v, 65536);
  EXPECT_EQ(o->faces[0].c->u, 65536);
  EXPECT_EQ(o->faces[0].c->v, 0);
  // The triangle 1 3 5 is stored as 1 5 3, so b is the point (2, 2, 2): scaled by 100, with z
  // negated.
  EXPECT_EQ(o->faces[2].b->x, 200);
  EXPECT_EQ(o->faces[2].b->z, -200);

  ASSERT_EQ(testsupport::runCommand(tool() + " lobj info " + dir.file("out.lobj"), &out), 0);
  EXPECT_NE(out.find("vertices: 7\nfaces: 3\nflags: 0x04 uv\nsurfaces: 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("surface 0: 2 faces, texture brick.png"), std::string::npos);
  // The file keeps unscaled units; the factor 100 was applied only by the loader.
  EXPECT_NE(out.find("bbox: 0 0 -2 - 2 2 0"), std::string::npos) << out;
}

// A triangle that faces an OBJ viewer faces the engine's camera; its mirror image does not.
TEST(LobjTool, FrontFacesStayFrontFaces) {
  if (!testsupport::fileExists(tool())) GTEST_SKIP() << "demotool is not built";
  testsupport::TempDir dir;
  // Corners 1 2 3 run counter-clockwise seen from +z; swapping two of them turns the face away.
  const std::pair<const char*, bool> cases[] = {{"f 1 2 3\n", true}, {"f 1 3 2\n", false}};
  for (const auto& c : cases) {
    testsupport::writeFile(dir.file("t.obj"), std::string("v -1 -1 0.5\nv 1 -1 0\nv 0 1 -0.5\n") + c.first);
    std::string out;
    ASSERT_EQ(testsupport::runCommand(tool() + " lobj import " + dir.file("t.obj") + " " + dir.file("t.lobj"), &out), 0) << out;
    ASSERT_EQ(testsupport::runCommand(tool() + " mesh " + dir.file("t.lobj") + " --radius 300 --raw " + dir.file("t.raw"), &out), 0) << out;
    std::string raw = testsupport::readFile(dir.file("t.raw"));
    ASSERT_EQ(raw.size(), 77568u);
    size_t lit = 0;
    // The first 76800 bytes are the 320 × 240 pixels; the 768 after them are the palette and must
    // not count as lit.
    for (size_t i = 0; i < 76800; i++) lit += raw[i] != 0;
    EXPECT_EQ(lit > 1000, c.second) << c.first << lit;
  }
}

TEST(LobjTool, MalformedInputIsNamed) {
  if (!testsupport::fileExists(tool())) GTEST_SKIP() << "demotool is not built";
  testsupport::TempDir dir;
  // Each text is paired with the part of the message to expect, which names the file and, where
  // one line is at fault, its number.
  const std::pair<const char*, const char*> cases[] = {
      {"v 0 0\n", "in.obj:1: a vertex needs three coordinates"},
      {"v 0 0 x\n", "in.obj:1: malformed coordinate 'x'"},
      {"v 0 0 0\nv 1 0 0\nf 1 2\n", "in.obj:3: a face needs at least three corners"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 9\n", "in.obj:4: vertex index '9' out of range"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1/4 2 3\n", "in.obj:4: texture index '4' out of range"},
      {"v 0 0 0\n", "in.obj: no faces"},
      // Indexes beyond any integer type, either way, and coordinates beyond the float range.
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 -99999999999999999999\n",
       "in.obj:4: vertex index '-99999999999999999999' out of range"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 99999999999999999999\n",
       "in.obj:4: vertex index '99999999999999999999' out of range"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf -1 -2 -4\n", "in.obj:4: vertex index '-4' out of range"},
      {"v 0 0 0\nvt 0 0\nf 1/-9223372036854775808 1 1\n",
       "in.obj:3: texture index '-9223372036854775808' out of range"},
      {"v 0 0 1e39\n", "in.obj:1: coordinate '1e39' is beyond the float range"},
      {"v 0 0 -inf\n", "in.obj:1: coordinate '-inf' is beyond the float range"},
      {"v 0 0 nan\n", "in.obj:1: malformed coordinate 'nan'"},
      {"v 0 0 0\nvt 0 -1e300\n", "in.obj:2: texture coordinate '-1e300' is beyond the float range"},
  };
  for (auto [text, message] : cases) {
    testsupport::writeFile(dir.file("in.obj"), text);
    std::string out;
    EXPECT_EQ(testsupport::runCommand(tool() + " lobj import " + dir.file("in.obj") + " " + dir.file("o.lobj"), &out), 1);
    EXPECT_NE(out.find(message), std::string::npos) << out;
  }
  // A coordinate too small for a float is zero, not an error; negative indexes count back.
  testsupport::writeFile(dir.file("in.obj"), "v 1e-60 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\n");
  std::string out;
  EXPECT_EQ(testsupport::runCommand(tool() + " lobj import " + dir.file("in.obj") + " " + dir.file("o.lobj"), &out), 0) << out;
  // info reads .lobj files, so OBJ text fails with 1; a missing subcommand is a usage error and
  // gives 2.
  EXPECT_EQ(testsupport::runCommand(tool() + " lobj info " + dir.file("in.obj"), &out), 1);
  EXPECT_EQ(testsupport::runCommand(tool() + " lobj", &out), 2);
}
}  // namespace
