/*
 * Paints pixel buffers from functions of x and y, encodes them into memory and compares what the
 * decoders rebuild with the source pixels. One callback keeps the bytes of each rectangle, another
 * notes the subencoding and size of each tile. A round trip would also pass with a wasteful
 * encoding, so other tests pin subencodings, sizes and exact bytes. The mini update tests limit
 * what may be sent, then send the rest through the same encoder. Tests that change encoder
 * parameters unset them again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "plat/Exception.h"
#include "rdr/MemOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/Region.h"
#include "rfb/TRLEDecoder.h"
#include "rfb/ZRLEDecoder.h"
#include "rfb/ZRLEEncoder.h"

namespace rfb {
namespace {

using test::decodeRects;
using test::Delivery;

// Colour of pattern index i: far apart so that even bgr233 keeps them apart.
Rgba colourOf(uint32_t i) {
  // The multiplier is odd, so distinct indices give distinct products modulo 2^32, and the top 24
  // bits become the colour. Index 1 gives 0x9E3779B1: red 158, green 55, blue 121.
  uint32_t h = i * 2654435761u;
  return Rgba{int32_t(h >> 24), int32_t((h >> 16) & 0xFF), int32_t((h >> 8) & 0xFF), 255};
}

using Pattern = std::function<uint32_t(int32_t x, int32_t y)>;

void paint(ManagedPixelBuffer& pb, const Pattern& pattern) {
  const PixelFormat& pf = pb.getPf();
  for (int32_t y = pb.getRect().tl.y; y < pb.getRect().br.y; y++)
    for (int32_t x = pb.getRect().tl.x; x < pb.getRect().br.x; x++)
      pb.setPixel(plat::Point(x, y), pf.pixelFromRGBA(colourOf(pattern(x, y)), nullptr));
}

std::vector<uint8_t> pixelsOf(const PixelBuffer& pb) {
  std::vector<uint8_t> out(size_t(pb.getRect().width()) * size_t(pb.getRect().height()) *
                           size_t(pb.getPf().bpp / 8));
  pb.getImage(out.data(), pb.getRect());
  return out;
}

// Collects rectangles into one stream, framed as the tests want them.
class CollectingCallback : public EncoderCallback {
 public:
  explicit CollectingCallback(int major = 4) : major_(major) {}
  rdr::OutStream* startRect(const Rect& r, int32_t encoding, int32_t count) override {
    rects.push_back(r);
    // All rectangles share this stream, so one must be ended before the next is started: clearing
    // discards whatever endRect has not copied.
    current.clear();
    return &current;
  }
  void endRect(int32_t) override {
    // The length is passed because encoded data may hold zero bytes, which would end a C string
    // early.
    messages.emplace_back(reinterpret_cast<const char*>(current.data()), size_t(current.length()));
    pending += current.length();
  }
  void rectSkipped() override { skipped++; }
  int64_t pendingBytes() override { return pending; }
  int protocolMajor() const override { return major_; }

  // What decodeRects takes: frames under protocol 4, back to back under 3.
  std::string wire() const {
    if (major_ != 3) return test::frameMessages(messages);
    std::string all;
    for (const auto& m : messages) all += m;
    return all;
  }

  std::vector<Rect> rects;
  std::vector<std::string> messages;
  rdr::MemOutStream current;
  int skipped = 0;
  int64_t pending = 0;

 private:
  int major_;
};

struct FormatCase {
  const char* name;
  PixelFormat pf;
};

// The 32-bit entries differ in which bytes a compressed pixel carries. Shifts 16, 8, 0 leave the
// top byte free, which is last in little-endian order and first in big-endian order. The argb
// entries keep alpha there, so all four bytes are needed.
const FormatCase kFormats[] = {
    {"bgr233", PixelFormat()},
    {"rgb565le", PixelFormat(16, 16, false, true, 31, 63, 31, 11, 5, 0)},
    {"rgb565be", PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0)},
    {"first3le", PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0)},
    {"first3be", PixelFormat(32, 24, true, true, 255, 255, 255, 24, 16, 8)},
    {"last3le", PixelFormat(32, 24, false, true, 255, 255, 255, 24, 16, 8)},
    {"last3be", PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0)},
    {"argble", PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255)},
    {"argbbe", PixelFormat(32, 32, true, true, 255, 255, 255, 16, 8, 0, 24, 255)},
};

struct PatternCase {
  const char* name;
  Pattern pattern;
};

// Colour counts and run lengths steer the encoder to different tile kinds. A packed palette holds
// up to 16 colours, so 17 rule it out. In halves, rows 64 to 69 have y % 64 below 32, so the
// bottom tiles of a 70-high frame are solid.
std::vector<PatternCase> patterns() {
  return {
      {"solid", [](int32_t, int32_t) { return 3u; }},
      {"halves", [](int32_t, int32_t y) { return uint32_t(y % 64 < 32 ? 1 : 2); }},
      {"checker2", [](int32_t x, int32_t y) { return uint32_t((x + y) & 1); }},
      {"packed4", [](int32_t x, int32_t y) { return uint32_t((x * 3 + y) % 4); }},
      {"packed16", [](int32_t x, int32_t y) { return uint32_t((x + 5 * y) % 16); }},
      {"paletteRuns17", [](int32_t x, int32_t y) { return uint32_t(((x / 2) + y) % 17); }},
      {"many", [](int32_t x, int32_t y) { return uint32_t(x * 131 + y * 7919); }},
      {"manyRuns", [](int32_t x, int32_t y) { return uint32_t((x / 8) * 131 + y * 17); }},
  };
}

class ZRLERoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ZRLERoundTrip, EveryTileKindDecodesToTheSourcePixels) {
  const PixelFormat& pf = GetParam().pf;
  // With 64-pixel tiles this makes columns 64, 64 and 22 wide and rows 64 and 6 high.
  const Rect frame(0, 0, 150, 70);  // partial tiles at the right and bottom
  for (int major : {3, 4}) {
    for (const PatternCase& pc : patterns()) {
      SCOPED_TRACE(std::string(pc.name) + " protocol " + std::to_string(major));
      ManagedPixelBuffer pb(pf, frame);
      paint(pb, pc.pattern);
      CollectingCallback cb(major);
      registerEncoders();
      registerDecoders();
      std::unique_ptr<Encoder> enc = Encoder::create(encodingZRLE, &cb);
      ASSERT_TRUE(enc);
      ASSERT_TRUE(enc->writeRect(frame, pb, pb));
      Delivery d;
      d.kind = Delivery::kRandom;
      d.framed = major != 3;
      test::DecodeResult got = decodeRects(encodingZRLE, pf, frame, {frame}, cb.wire(), d, major);
      EXPECT_EQ(got.pixels, pixelsOf(pb));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ZRLERoundTrip, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// One encoder writes both rectangles, and ZRLE keeps a single zlib stream across them. If the
// second started a new stream, the decoder, reading on with its old state, could not follow.
TEST(ZRLEEncoder, RectanglesShareOneStream) {
  registerDecoders();
  PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  const Rect frame(0, 0, 80, 80);
  ManagedPixelBuffer pb(pf, frame);
  paint(pb, [](int32_t x, int32_t y) { return uint32_t((x / 3) ^ y); });
  CollectingCallback cb(4);
  ZRLEEncoder enc(&cb, encodingZRLE, false);
  std::vector<Rect> rects = {Rect(0, 0, 80, 40), Rect(0, 40, 80, 80)};
  for (const Rect& r : rects) ASSERT_TRUE(enc.writeRect(r, pb, pb));
  Delivery d;
  d.framed = true;
  EXPECT_EQ(decodeRects(encodingZRLE, pf, frame, rects, cb.wire(), d).pixels, pixelsOf(pb));
}

// Records the subencoding of each tile and the bytes it wrote.
class TileRecorder : public XrleCallback {
 public:
  // Remembers where the tile starts so that endTile can take the difference. This works only if
  // encodeRect is given this object's own out.
  void beginTile() override { start = out.length(); }
  void endTile() override {
    subencodings.push_back(tiles->state().subencoding);
    sizes.push_back(out.length() - start);
  }
  // Set after construction, since the encoder takes this callback in its constructor. endTile
  // dereferences it, so it must be set before encodeRect.
  XrleTileEncoder* tiles = nullptr;
  rdr::MemOutStream out;
  int32_t start = 0;
  std::vector<int32_t> subencodings;
  std::vector<int32_t> sizes;
};

struct ChoiceCase {
  const char* name;
  Pattern pattern;
  int32_t subencoding;
};

// Each case is one tile of 4096 pixels. For halves, plain runs (128) take 1 + 2 * (3 + 9) = 25
// bytes, as a run of 2048 needs nine length bytes. Runs with a palette take 1 + 6 + 2 * (1 + 9) =
// 27, and a packed palette 1 + 6 + 512 = 519.
TEST(XrleTileEncoder, ChoosesTheCheapestSubencoding) {
  // A pixel format with 3-byte compressed pixels.
  PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  // 128 + n means runs over a palette of n colours. pairsOf17 has 2048 runs of two pixels: 1 + 51
  // + 2048 * 2 = 4148 bytes, against 1 + 2048 * 4 = 8193 without a palette.
  const ChoiceCase cases[] = {
      {"solid", [](int32_t, int32_t) { return 9u; }, 1},
      {"halves", [](int32_t, int32_t y) { return uint32_t(y < 32 ? 1 : 2); }, 128},
      {"checker", [](int32_t x, int32_t y) { return uint32_t((x + y) & 1); }, 2},
      {"threeColours", [](int32_t x, int32_t y) { return uint32_t((x + y) % 3); }, 3},
      {"pairsOf17", [](int32_t x, int32_t y) { return uint32_t(((x / 2) + y) % 17); }, 128 + 17},
      {"allDifferent", [](int32_t x, int32_t y) { return uint32_t(x * 64 + y); }, 0},
      // 127 colours, then a run: the count passes 127 and the palette goes.
      {"run after 127",
       [](int32_t x, int32_t y) {
         // Row 0 gives colours 1 to 64 and row 1 gives 65 to 127; one run of 3969 pixels then
         // brings the 128th. Plain runs take 1 + 127 * 4 + 3 + 16 = 528 bytes, far below raw.
         return uint32_t(y == 0 && x < 64 ? x + 1 : y == 1 && x < 63 ? x + 65 : 1000);
       },
       128},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManagedPixelBuffer pb(pf, Rect(0, 0, 64, 64));
    paint(pb, c.pattern);
    TileRecorder rec;
    XrleTileEncoder tiles(&rec);
    rec.tiles = &tiles;
    tiles.encodeRect(pb.getRect(), rec.out, pb);
    ASSERT_EQ(rec.subencodings.size(), 1u);
    EXPECT_EQ(rec.subencodings[0], c.subencoding);
  }
}

// A run is stored as its length minus one, in bytes of 255 and a last smaller byte. Each half is
// 2048 pixels, and 2047 = 8 * 255 + 7. The little-endian pixel 0x00112233 appears as 33 22 11,
// without its zero fourth byte.
TEST(XrleTileEncoder, WritesHalvesAsTwoLongRuns) {
  PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  ManagedPixelBuffer pb(pf, Rect(0, 0, 64, 64));
  pb.fillRect(Rect(0, 0, 64, 32), 0x00112233);
  pb.fillRect(Rect(0, 32, 64, 64), 0x00445566);
  TileRecorder rec;
  XrleTileEncoder tiles(&rec);
  rec.tiles = &tiles;
  tiles.encodeRect(pb.getRect(), rec.out, pb);
  std::string want = "\x80\x33\x22\x11" + std::string(8, '\xff') + "\x07" + "\x66\x55\x44" +
                     std::string(8, '\xff') + "\x07";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.out.data()), size_t(rec.out.length())),
            want);
}

// A tile stream back through the tile decoder.
std::vector<uint8_t> decodeTiles(const PixelFormat& pf, const Rect& frame,
                                 const std::vector<Rect>& rects, const std::string& data,
                                 bool filterByte) {
  test::TestDecoderCallback cb;
  // Standard TRLE tiles are 16 x 16, so a decoder with the encoder's 64-pixel tiles is passed in.
  // filterByte must match the encoder too, or that byte would be read as pixel data.
  TRLEDecoder dec(&cb, 64, filterByte);
  Delivery d;
  d.kind = Delivery::kRandom;
  return decodeRects(encodingTRLE, pf, frame, rects, data, d, 4, &dec, &cb).pixels;
}

// Subencoding 127 packs pixels with the previous tile's palette, and 129 does the same for runs.
// The new tile may use fewer colours than the old palette: three of four still cost two bits each,
// 1 + 1024 bytes, against 1 + 9 + 1024 with a palette of its own.
TEST(XrleTileEncoder, ReusesThePreviousTilesPalette) {
  PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  struct Case {
    const char* name;
    Pattern left, right;  // the two 64 x 64 tiles of a 128 x 64 rectangle
    std::vector<int32_t> subencodings;
    // -1 leaves the size unchecked. In the solid case the first tile leaves a one-colour palette,
    // so the second is its subencoding byte alone.
    int32_t rightSize;  // bytes of the second tile
  } cases[] = {
      {"same two colours",
       [](int32_t x, int32_t y) { return uint32_t((x + y) & 1); },
       [](int32_t x, int32_t y) { return uint32_t((x / 2 + y) & 1); },
       {2, 127},
       1 + 64 * 64 / 8},
      {"three of four colours",
       [](int32_t x, int32_t y) { return uint32_t((x + y) % 4); },
       [](int32_t x, int32_t y) { return uint32_t((x + y) % 3); },
       {4, 127},
       1 + 64 * 64 / 4},
      {"a new colour",
       [](int32_t x, int32_t y) { return uint32_t((x + y) & 1); },
       [](int32_t x, int32_t y) { return uint32_t(((x + y) & 1) + 5); },
       {2, 2},
       1 + 6 + 512},
      {"palette runs",
       [](int32_t x, int32_t y) { return uint32_t(((x / 2) + y) % 17); },
       [](int32_t x, int32_t y) { return uint32_t(((x / 2) + y + 3) % 17); },
       {128 + 17, 129},
       -1},
      {"solid",
       [](int32_t, int32_t) { return 9u; },
       [](int32_t, int32_t) { return 9u; },
       {1, 127},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect frame(0, 0, 128, 64);
    ManagedPixelBuffer pb(pf, frame);
    paint(pb, [&](int32_t x, int32_t y) { return x < 64 ? c.left(x, y) : c.right(x, y); });
    TileRecorder rec;
    XrleTileEncoder tiles(&rec, 64, true, false);
    rec.tiles = &tiles;
    tiles.encodeRect(frame, rec.out, pb);
    EXPECT_EQ(rec.subencodings, c.subencodings);
    if (c.rightSize >= 0) {
      EXPECT_EQ(rec.sizes.at(1), c.rightSize);
    }
    EXPECT_EQ(decodeTiles(pf, frame, {frame},
                          std::string(reinterpret_cast<const char*>(rec.out.data()),
                                      size_t(rec.out.length())),
                          false),
              pixelsOf(pb));
  }
}

// Each rectangle is one tile with the same two colours. With the reset the second tile sends its
// palette again (2); without it the palette carries over (127).
TEST(XrleTileEncoder, PaletteReuseSpansRectanglesOnlyWhenNotResetPerRect) {
  PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  const Rect frame(0, 0, 64, 128);
  const std::vector<Rect> rects = {Rect(0, 0, 64, 64), Rect(0, 64, 64, 128)};
  ManagedPixelBuffer pb(pf, frame);
  paint(pb, [](int32_t x, int32_t y) { return uint32_t((x + y) & 1); });
  for (bool resetPerRect : {true, false}) {
    SCOPED_TRACE(resetPerRect);
    TileRecorder rec;
    XrleTileEncoder tiles(&rec, 64, true, resetPerRect);
    rec.tiles = &tiles;
    for (const Rect& r : rects) tiles.encodeRect(r, rec.out, pb);
    EXPECT_EQ(rec.subencodings, (std::vector<int32_t>{2, resetPerRect ? 2 : 127}));
    EXPECT_EQ(decodeTiles(pf, frame, rects,
                          std::string(reinterpret_cast<const char*>(rec.out.data()),
                                      size_t(rec.out.length())),
                          false),
              pixelsOf(pb));
  }
}

TEST(XrleTileEncoder, FilterModeTilesUnfilterToTheSource) {
  const FormatCase formats[] = {
      {"first3le", PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0)},
      {"first3be", PixelFormat(32, 24, true, true, 255, 255, 255, 24, 16, 8)},
      {"last3le", PixelFormat(32, 24, false, true, 255, 255, 255, 24, 16, 8)},
      {"argble", PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255)},
      {"rgb565le", PixelFormat(16, 16, false, true, 31, 63, 31, 11, 5, 0)},
  };
  const Rect frame(0, 0, 100, 70);  // partial tiles
  for (const FormatCase& f : formats) {
    SCOPED_TRACE(f.name);
    ManagedPixelBuffer pb(f.pf, frame);
    // The channels rise by 2, 3 and 1 a pixel and reach 198, 207 and 168, so none wraps and
    // neighbours differ little.
    for (int32_t y = 0; y < 70; y++)
      for (int32_t x = 0; x < 100; x++)
        pb.setPixel(plat::Point(x, y),
                    f.pf.pixelFromRGBA(Rgba{x * 2, y * 3, (x + y) & 0xFF, 255}, nullptr));
    TileRecorder rec;
    XrleTileEncoder tiles(&rec, 64, false, true, true);
    rec.tiles = &tiles;
    tiles.encodeRect(frame, rec.out, pb);
    // Every tile is raw behind its filter byte: subencoding 0 and one more byte.
    const int cpixel = f.pf.bpp == 16 ? 2 : f.pf.depth == 32 ? 4 : 3;
    ASSERT_EQ(rec.sizes.size(), 4u);
    const int32_t areas[] = {64 * 64, 36 * 64, 64 * 6, 36 * 6};
    for (size_t i = 0; i < 4; i++) {
      EXPECT_EQ(rec.subencodings[i], 0);
      // The first tile in a three-byte format takes 2 + 4096 * 3 = 12290 bytes: filtering changes
      // byte values, not the size.
      EXPECT_EQ(rec.sizes[i], 2 + areas[i] * cpixel) << i;
    }
    // A smooth ramp is worth a spatial filter at 4 bytes a pixel.
    if (f.pf.bpp == 32) {
      EXPECT_NE(uint8_t(rec.out.data()[1]), 0);
    }
    EXPECT_EQ(decodeTiles(f.pf, frame, {frame},
                          std::string(reinterpret_cast<const char*>(rec.out.data()),
                                      size_t(rec.out.length())),
                          true),
              pixelsOf(pb));
  }
}

// TearDown also runs after a failed ASSERT, so neither the switch nor a size limit reaches a later
// test.
class MiniUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    registerDecoders();
    ZRLEEncoder::miniUpdatesParam().setInt(1, plat::kPriorityPolicy);
  }
  void TearDown() override {
    ZRLEEncoder::miniUpdatesParam().unset(plat::kPriorityPolicy);
    ZRLEEncoder::miniUpdateSizeParam().unset(plat::kPriorityPolicy);
  }
  void setSize(int size) { ZRLEEncoder::miniUpdateSizeParam().setInt(size, plat::kPriorityPolicy); }
};

// The limit holds one row of tiles but not two: random pixels do not compress, so 200 x 64 of them
// cost about 38400 bytes. The second rectangle is skipped whole.
TEST_F(MiniUpdates, SendsTheRowsThatFitAndSkipsTheRest) {
  PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  const Rect frame(0, 0, 200, 300);
  ManagedPixelBuffer pb(pf, frame);
  std::mt19937 rng(7);
  for (int32_t y = 0; y < 300; y++)
    for (int32_t x = 0; x < 200; x++) pb.setPixel(plat::Point(x, y), rng() & 0xFFFFFF);
  setSize(40000);  // the first rectangle needs about 180000 bytes
  CollectingCallback cb(4);
  ZRLEEncoder enc(&cb, encodingZRLE, false);
  Region region;
  region.assignUnion(Rect(0, 0, 200, 250));
  region.assignUnion(Rect(0, 260, 100, 300));
  // Starts as the whole region; writeRegion narrows it to the part sent and returns false when
  // something is left over.
  Region sent(region);
  EXPECT_FALSE(enc.writeRegion(region, pb, pb, &sent));
  ASSERT_EQ(cb.rects.size(), 1u);
  const Rect got = cb.rects[0];
  EXPECT_EQ(got.tl, plat::Point(0, 0));
  EXPECT_EQ(got.br.x, 200);
  EXPECT_EQ(got.br.y % 64, 0);
  EXPECT_GT(got.br.y, 0);
  EXPECT_LE(int64_t(cb.messages[0].size()), 40000);
  EXPECT_EQ(cb.skipped, 1);
  EXPECT_TRUE(sent == Region(got));

  // The stream goes on where the cut left it.
  ZRLEEncoder::miniUpdatesParam().setInt(0, plat::kPriorityPolicy);
  // Takes in all rows below the cut, so the whole frame can be compared. The two parts decode only
  // if the compressor's state at the cut matches the bytes delivered.
  const Rect rest(0, got.br.y, 200, 300);
  ASSERT_TRUE(enc.writeRect(rest, pb, pb));
  Delivery d;
  d.framed = true;
  test::DecodeResult res = decodeRects(encodingZRLE, pf, frame, {got, rest}, cb.wire(), d);
  EXPECT_EQ(res.pixels, pixelsOf(pb));
}

// A raw tile takes 1 + 4096 * 3 = 12289 bytes, so two take 24578 and fit, while three take 36867.
// The cut therefore falls at x = 128.
TEST_F(MiniUpdates, CutsWithinTheFirstRowOfTiles) {
  PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  const Rect frame(0, 0, 256, 64);
  ManagedPixelBuffer pb(pf, frame);
  std::mt19937 rng(3);
  for (int32_t y = 0; y < 64; y++)
    for (int32_t x = 0; x < 256; x++) pb.setPixel(plat::Point(x, y), rng() & 0xFFFFFF);
  setSize(30000);  // two random tiles of 12 KiB fit, not the row
  for (int major : {3, 4}) {
    SCOPED_TRACE(major);
    CollectingCallback cb(major);
    ZRLEEncoder enc(&cb, encodingZRLE, major == 3);
    Region sent(frame);
    EXPECT_FALSE(enc.writeRegion(Region(frame), pb, pb, &sent));
    ASSERT_EQ(cb.rects.size(), 1u);
    EXPECT_EQ(cb.rects[0], Rect(0, 0, 128, 64));
    EXPECT_TRUE(sent == Region(cb.rects[0]));

    ZRLEEncoder::miniUpdatesParam().setInt(0, plat::kPriorityPolicy);
    const Rect rest(128, 0, 256, 64);
    ASSERT_TRUE(enc.writeRect(rest, pb, pb));
    // SetUp ran once for both protocols, so the next pass of the loop needs mini updates switched
    // on again.
    ZRLEEncoder::miniUpdatesParam().setInt(1, plat::kPriorityPolicy);
    Delivery d;
    d.framed = major != 3;
    EXPECT_EQ(decodeRects(encodingZRLE, pf, frame, {cb.rects[0], rest}, cb.wire(), d, major).pixels,
              pixelsOf(pb));
  }
}

// A random tile needs about 12 KiB against a limit of 100 bytes. Nothing smaller than a tile can
// be sent, so writeRegion throws.
TEST_F(MiniUpdates, FailsWhenNotEvenOneTileFits) {
  PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  ManagedPixelBuffer pb(pf, Rect(0, 0, 64, 64));
  std::mt19937 rng(5);
  for (int32_t y = 0; y < 64; y++)
    for (int32_t x = 0; x < 64; x++) pb.setPixel(plat::Point(x, y), rng() & 0xFFFFFF);
  setSize(100);
  CollectingCallback cb;
  ZRLEEncoder enc(&cb, encodingZRLE, false);
  Region sent(pb.getRect());
  try {
    enc.writeRegion(Region(pb.getRect()), pb, pb, &sent);
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "MiniUpdateSize is too small");
  }
  // endRect adds the messages, so an empty list means the rectangle was never completed.
  EXPECT_TRUE(cb.messages.empty());
}

// The encoder takes the level at construction, so writeRect still stores after the parameter is
// unset. Unsetting it ahead of the first ASSERT keeps a failure from passing the level on to other
// tests.
TEST(ZRLEEncoder, LevelZeroStoresBlocks) {
  ZRLEEncoder::zlibLevelParam().setInt(0, plat::kPriorityPolicy);
  PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  ManagedPixelBuffer pb(pf, Rect(0, 0, 64, 64));
  pb.fillRect(pb.getRect(), 0x123456);
  CollectingCallback cb;
  ZRLEEncoder enc(&cb, encodingZRLE, false);
  ZRLEEncoder::zlibLevelParam().unset(plat::kPriorityPolicy);
  ASSERT_TRUE(enc.writeRect(pb.getRect(), pb, pb));
  // zlib header, then a stored block holding the four tile bytes.
  const std::string& m = cb.messages[0];
  ASSERT_GE(m.size(), 11u);
  // Offset 7 is the 2-byte zlib header plus the 5-byte header of a stored block. Then come
  // subencoding 1 and the pixel in little-endian order.
  EXPECT_EQ(m.substr(7, 4), std::string("\x01\x56\x34\x12", 4));
}

}  // namespace
}  // namespace rfb
