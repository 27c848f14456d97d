/*
 * Checks the description of a sample format (rate, channel positions, depth, coding) and the gain
 * matrix that turns one channel layout into another. Most tests walk a table of cases in one loop,
 * build their formats with a small helper and give the text form or the case name when one fails.
 * Parsing and wire reading report bad input by exception, validity checks by a bool, and sample
 * access in an unusable format by ending the process. The last tests join the parts, from mixing
 * between layouts to picking a playable format for an arbitrary input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aud/AudioFormat.h"
#include "aud/ChannelMixer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace aud {
namespace {

// The channel count is taken from the layout's length, so count and codes agree by construction.
// The copy has no bound of its own: pass at most kMaxChannels codes. A format with a wrong count
// has to be made by changing the field afterwards.
AudioFormat fmt(uint32_t rate, std::vector<uint8_t> layout, uint32_t depth = 16,
                uint32_t coding = AudioFormat::kLittleEndianInt) {
  AudioFormat f;
  f.sampleRate = rate;
  f.channels = static_cast<int32_t>(layout.size());
  std::memcpy(f.layout, layout.data(), layout.size());
  f.depth = depth;
  f.coding = coding;
  return f;
}

// The std::string copies the characters before buf goes out of scope, so the result may outlive
// the call.
std::string text(const AudioFormat& f) {
  char buf[AudioFormat::kTextSize];
  return f.toString(buf);
}

TEST(AudioFormat, RoundUpRate) {
  struct Case {
    // A standard rate maps to itself and one in between goes to the next above, so 22051 gives
    // 24000. Above the top rate the result is lower than the input: 96000 gives 48000.
    uint32_t in, out;
  } cases[] = {{0, 8000},      {8000, 8000},   {8001, 11025},  {11025, 11025}, {22051, 24000},
               {44100, 44100}, {44101, 48000}, {48000, 48000}, {96000, 48000}};
  for (auto& c : cases) EXPECT_EQ(AudioFormat::roundUpRate(c.in), c.out) << c.in;
  EXPECT_TRUE(AudioFormat::isStandardRate(11025));
  EXPECT_FALSE(AudioFormat::isStandardRate(96000));
}

TEST(AudioFormat, ParseChannels) {
  EXPECT_EQ(AudioFormat::parseChannels("2"), 2);
  EXPECT_EQ(AudioFormat::parseChannels("6"), 6);
  // Only a lone digit from 1 to 6 counts: blanks, a sign or a leading zero are refused, not
  // skipped.
  for (const char* bad : {"0", "7", "", "2 ", " 2", "02", "-1", "x"}) {
    try {
      AudioFormat::parseChannels(bad);
      // Reached only when nothing was thrown. It records the failure and lets the loop go on to
      // the next string.
      ADD_FAILURE() << '"' << bad << '"';
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), "Invalid channel count");
      EXPECT_STREQ(e.type(), "BadAudioChannels");
    }
    // 42 marks the variable as untouched: a failed parse must leave the caller's value as it was.
    int n = 42;
    EXPECT_FALSE(AudioFormat::tryParseChannels(bad, &n));
    EXPECT_EQ(n, 42);
  }
}

TEST(AudioFormat, Validity) {
  // Code 0 may repeat but a real position may not, so {0, 0} passes and {1, 1} fails. Code 10
  // passes and 11 does not. Of the 32-bit rows the float one passes and the integer one fails.
  struct Case {
    AudioFormat f;
    bool valid;
  } cases[] = {
      {fmt(48000, {1, 5}), true},
      {fmt(1, {3}), true},
      {fmt(0, {3}), false},
      {fmt(48000, {}), false},
      {fmt(48000, {1, 1}), false},
      {fmt(48000, {0, 0}), true},
      {fmt(48000, {11}), false},
      {fmt(48000, {1, 5}, 24, AudioFormat::kBigEndianInt), true},
      {fmt(48000, {1, 5}, 32, AudioFormat::kLittleEndianInt), false},
      {fmt(48000, {1, 5}, 32, AudioFormat::kFloat), true},
      {fmt(48000, {1, 5}, 16, AudioFormat::kFloat), false},
      {fmt(48000, {1, 5}, 8, 7), true},  // an unknown coding passes
      {fmt(48000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}), true},
  };
  for (auto& c : cases) EXPECT_EQ(c.f.isValid(), c.valid) << text(c.f);
  // The count is raised by hand, since 13 codes given to the helper would run past the layout
  // array.
  AudioFormat thirteen = fmt(48000, {3});
  thirteen.channels = 13;
  EXPECT_FALSE(thirteen.isValid());
  // Being convertible asks for more than being valid: coding 7 passed in the table above and is
  // refused here. The rate is bounded too, with 768000 accepted and 768001 refused.
  EXPECT_FALSE(fmt(48000, {1, 5}, 8, 7).isConvertible());
  EXPECT_FALSE(fmt(999, {3}).isConvertible());
  EXPECT_FALSE(fmt(768001, {3}).isConvertible());
  EXPECT_TRUE(fmt(768000, {3}).isConvertible());
}

TEST(AudioFormat, DefaultLayoutsAndConstants) {
  std::vector<std::vector<uint8_t>> want = {{3},          {1, 5},           {1, 5, 3},
                                            {1, 3, 5, 9}, {1, 5, 3, 8, 10}, {1, 2, 3, 5, 4, 9}};
  for (int n = 1; n <= 6; n++) {
    AudioFormat f;
    f.setChannels(n);
    EXPECT_EQ(f.channels, n);
    EXPECT_EQ(std::vector<uint8_t>(f.layout, f.layout + n), want[n - 1]);
    // Entries past the channel count must read as zero up to the array's end.
    for (int i = n; i < AudioFormat::kMaxChannels; i++) EXPECT_EQ(f.layout[i], 0);
  }
  // There is no default layout above six channels, and the answer is null, so a caller with an
  // unchecked count has to test for it.
  EXPECT_EQ(AudioFormat::defaultLayout(7), nullptr);
  EXPECT_EQ(AudioFormat::mono48k(), fmt(48000, {3}, 16, 0));
  EXPECT_EQ(AudioFormat::stereo48k(), fmt(48000, {1, 5}, 16, 0));
  EXPECT_EQ(AudioFormat::stereo44k(), fmt(44100, {1, 5}, 16, 0));
}

TEST(AudioFormat, TextForm) {
  // The name depends on the positions, not just their number: four channels come out as
  // quadriphonic, surround or side. A set without a name keeps its count, as in "3.0 unknown",
  // while an empty layout drops the count as well.
  struct Case {
    AudioFormat f;
    const char* text;
  } cases[] = {
      {fmt(48000, {3}), "mono 16-bit int 48000Hz"},
      {fmt(44100, {1, 5}, 32, AudioFormat::kFloat), "stereo 32-bit float 44100Hz"},
      {fmt(48000, {1, 2, 3, 5, 4, 9}), "6.0 surround 16-bit int 48000Hz"},
      {fmt(48000, {1, 5, 8, 10}), "4.0 quadriphonic 16-bit int 48000Hz"},
      {fmt(48000, {1, 3, 5, 9}), "4.0 surround 16-bit int 48000Hz"},
      {fmt(48000, {1, 5, 3}, 24, 0), "3.0 stereo 24-bit int 48000Hz"},
      {fmt(48000, {1, 5, 6, 7}), "4.0 side 16-bit int 48000Hz"},
      {fmt(48000, {0, 0, 0}), "3.0 unknown 16-bit int 48000Hz"},
      {fmt(48000, {6, 7, 8}), "3.0 unknown 16-bit int 48000Hz"},
      {fmt(8000, {}), "unknown 16-bit int 8000Hz"},
  };
  for (auto& c : cases) EXPECT_EQ(text(c.f), c.text);
}

TEST(AudioFormat, WireFormRoundTripAndRefusal) {
  AudioFormat f = fmt(44100, {1, 5, 3, 8, 10}, 24, AudioFormat::kBigEndianInt);
  rdr::MemOutStream os;
  f.write(os);
  // Four bytes of rate, high byte first (0xac44 is 44100), one of count, one for each of the five
  // codes, then depth and coding: 4 + 1 + 5 + 2 = 12.
  const uint8_t want[] = {0, 0, 0xac, 0x44, 5, 1, 5, 3, 8, 10, 24, 0};
  ASSERT_EQ(os.length(), 12);
  EXPECT_EQ(0, std::memcmp(os.data(), want, sizeof want));
  rdr::MemInStream is(os.data(), os.length());
  AudioFormat back;
  back.read(is);
  EXPECT_EQ(back, f);

  // Reading takes what comes, but the layout has room for 12 codes only.
  const uint8_t odd[] = {0, 0, 0, 0, 1, 77, 9, 9};
  rdr::MemInStream oddIs(odd, sizeof odd);
  // A successful read says nothing about validity: rate 0 and code 77 come through, and isValid
  // has to be asked afterwards.
  back.read(oddIs);
  EXPECT_EQ(back.sampleRate, 0u);
  EXPECT_EQ(back.layout[0], 77);
  EXPECT_EQ(back.coding, 9u);
  EXPECT_FALSE(back.isValid());
  std::vector<uint8_t> many = {0, 0, 0xbb, 0x80, 13};
  // Thirteen codes, depth and coding make 15 bytes, so the stream is long enough and the exception
  // comes from the count, not from running out of data.
  many.resize(many.size() + 15, 0);
  rdr::MemInStream manyIs(many.data(), static_cast<int32_t>(many.size()));
  AudioFormat kept = f;
  EXPECT_THROW(kept.read(manyIs), plat::Exception);
  // A refused read must leave the old format whole, not half overwritten.
  EXPECT_EQ(kept, f);
}

TEST(AudioFormat, SampleScaling) {
  struct Case {
    uint32_t depth, coding;
    std::vector<uint8_t> bytes;
    float value;
  } reads[] = {
      {16, 0, {0x80, 0x00}, -1.0f},
      {16, 1, {0x00, 0x80}, -1.0f},
      {16, 1, {0xff, 0x7f}, 32767.0f / 32768.0f},
      {24, 0, {0x80, 0x00, 0x00}, -1.0f},
      {24, 1, {0x01, 0x00, 0x00}, 1.0f / 8388608.0f},
      {24, 1, {0xff, 0xff, 0xff}, -1.0f / 8388608.0f},
  };
  for (auto& c : reads) {
    AudioFormat f = fmt(48000, {3}, c.depth, c.coding);
    const uint8_t* p = c.bytes.data();
    // Exact comparison works because each expected value is an integer over a power of two, which
    // a float holds without rounding.
    EXPECT_EQ(f.readSample(p), c.value);
    // readSample moves the caller's pointer on by one sample, which loops over a block rely on.
    EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
  }
  // Reading divides by 32768 but writing multiplies by 32767, so -32768 reads as -1.0 and is
  // written back as -32767 (0x8001). The clamp still reaches the lowest step: -2.0 gives 0x8000.
  struct Write {
    uint32_t depth, coding;
    float value;
    std::vector<uint8_t> bytes;
  } writes[] = {
      {16, 0, 1.5f, {0x7f, 0xff}},
      {16, 0, 1.0f, {0x7f, 0xff}},
      {16, 0, -1.0f, {0x80, 0x01}},
      {16, 1, -2.0f, {0x00, 0x80}},
      {16, 1, 0.99999f * 1e-6f, {0x00, 0x00}},
      {16, 1, -1.5f / 32767.0f, {0xff, 0xff}},  // toward zero
      {24, 0, 1.0f, {0x7f, 0xff, 0xff}},
      {24, 1, -1.0f, {0x01, 0x00, 0x80}},
      {24, 1, -9.0f, {0x00, 0x00, 0x80}},
      {16, 1, __builtin_nanf(""), {0xff, 0x7f}},  // never an undefined conversion
  };
  for (auto& c : writes) {
    AudioFormat f = fmt(48000, {3}, c.depth, c.coding);
    uint8_t out[3] = {};
    uint8_t* p = out;
    f.writeSample(p, c.value);
    EXPECT_EQ(std::vector<uint8_t>(out, p), c.bytes) << c.value;
  }
  AudioFormat fl = fmt(48000, {3}, 32, AudioFormat::kFloat);
  uint8_t out[4];
  uint8_t* p = out;
  // Float samples are not clamped: 1.5 comes back as 1.5.
  fl.writeSample(p, 1.5f);
  const uint8_t* q = out;
  EXPECT_EQ(fl.readSample(q), 1.5f);
}

TEST(AudioFormatDeathTest, BadSampleTypeEndsTheProcess) {
  AudioFormat f = fmt(48000, {3}, 32, AudioFormat::kLittleEndianInt);
  uint8_t buf[4] = {};
  const uint8_t* p = buf;
  // The statement runs in a child process, so its end does not stop the other tests, and the
  // pattern is matched against what the child wrote to standard error.
  EXPECT_DEATH(f.readSample(p), "Bad coding/depth 1/32");
}

// Expected gains row by row (output rows, input columns).
struct MixCase {
  const char* name;
  std::vector<uint8_t> in, out;
  std::vector<std::vector<float>> gains;
  // For each output, the input to copy, or -1 for silence. The table has one only where every gain
  // is 0 or 1 with at most a single 1 in a row, so that copying can replace mixing.
  std::vector<int32_t> selection;  // empty: none
};

TEST(ChannelMixer, Matrices) {
  float h = 0.5f, q = 0.71f;
  MixCase cases[] = {
      {"stereo to mono", {1, 5}, {3}, {{h, h}}, {}},
      {"mono to stereo", {3}, {1, 5}, {{q}, {q}}, {}},
      {"reordered", {1, 5, 3}, {3, 1, 5}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {2, 0, 1}},
      {"5 to 4",
       {1, 5, 3, 8, 10},
       {1, 3, 5, 9},
       {{h, 0, 0, 0, 0}, {0, 0, h, 0, 0}, {0, h, 0, 0, 0}, {0, 0, 0, h, h}},
       {}},
      {"extra output silent", {1, 5}, {1, 5, 3}, {{1, 0}, {0, 1}, {0, 0}}, {0, 1, -1}},
      {"centre dropped", {3}, {8, 10}, {{0}, {0}}, {-1, -1}},
      {"unknown codes dropped", {0, 1}, {1}, {{0, 1}}, {1}},
      {"left of centre", {2}, {1, 3}, {{q}, {q}}, {}},
      {"left of centre, no centre", {2}, {1, 5}, {{0.87f}, {0.5f}}, {}},
      {"side to back", {6, 7}, {1, 5, 8, 10}, {{0, 0}, {0, 0}, {1, 0}, {0, 1}}, {-1, -1, 0, 1}},
      {"back centre to sides", {9}, {1, 5, 6, 7}, {{0}, {0}, {q}, {q}}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelMixer m;
    m.build(fmt(48000, c.in), fmt(48000, c.out));
    // These two checks are fatal because the loop below indexes the expected gains by the mixer's
    // own counts.
    ASSERT_EQ(m.outChannels(), static_cast<int>(c.out.size()));
    ASSERT_EQ(m.inChannels(), static_cast<int>(c.in.size()));
    for (int o = 0; o < m.outChannels(); o++)
      for (int i = 0; i < m.inChannels(); i++)
        EXPECT_FLOAT_EQ(m.gain(o, i), c.gains[o][i]) << o << "," << i;
    EXPECT_EQ(m.hasSelection(), !c.selection.empty());
    if (m.hasSelection())
      EXPECT_EQ(std::vector<int32_t>(m.selection(), m.selection() + m.outChannels()), c.selection);
  }
}

TEST(AudioFormat, NearestPlayable) {
  // Depth and coding pass through, the rate goes up to a standard one or down to 48000, and the
  // layout becomes a default one. Eight channels fall to four and twelve to six, while three
  // without positions become mono.
  struct Case {
    const char* name;
    AudioFormat in;
    AudioFormat out;
  } cases[] = {
      {"eight channels", fmt(96000, {1, 5, 3, 8, 10, 9, 6, 7}), fmt(48000, {1, 3, 5, 9})},
      {"default kept", fmt(44100, {1, 5}), fmt(44100, {1, 5})},
      {"rate rounded up", fmt(22051, {3}, 24, 0), fmt(24000, {3}, 24, 0)},
      {"stereo reordered", fmt(48000, {5, 1}), fmt(48000, {1, 5})},
      {"two backs", fmt(48000, {8, 10}), fmt(48000, {1, 5})},
      {"no positions", fmt(48000, {0, 0, 0}), fmt(48000, {3})},
      {"float twelve", fmt(48000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}, 32, 2),
       fmt(48000, {1, 2, 3, 5, 4, 9}, 32, 2)},
  };
  for (auto& c : cases) EXPECT_EQ(text(AudioFormat::nearestPlayable(c.in)), text(c.out)) << c.name;
  // The text form names no byte order, so equal texts do not prove equal formats. The first loop
  // gives readable failures and this one compares the formats themselves.
  for (auto& c : cases) {
    AudioFormat r = AudioFormat::nearestPlayable(c.in);
    EXPECT_EQ(r, c.out) << c.name;
  }
}

}  // namespace
}  // namespace aud
