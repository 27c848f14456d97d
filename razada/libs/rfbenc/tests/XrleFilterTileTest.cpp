/*
 * Checks the tile filters by round trip, by known answers and by filter bytes that must be
 * refused, then the step from a pixel format to its tile pixel kind and channel positions. Where a
 * vector form matters, the same data runs on the plain and the vector paths, which a scope guard
 * selects and puts back. The random tiles come from a fixed seed, so a failing case comes up again
 * on the next run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "plat/Exception.h"
#include "rfb/PixelCopy.h"
#include "rfbenc/TilePixel.h"
#include "rfbenc/XrleFilterTile.h"

namespace rfbenc {
namespace {

using Bytes = std::vector<uint8_t>;

// Byte offsets of red, green, blue and the spare byte within a pixel, in the order filter() and
// unfilter() take them; -1 stands for no such byte.
struct Positions {
  int r, g, b, s;
};

// A tile that some filter should like: gradients, flat runs or noise.
Bytes makeTile(std::mt19937& rng, int w, int h, int bpp, int style) {
  Bytes t(size_t(w) * h * bpp);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < bpp; c++) {
        uint8_t& v = t[(size_t(y) * w + x) * bpp + c];
        switch (style) {
          case 0:
            v = uint8_t(rng());
            break;
          case 1:
            // Wraps past 255: column 63, channel 3, row 63 gives 252 + 189 = 441, stored as 185.
            v = uint8_t(x * (c + 1) + y * 3);
            break;
          case 2:
            v = uint8_t(100 + (c == 1 ? 20 : 0) + (y / 4));
            break;  // grey-ish, chroma likes it
          default:
            v = uint8_t(y * 7 + c);
            break;  // rows alike: UP likes it
        }
      }
  return t;
}

// The tile comes by value, so the caller keeps the original to compare with. The result is read
// through st.pixels rather than from tile, so it is found wherever the state points afterwards,
// and it is copied out while st is still alive.
Bytes runFilter(Bytes tile, int w, int h, int bpp, Positions p, uint8_t* code) {
  XrleTileState st;
  st.pixels = tile.data();
  *code = XrleFilterTile::filter(w, h, bpp, st, p.r, p.g, p.b, p.s);
  return Bytes(st.pixels, st.pixels + tile.size());
}

// Reads the old setting before the constructor body changes it, and restores it at the end of the
// scope, also when a failed ASSERT returns early from the test.
class PathsGuard {
 public:
  explicit PathsGuard(rfb::PixelPaths p) : old_(rfb::pixelPaths()) { rfb::setPixelPaths(p); }
  ~PathsGuard() { rfb::setPixelPaths(old_); }

 private:
  rfb::PixelPaths old_;
};

// Both paths must choose the same code and bytes for a tile; the plain result is then decoded on
// each path and must give back the original.
TEST(XrleFilterTileTest, UnfilterUndoesEveryChosenFilterAndVectorFormsMatchPlain) {
  std::mt19937 rng(21);
  const Positions positions[] = {{2, 1, 0, 3}, {0, 1, 2, 3},  {1, 2, 3, 0},    {3, 1, 0, 2},
                                 {1, 0, 2, 3}, {-1, 1, 0, 3}, {-1, -1, -1, -1}};
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {5, 3}, {16, 16}, {64, 64}, {63, 17}};
  int seen[32] = {};
  for (int bpp : {1, 2, 4}) {
    for (const auto& size : sizes) {
      for (int style = 0; style < 4; style++) {
        for (const Positions& p : positions) {
          // Smaller pixels run only with the two position sets whose red is -1.
          if (bpp != 4 && p.r >= 0) continue;
          int w = size[0], h = size[1];
          Bytes tile = makeTile(rng, w, h, bpp, style);
          uint8_t plainCode, vecCode;
          Bytes plain, vec;
          {
            PathsGuard g(rfb::PixelPaths::kPlain);
            plain = runFilter(tile, w, h, bpp, p, &plainCode);
          }
          {
            PathsGuard g(rfb::PixelPaths::kVector);
            vec = runFilter(tile, w, h, bpp, p, &vecCode);
          }
          SCOPED_TRACE(testing::Message() << "bpp " << bpp << " " << w << "x" << h << " style "
                                          << style << " red " << p.r);
          ASSERT_EQ(plainCode, vecCode);
          ASSERT_EQ(plain, vec);
          // The mask keeps the index below 32, the size of the table.
          seen[plainCode & 0x1F]++;
          if (bpp == 1) {
            EXPECT_EQ(plainCode, 0);
            EXPECT_EQ(plain, tile);
          }
          // A lone pixel has no neighbour to predict from, so the low three bits stay 0; 0x10 may
          // still be set.
          if (w == 1 && h == 1) {
            EXPECT_EQ(plainCode & 7, 0);
          }
          for (auto paths : {rfb::PixelPaths::kPlain, rfb::PixelPaths::kVector}) {
            PathsGuard g(paths);
            // Decoding works in place, so each path starts from a fresh copy.
            Bytes back = plain;
            XrleFilterTile::unfilter(plainCode, back.data(), w, h, bpp, p.r, p.g, p.b, p.s);
            ASSERT_EQ(back, tile);
          }
        }
      }
    }
  }
  // Every filter the encoder can produce was met.
  for (int code : {0, 1, 2, 3, 0x10, 0x11, 0x12, 0x13}) EXPECT_GT(seen[code], 0) << code;
}

// First case: the top row gives 10 + 5 = 15, the left column 10 + 3 = 13, and the last byte is
// predicted as 13 + 15 - 10 = 18, so 18 + 250 = 268 wraps to 12.
TEST(XrleFilterTileTest, InverseGradientKnownAnswers) {
  const struct {
    int w, h, bpp;
    Bytes filtered, plain;
  } cases[] = {
      {2, 2, 1, {10, 5, 3, 250}, {10, 15, 13, 12}},
      {2, 2, 1, {200, 50, 66, 5}, {200, 250, 10, 65}},  // prediction 60
      {2, 2, 1, {0, 250, 250, 1}, {0, 250, 250, 0}},    // 500 clamps to 255
      {2, 2, 1, {200, 0, 0, 7}, {200, 200, 200, 207}},  // 200 + 200 - 200
      {2,
       2,
       4,
       {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
       {1, 2, 3, 4, 2, 3, 4, 5, 2, 3, 4, 5, 3, 4, 5, 6}},
  };
  for (auto paths : {rfb::PixelPaths::kPlain, rfb::PixelPaths::kVector}) {
    PathsGuard g(paths);
    for (const auto& c : cases) {
      Bytes t = c.filtered;
      // The gradient treats each byte of a pixel alike, so it needs no channel positions.
      XrleFilterTile::unfilter(XrleFilterTile::GRADIENT, t.data(), c.w, c.h, c.bpp, -1, -1, -1, -1);
      EXPECT_EQ(t, c.plain);
    }
  }
}

// The eight bytes form a single row, two pixels of four bytes or four of two. The changed column
// tells whether decoding had already touched the tile when the byte was refused.
TEST(XrleFilterTileTest, BadFilterBytesAreRefused) {
  const struct {
    uint8_t filter;
    int bpp;
    const char* error;  // null: accepted
    bool changed;
  } cases[] = {
      {0x08, 4, nullptr, false},
      {0x14, 4, "Protocol error: Bad XRLE filter 14", false},
      {0x07, 4, "Protocol error: Bad XRLE filter 7", false},
      {0x21, 4, "Protocol error: Bad XRLE filter 21", true},  // LEFT undone first
      {0x80, 4, "Protocol error: Bad XRLE filter 80", false},
      {0x10, 2, "Protocol error: Unsuitable format for CHROMA_G", false},
  };
  for (const auto& c : cases) {
    Bytes t = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes before = t;
    try {
      XrleFilterTile::unfilter(c.filter, t.data(), 8 / c.bpp, 1, c.bpp, 2, 1, 0, 3);
      EXPECT_EQ(c.error, nullptr) << int(c.filter);
    } catch (const plat::ProtocolError& e) {
      ASSERT_NE(c.error, nullptr) << int(c.filter);
      EXPECT_STREQ(e.msg(), c.error);
    }
    EXPECT_EQ(t != before, c.changed) << int(c.filter);
  }
  // Four-byte pixels alone are not enough for 0x10: without a red position it is refused too.
  Bytes t(16, 1);
  EXPECT_THROW(XrleFilterTile::unfilter(0x10, t.data(), 4, 1, 4, -1, 1, 0, 3), plat::ProtocolError);
  // Nothing to undo on an empty tile.
  XrleFilterTile::unfilter(0xFF, t.data(), 0, 4, 4, 2, 1, 0, 3);
}

// Bytes count as signed values: 255 is -1 and costs 1, 128 is -128 and costs 128, 129 is -127 and
// costs 127, so the five add up to 257.
TEST(XrleFilterTileTest, CostCountsSignedMagnitudes) {
  const uint8_t bytes[] = {0, 1, 255, 128, 129};
  EXPECT_EQ(XrleFilterTile::cost(bytes, 5), 0u + 1 + 1 + 128 + 127);
  // 0x80 is the edge case, since its magnitude 128 does not fit a signed byte; 16384 bytes of it
  // cost 2097152.
  Bytes all(64 * 64 * 4, 0x80);
  for (auto paths : {rfb::PixelPaths::kPlain, rfb::PixelPaths::kVector}) {
    PathsGuard g(paths);
    EXPECT_EQ(XrleFilterTile::cost(all.data(), all.size()), 2097152u);
  }
}

// A channel has a position only if it fills one whole byte. Little-endian shifts 16, 8, 0 give
// bytes 2, 1, 0 with byte 3 spare, while big-endian order counts from the other end, so shift 24
// is byte 0. Shifts 4, 12, 20 straddle bytes and give -1.
TEST(TilePixelTest, CompressedPixelKindsAndChannelPositions) {
  using rfb::PixelFormat;
  using rfb::TilePixelKind;
  const struct {
    PixelFormat pf;
    TilePixelKind kind;
    int r, g, b, s;
  } cases[] = {
      {PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0), TilePixelKind::k32First3, 2, 1, 0,
       3},
      {PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255), TilePixelKind::k32, 2, 1,
       0, 3},
      {PixelFormat(32, 24, true, true, 255, 255, 255, 24, 16, 8), TilePixelKind::k32First3, 0, 1, 2,
       3},
      {PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0), TilePixelKind::k32Last3, 1, 2, 3,
       0},
      {PixelFormat(32, 24, false, true, 255, 255, 255, 24, 16, 8), TilePixelKind::k32Last3, 3, 2, 1,
       0},
      {PixelFormat(32, 24, false, true, 255, 255, 255, 4, 12, 20), TilePixelKind::k32, -1, -1, -1,
       0},
      // A colour-map index at 32 bits keeps four bytes, whatever its unused
      // colour fields hold.
      {PixelFormat(32, 8, false, false, 0, 0, 0, 0, 0, 0), TilePixelKind::k32, -1, -1, -1, 0},
      {PixelFormat(32, 8, false, false, 0, 0, 0, 70, 0, 200), TilePixelKind::k32, -1, -1, -1, 0},
      // A maximum of 0 may sit at shift 32.
      {PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0, 32, 0), TilePixelKind::k32First3,
       2, 1, 0, 3},
      {PixelFormat::rgb565(), TilePixelKind::k16, -1, -1, -1, -1},
      {PixelFormat::pal8(), TilePixelKind::k8, -1, -1, -1, -1},
      {PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0), TilePixelKind::kNone, -1, -1, -1,
       -1},
  };
  for (const auto& c : cases) {
    TilePixelKind kind = rfb::tilePixelKind(c.pf);
    EXPECT_EQ(kind, c.kind);
    rfb::ChannelPositions p = rfb::channelPositions(c.pf, kind);
    EXPECT_EQ(p.red, c.r);
    EXPECT_EQ(p.green, c.g);
    EXPECT_EQ(p.blue, c.b);
    EXPECT_EQ(p.spare, c.s);
  }
}

}  // namespace
}  // namespace rfbenc
