// The project's run-length tile encoder against its own decoders: ZRLE2
// (filters, one zstd stream over all rectangles) and the bare tile format at
// several tile sizes, over random frames of every pixel kind.
#include <gtest/gtest.h>
#include <zstd.h>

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
#include "rfb/PixelCopy.h"
#include "rfb/TRLEDecoder.h"
#include "rfbenc/TilePixel.h"
#include "rfbenc/XrleTileEncoder.h"

namespace rfb {
namespace {

using test::Delivery;

// The name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
struct FormatCase {
  const char* name;
  PixelFormat pf;
};

// "first3" and "last3" tell which three bytes of a 32-bit pixel hold colour in memory, whatever
// the byte order: shifts 24, 16, 8 fill the first three when big-endian and the last three when
// little-endian. The argb formats use all four bytes, and rgb10 spreads its 30 bits so that no
// byte is free.
const FormatCase kFormats[] = {
    {"bgr233", PixelFormat()},
    {"rgb565le", PixelFormat(16, 16, false, true, 31, 63, 31, 11, 5, 0)},
    {"rgb555be", PixelFormat(16, 15, true, true, 31, 31, 31, 10, 5, 0)},
    {"first3le", PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0)},
    {"bgrfirst3le", PixelFormat(32, 24, false, true, 255, 255, 255, 0, 8, 16)},
    {"first3be", PixelFormat(32, 24, true, true, 255, 255, 255, 24, 16, 8)},
    {"last3le", PixelFormat(32, 24, false, true, 255, 255, 255, 24, 16, 8)},
    {"last3be", PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0)},
    {"argble", PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255)},
    {"argbbe", PixelFormat(32, 32, true, true, 255, 255, 255, 16, 8, 0, 24, 255)},
    {"rgb10le", PixelFormat(32, 30, false, true, 1023, 1023, 1023, 20, 10, 0)},
};

void putRgb(uint8_t* px, int bytes, const PixelFormat& pf, int r, int g, int b) {
  // Components are masked, not clamped, so painters may pass values out of range: 300 becomes 44.
  uint32_t v = pf.pixelFromRGBA(Rgba{r & 255, g & 255, b & 255, 255}, nullptr);
  // Stores the value in the format's byte order: a 16-bit 0x1234 becomes 12 34 in big-endian and
  // 34 12 otherwise.
  for (int i = 0; i < bytes; i++) px[pf.bigEndian ? bytes - 1 - i : i] = uint8_t(v >> (8 * i));
}

struct ContentCase {
  const char* name;
  // Called once per pixel with its address, its size in bytes, the format, x, y and the generator.
  std::function<void(uint8_t*, int, const PixelFormat&, int32_t, int32_t, std::mt19937&)> paint;
};

std::vector<ContentCase> contents() {
  return {
      {"solid", [](uint8_t* p, int n, const PixelFormat& pf, int32_t, int32_t,
                   std::mt19937&) { putRgb(p, n, pf, 40, 90, 200); }},
      {"ramp", [](uint8_t* p, int n, const PixelFormat& pf, int32_t x, int32_t y,
                  std::mt19937&) { putRgb(p, n, pf, x * 2, y * 3, x + y); }},
      {"text",
       [](uint8_t* p, int n, const PixelFormat& pf, int32_t x, int32_t y, std::mt19937&) {
         // Strokes are 6 columns wide in every 14, and 9 rows tall in every 12.
         bool ink = ((x / 2) % 7 < 3) && ((y / 3) % 4 != 0);
         putRgb(p, n, pf, ink ? 16 : 240, ink ? 16 : 240, ink ? 20 : 236);
       }},
      // Smooth with noise: the filters win, and the clamp of GRADIENT works.
      {"photo",
       [](uint8_t* p, int n, const PixelFormat& pf, int32_t x, int32_t y, std::mt19937& rng) {
         // One offset from -4 to 4 is added to all three components, so the noise moves them
         // together.
         int d = int(rng() % 9) - 4;
         putRgb(p, n, pf, 128 + x + d, 200 - y + d, (x * y) / 16 + d);
       }},
      // Neighbours at both ends of the range: the predictor saturates.
      {"extremes",
       [](uint8_t* p, int n, const PixelFormat& pf, int32_t x, int32_t y, std::mt19937& rng) {
         // A checkerboard of values 0 to 2 and 253 to 255. Green runs against red, and blue
         // changes sides every two columns.
         int v = ((x + y) & 1) ? 255 - int(rng() % 3) : int(rng() % 3);
         putRgb(p, n, pf, v, 255 - v, (x & 2) ? v : 255 - v);
       }},
      {"palette",
       [](uint8_t* p, int n, const PixelFormat& pf, int32_t x, int32_t y, std::mt19937&) {
         // Blocks of 3 by 5 pixels take one of 19 indices, and the multiplication spreads
         // neighbouring indices into very different colours.
         uint32_t h = uint32_t((x / 3 + y / 5) % 19) * 2654435761u;
         putRgb(p, n, pf, int(h >> 24), int(h >> 16), int(h >> 8));
       }},
      // Every byte random, padding included.
      {"noise",
       [](uint8_t* p, int n, const PixelFormat&, int32_t, int32_t, std::mt19937& rng) {
         // Writes the bytes directly instead of through putRgb(), so bits that the format does not
         // use are random too.
         for (int i = 0; i < n; i++) p[i] = uint8_t(rng());
       }},
  };
}

void fill(ManagedPixelBuffer& pb, const ContentCase& c, std::mt19937& rng) {
  const PixelFormat& pf = pb.getPf();
  const int bytes = pf.bpp / 8;
  // The stride counts pixels, so the offset is multiplied by `bytes` only after the column is
  // added.
  int32_t stride;
  uint8_t* base = pb.getPixelsRW(pb.getRect(), &stride);
  for (int32_t y = 0; y < pb.height(); y++)
    for (int32_t x = 0; x < pb.width(); x++)
      c.paint(base + (ptrdiff_t(y) * stride + x) * bytes, bytes, pf, x, y, rng);
}

// What a decoder must give: the padding of 3-byte pixels is 0.
std::vector<uint8_t> expected(const PixelBuffer& pb) {
  std::vector<uint8_t> out(size_t(pb.width()) * pb.height() * (pb.getPf().bpp / 8));
  pb.getImage(out.data(), pb.getRect());
  const TilePixelKind kind = tilePixelKind(pb.getPf());
  if (kind == TilePixelKind::k32First3 || kind == TilePixelKind::k32Last3) {
    // The padding is byte 3 of each pixel when the colour comes first and byte 0 when it comes
    // last. The source cannot be compared as it is, because the noise content fills these bytes.
    const size_t at = kind == TilePixelKind::k32First3 ? 3 : 0;
    for (size_t i = at; i < out.size(); i += 4) out[i] = 0;
  }
  return out;
}

// Overrides nothing, so the encoder works with the callback's default behaviour.
struct Collector : XrleCallback {};

// Tiles of every rectangle, one string per rectangle.
std::vector<std::string> encodeTiles(XrleTileEncoder& enc, const std::vector<Rect>& rects,
                                     const PixelBuffer& pb) {
  // The same encoder serves all rectangles, so anything it carries from one to the next depends on
  // their order, and a decoder must see them in that order.
  std::vector<std::string> out;
  for (const Rect& r : rects) {
    rdr::MemOutStream os;
    enc.encodeRect(r, os, pb);
    out.emplace_back(reinterpret_cast<const char*>(os.data()), size_t(os.length()));
  }
  return out;
}

// One zstd stream over all rectangles, flushed at each one's end, as the
// ZRLE2 wire carries it: length-prefixed under protocol 3, framed under 4.
std::string zrle2Wire(const std::vector<std::string>& tiles, int major) {
  // One context lasts for all messages and is not reset, so a later message can refer back to
  // earlier rectangles and cannot be decompressed alone.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
  std::vector<std::string> messages;
  for (const std::string& t : tiles) {
    // The loop below never enlarges this buffer, so it must hold the whole flushed message.
    std::string z(ZSTD_compressBound(t.size()) + 64, '\0');
    ZSTD_inBuffer in{t.data(), t.size(), 0};
    ZSTD_outBuffer out{z.data(), z.size(), 0};
    size_t left;
    do {
      // Returns how much is still to be flushed. Only at 0 is the rectangle complete in the
      // output; an error also ends the loop.
      left = ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_flush);
      EXPECT_FALSE(ZSTD_isError(left));
    } while (left != 0 && !ZSTD_isError(left));
    z.resize(out.pos);
    messages.push_back(major == 3 ? test::be32(uint32_t(z.size())) + z : z);
  }
  ZSTD_freeCCtx(cctx);
  if (major != 3) return test::frameMessages(messages);
  std::string all;
  for (const std::string& m : messages) all += m;
  return all;
}

// Rectangles cover the frame in bands of random height, each band cut at
// random columns, so that rectangles start anywhere.
std::vector<Rect> pieces(const Rect& frame, std::mt19937& rng) {
  std::vector<Rect> rects;
  for (int32_t y = 0; y < frame.br.y;) {
    // Bands are 1 to 90 rows high and pieces 1 to 120 columns wide, clipped at the frame's edge.
    // They neither overlap nor leave gaps, so each pixel is coded exactly once.
    int32_t h = std::min<int32_t>(frame.br.y - y, 1 + int32_t(rng() % 90));
    for (int32_t x = 0; x < frame.br.x;) {
      int32_t w = std::min<int32_t>(frame.br.x - x, 1 + int32_t(rng() % 120));
      rects.emplace_back(x, y, x + w, y + h);
      x += w;
    }
    y += h;
  }
  return rects;
}

class XrleRoundTrip : public ::testing::TestWithParam<FormatCase> {
 protected:
  // The choice of pixel paths is not part of the fixture and outlasts a test, so one that ends
  // early on the plain paths must not pass them on to the next.
  void TearDown() override { setPixelPaths(PixelPaths::kVector); }
};

TEST_P(XrleRoundTrip, Zrle2GivesBackTheFrame) {
  const PixelFormat& pf = GetParam().pf;
  registerDecoders();
  // Three seeds, seven contents and two pixel paths make 42 frames for each format.
  for (uint32_t seed = 1; seed <= 3; seed++) {
    for (const ContentCase& c : contents()) {
      for (PixelPaths paths : {PixelPaths::kPlain, PixelPaths::kVector}) {
        std::mt19937 rng(seed * 7919 + uint32_t(paths));
        const Rect frame(0, 0, 1 + int32_t(rng() % 150), 1 + int32_t(rng() % 150));
        // Seeds 1 and 3 use protocol 4, seed 2 uses protocol 3, so both ways of wrapping the
        // messages are covered.
        const int major = (seed & 1) ? 4 : 3;
        SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed) + " " +
                     frame.text().c_str() + (paths == PixelPaths::kPlain ? " plain" : " vector"));
        setPixelPaths(paths);
        ManagedPixelBuffer pb(pf, frame);
        fill(pb, c, rng);
        const std::vector<Rect> rects = pieces(frame, rng);
        Collector cb;
        // Tiles of 64 with palette reuse off and filters on.
        XrleTileEncoder enc(&cb, 64, false, true, true);
        const std::string wire = zrle2Wire(encodeTiles(enc, rects, pb), major);
        Delivery d;
        d.kind = Delivery::kRandom;
        d.seed = seed;
        // Must agree with the wrapping that zrle2Wire() chose for `major`.
        d.framed = major != 3;
        test::DecodeResult got;
        try {
          got = test::decodeRects(encodingZRLE2, pf, frame, rects, wire, d, major);
        } catch (const plat::Exception& e) {
          ADD_FAILURE() << "decoder refused the encoder's bytes: " << e.msg();
          // Goes on with the next case, as comparing the empty result would only report the same
          // failure twice.
          continue;
        }
        EXPECT_EQ(got.pixels, expected(pb));
      }
    }
  }
}

TEST_P(XrleRoundTrip, TileFormatGivesBackTheFrameAtEveryTileSize) {
  const PixelFormat& pf = GetParam().pf;
  // Besides the usual 16 and 64, size 7 is no power of two, and size 1 makes every pixel a tile of
  // its own.
  for (int tileSize : {16, 64, 7, 1}) {
    for (bool filters : {false, true}) {
      for (bool reuse : {false, true}) {
        for (const ContentCase& c : contents()) {
          // The seed leaves out the content, so all contents of one setting get the same frame
          // size: tile size 16 with filters and no reuse gives 16 * 31 + 7 = 503.
          std::mt19937 rng(uint32_t(tileSize * 31 + filters * 7 + reuse));
          const Rect frame(0, 0, 1 + int32_t(rng() % 100), 1 + int32_t(rng() % 100));
          SCOPED_TRACE(std::string(c.name) + " tile " + std::to_string(tileSize) +
                       (filters ? " filters" : "") + (reuse ? " reuse" : "") + " " +
                       frame.text().c_str());
          ManagedPixelBuffer pb(pf, frame);
          fill(pb, c, rng);
          const std::vector<Rect> rects = pieces(frame, rng);
          Collector cb;
          // Palettes carried across rectangles when reusing.
          XrleTileEncoder enc(&cb, uint32_t(tileSize), reuse, !reuse, filters);
          std::string data;
          // The rectangles are joined with no lengths between them, so the decoder has to find
          // each one's end from the tiles alone.
          for (const std::string& t : encodeTiles(enc, rects, pb)) data += t;
          test::TestDecoderCallback dcb;
          // Tile size and filters are handed to both sides separately and must match those of the
          // encoder.
          TRLEDecoder dec(&dcb, tileSize, filters);
          Delivery d;
          d.kind = Delivery::kRandom;
          test::DecodeResult got;
          try {
            got = test::decodeRects(encodingTRLE, pf, frame, rects, data, d, 4, &dec, &dcb);
          } catch (const plat::Exception& e) {
            ADD_FAILURE() << "decoder refused the encoder's bytes: " << e.msg();
            continue;
          }
          // Catches a decoder that stops short of the last tile's end, even when the pixels come
          // out right.
          EXPECT_EQ(got.consumed, int32_t(data.size()));
          EXPECT_EQ(got.pixels, expected(pb));
        }
      }
    }
  }
}

// The eleven formats each run both tests, under names such as
// Formats/XrleRoundTrip.Zrle2GivesBackTheFrame/bgr233.
INSTANTIATE_TEST_SUITE_P(Formats, XrleRoundTrip, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rfb
