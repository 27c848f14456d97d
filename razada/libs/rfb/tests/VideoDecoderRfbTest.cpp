/*
 * Checks the RFB video codec from the bottom up: the varint readers and writers, then the decoder
 * fed with hand-built payloads, then the codec's description in SDP. Payloads go straight into
 * decode() with a chosen sequence number, and the recording sink's call list and pixels show what
 * came out. The decoder carries state from packet to packet: the current configuration, a
 * rectangle still being reassembled and a cached rectangle decoder. The order and numbering of the
 * packets in a test are therefore part of its meaning, and a configuration has to come before the
 * rectangles that name it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "RecordingVideoSink.h"
#include "RtpRfbPayload.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Decoder.h"
#include "rfb/RenderingHandler.h"
#include "rfb/Varint.h"
#include "rfb/VideoDecoderRfb.h"

namespace rfb::test {
namespace {

// The message without the protocol-error prefix.
std::string text(const plat::Exception& e) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // Messages without the prefix, such as that of a full stream, come back whole.
  std::string m = e.msg();
  const std::string prefix = "Protocol error: ";
  return m.rfind(prefix, 0) == 0 ? m.substr(prefix.size()) : m;
}

std::string bytesOf(std::initializer_list<int> b) {
  // Takes integers so that zero bytes can be part of the data; a string built from a plain literal
  // would end at the first one.
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// What a reader gives for some bytes: the value, or the error text.
template <typename F>
std::string readText(const std::string& bytes, F read) {
  // Unread bytes are appended as a count: 05 09 read as one varint gives "5 +1", which shows that
  // the reader stopped after the first byte.
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  try {
    std::string v = std::to_string(read(in));
    if (!in.atEnd()) v += " +" + std::to_string(in.nUnread());
    return v;
  } catch (const plat::Exception& e) {
    return text(e);
  }
}

TEST(VarintTest, ReadersTakeTheSixForms) {
  // Seven bits per byte, low bits first, limit the forms to 3, 5 and 10 bytes. For c5 7d, 0x45 +
  // 0x7d * 128 = 16069, and bit 0x40 of the last byte marks a negative number, so 16384 is taken
  // off: -315. In the last allowed byte the bits beyond the width must be zero, or copies of the
  // sign in the signed forms. Hence 04 as the third byte of a u16 is excess precision, while a
  // third byte with its top bit set is one byte too many.
  struct Case {
    char form;  // u/s with width
    int bits;
    std::string bytes;
    std::string result;
  } cases[] = {
      {'u', 16, bytesOf({0x00}), "0"},
      {'u', 16, bytesOf({0x7f}), "127"},
      {'u', 16, bytesOf({0x80, 0x01}), "128"},
      {'u', 16, bytesOf({0xff, 0xff, 0x03}), "65535"},
      {'u', 16, bytesOf({0xff, 0xff, 0x04}), "excess varint precision"},
      {'u', 16, bytesOf({0x80, 0x80, 0x80}), "too many varint bytes"},
      {'u', 16, bytesOf({0x80, 0x80, 0x00}), "0"},  // padded
      {'u', 16, bytesOf({0x05, 0x09}), "5 +1"},
      {'u', 32, bytesOf({0xff, 0xff, 0xff, 0xff, 0x0f}), "4294967295"},
      {'u', 32, bytesOf({0xff, 0xff, 0xff, 0xff, 0x10}), "excess varint precision"},
      {'u', 32, bytesOf({0x80, 0x80, 0x80, 0x80, 0x80}), "too many varint bytes"},
      {'u', 64, bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
       "18446744073709551615"},
      {'u', 64, bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}),
       "excess varint precision"},
      {'u', 64, bytesOf({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}),
       "too many varint bytes"},
      {'s', 16, bytesOf({0x7f}), "-1"},
      {'s', 16, bytesOf({0x40}), "-64"},
      {'s', 16, bytesOf({0x3f}), "63"},
      {'s', 16, bytesOf({0xc5, 0x7d}), "-315"},
      {'s', 16, bytesOf({0x80, 0x80, 0x7e}), "-32768"},
      {'s', 16, bytesOf({0xff, 0xff, 0x01}), "32767"},
      {'s', 16, bytesOf({0xff, 0xff, 0x7f}), "-1"},  // padded
      {'s', 16, bytesOf({0xff, 0xff, 0x02}), "excess varint precision"},
      {'s', 16, bytesOf({0x80, 0x80, 0x80}), "too many varint bytes"},
      {'s', 32, bytesOf({0xff, 0xff, 0xff, 0xff, 0x07}), "2147483647"},
      {'s', 32, bytesOf({0x80, 0x80, 0x80, 0x80, 0x78}), "-2147483648"},
      {'s', 32, bytesOf({0xff, 0xff, 0xff, 0xff, 0x08}), "excess varint precision"},
      {'s', 32, bytesOf({0x80, 0x80, 0x80, 0x80, 0x80}), "too many varint bytes"},
      {'s', 64, bytesOf({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}),
       "-9223372036854775808"},
      {'s', 64, bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}),
       "9223372036854775807"},
      {'s', 64, bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
       "excess varint precision"},
      {'s', 64, bytesOf({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}),
       "too many varint bytes"},
  };
  for (const Case& c : cases) {
    std::string got;
    if (c.form == 'u' && c.bits == 16) got = readText(c.bytes, readVarintU16);
    if (c.form == 'u' && c.bits == 32) got = readText(c.bytes, readVarintU32);
    if (c.form == 'u' && c.bits == 64) got = readText(c.bytes, readVarintU64);
    if (c.form == 's' && c.bits == 16) got = readText(c.bytes, readVarintS16);
    if (c.form == 's' && c.bits == 32) got = readText(c.bytes, readVarintS32);
    if (c.form == 's' && c.bits == 64) got = readText(c.bytes, readVarintS64);
    EXPECT_EQ(got, c.result) << c.form << c.bits << " case " << (&c - cases);
  }
  // Input that ends inside a varint is the stream's end-of-data error.
  const std::string cut = readText(bytesOf({0x80}), readVarintU16);
  // An unsigned value would begin with a digit, so any other text must be an error. Its wording
  // belongs to the stream and is not fixed here.
  EXPECT_FALSE(cut.empty() || isdigit(cut[0])) << cut;
}

TEST(VarintTest, WritersPadToTheMinimumAndReadBack) {
  // Padding sets the continuation bit on the value's last byte and adds bytes that hold zero or
  // the sign: 5 at length 3 is 85 80 00, and -1 is ff ff 7f. Signed 64 takes two bytes even
  // unpadded, since a lone 40 would read back as -64.
  struct Case {
    int64_t value;
    char form;
    int bits;
    int minLength;
    std::string bytes;
  } cases[] = {
      {0, 'u', 16, 0, bytesOf({0x00})},
      {65535, 'u', 16, 0, bytesOf({0xff, 0xff, 0x03})},
      {5, 'u', 16, 3, bytesOf({0x85, 0x80, 0x00})},
      {5, 'u', 16, 9, bytesOf({0x85, 0x80, 0x00})},  // capped at the form's limit
      {-1, 's', 16, 0, bytesOf({0x7f})},
      {-64, 's', 16, 0, bytesOf({0x40})},
      {64, 's', 16, 0, bytesOf({0xc0, 0x00})},
      {-315, 's', 16, 0, bytesOf({0xc5, 0x7d})},
      {-1, 's', 16, 3, bytesOf({0xff, 0xff, 0x7f})},
      {-2147483648LL, 's', 32, 0, bytesOf({0x80, 0x80, 0x80, 0x80, 0x78})},
      {7, 's', 32, 5, bytesOf({0x87, 0x80, 0x80, 0x80, 0x00})},
      {4294967295LL, 'u', 32, 0, bytesOf({0xff, 0xff, 0xff, 0xff, 0x0f})},
      {INT64_MIN, 's', 64, 0,
       bytesOf({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f})},
      {-1, 'u', 64, 0, bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
  };
  for (const Case& c : cases) {
    rdr::MemOutStream os;
    int n = 0;
    std::string back;
    if (c.form == 'u' && c.bits == 16) n = writeVarintU16(os, uint16_t(c.value), c.minLength);
    if (c.form == 'u' && c.bits == 32) n = writeVarintU32(os, uint32_t(c.value), c.minLength);
    if (c.form == 'u' && c.bits == 64) n = writeVarintU64(os, uint64_t(c.value), c.minLength);
    if (c.form == 's' && c.bits == 16) n = writeVarintS16(os, int16_t(c.value), c.minLength);
    if (c.form == 's' && c.bits == 32) n = writeVarintS32(os, int32_t(c.value), c.minLength);
    if (c.form == 's' && c.bits == 64) n = writeVarintS64(os, c.value, c.minLength);
    std::string got(reinterpret_cast<const char*>(os.data()), os.length());
    EXPECT_EQ(got, c.bytes) << "case " << (&c - cases);
    // The writer's return value has to be the number of bytes written, padding included.
    EXPECT_EQ(n, static_cast<int>(got.size()));
  }
  // Every 16-bit value, both forms, round trips at every padding.
  for (int32_t v = -32768; v < 65536; v += 7) {
    // Negative values go through the signed form, values from 32768 up through the unsigned one,
    // and those between through both. The reads follow the order of the writes in the same stream,
    // so a wrong length in the first would also upset the second.
    for (int pad : {0, 2, 3}) {
      rdr::MemOutStream os;
      if (v >= 0) writeVarintU16(os, uint16_t(v), pad);
      if (v < 32768) writeVarintS16(os, int16_t(v), pad);
      rdr::MemInStream in(os.data(), os.length());
      if (v >= 0) ASSERT_EQ(readVarintU16(in), v);
      if (v < 32768) ASSERT_EQ(readVarintS16(in), v);
      ASSERT_TRUE(in.atEnd());
    }
  }
}

// 32-bit pixels of one value for a Raw rectangle.
std::string rawBody(int32_t w, int32_t h, uint32_t pixel) {
  // The low byte goes first, matching the little-endian 32-bit rgb888 used by the fixture:
  // 0x0A0B0C becomes 0c 0b 0a 00. The width and height must be those the rectangle has after its
  // deltas are applied.
  std::string s;
  for (int32_t i = 0; i < w * h; i++)
    for (int b = 0; b < 4; b++) s += static_cast<char>(pixel >> (8 * b));
  return s;
}

// The sink starts with the same size and format that config() announces, so configuring adds
// nothing to its call list and the tests can compare that list with rectangles alone. It is
// declared before the decoder, which takes its address.
struct CodecTest : ::testing::Test {
  CodecTest() { registerDecoders(); }
  RecordingVideoSink sink{PixelFormat::rgb888(), plat::Point(64, 48)};
  VideoDecoderRfb decoder{&sink, 96, std::nullopt};
  const plat::Point frame{64, 48};

  void decode(uint16_t seq, const RtpRfbPayload& p) {
    decoder.decode(seq, static_cast<uint32_t>(p.bytes.size()),
                   reinterpret_cast<const uint8_t*>(p.bytes.data()));
  }
  // The decoder lives on after an error, so a test can send further packets and see what state the
  // failure left.
  std::string error(uint16_t seq, const RtpRfbPayload& p) {
    try {
      decode(seq, p);
    } catch (const plat::Exception& e) {
      return text(e);
    }
    return "no error";
  }
  // Carries the full configuration under number 1. Later payloads built with just that number
  // refer back to it.
  RtpRfbPayload config() { return RtpRfbPayload(1, frame, PixelFormat::rgb888()); }
  uint32_t pixel(int x, int y) { return sink.pb.getPixel(plat::Point(x, y)); }
};

TEST_F(CodecTest, PacketsBeforeAnyConfigurationAreDropped) {
  decode(1, RtpRfbPayload(0).chunk(rectData(0, 0, 0, 1, 1, rawBody(1, 1, 5))));
  EXPECT_TRUE(sink.calls.empty());
  // -1 stands for no configuration accepted yet.
  EXPECT_EQ(decoder.configId(), -1);
  // A header-only packet is valid.
  decode(2, config());
  decode(3, RtpRfbPayload(1));
  EXPECT_EQ(decoder.configId(), 1);
  // Another identifier without its configuration is dropped.
  decode(4, RtpRfbPayload(2).chunk(rectData(0, 0, 0, 1, 1, rawBody(1, 1, 5))));
  EXPECT_TRUE(sink.calls.empty());
}

TEST_F(CodecTest, AConfigurationTellsTheSinkOnlyWhatChanged) {
  decode(1, config());
  EXPECT_TRUE(sink.calls.empty());
  // Packet 2 changes the width alone and packet 3 the format alone, so each must lead to a single
  // call on the sink.
  decode(2, RtpRfbPayload(2, plat::Point(80, 48), PixelFormat::rgb888()));
  decode(3, RtpRfbPayload(3, plat::Point(80, 48), PixelFormat::rgb565()));
  EXPECT_EQ(sink.calls,
            (std::vector<std::string>{"setSize 80x48", "setPixelFormat 16/16,le,31,11,63,5,31,0"}));
  EXPECT_EQ(decoder.configId(), 3);
}

TEST_F(CodecTest, ConfigurationSizesGoThroughTheDesktopSizeCheck) {
  for (plat::Point bad : {plat::Point(0, 10), plat::Point(40000, 10), plat::Point(-1, 10),
                          plat::Point(20000, 20000)}) {
    EXPECT_EQ(error(1, RtpRfbPayload(1, bad, PixelFormat::rgb888())).rfind("bad desktop size", 0),
              0u)
        << bad.x << "x" << bad.y;
  }
  PixelFormat odd = PixelFormat::rgb888();
  // 12 bits per pixel is refused. As with the bad sizes, the error has to come before anything is
  // stored or the sink is told, which the two checks below confirm.
  odd.bpp = 12;
  EXPECT_EQ(error(1, RtpRfbPayload(1, frame, odd)), "bad pixel format");
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(decoder.configId(), -1);
}

TEST_F(CodecTest, RectanglesAreDeltasWithinAPacketAndStartFromZeroInTheNext) {
  // The second rectangle adds 10,-3 and -2,1 to the first one's 2,3 4x5, which gives 12,0 2x6; its
  // body is therefore made for 2x6. In the next packet 1,1 1x1 is taken as it stands.
  decode(1, config()
                .chunk(rectData(0, 2, 3, 4, 5, rawBody(4, 5, 0x111111)))
                .chunk(rectData(0, 10, -3, -2, 1, rawBody(2, 6, 0x222222))));
  decode(2, RtpRfbPayload(1).chunk(rectData(0, 1, 1, 1, 1, rawBody(1, 1, 0x333333))));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"rect 2,3 4x5 enc 0", "rect 12,0 2x6 enc 0",
                                                  "rect 1,1 1x1 enc 0"}));
  EXPECT_EQ(pixel(2, 3), 0x111111u);
  EXPECT_EQ(pixel(13, 5), 0x222222u);
  EXPECT_EQ(pixel(1, 1), 0x333333u);
  EXPECT_EQ(*decoder.description(), "Raw");
}

TEST_F(CodecTest, ARectangleSplitOverTheSequenceWrapIsReassembled) {
  // The two flags of chunk() say whether the piece begins and whether it ends a rectangle. After a
  // piece that does not end one, the decoder expects the next number, and 65535 + 1 is 0 in 16
  // bits. Once the rectangle is complete the expectation goes back to -1.
  const std::string data = rectData(0, 5, 6, 7, 8, rawBody(7, 8, 0xABCDEF));
  const size_t half = data.size() / 2;
  decode(65535, config().chunk(data.substr(0, half), true, false));
  EXPECT_EQ(decoder.expectedSeq(), 0);
  decode(0, RtpRfbPayload(1).chunk(data.substr(half), false, true));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"rect 5,6 7x8 enc 0"}));
  // This is the rectangle's bottom right pixel (5 + 7 - 1, 6 + 8 - 1), the last one in the data,
  // so it depends on the second fragment.
  EXPECT_EQ(pixel(11, 13), 0xABCDEFu);
  EXPECT_EQ(decoder.expectedSeq(), -1);
}

TEST_F(CodecTest, ARectangleSplitAtEveryByteIsDecodedAndTheNextOnesFollow) {
  const std::string data = rectData(0, 3, 4, 5, 2, rawBody(5, 2, 0x0A0B0C));
  uint16_t seq = 65500;
  decode(seq++, config());
  // The cut passes through the varints at the front as well as through the pixels. The rectangle
  // after the tail must land at 9,9, counted from zero and not from the reassembled one, and the
  // last adds 1,0 to it. The sequence numbers also wrap on the way.
  for (size_t cut = 1; cut < data.size(); cut++) {
    SCOPED_TRACE(cut);
    sink.calls.clear();
    // The tail comes with two whole rectangles after it in the same packet.
    decode(seq++, RtpRfbPayload(1).chunk(data.substr(0, cut), true, false));
    decode(seq++, RtpRfbPayload(1)
                      .chunk(data.substr(cut), false, true)
                      .chunk(rectData(0, 9, 9, 1, 1, rawBody(1, 1, 0x111111)))
                      .chunk(rectData(0, 1, 0, 0, 0, rawBody(1, 1, 0x222222))));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"rect 3,4 5x2 enc 0", "rect 9,9 1x1 enc 0",
                                                    "rect 10,9 1x1 enc 0"}));
    EXPECT_EQ(pixel(7, 5), 0x0A0B0Cu);
    EXPECT_EQ(pixel(10, 9), 0x222222u);
  }
}

TEST_F(CodecTest, AFragmentAfterALostPacketIsIgnored) {
  const std::string data = rectData(0, 0, 0, 8, 8, rawBody(8, 8, 0x123456));
  const size_t third = data.size() / 3;
  const uint32_t before = pixel(0, 0);
  decode(10, config().chunk(data.substr(0, third), true, false));
  decode(11, RtpRfbPayload(1).chunk(data.substr(third, third), false, false));
  // Number 12 is missing, so the decoder, which expects 12, gives up the rectangle and skips its
  // tail. The next chunk in the packet is complete in itself and must still be drawn.
  decode(13, RtpRfbPayload(1)
                 .chunk(data.substr(2 * third), false, true)
                 .chunk(rectData(0, 1, 1, 1, 1, rawBody(1, 1, 0x654321))));
  // The next rectangle of packet 13 starts the packet's deltas from zero.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"rect 1,1 1x1 enc 0"}));
  EXPECT_EQ(pixel(0, 0), before);
  EXPECT_EQ(decoder.expectedSeq(), -1);
}

TEST_F(CodecTest, AReassembledRectangleKeepsTheDeltasOfItsFirstFragment) {
  // With the deltas 1,1 10,10 added to 20,20 2x2 this is 21,21 12x12, and the body is made for
  // that size. Counted from zero it would be 1,1 10x10, and body bytes would be left over.
  const std::string big = rectData(0, 1, 1, 10, 10, rawBody(12, 12, 0x010101));
  decode(5, config()
                .chunk(rectData(0, 20, 20, 2, 2, rawBody(2, 2, 0x020202)))
                .chunk(big.substr(0, 100), true, false));
  // The packet's first rectangle resets the deltas; the reassembled one
  // continues from the rectangle 20,20 2x2 of packet 5.
  decode(6, RtpRfbPayload(1)
                .chunk(big.substr(100), false, true)
                .chunk(rectData(0, 3, 3, 1, 1, rawBody(1, 1, 0x030303))));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"rect 20,20 2x2 enc 0", "rect 21,21 12x12 enc 0",
                                                  "rect 3,3 1x1 enc 0"}));
}

TEST_F(CodecTest, ColourMapEntriesFillTheSinksMap) {
  RecordingVideoSink pal(PixelFormat::pal8(), plat::Point(8, 8));
  VideoDecoderRfb d(&pal, 96, std::nullopt);
  // The body names first index 3, high byte first, followed by two entries of red, green and blue,
  // so indices 3 and 4 are set.
  RtpRfbPayload p = RtpRfbPayload(1, plat::Point(8, 8), PixelFormat::pal8())
                        .chunk(rectData(-315, 0, 0, 1, 1, bytesOf({0, 3, 10, 20, 30, 40, 50, 60})));
  d.decode(1, p.bytes.size(), reinterpret_cast<const uint8_t*>(p.bytes.data()));
  EXPECT_EQ(pal.calls, (std::vector<std::string>{"colourMap 3,2"}));
  Rgb c;
  pal.cm.lookup(3, &c);
  EXPECT_EQ(c, (Rgb{10, 20, 30}));
  pal.cm.lookup(4, &c);
  EXPECT_EQ(c, (Rgb{40, 50, 60}));

  // On a true-colour sink the first entry is already out of range.
  decode(1, config());
  EXPECT_EQ(error(2, RtpRfbPayload(1).chunk(
                         rectData(-315, 0, 0, 1, 1, bytesOf({0, 3, 10, 20, 30, 40, 50, 60})))),
            "colour-map rectangle: index 3 out of range [0,0)");
  // Past the end of an 8-bit map.
  p = RtpRfbPayload(1).chunk(rectData(-315, 0, 0, 1, 1, bytesOf({0, 255, 1, 2, 3, 4, 5, 6})));
  try {
    d.decode(2, p.bytes.size(), reinterpret_cast<const uint8_t*>(p.bytes.data()));
    ADD_FAILURE() << "no error";
  } catch (const plat::ProtocolError& e) {
    EXPECT_EQ(text(e), "colour-map rectangle: index 256 out of range [0,256)");
  }
}

TEST_F(CodecTest, CopyRectOffsetsAreDeltasToo) {
  decode(1, config().chunk(rectData(0, 0, 0, 4, 4, rawBody(4, 4, 0x0000FF))));
  // The source is the rectangle's corner less the offset. The second copy adds 0,10 to both the
  // position and the offset of the first, giving 10,10 by 10,10, so both copies read from 0,0.
  // Offsets not carried over would make it read from 10,0.
  decode(2, RtpRfbPayload(1)
                .chunk(rectData(1, 10, 0, 4, 4, svarint(10) + svarint(0)))
                .chunk(rectData(1, 0, 10, 0, 0, svarint(0) + svarint(10))));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"rect 0,0 4x4 enc 0", "copy 10,0 4x4 by 10,0",
                                                  "copy 10,10 4x4 by 10,10"}));
  EXPECT_EQ(pixel(13, 3), 0x0000FFu);
  EXPECT_EQ(pixel(13, 13), 0x0000FFu);
  EXPECT_EQ(sink.handler.getPixelBuffer(), &sink.pb);
}

TEST_F(CodecTest, GeometryAndStreamErrorsHaveTheirTexts) {
  decode(1, config());
  // Copies are judged by their source: 10 - 11 = -1 is off the left edge, and 44 + 1 = 45 with
  // five rows passes 48. In the second case the target, rows 44 to 48, is also too low, yet the
  // copy error is expected, so the source is checked first.
  struct Case {
    std::string data;
    const char* error;
  } cases[] = {
      {rectData(0, 0, 0, 0, 5), "bad rectangle: empty"},
      {rectData(0, 0, 0, 5, -1), "bad rectangle: empty"},
      {rectData(0, 60, 0, 5, 1, rawBody(5, 1, 0)), "bad rectangle: 5x1 at 60,0 exceeds 64x48"},
      {rectData(0, -1, 0, 1, 1, rawBody(1, 1, 0)), "bad rectangle: 1x1 at -1,0 exceeds 64x48"},
      {rectData(1, 10, 10, 5, 5, svarint(11) + svarint(0)),
       "bad copy rectangle: 5x5 at -1,10 exceeds 64x48, delta = 11, 0"},
      {rectData(1, 0, 44, 5, 5, svarint(0) + svarint(-1)),
       "bad copy rectangle: 5x5 at 0,45 exceeds 64x48, delta = 0, -1"},
      {rectData(12345, 0, 0, 1, 1), "unknown rect encoding 12345"},
      {rectData(0, 0, 0, 1, 1, rawBody(1, 1, 0) + "x"), "Stream not completely read in handleRect"},
      {bytesOf({0x80, 0x80, 0x80}), "too many varint bytes"},
  };
  // The cases share one decoder, so an error must leave it able to take the next packet. No
  // rectangle is under reassembly, which is why the number 2 can be repeated.
  for (const Case& c : cases) EXPECT_EQ(error(2, RtpRfbPayload(1).chunk(c.data)), c.error);
  // Data that ends early is the stream's own end-of-data error.
  EXPECT_NE(error(2, RtpRfbPayload(1).chunk(rectData(0, 0, 0, 2, 2, rawBody(1, 1, 0)))),
            "no error");
  // A chunk longer than the packet.
  RtpRfbPayload cut(1);
  // A chunk header is a varint with the length above two flag bits. This one announces a whole
  // rectangle of 100 bytes, but three follow.
  cut.bytes += uvarint((100 << 2) | 3) + "abc";
  EXPECT_NE(error(2, cut), "no error");
  // Only the rectangle with data left over was drawn, before the check.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"rect 0,0 1x1 enc 0"}));
}

TEST_F(CodecTest, ReassemblyStopsAt131072Bytes) {
  // Eight pieces of 16383 bytes come to 131064, just under the limit. The ninth, sent as number 8,
  // would make 147447 and has to fail; the loop's increment then leaves seq at 9.
  decode(0, config().chunk(std::string(16383, 'x'), true, false));
  uint16_t seq = 1;
  std::string caught;
  for (; seq < 20 && caught.empty(); seq++) {
    try {
      decode(seq, RtpRfbPayload(1).chunk(std::string(16383, 'x'), false, false));
    } catch (const rdr::OutStreamFull& e) {
      caught = e.msg();
    }
  }
  EXPECT_EQ(caught, "OutStream full");
  EXPECT_EQ(seq, 9);  // the eighth fragment crosses 131072
  // The rectangle is given up; its later fragments are ignored.
  EXPECT_EQ(decoder.expectedSeq(), -1);
  EXPECT_EQ(error(seq, RtpRfbPayload(1).chunk("zz", false, true)), "no error");
}

// A decoder that stands in for RRE while one test runs (the registry has no
// removal, so it borrows a number and gives it back): one byte per
// rectangle, painted as its pixel; counts its resets.
constexpr int32_t kCountingEncoding = 2;
// The counters are global because the codec creates the decoders itself and the test never holds
// one. They add up over all instances, so the test sets them to zero before its first packet.
int gResets = 0;
int gCreated = 0;
struct CountingDecoder : Decoder {
  using Decoder::Decoder;
  void readRect(const Rect& r, rdr::InStream& in, RenderingHandler& h,
                const PixelFormat&) override {
    // Reading a byte from an empty body throws, which the test uses to make a rectangle fail.
    h.getPixelBuffer()->fillRect(r, in.readU8());
  }
  void reset() override { gResets++; }
};

TEST_F(CodecTest, TheCachedDecoderIsResetAtAPacketsFirstRectangleOnly) {
  // The destructor puts the standard decoders back even when the test leaves early. Otherwise
  // later tests in the process would meet the counting one.
  struct Restore {
    ~Restore() { registerDecoders(); }
  } restore;
  Decoder::registerDecoder(kCountingEncoding, [](DecoderCallback* cb) {
    gCreated++;
    EXPECT_EQ(cb->protocolMajor(), 6);
    return std::make_unique<CountingDecoder>(cb);
  });
  gResets = gCreated = 0;
  const std::string r = rectData(kCountingEncoding, 0, 0, 1, 1, "\x07");
  const std::string again = rectData(kCountingEncoding, 1, 0, 0, 0, "\x08");
  decode(1, config().chunk(r).chunk(again));
  EXPECT_EQ(gCreated, 1);
  EXPECT_EQ(gResets, 0);  // none cached yet at the first rectangle
  // The decoder from packet 1 is still cached, so the first rectangle here resets it and the
  // second carries on with its state.
  decode(2, RtpRfbPayload(1).chunk(r).chunk(again));
  EXPECT_EQ(gCreated, 1);
  EXPECT_EQ(gResets, 1);
  // A packet that only continues a rectangle resets nothing.
  const std::string split = rectData(kCountingEncoding, 2, 2, 1, 1, "\x09");
  decode(3, RtpRfbPayload(1).chunk(split.substr(0, 3), true, false));
  // The reset happens as soon as the first fragment arrives, before the rectangle can be decoded.
  // The closing fragment in packet 4 must not cause another, or state belonging to the rectangle
  // would be lost.
  EXPECT_EQ(gResets, 2);
  decode(4, RtpRfbPayload(1).chunk(split.substr(3), false, true));
  EXPECT_EQ(gResets, 2);
  EXPECT_EQ(pixel(2, 2), 9u);
  // Another encoding replaces the cached decoder; a failed one is dropped.
  decode(5, RtpRfbPayload(1).chunk(rectData(0, 0, 0, 1, 1, rawBody(1, 1, 4))));
  EXPECT_EQ(*decoder.description(), "Raw");
  // Raw had taken the cached decoder's place, so a second counting decoder is created here. It
  // fails on the missing byte and is not kept, which leaves the description empty.
  EXPECT_NE(error(6, RtpRfbPayload(1).chunk(rectData(kCountingEncoding, 0, 0, 1, 1))), "no error");
  EXPECT_FALSE(decoder.description());
  EXPECT_EQ(gCreated, 2);
}

TEST(VideoCodecInfoRfbTest, FormatsMatchByNameClockRateAndNoParameters) {
  struct Cb : VideoDecoderFactoryRfb::Callback {
    std::vector<int32_t> getEncodings() override { return {16, 21, -315}; }
    PixelFormat getPixelFormat() override { return PixelFormat::rgb888(); }
  } cb;
  VideoDecoderFactoryRfb factory(&cb);
  rtp::VideoCodecInfo& info = factory.getCodecInfo();
  EXPECT_STREQ(info.name(), "RFB");
  // The pixel format is written as depth over bits per pixel, the byte order, then maximum and
  // shift for red, green and blue.
  EXPECT_EQ(factory.fmtp(), "enc=16,21,-315;pf=24/32,le,255,16,255,8,255,0");

  rtp::SdpMedia media;
  // addOffer() takes this as the payload type to use and moves it on, so 96 goes into the format
  // and 97 is left for the next codec.
  int32_t next = 96;
  info.addOffer(media, next);
  ASSERT_EQ(media.formats.size(), 1u);
  EXPECT_EQ(next, 97);
  const rtp::SdpFormat& f = media.formats[0];
  EXPECT_EQ(f.payloadType, 96);
  EXPECT_EQ(f.clockRate, 100000);
  EXPECT_EQ(f.encodingName, "RFB");
  EXPECT_FALSE(f.encodingParams);
  EXPECT_EQ(f.fmtp, "enc=16,21,-315;pf=24/32,le,255,16,255,8,255,0");

  rtp::SdpFormat offered = f;
  // Parameters that differ from the codec's own do not prevent a match, and the answer carries the
  // codec's own, not an echo of the offer.
  offered.fmtp = "sprop-enc=16";
  rtp::SdpFormat answer;
  EXPECT_TRUE(info.accept(offered, answer));
  EXPECT_EQ(answer.fmtp, f.fmtp);
  for (auto change : std::vector<std::function<void(rtp::SdpFormat&)>>{
           [](rtp::SdpFormat& g) { g.encodingName = "rfb"; },
           [](rtp::SdpFormat& g) { g.clockRate = 90000; },
           [](rtp::SdpFormat& g) { g.encodingParams = "1"; }}) {
    // Each change starts from a fresh copy of the good format, so a refusal is due to that one
    // field. The name is compared with regard to case.
    rtp::SdpFormat g = f;
    change(g);
    EXPECT_FALSE(info.matches(g, nullptr));
  }

  registerDecoders();
  RecordingVideoSink sink;
  auto d = factory.createDecoder(sink, f);
  EXPECT_EQ(d->payloadType(), 96);
  EXPECT_EQ(d->clockRate(), 100000);
  EXPECT_EQ(d->encodingName(), "RFB");
  // The description names the cached rectangle decoder, and there is none until a rectangle has
  // been decoded.
  EXPECT_FALSE(d->description());
}

}  // namespace
}  // namespace rfb::test
