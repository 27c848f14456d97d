/*
 * Checks the TRLE, ZRLE, ZRLE2 and zlib rectangle decoders against stored streams and small
 * hand-made ones. For a stored stream, checkVector cuts the data into parts, joins them plainly or
 * as framed messages, decodes the result in one piece and then in trickles, and compares each
 * result with the inflated expected picture. The hand-made cases pin down single subencodings, bad
 * data and pixel layouts. Those that expect a failure drive a decoder directly, so the exception
 * and the stream position can be seen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "plat/Base64.h"
#include "rdr/MemInStream.h"
#include "rdr/ZlibInStream.h"
#include "rfb/Encodings.h"
#include "rfb/PixelCopy.h"
#include "rfb/TRLEDecoder.h"
#include "rfb/ZRLEDecoder.h"

namespace rfb {
namespace {

using test::decodeRects;
using test::DecodeResult;
using test::Delivery;
using test::pixelBytes;
using test::RecordingHandler;

struct TileVector {
  PixelFormat pf;
  std::vector<Rect> rects;
  const char* data;  // Base64
  // Byte lengths of the consecutive parts of the decoded data; the first part belongs to rects[0].
  const int32_t* chunks;
  int nChunks;
  const char* expected;  // Base64 of the zlib-compressed picture
  // True selects protocol version 3 and plainly joined parts. False selects version 4 and one
  // framed message per part, except for TRLE, which is joined plainly either way.
  bool prefixed;
};

#include "TileVectors.inc"

// Neither side is a multiple of 16, so a rectangle that fills the frame ends in partial tiles: 72
// = 4 * 16 + 8 and 68 = 4 * 16 + 4.
const Rect kFrame(0, 0, 72, 68);

std::string fromBase64(const char* text) {
  plat::MBuf m;
  EXPECT_TRUE(plat::base64Decode(text, m));
  return std::string(reinterpret_cast<const char*>(m.data()), size_t(m.size()));
}

// The caller has to know the uncompressed size, since exactly that many bytes are read. The zlib
// stream reads from src, so src is declared first and outlives it.
std::vector<uint8_t> inflateAll(const std::string& z, size_t size) {
  rdr::MemInStream src(z.data(), int32_t(z.size()));
  rdr::ZlibInStream zin;
  zin.setRewindable(false);
  zin.setUnderlying(&src);
  std::vector<uint8_t> out(size);
  zin.copyBytes(out.data(), int32_t(size));
  return out;
}

// The lengths should add up to the whole of the data: bytes past their sum are dropped without
// notice, and substr throws if a part would start beyond the end.
std::vector<std::string> chunksOf(const TileVector& v) {
  std::string all = fromBase64(v.data);
  std::vector<std::string> parts;
  size_t at = 0;
  for (int i = 0; i < v.nChunks; i++) {
    parts.push_back(all.substr(at, size_t(v.chunks[i])));
    at += size_t(v.chunks[i]);
  }
  return parts;
}

// The seeds are fixed, and checkVector puts them in its trace, so a failing delivery can be picked
// out and repeated.
const Delivery kTrickles[] = {
    {Delivery::kBytewise, 1, 1},
    {Delivery::kRandom, 3, 7},
    {Delivery::kRandom, 9, 300},
};

void checkVector(const TileVector& v, int32_t encoding) {
  std::vector<std::string> parts = chunksOf(v);
  std::string data;
  Delivery base;
  if (v.prefixed || encoding == encodingTRLE) {
    for (const std::string& p : parts) data += p;
  } else {
    data = test::frameMessages(parts);
    base.framed = true;
  }
  int major = v.prefixed ? 3 : 4;
  // The picture covers the whole frame, not just the rectangles: at 32 bits per pixel that is 72 *
  // 68 * 4 = 19584 bytes.
  std::vector<uint8_t> expected =
      inflateAll(fromBase64(v.expected), size_t(kFrame.width()) * kFrame.height() * (v.pf.bpp / 8));

  DecodeResult whole = decodeRects(encoding, v.pf, kFrame, v.rects, data, base, major);
  EXPECT_EQ(whole.consumed, int32_t(data.size()));
  EXPECT_TRUE(whole.pixels == expected);
  // Taken by value because framed has to follow the vector while the table stays constant.
  for (Delivery d : kTrickles) {
    SCOPED_TRACE(testing::Message() << "delivery " << d.kind << " seed " << d.seed);
    d.framed = base.framed;
    DecodeResult part = decodeRects(encoding, v.pf, kFrame, v.rects, data, d, major);
    // A delivery that never ran dry would not test resuming; the checks below would just repeat
    // the whole run.
    EXPECT_GT(part.blocks, 0);
    EXPECT_EQ(part.consumed, int32_t(data.size()));
    EXPECT_TRUE(part.pixels == expected);
    // A tile resumed halfway must not be reported twice or in another order than in the whole run.
    EXPECT_EQ(part.damage, whole.damage);
  }
}

TEST(TileDecodersTest, TrleStreamsDecodeToTheirPicturesWhateverTheDelivery) {
  registerDecoders();
  checkVector(kTrle32, encodingTRLE);
  checkVector(kTrle16, encodingTRLE);
}

TEST(TileDecodersTest, ZrleWithLengthPrefixesDropsSurplusAndKeepsOneStream) {
  registerDecoders();
  checkVector(kZrleP3, encodingZRLE);
}

TEST(TileDecodersTest, ZrleInMessagesDrainsToTheEndOfEachMessage) {
  registerDecoders();
  checkVector(kZrleV4, encodingZRLE);
}

TEST(TileDecodersTest, Zrle2UndoesFiltersOverOneZstdStream) {
  registerDecoders();
  checkVector(kZrle2P3, encodingZRLE2);
}

TEST(TileDecodersTest, ZlibCarriesRawPixelsOverOneStream) {
  registerDecoders();
  checkVector(kZlibP3, encodingZlib);
}

TEST(TileDecodersTest, FailureInsideARectangleLeavesNothingToResume) {
  registerDecoders();
  struct Case {
    const TileVector& v;
    int32_t encoding;
  };
  const Case cases[] = {{kTrle32, encodingTRLE},
                        {kZrleP3, encodingZRLE},
                        {kZrle2P3, encodingZRLE2},
                        {kZlibP3, encodingZlib}};
  for (const Case& c : cases) {
    std::vector<std::string> parts = chunksOf(c.v);
    std::string data;
    // All of these go through the version 3 form, so the parts are joined without message framing.
    for (const std::string& p : parts) data += p;
    std::vector<uint8_t> expected = inflateAll(
        fromBase64(c.v.expected), size_t(kFrame.width()) * kFrame.height() * (c.v.pf.bpp / 8));
    const size_t first = parts[0].size();
    // The cut stays inside the first rectangle's data and is spread over it in about 16 steps.
    // With 160 bytes the step is 10 and the cuts are 1, 11, up to 151; below 32 bytes every
    // position is tried.
    for (size_t cut = 1; cut < first; cut += std::max<size_t>(1, first / 16)) {
      SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " cut at " << cut);
      test::TestDecoderCallback cb(3);
      // A fresh decoder for each cut, so one failure can't hide or cause another.
      std::unique_ptr<Decoder> dec = Decoder::create(c.encoding, &cb);
      ASSERT_TRUE(test::failsCutShort(*dec, c.v.pf, kFrame, c.v.rects[0], data, cut));
      // The same decoder then reads a new stream from its start.
      DecodeResult after =
          decodeRects(c.encoding, c.v.pf, kFrame, c.v.rects, data, Delivery(), 3, dec.get(), &cb);
      // A tile position or inflater state kept from the failed rectangle would put this picture
      // out of step.
      EXPECT_TRUE(after.pixels == expected);
    }
  }
}

TEST(TileDecodersTest, ZlibStreamEndingEarlyIsBadData) {
  std::string data = fromBase64(kZrleShort);
  test::TestDecoderCallback cb(3);
  ZRLEDecoder dec(&cb, true);
  RecordingHandler handler(PixelFormat::pal8(), kFrame);
  rdr::MemInStream in(data.data(), int32_t(data.size()));
  try {
    dec.readRect(kFrame, in, handler, PixelFormat::pal8());
    // Reached when readRect returns normally, which would mean a truncated stream passed for a
    // full picture.
    ADD_FAILURE() << "accepted";
  } catch (const plat::ProtocolError& e) {
    EXPECT_STREQ(e.msg(), "Protocol error: Bad zlib data: end of stream");
  }
}

// Hand-made TRLE tiles, 8 bpp, decoded whole.
DecodeResult trle(const Rect& frame, const std::vector<Rect>& rects, const std::string& data) {
  return decodeRects(encodingTRLE, PixelFormat::pal8(), frame, rects, data, Delivery());
}

TEST(TRLEDecoderTest, SubencodingEdgeCases) {
  registerDecoders();
  // 17 x 1 is two tiles.
  DecodeResult r = trle(Rect(0, 0, 17, 1), {Rect(0, 0, 17, 1)},
                        std::string("\x01\x05", 2) + std::string("\x01\x06", 2));
  // Tiles are 16 wide, so the second holds the single column at x = 16, and each tile is reported
  // by itself.
  EXPECT_EQ(r.damage, (std::vector<Rect>{Rect(0, 0, 16, 1), Rect(16, 0, 17, 1)}));
  EXPECT_EQ(r.pixels[15], 5);
  EXPECT_EQ(r.pixels[16], 6);

  // 127 as the first tile of a decoder: palette size 0, read as raw.
  r = trle(Rect(0, 0, 2, 1), {Rect(0, 0, 2, 1)}, std::string("\x7f\x0a\x0b", 3));
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{10, 11}));

  // 129 after a solid tile paints the solid colour again and reads nothing.
  r = trle(Rect(0, 0, 32, 1), {Rect(0, 0, 32, 1)}, std::string("\x01\x07\x81", 3));
  EXPECT_EQ(r.consumed, 3);
  EXPECT_EQ(r.pixels, std::vector<uint8_t>(32, 7));

  // Packed rows start on a byte: 3 wide, 2 colours: one byte a row.
  r = trle(Rect(0, 0, 3, 2), {Rect(0, 0, 3, 2)}, std::string("\x02\x01\x02\xa0\x40", 5));
  // The palette is 1, 2. The top bits of 0xa0 are 101, giving 2, 1, 2, and those of 0x40 are 010,
  // giving 1, 2, 1; the low five bits of each byte are padding.
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{2, 1, 2, 1, 2, 1}));
  // 5 colours: 4-bit indices, two bytes a row.
  r = trle(Rect(0, 0, 3, 1), {Rect(0, 0, 3, 1)},
           std::string("\x05\x0a\x0b\x0c\x0d\x0e\x41\x20", 8));
  // The palette is 10 to 14. 0x41 holds indices 4 and 1, and 0x20 holds index 2 and four bits of
  // padding.
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{14, 11, 12}));
  EXPECT_EQ(r.consumed, 8);

  // 72 colours: a byte per index, masked with 0x7F, index beyond the
  // palette reads the slot as it is.
  std::string pal72 = "\x48";
  // Entry i holds 100 + i, so a decoded value tells which index it came from.
  for (int i = 0; i < 72; i++) pal72.push_back(char(100 + i));
  r = trle(Rect(0, 0, 2, 1), {Rect(0, 0, 2, 1)}, pal72 + "\x81\x05");
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{101, 105}));
  // 200: 72 entries, then palette runs; a run of 256 is 0x80|i, 255, 0.
  std::string runs = "\xc8" + pal72.substr(1) + std::string("\x83\xff\x00", 3);
  // 0xc8 is 128 + 72. 0x83 is index 3 with the run bit set, and its length is 255 + 0 + 1 = 256,
  // the whole tile in the colour 103.
  r = trle(Rect(0, 0, 16, 16), {Rect(0, 0, 16, 16)}, runs);
  EXPECT_EQ(r.pixels, std::vector<uint8_t>(256, 103));
  // Plain runs: a pixel, then its run length.
  r = trle(Rect(0, 0, 16, 16), {Rect(0, 0, 16, 16)}, std::string("\x80\x09\xfe\x0e\x00", 5));
  EXPECT_EQ(r.consumed, 5);
  // The length byte 0xfe means 254 + 1 = 255 pixels of 9, at 0 to 254, and the zero length after
  // 14 means one pixel, which fills the tile exactly.
  EXPECT_EQ(r.pixels[254], 9);
  EXPECT_EQ(r.pixels[255], 14);
}

TEST(TRLEDecoderTest, RunsLongerThanTheTileAreBadData) {
  // In the first case 255 + 1 + 1 makes 257 pixels. In the second two length bytes already exceed
  // 256, and no byte below 255 ever ends the length, so the check has to come while reading. In
  // the third a run of 1 is followed by one of 255 + 0 + 1 = 256.
  const std::string cases[] = {
      std::string("\x82\x01\x02\x80\xff\x01", 6),  // 257 of 256
      std::string("\x80\x05\xff\xff\xff", 5),      // grows past the tile while read
      std::string("\x80\x05\x00\x05\xff\x00", 6),  // second run one too many
  };
  for (const std::string& data : cases) {
    test::TestDecoderCallback cb;
    TRLEDecoder dec(&cb);
    RecordingHandler handler(PixelFormat::pal8(), Rect(0, 0, 16, 16));
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    try {
      dec.readRect(Rect(0, 0, 16, 16), in, handler, PixelFormat::pal8());
      ADD_FAILURE() << "accepted";
    } catch (const plat::ProtocolError& e) {
      EXPECT_STREQ(e.msg(), "Protocol error: bad xrle data");
    }
    // The tile is refused before any of it is reported to the handler.
    EXPECT_TRUE(handler.damage.empty());
  }
}

TEST(TRLEDecoderTest, UndecodablePixelSizesReadNothing) {
  // Three whole bytes per pixel in memory, unlike the formats of the next test, which keep 24 bits
  // of colour in 32.
  PixelFormat pf24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  test::TestDecoderCallback cb;
  TRLEDecoder dec(&cb);
  RecordingHandler handler(pf24, Rect(0, 0, 4, 4));
  std::string data = "\x01\x01\x01\x01";
  rdr::MemInStream in(data.data(), int32_t(data.size()));
  dec.readRect(Rect(0, 0, 4, 4), in, handler, pf24);
  // readRect returns without throwing and leaves the stream where it was.
  EXPECT_EQ(in.pos(), 0);
}

TEST(TRLEDecoderTest, ThreeBytePixelsFillTheirEndOfTheFourBytes) {
  // The stream leaves out the unused byte, and the format says where it goes back. With shifts 16,
  // 8, 0 the top byte is unused, which is last in memory for little-endian and first for
  // big-endian; with shifts 24, 16, 8 the bottom byte is unused, which is last for big-endian.
  const struct {
    PixelFormat pf;
    std::vector<uint8_t> pixel;
  } cases[] = {
      {PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0), {1, 2, 3, 0}},
      {PixelFormat(32, 24, true, true, 255, 255, 255, 24, 16, 8), {1, 2, 3, 0}},
      {PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0), {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    // A raw 2 x 1 tile and a solid one.
    std::string data = std::string("\x00\x01\x02\x03\x01\x02\x03", 7);
    DecodeResult r =
        decodeRects(encodingTRLE, c.pf, Rect(0, 0, 2, 1), {Rect(0, 0, 2, 1)}, data, Delivery());
    std::vector<uint8_t> want = c.pixel;
    want.insert(want.end(), c.pixel.begin(), c.pixel.end());
    EXPECT_EQ(r.pixels, want);
    // One solid pixel has to give the same two pixels as the raw tile did.
    data = std::string("\x01\x01\x02\x03", 4);
    r = decodeRects(encodingTRLE, c.pf, Rect(0, 0, 2, 1), {Rect(0, 0, 2, 1)}, data, Delivery());
    EXPECT_EQ(r.pixels, want);
  }
}

TEST(TRLEDecoderTest, VectorWideningAndDirectTilesMatchThePlainForm) {
  // Raw, solid and run tiles of three-byte pixels, with a last column of
  // odd width; the second frame cuts the rectangle, so its edge tiles go
  // through the tile buffer.
  const Rect rect(0, 0, 37, 20);
  std::string data;
  uint32_t seed = 5;
  // The arithmetic is unsigned, so it wraps without undefined behaviour. The pixel values don't
  // matter, as the two paths are compared on the same data.
  auto next = [&] { return char((seed = seed * 1103515245u + 12345u) >> 16); };
  int tile = 0;
  for (int32_t ty = 0; ty < rect.br.y; ty += 16) {
    for (int32_t tx = 0; tx < rect.br.x; tx += 16, tile++) {
      // Pixels in the tile after clipping to the rectangle: the third tile of the first row is 5 x
      // 16 = 80.
      int32_t n = (std::min(tx + 16, rect.br.x) - tx) * (std::min(ty + 16, rect.br.y) - ty);
      // The rectangle has three columns, so the tile kind follows the column: raw and solid 16
      // wide, runs 5 wide. Another width would change which sizes each kind is tested with.
      if (tile % 3 == 0) {
        data += '\0';
        for (int32_t i = 0; i < 3 * n; i++) data += next();
      } else if (tile % 3 == 1) {
        data += std::string("\x01", 1) + next() + next() + next();
      } else {
        data += '\x80';
        for (int32_t left = n; left > 0; left -= 7) {
          // The empty string makes each + append a character; two chars added directly would give
          // an int.
          data += std::string() + next() + next() + next();
          // The length byte is the run length less one. For 80 pixels there are eleven runs of 7,
          // each written as 6, and a last run of 3, written as 2.
          data += char(std::min(left, 7) - 1);
        }
      }
    }
  }
  const PixelFormat formats[] = {PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0),
                                 PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0)};
  for (const PixelFormat& pf : formats) {
    for (const Rect& frame : {Rect(0, 0, 40, 24), Rect(0, 0, 30, 18)}) {
      DecodeResult want;
      // The plain path has to run first, since its result is what the vector path is compared
      // with.
      for (PixelPaths paths : {PixelPaths::kPlain, PixelPaths::kVector}) {
        setPixelPaths(paths);
        DecodeResult r = decodeRects(encodingTRLE, pf, frame, {rect}, data, Delivery());
        // The setting outlives the decode, so it is put back before the checks for the sake of
        // later tests.
        setPixelPaths(PixelPaths::kVector);
        // In the 30-wide frame the third column, from x = 32, is wholly outside, yet its bytes
        // must be read or the next row of tiles would start at the wrong place.
        EXPECT_EQ(r.consumed, int32_t(data.size()));
        if (paths == PixelPaths::kPlain)
          want = r;
        else
          EXPECT_EQ(r.pixels, want.pixels) << frame.text().c_str();
      }
    }
  }
}

TEST(ZRLEDecoderTest, ReadingPastTheLengthPrefixEndsTheMessage) {
  // The length says 3 bytes, the zlib data needs more.
  std::string data = std::string("\x00\x00\x00\x03\x78\x9c\x62", 7) + std::string(40, '\0');
  test::TestDecoderCallback cb(3);
  ZRLEDecoder dec(&cb, true);
  RecordingHandler handler(PixelFormat::pal8(), kFrame);
  rdr::MemInStream in(data.data(), int32_t(data.size()));
  EXPECT_THROW(dec.readRect(kFrame, in, handler, PixelFormat::pal8()), rdr::EndOfMsg);
  // Four length bytes plus three of data: the zeros behind them belong to whatever follows and
  // must stay unread.
  EXPECT_LE(in.pos(), 7);
}

TEST(ZRLEDecoderTest, CreatorsTakeTheLengthPrefixFromTheProtocolVersion) {
  registerDecoders();
  for (int major : {3, 4, 5}) {
    test::TestDecoderCallback cb(major);
    for (int32_t enc : {encodingZRLE, encodingZRLE2, encodingZlib}) {
      auto dec = Decoder::create(enc, &cb);
      auto* c = dynamic_cast<CompressedRectDecoder*>(dec.get());
      ASSERT_NE(c, nullptr);
      // From version 4 on the end of the message bounds the data, so no length precedes it.
      EXPECT_EQ(c->hasLengthPrefix(), major == 3);
    }
  }
}

}  // namespace
}  // namespace rfb
