// The scene reader's line, item-number, envelope and motion layers.
#include <gtest/gtest.h>

#include <string>

#include "engine3d/motion.h"
#include "engine3d/scene_lws.h"
#include "foundation/data.h"
#include "foundation/memory.h"
#include "support/support.h"

using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Points the loader state at a text file holding `text`.
struct ReaderFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override { endianInit(); }
  void TearDown() override {
    // g_lws outlives the fixture and open() closes whatever stream it finds there, so a pointer
    // left in place would be closed a second time by the next test.
    dataStreamClose(g_lws.stream);
    g_lws.stream = nullptr;
  }
  // A test may call this again: the earlier stream is closed first, but its tokens are not
  // cleared. The ASSERT leaves only this function, so the test body goes on after a failed open.
  void open(const std::string& text, float scale = 1.0f) {
    writeFile(dir.file("in.lws"), text);
    dataSetBasePath(dir.path.c_str());
    dataStreamClose(g_lws.stream);
    g_lws.stream = dataStreamOpen("in.lws");
    ASSERT_NE(g_lws.stream, nullptr);
    g_lws.scale = scale;
    g_lws.redispatch = 0;
  }
  std::string token(int i) const { return g_lws.tokens[i]; }
};

TEST_F(ReaderFixture, LinesAreCleanedAndSplit) {
  open("Key 1\t2  3\r\nLoadObject C:\\scenes\\a b.lwo\n   \n\nlast");
  ASSERT_EQ(lwsReadLine(), 1);
  EXPECT_EQ(g_lws.tokenCount, 4);
  // Only the line ending is removed; the tab and the double space stay, although both separate
  // tokens.
  EXPECT_STREQ(g_lws.line, "Key 1\t2  3");
  EXPECT_EQ(token(3), "3");

  ASSERT_EQ(lwsReadLine(), 1);
  EXPECT_STREQ(g_lws.line, "LoadObject C:/scenes/a b.lwo");
  // The space inside the path splits it into C:/scenes/a and b.lwo, so the whole path is found
  // only in the line.
  EXPECT_EQ(g_lws.tokenCount, 3);
  EXPECT_EQ(token(1), "C:/scenes/a");
  EXPECT_EQ(token(3), "3");  // not reached by this line: kept

  // Blank lines count -1 and keep every token.
  for (int i = 0; i < 2; i++) {
    // Three spaces and an empty line behave alike. Both return 1, so -1 tells a blank line from
    // the end of the text, which returns 0 with a count of 0.
    ASSERT_EQ(lwsReadLine(), 1);
    EXPECT_EQ(g_lws.tokenCount, -1);
    EXPECT_EQ(token(0), "LoadObject");
    EXPECT_EQ(token(2), "b.lwo");
  }
  ASSERT_EQ(lwsReadLine(), 1);  // a last line without a line feed
  EXPECT_EQ(token(0), "last");
  EXPECT_EQ(lwsReadLine(), 0);
  EXPECT_EQ(g_lws.tokenCount, 0);
}

TEST_F(ReaderFixture, OversizedInputStaysInsideTheBuffers) {
  std::string many;
  for (int i = 0; i < 20; i++) many.append("t").append(std::to_string(i)).append(" ");
  std::string longToken(700, 'x');
  std::string longLine = "Key " + std::string(1100, 'y') + " tail";
  open(many + "\n" + longToken + " next\n" + longLine + "\nAfter 1\n");
  ASSERT_EQ(lwsReadLine(), 1);
  EXPECT_EQ(g_lws.tokenCount, 16);
  EXPECT_EQ(token(15), "t15");

  ASSERT_EQ(lwsReadLine(), 1);
  EXPECT_EQ(g_lws.tokenCount, 2);
  EXPECT_EQ(token(0), std::string(511, 'x'));
  EXPECT_EQ(token(1), "next");

  // The first 1024 characters make the line; the rest of it is not a line of its own.
  ASSERT_EQ(lwsReadLine(), 1);
  // The text line has 4 + 1100 + 5 characters; 1024 of them hold "Key " and 1020 of the y's, so
  // tail is lost.
  EXPECT_EQ(strlen(g_lws.line), 1024u);
  EXPECT_EQ(token(0), "Key");
  EXPECT_EQ(token(1).size(), 511u);
  ASSERT_EQ(lwsReadLine(), 1);
  EXPECT_EQ(token(0), "After");
}

TEST(SceneReader, ItemNumbers) {
  struct Case {
    const char* text;
    int kind;
    int32_t index;
  };
  // The first of eight hex digits selects the kind: 1 to 4 give 4 to 7. For 1 to 3 the other 28
  // bits are the index. For 4 the index lies above the low four digits: 40FF1234 gives 0xFF = 255
  // and 1234 plays no part. Refused texts give kind 0.
  const Case cases[] = {
      {"10000002", 4, 2},   {"1000000a", 4, 10}, {"1FFFFFFF", 4, 0x0FFFFFFF},
      {"20000001", 5, 1},   {"30000000", 6, 0},  {"40010000", 7, 1},
      {"40FF1234", 7, 255}, {"0", 0, -1},        {"50000000", 0, -1},
      {"F0000000", 0, -1},  {"123456789", 0, -1}, {"junk", 0, -1},
  };
  for (const Case& c : cases) {
    int32_t index = -1;
    EXPECT_EQ(lwsDecodeItem(c.text, &index), c.kind) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
}

TEST_F(ReaderFixture, EnvelopeKeysAndBehaviours) {
  // After Key come value, time and shape, then numbers placed according to the shape. Shape 0
  // reads tension, continuity, bias and two params; shape 5 puts the next four numbers into param;
  // shape 3 takes its params, 7 and 8, from the same places as shape 0. The Wobble line is passed
  // over without ending the block.
  open("{ Envelope\n  3\n"
       "  Key 2 0.5 0 0.25 -0.5 0.75 11 12 99\n"
       "  Key -1.5 1 5 0.1 0.2 0.3 0.4 77 88\n"
       "  Wobble 3\n"
       "  Key 4 2 3 0 0 0 7 8 0\n"
       "  Behaviors 2 4\n}\nAfter\n");
  Envelope* e = lwsReadEnvelope(10.0f);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->keyCount, 3);
  EXPECT_EQ(e->preBehaviour, 2);
  EXPECT_EQ(e->postBehaviour, 4);
  const EnvelopeKey* k = e->keys;
  // The factor 10 applies to the value alone: 2 becomes 20, while time and params stay as written.
  EXPECT_EQ(k->value, 20.0f);
  EXPECT_EQ(k->time, 0.5f);
  EXPECT_EQ(k->shape, SHAPE_TCB);
  EXPECT_EQ(k->tension, 0.25f);
  EXPECT_EQ(k->continuity, -0.5f);
  EXPECT_EQ(k->bias, 0.75f);
  EXPECT_EQ(k->param[0], 11.0f);
  EXPECT_EQ(k->param[1], 12.0f);
  k = k->next;
  EXPECT_EQ(k->value, -15.0f);
  EXPECT_EQ(k->shape, SHAPE_BEZIER2D);
  EXPECT_EQ(k->tension, 0.0f);
  EXPECT_FLOAT_EQ(k->param[0], 0.1f);
  EXPECT_FLOAT_EQ(k->param[3], 0.4f);
  k = k->next;
  EXPECT_EQ(k->shape, SHAPE_LINEAR);
  EXPECT_EQ(k->param[0], 7.0f);
  EXPECT_EQ(k->param[1], 8.0f);
  EXPECT_EQ(k->prev->prev, e->keys);
  envelopeDestroy(e);
  // The block stops at Behaviors: the closing brace is the next line.
  ASSERT_EQ(lwsReadLine(), 1);
  EXPECT_EQ(token(0), "}");
}

TEST_F(ReaderFixture, EnvelopeCutShort) {
  open("{ Envelope\n");
  EXPECT_EQ(lwsReadEnvelope(1.0f), nullptr);
  open("{ Envelope\n  2\n  Key 5 0 3 0 0 0 0 0 0\n  Key 6 1 3 0 0 0 0 0 0\n\n");
  Envelope* e = lwsReadEnvelope(1.0f);  // keys read so far, behaviours as created
  ASSERT_NE(e, nullptr);
  // The blank line keeps the last line's tokens, so it reads as that key once more.
  EXPECT_EQ(e->keyCount, 3);
  // The count line says 2 but does not limit the keys; the third is the repeat of Key 6.
  EXPECT_EQ(e->keys->next->next->value, 6.0f);
  EXPECT_EQ(e->postBehaviour, 1);
  envelopeDestroy(e);
}

// One channel with a single key at time 0. No blank line follows the brace, so blocks can be
// chained and the caller adds the one that ends the motion.
std::string channelText(int c, float value) {
  return "Channel " + std::to_string(c) + "\n{ Envelope\n  1\n  Key " + std::to_string(value) +
         " 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";
}

TEST_F(ReaderFixture, MotionSwapsHeadingAndPitchAndScalesPositions) {
  std::string text = "NumChannels 9\n";
  // Each value is 2 plus the file channel, so it shows where a channel landed: 5 comes from
  // channel 3, 6 from channel 4.
  for (int c = 0; c < 9; c++) text += channelText(c, 2.0f + (float)c);
  open(text + "\nNext\n", 50.0f);
  Motion* m = lwsReadMotion();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->channelCount, 9);
  EXPECT_EQ(m->channels[0]->keys->value, 100.0f);  // 2.0 at scale 50
  EXPECT_EQ(m->channels[2]->keys->value, 200.0f);
  EXPECT_EQ(m->channels[3]->keys->value, 6.0f);  // file channel 4 (pitch), not scaled
  EXPECT_EQ(m->channels[4]->keys->value, 5.0f);  // file channel 3 (heading)
  EXPECT_EQ(m->channels[8]->keys->value, 10.0f);
  motionDestroy(m);
  ASSERT_EQ(lwsReadLine(), 1);  // the blank line ended the block
  EXPECT_EQ(token(0), "Next");
}

TEST_F(ReaderFixture, MotionRefusesChannelsOutsideItsSlots) {
  // Channel 1 comes twice, with 1 before the count and with 4 after it, and the 4 must remain.
  // NumChannels 12 is refused without ending the block, so the 2 after it still counts.
  open("Channel 0\n" + channelText(1, 1) + "NumChannels 12\nNumChannels 2\n" + channelText(9, 7) +
       channelText(-1, 7) + channelText(5, 3) + channelText(1, 4) + "\n");
  Motion* m = nullptr;
  testsupport::setArgs({"-debug"});
  std::string log = testsupport::captureOutput([&] { m = lwsReadMotion(); });
  testsupport::setArgs({});
  EXPECT_NE(log.find("NumChannels 12 outside 0..9 ignored"), std::string::npos) << log;
  EXPECT_NE(log.find("Channel 9 outside 0..8 ignored"), std::string::npos) << log;
  EXPECT_NE(log.find("Channel -1 outside 0..8 ignored"), std::string::npos) << log;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->channelCount, 2);
  // The count of 2 created this slot with an empty envelope, and no later line filled it.
  EXPECT_EQ(m->channels[0]->keys, nullptr);
  EXPECT_EQ(m->channels[1]->keys->value, 4.0f);
  // A channel past the count is read into its slot and never evaluated.
  ASSERT_NE(m->channels[5], nullptr);
  EXPECT_EQ(m->channels[5]->keys->value, 3.0f);
  for (int i = 6; i < 9; i++) EXPECT_EQ(m->channels[i], nullptr);
  motionEvaluate(m, 0.5f);
  EXPECT_EQ(m->values[1], 4.0f);
  EXPECT_EQ(m->values[5], 0.0f);
  motionDestroy(m);
}

TEST_F(ReaderFixture, MotionWithoutChannelCountIsNull) {
  open(channelText(0, 1) + "\n");
  EXPECT_EQ(lwsReadMotion(), nullptr);
  open("NumChannels 1\nChannel 0\n{ Envelope\n");  // cut inside the envelope
  Motion* m = lwsReadMotion();
  ASSERT_NE(m, nullptr);
  // A failed envelope read leaves the slot null, unlike the empty envelope of a channel that was
  // never read, so motionDestroy meets a null slot here.
  EXPECT_EQ(m->channels[0], nullptr);
  motionDestroy(m);
}

}  // namespace
