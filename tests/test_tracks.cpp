// The tracker document and `demotool tracks`: documents that parse and those that do not,
// values written so that they read back bit for bit, and the export/import round trip that
// gives the baked files back byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/support.h"
#include "vars/sync_doc.h"

using namespace testsupport;

namespace {
std::string document(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<sync rows=\"7200\"><tracks>" + body + "</tracks></sync>";
}
}  // namespace

// The keys are given out of order and row 30 twice. Attributes such as folded and color, and the
// group element, must be passed over without an error, and &amp; in a name must be decoded.
TEST(TrackerDocument, KeysAndTheEditorsOwnAttributes) {
  SyncDocument doc;
  std::string error;
  std::string text = document("<track name=\"fx:idx\" folded=\"1\" color=\"ff00ff\">"
                              "<key row=\"30\" value=\"2.5\" interpolation=\"0\"/>"
                              "<key row=\"0\" value=\"-1e-3\" interpolation=\"3\"/>"
                              "<key row=\"30\" value=\"4\" interpolation=\"1\"/></track>"
                              "<track name=\"a&amp;b\"/><group name=\"x\"/>");
  ASSERT_TRUE(syncDocParse(text.data(), text.size(), &doc, &error)) << error;
  EXPECT_EQ(doc.rows, 7200);
  ASSERT_EQ(doc.tracks.size(), 2u);
  EXPECT_EQ(doc.tracks[0].name, "fx:idx");
  ASSERT_EQ(doc.tracks[0].keys.size(), 2u);  // row order, the later key of row 30 counts
  EXPECT_EQ(doc.tracks[0].keys[0].row, 0u);
  EXPECT_EQ(doc.tracks[0].keys[0].value, -1e-3f);
  EXPECT_EQ(doc.tracks[0].keys[0].interpolation, kSyncRamp);
  EXPECT_EQ(doc.tracks[0].keys[1].value, 4.0f);
  EXPECT_EQ(doc.tracks[0].keys[1].interpolation, kSyncLinear);
  EXPECT_EQ(doc.tracks[1].name, "a&b");
  EXPECT_TRUE(doc.tracks[1].keys.empty());
}

TEST(TrackerDocument, MalformedDocumentsAreRefusedWhole) {
  // The numbers sit just past the limits: 4294967296 is 2^32, one more than a 32-bit row can hold,
  // and 1e39 is beyond the largest float, about 3.4e38. A missing attribute is reported like an
  // empty one, as ''.
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {document("<key row=\"0\" value=\"1\"/>"), "line 2: a key outside a track"},
      {document("<track><key row=\"0\" value=\"1\"/></track>"), "a track without a name"},
      {document("<track name=\"a\"/><track name=\"a\"/>"), "a second track named 'a'"},
      {document("<track name=\"a\"><track name=\"b\"/></track>"), "a track inside a track"},
      {document("<track name=\"a\"><key row=\"-1\" value=\"1\"/></track>"), "row is not a row number: '-1'"},
      {document("<track name=\"a\"><key row=\"4294967296\" value=\"1\"/></track>"), "row number: '4294967296'"},
      {document("<track name=\"a\"><key row=\"1x\" value=\"1\"/></track>"), "row number: '1x'"},
      {document("<track name=\"a\"><key value=\"1\"/></track>"), "row number: ''"},
      {document("<track name=\"a\"><key row=\"1\" value=\"nan\"/></track>"), "not a finite number: 'nan'"},
      {document("<track name=\"a\"><key row=\"1\" value=\"1e39\"/></track>"), "not a finite number: '1e39'"},
      {document("<track name=\"a\"><key row=\"1\" value=\"\"/></track>"), "not a finite number: ''"},
      {document("<track name=\"a\"><key row=\"1\" value=\"1\" interpolation=\"4\"/></track>"), "not 0 to 3: '4'"},
      {"<sync rows=\"many\"/>", "the row count is not a number: 'many'"},
      {document("<track name=\"a\">"), "mismatched tag"},
      {"", "no element found"},
  };
  for (const Case& c : cases) {
    SyncDocument doc;
    std::string error;
    EXPECT_FALSE(syncDocParse(c.text.data(), c.text.size(), &doc, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
    // Holds even where a good track came before the fault, as in the case with two tracks named
    // 'a', so a caller never sees half a document.
    EXPECT_TRUE(doc.tracks.empty());
  }
  // An external entity is never read.
  const std::string outside = "<!DOCTYPE s [<!ENTITY e SYSTEM \"/etc/passwd\">]><sync>&e;</sync>";
  SyncDocument doc;
  std::string error;
  EXPECT_TRUE(syncDocParse(outside.data(), outside.size(), &doc, &error)) << error;
  EXPECT_TRUE(doc.tracks.empty());
}

TEST(TrackerDocument, WrittenValuesReadBackBitForBit) {
  SyncDocument doc = {7200, {{"post:pal_base1_r", {}}, {"odd \"<&>\" name", {}}}};
  // Values that are easily lost in text: 0.1 and 1/3 have no exact binary form, 3.4e38 is close to
  // the largest float, and -0 must keep its sign. 16777217 is 2^24 + 1, which a float cannot hold,
  // so the array already contains 16777216.
  const float values[] = {0.1f, 1e-7f, -1234.5678f, 3.4e38f, -0.0f, 1.0f / 3.0f, 16777217.0f};
  // Rows run from 0 to 600 in steps of 100, and i % 4 covers all four interpolation kinds.
  for (uint32_t i = 0; i < 7; i++) doc.tracks[0].keys.push_back({i * 100, values[i], (uint8_t)(i % 4)});
  const std::string text = syncDocWrite(doc);
  SyncDocument back;
  std::string error;
  ASSERT_TRUE(syncDocParse(text.data(), text.size(), &back, &error)) << error << "\n" << text;
  ASSERT_EQ(back.tracks.size(), 2u);
  EXPECT_EQ(back.tracks[1].name, "odd \"<&>\" name");
  ASSERT_EQ(back.tracks[0].keys.size(), 7u);
  for (size_t i = 0; i < 7; i++) {
    // The bits are compared as integers because 0.0f == -0.0f is true, and a lost sign would go
    // unnoticed in a float comparison.
    uint32_t a, b;
    memcpy(&a, &values[i], 4);
    memcpy(&b, &back.tracks[0].keys[i].value, 4);
    EXPECT_EQ(a, b) << values[i];
    EXPECT_EQ(back.tracks[0].keys[i].row, i * 100);
    EXPECT_EQ(back.tracks[0].keys[i].interpolation, i % 4);
  }
}

namespace {
std::string demotool() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }

// Builds the content of a baked file: 7200 rows of 4 bytes, 28800 in all, each holding the value
// times 10000 as a signed integer with the lowest byte first. For example 0.5 becomes 5000, hex
// 1388, stored as 88 13 00 00.
std::string baked(double (*f)(int)) {
  std::string bytes;
  for (int k = 0; k < 7200; k++) {
    // The signed step in between keeps negative values: -720 becomes -7200000 in two's complement.
    uint32_t v = (uint32_t)(int32_t)std::lround(f(k) * 10000.0);
    for (int b = 0; b < 4; b++) bytes += (char)(v >> (8 * b));
  }
  return bytes;
}

// A tree with the files start-up needs and baked tracks of several shapes.
struct TreeFixture : ::testing::Test {
  // Must stay declared before tree, whose initialiser reads dir.path. Members are initialised in
  // the order of their declaration.
  TempDir dir;
  std::string tree = dir.path + "tree/";
  // The shapes are steps, a sawtooth, a sine, two straight lines and a decay that restarts every
  // 15 rows. The number at the end of a file name picks the component: the export test finds .0
  // and .2 of post_pal_base1 as the tracks ending in _r and _b.
  const std::vector<std::pair<std::string, std::string>> tracks = {
      {"fx_idx.0", baked([](int k) { return k < 450 ? 0.5 : k < 900 ? 1.5 : 3.5; })},
      {"fx_time.0", baked([](int k) { return (k % 450) / 30.0; })},
      {"post_pal_base1.0", baked([](int k) { return 0.5 + 0.5 * std::sin(k * 0.003); })},
      {"post_pal_base1.2", baked([](int k) { return k / 7199.0; })},
      {"post_glow_strength.0", baked([](int k) { return std::exp(-(k % 15) / 5.0) * 2.0; })},
      {"simpletunnel_angle.0", baked([](int k) { return -720.0 + k * 0.2; })},
  };
  void SetUp() override {
    writeFile(tree + "backgrounds/qmr/list.txt", "");
    for (const auto& t : tracks) writeFile(tree + "qmr_data/" + t.first, t.second);
    // 28796 bytes is one row short of 28800.
    writeFile(tree + "qmr_data/post_glow.0", std::string(28796, '\0'));  // not a baked file
  }
  // Runs from inside the temporary directory, so the tests can pass short relative paths and find
  // the same short paths in the messages.
  int tool(const std::string& args, std::string* out) {
    return runCommand("cd '" + dir.path + "' && '" + demotool() + "' tracks " + args, out);
  }
};
}  // namespace

TEST_F(TreeFixture, ExportAndImportGiveTheBakedFilesBackByteForByte) {
  std::string out;
  ASSERT_EQ(tool("export --resource tree out.rocket", &out), 0) << out;
  // The file of the wrong length is named in the output, yet the export succeeds and counts only
  // the six good tracks.
  EXPECT_NE(out.find("tree/qmr_data/post_glow.0"), std::string::npos) << out;
  EXPECT_NE(out.find("tracks export: 6 tracks"), std::string::npos) << out;
  const std::string text = readFile(dir.file("out.rocket"));
  SyncDocument doc;
  std::string error;
  ASSERT_TRUE(syncDocParse(text.data(), text.size(), &doc, &error)) << error;
  ASSERT_EQ(doc.tracks.size(), 6u);
  // In binding order, each with the keys its shape needs.
  const char* names[] = {"fx:idx", "fx:time", "post:glow_strength", "post:pal_base1_r",
                         "post:pal_base1_b", "simpletunnel:angle"};
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(doc.tracks[i].name, names[i]);
  // One key for each of the three steps.
  EXPECT_EQ(doc.tracks[0].keys.size(), 3u);
  // The sawtooth restarts every 450 rows, so 7200 rows hold 16 ramps with two keys each. A
  // straight line over the whole length, as in the two checks below, needs only its two ends.
  EXPECT_EQ(doc.tracks[1].keys.size(), 32u);
  EXPECT_EQ(doc.tracks[4].keys.size(), 2u);
  EXPECT_EQ(doc.tracks[5].keys.size(), 2u);

  // Into a tree without baked files: the same bytes come back, and no others.
  for (const auto& t : tracks) remove((tree + "qmr_data/" + t.first).c_str());
  // Removed so that its absence after the import proves that no file is made for a track the
  // document lacks.
  remove((tree + "qmr_data/post_glow.0").c_str());
  ASSERT_EQ(tool("import out.rocket --resource tree", &out), 0) << out;
  EXPECT_NE(out.find("tracks import: out.rocket -> 6 baked files"), std::string::npos) << out;
  for (const auto& t : tracks) EXPECT_EQ(readFile(tree + "qmr_data/" + t.first), t.second) << t.first;
  EXPECT_FALSE(fileExists(tree + "qmr_data/post_glow.0"));
}

TEST_F(TreeFixture, ImportTakesTheKnownTracksOfAGoodDocumentOnly) {
  writeFile(dir.file("edit.rocket"),
            document("<track name=\"post:compress\"><key row=\"0\" value=\"1\" interpolation=\"0\"/>"
                     "<key row=\"10\" value=\"0\"/></track>"
                     "<track name=\"no:such\"><key row=\"0\" value=\"1\"/></track>"));
  std::string out;
  ASSERT_EQ(tool("import edit.rocket --resource tree", &out), 0) << out;
  // An unknown track is reported and passed over, and the rest of the document is still imported
  // with status 0.
  EXPECT_NE(out.find("no bound variable has the track no:such"), std::string::npos) << out;
  std::string expected;
  // Interpolation 0 holds the value 1 from row 0 up to row 9, and the last key's 0 then lasts to
  // the end. 10 27 00 00 is 10000, or 1.0. The length 4 is passed because the text contains zero
  // bytes, which would otherwise end it early.
  for (int k = 0; k < 7200; k++) expected += std::string(k < 10 ? "\x10\x27\0\0" : "\0\0\0\0", 4);
  EXPECT_EQ(readFile(tree + "qmr_data/post_compress.0"), expected);
  // A broken document writes nothing.
  writeFile(dir.file("broken.rocket"), document("<track name=\"post:glow\"><key row=\"0\"/>"));
  EXPECT_EQ(tool("import broken.rocket --resource tree", &out), 1);
  EXPECT_NE(out.find("broken.rocket: line 2: a key's value is not a finite number: ''"), std::string::npos) << out;
  // Still the odd length written by SetUp. A baked file would have 28800 bytes, so the failed
  // import has not replaced it.
  EXPECT_EQ(readFile(tree + "qmr_data/post_glow.0").size(), 28796u);
  // A missing file name and an option that export does not take are both errors of the command
  // line, so the status is 2, not 1.
  EXPECT_EQ(tool("import", &out), 2);
  EXPECT_EQ(tool("export --set a=1 x.rocket", &out), 2);
}
