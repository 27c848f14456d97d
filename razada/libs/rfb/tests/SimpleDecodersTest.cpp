#include <gtest/gtest.h>

#include <random>

#include "DecoderTestSupport.h"
#include "rdr/MemInStream.h"
#include "rfb/CopyRect.h"
#include "rfb/Encodings.h"
#include "rfb/HextileDecoder.h"
#include "rfb/PixelIo.h"
#include "rfb/RREDecoder.h"
#include "rfb/RawDecoder.h"

namespace rfb {
namespace {

using test::be16;
using test::be32;
using test::decodeRects;
using test::DecodeResult;
using test::Delivery;
using test::pixelBytes;
using test::RecordingHandler;

const PixelFormat& pf32() { return PixelFormat::rgb888(); }

// A reference picture painted by the test, independent of the decoders.
struct Picture {
  Picture(const PixelFormat& pf, const Rect& frame) : handler(pf, frame) {}
  void fill(const Rect& r, uint32_t pixel) { handler.pb.fillRect(r, pixel); }
  std::vector<uint8_t> pixels() const { return handler.pixels(); }
  RecordingHandler handler;
};

const Delivery kDeliveries[] = {
    {Delivery::kBytewise, 1, 1},
    {Delivery::kRandom, 7, 5},
    {Delivery::kRandom, 11, 200},
};

// Trickled input paints the same pixels and reports the same rectangles,
// each once, as input that is there at once.
void expectTrickleMatches(int32_t encoding, const PixelFormat& pf, const Rect& frame,
                          const std::vector<Rect>& rects, const std::string& data) {
  DecodeResult whole = decodeRects(encoding, pf, frame, rects, data, Delivery());
  EXPECT_EQ(whole.consumed, int32_t(data.size()));
  for (const Delivery& d : kDeliveries) {
    SCOPED_TRACE(testing::Message() << "delivery " << d.kind << " seed " << d.seed);
    DecodeResult part = decodeRects(encoding, pf, frame, rects, data, d);
    EXPECT_GT(part.blocks, 0);
    EXPECT_EQ(part.consumed, int32_t(data.size()));
    EXPECT_EQ(part.pixels, whole.pixels);
    EXPECT_EQ(part.damage, whole.damage);
  }
}

std::string randomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

TEST(RawDecoderTest, EmptyRectangleReadsNothing) {
  Delivery d;
  DecodeResult r = decodeRects(encodingRaw, pf32(), Rect(0, 0, 8, 8),
                               {Rect(2, 2, 2, 6), Rect(3, 3, 7, 3)}, "xyz", d);
  EXPECT_EQ(r.consumed, 0);
  EXPECT_TRUE(r.damage.empty());
}

TEST(RawDecoderTest, RowsArriveInChunksOfTheScratchBuffer) {
  std::mt19937 rng(3);
  // 100 pixels of 4 bytes: 40 rows fill 16384 bytes of scratch.
  std::string data = randomBytes(rng, 100 * 100 * 4);
  DecodeResult r = decodeRects(encodingRaw, pf32(), Rect(0, 0, 100, 100), {Rect(0, 0, 100, 100)},
                               data, Delivery());
  EXPECT_EQ(r.damage,
            (std::vector<Rect>{Rect(0, 0, 100, 40), Rect(0, 40, 100, 80), Rect(0, 80, 100, 100)}));
  EXPECT_EQ(r.pixels, std::vector<uint8_t>(data.begin(), data.end()));
}

TEST(RawDecoderTest, RowWiderThanTheLimitIsReadOneRowAtATime) {
  std::mt19937 rng(4);
  std::string data = randomBytes(rng, 5000 * 3 * 4);
  test::TestDecoderCallback cb;
  RawDecoder dec(&cb);
  DecodeResult r = decodeRects(encodingRaw, pf32(), Rect(0, 0, 5000, 3), {Rect(0, 0, 5000, 3)},
                               data, Delivery(), 4, &dec, &cb);
  EXPECT_EQ(cb.scratchSize(), 20000);
  EXPECT_EQ(r.damage,
            (std::vector<Rect>{Rect(0, 0, 5000, 1), Rect(0, 1, 5000, 2), Rect(0, 2, 5000, 3)}));
  EXPECT_EQ(r.pixels, std::vector<uint8_t>(data.begin(), data.end()));
}

TEST(RawDecoderTest, TrickledRectanglesMatchWholeDelivery) {
  std::mt19937 rng(5);
  for (const PixelFormat* pf :
       {&PixelFormat::rgb888(), &PixelFormat::rgb565(), &PixelFormat::pal8()}) {
    int b = pf->bpp / 8;
    std::vector<Rect> rects = {Rect(0, 0, 70, 90), Rect(10, 5, 13, 6), Rect(69, 0, 70, 90)};
    std::string data;
    for (const Rect& r : rects) data += randomBytes(rng, size_t(r.width()) * r.height() * b);
    expectTrickleMatches(encodingRaw, *pf, Rect(0, 0, 70, 90), rects, data);
  }
}

TEST(RawDecoderTest, PixelsThatDoNotSuitTheTargetAreRefused) {
  test::TestDecoderCallback cb;
  RawDecoder dec(&cb);
  RecordingHandler handler(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  std::string data(64, 'x');
  rdr::MemInStream in(data.data(), int32_t(data.size()));
  EXPECT_THROW(dec.readRect(Rect(0, 0, 4, 4), in, handler, PixelFormat::pal8()),
               plat::ProtocolError);
}

std::string rreRect(uint32_t bg, const std::vector<std::pair<uint32_t, Rect>>& subs, int b) {
  std::string s = be32(uint32_t(subs.size())) + pixelBytes(bg, b);
  for (const auto& [pixel, r] : subs)
    s += pixelBytes(pixel, b) + be16(r.tl.x) + be16(r.tl.y) + be16(r.width()) + be16(r.height());
  return s;
}

TEST(RREDecoderTest, BackgroundThenSubrectanglesEachReported) {
  Rect rect(4, 2, 20, 12);
  std::string data =
      rreRect(0x112233, {{0x445566, Rect(0, 0, 16, 1)}, {0x778899, Rect(3, 4, 5, 9)}}, 4);
  DecodeResult r = decodeRects(encodingRRE, pf32(), Rect(0, 0, 24, 16), {rect}, data, Delivery());
  Picture ref(pf32(), Rect(0, 0, 24, 16));
  ref.fill(rect, 0x112233);
  ref.fill(Rect(4, 2, 20, 3), 0x445566);
  ref.fill(Rect(7, 6, 9, 11), 0x778899);
  EXPECT_EQ(r.pixels, ref.pixels());
  EXPECT_EQ(r.damage, (std::vector<Rect>{rect, Rect(4, 2, 20, 3), Rect(7, 6, 9, 11)}));

  DecodeResult none =
      decodeRects(encodingRRE, pf32(), Rect(0, 0, 24, 16), {rect}, rreRect(0x1, {}, 4), Delivery());
  EXPECT_EQ(none.damage, std::vector<Rect>{rect});
}

TEST(RREDecoderTest, SubrectangleOutsideItsRectangleIsRefusedAndNotPainted) {
  const Rect outside[] = {Rect(0, 0, 17, 1), Rect(0, 10, 1, 11), Rect(16, 0, 17, 1),
                          Rect(0, 0, 1, 11)};
  for (const Rect& sub : outside) {
    Rect rect(4, 2, 20, 12);
    std::string data = rreRect(0x112233, {{0x445566, sub}}, 4);
    test::TestDecoderCallback cb;
    RREDecoder dec(&cb);
    RecordingHandler handler(pf32(), Rect(0, 0, 24, 16));
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    try {
      dec.readRect(rect, in, handler, pf32());
      ADD_FAILURE() << "accepted " << sub.text().c_str();
    } catch (const plat::ProtocolError& e) {
      EXPECT_STREQ(e.msg(), "Protocol error: bad RRE data");
    }
    for (int32_t y = 0; y < 16; y++) {
      for (int32_t x = 0; x < 24; x++) {
        if (!rect.encloses(Rect(x, y, x + 1, y + 1))) {
          ASSERT_EQ(handler.pixel(x, y), 0xEEEEEEEEu);
        }
      }
    }
  }
}

TEST(RREDecoderTest, TrickledRectanglesMatchWholeDelivery) {
  std::mt19937 rng(6);
  for (const PixelFormat* pf :
       {&PixelFormat::rgb888(), &PixelFormat::rgb565(), &PixelFormat::pal8()}) {
    int b = pf->bpp / 8;
    std::vector<Rect> rects = {Rect(0, 0, 40, 30), Rect(5, 5, 6, 6)};
    std::string data;
    for (const Rect& r : rects) {
      std::vector<std::pair<uint32_t, Rect>> subs;
      for (int i = 0; i < 20; i++) {
        int32_t x = rng() % r.width(), y = rng() % r.height();
        int32_t w = 1 + rng() % (r.width() - x), h = 1 + rng() % (r.height() - y);
        subs.push_back({uint32_t(rng()), Rect(x, y, x + w, y + h)});
      }
      data += rreRect(rng(), subs, b);
    }
    expectTrickleMatches(encodingRRE, *pf, Rect(0, 0, 40, 30), rects, data);
  }
}

// Writes a random Hextile rectangle and paints what it means into ref.
std::string randomHextile(std::mt19937& rng, const Rect& rect, int b, Picture& ref) {
  std::string s;
  uint32_t mask = b == 4 ? 0xFFFFFFFFu : (1u << (8 * b)) - 1;
  uint32_t bg = 0, fg = 0;
  for (int32_t y = rect.tl.y; y < rect.br.y; y += 16) {
    for (int32_t x = rect.tl.x; x < rect.br.x; x += 16) {
      int32_t tw = std::min(16, rect.br.x - x), th = std::min(16, rect.br.y - y);
      Rect tile(x, y, x + tw, y + th);
      uint8_t sub = rng() % 32;
      s.push_back(char(sub));
      if (sub & 1) {
        for (int32_t ty = 0; ty < th; ty++)
          for (int32_t tx = 0; tx < tw; tx++) {
            uint32_t p = rng() & mask;
            s += pixelBytes(p, b);
            ref.fill(Rect(x + tx, y + ty, x + tx + 1, y + ty + 1), p);
          }
        continue;
      }
      if (sub & 2) s += pixelBytes(bg = rng() & mask, b);
      ref.fill(tile, bg);
      if (sub & 4) s += pixelBytes(fg = rng() & mask, b);
      if (sub & 8) {
        int n = rng() % 6;
        s.push_back(char(n));
        for (int i = 0; i < n; i++) {
          if (sub & 16) s += pixelBytes(fg = rng() & mask, b);
          int32_t sx = rng() % tw, sy = rng() % th;
          int32_t sw = 1 + rng() % (tw - sx), sh = 1 + rng() % (th - sy);
          s.push_back(char(sx << 4 | sy));
          s.push_back(char((sw - 1) << 4 | (sh - 1)));
          ref.fill(Rect(x + sx, y + sy, x + sx + sw, y + sy + sh), fg);
        }
      }
    }
  }
  return s;
}

TEST(HextileDecoderTest, RandomTilesDecodeToTheReferenceAlsoWhenTrickled) {
  std::mt19937 rng(8);
  for (const PixelFormat* pf :
       {&PixelFormat::rgb888(), &PixelFormat::rgb565(), &PixelFormat::pal8()}) {
    Rect frame(0, 0, 70, 50);
    std::vector<Rect> rects = {Rect(0, 0, 70, 50), Rect(3, 7, 40, 30), Rect(69, 49, 70, 50)};
    Picture ref(*pf, frame);
    std::string data;
    for (const Rect& r : rects) data += randomHextile(rng, r, pf->bpp / 8, ref);
    DecodeResult whole = decodeRects(encodingHextile, *pf, frame, rects, data, Delivery());
    EXPECT_EQ(whole.pixels, ref.pixels());
    expectTrickleMatches(encodingHextile, *pf, frame, rects, data);
  }
}

TEST(HextileDecoderTest, SubrectsOnlyTileTakesTheEarlierBackgroundAndForeground) {
  // Tile 1: background 1, foreground 2; tile 2: a coloured subrect sets 3;
  // tile 3: subrects only, painted in 3 over background 1.
  std::string data;
  data += char(2 | 4) + pixelBytes(1, 1) + pixelBytes(2, 1);
  data += char(8 | 16) + std::string(1, 1) + pixelBytes(3, 1) + char(0x00) + char(0x00);
  data += char(8) + std::string(1, 1) + char(0x11) + char(0x00);
  DecodeResult r = decodeRects(encodingHextile, PixelFormat::pal8(), Rect(0, 0, 48, 16),
                               {Rect(0, 0, 48, 16)}, data, Delivery());
  auto at = [&](int x, int y) { return r.pixels[size_t(y) * 48 + x]; };
  EXPECT_EQ(at(0, 0), 1);
  EXPECT_EQ(at(16, 0), 3);
  EXPECT_EQ(at(17, 0), 1);
  EXPECT_EQ(at(33, 1), 3);
  EXPECT_EQ(at(32, 0), 1);
  EXPECT_EQ(r.damage,
            (std::vector<Rect>{Rect(0, 0, 16, 16), Rect(16, 0, 32, 16), Rect(32, 0, 48, 16)}));

  // A rectangle that gives no colours paints 0.
  DecodeResult zero = decodeRects(encodingHextile, PixelFormat::pal8(), Rect(0, 0, 4, 4),
                                  {Rect(0, 0, 4, 4)}, std::string(1, 0), Delivery());
  EXPECT_EQ(zero.pixels, std::vector<uint8_t>(16, 0));
}

TEST(HextileDecoderTest, SubrectangleLeavingItsTileIsBadData) {
  const struct {
    Rect rect;
    uint8_t xy, wh;
    bool ok;
  } cases[] = {
      {Rect(0, 0, 16, 16), 0xF0, 0x10, false},  // x 15, width 2
      {Rect(0, 0, 16, 16), 0xF0, 0x00, true},   // x 15, width 1
      {Rect(0, 0, 16, 16), 0x0F, 0x01, false},  // y 15, height 2
      {Rect(0, 0, 20, 16), 0x30, 0x00, true},   // second tile only: first is full
      {Rect(0, 0, 4, 4), 0x30, 0x00, true},     // narrow tile: x 3 width 1
      {Rect(0, 0, 4, 4), 0x30, 0x10, false},    // narrow tile: x 3 width 2
  };
  for (const auto& c : cases) {
    std::string data;
    for (int32_t x = 0; x < c.rect.width(); x += 16)
      data += char(8) + std::string(1, 1) + char(c.xy) + char(c.wh);
    test::TestDecoderCallback cb;
    HextileDecoder dec(&cb);
    RecordingHandler handler(PixelFormat::pal8(), c.rect);
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    if (c.ok) {
      EXPECT_NO_THROW(dec.readRect(c.rect, in, handler, PixelFormat::pal8()));
    } else {
      try {
        dec.readRect(c.rect, in, handler, PixelFormat::pal8());
        ADD_FAILURE() << "accepted";
      } catch (const plat::ProtocolError& e) {
        EXPECT_STREQ(e.msg(), "Protocol error: bad hextile data");
      }
    }
  }
}

TEST(CopyRectTest, MovesInsideTheBufferAndReportsTheDestination) {
  RecordingHandler h(PixelFormat::pal8(), Rect(0, 0, 8, 8));
  for (int i = 0; i < 64; i++) h.pb.setPixel(Point(i % 8, i / 8), uint32_t(i));
  copyRectInBuffer(h, Rect(1, 1, 5, 4), Point(0, 0));
  EXPECT_EQ(h.pixel(1, 1), 0u);
  EXPECT_EQ(h.pixel(4, 3), 19u);
  EXPECT_EQ(h.damage, std::vector<Rect>{Rect(1, 1, 5, 4)});
  try {
    copyRectInBuffer(h, Rect(0, 0, 4, 4), Point(5, 0));
    ADD_FAILURE();
  } catch (const plat::ProtocolError& e) {
    EXPECT_STREQ(e.msg(), "Protocol error: bad CopyRect: 4x4 at 5,0 exceeds 8x8 at 0,0");
  }
  EXPECT_THROW(copyRectInBuffer(h, Rect(6, 6, 10, 8), Point(0, 0)), plat::ProtocolError);
  EXPECT_EQ(h.damage.size(), 1u);
}

}  // namespace
}  // namespace rfb
