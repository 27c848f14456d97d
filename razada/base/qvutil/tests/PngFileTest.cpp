/*
 * Checks PNG decoding and PNG and BMP writing against a small separate implementation. encodePng
 * builds a file from a PngSpec, decode runs it through PngFile, and expected works out the same
 * pixels straight from the samples, so a mistake on either side shows as a mismatch. The
 * constructor of PngFile reads the header, which gives size and pixel format; load then fills a
 * buffer that the caller has made to match. Random samples come from generators with fixed seeds,
 * so a failure can be repeated.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qvutil/PngFile.h"
#include "rdr/Exceptions.h"
#include "rdr/MemOutStream.h"
#include "rfb/ManagedPixelBuffer.h"

using plat::Point;
using qvutil::PngException;
using qvutil::PngFile;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

namespace {

// A small PNG encoder of our own, independent of libpng: any colour type and
// bit depth, palette and transparency chunks, and Adam7 interlacing.
struct PngSpec {
  int w = 0, h = 0, depth = 8, colourType = 2;
  bool interlace = false;
  // Needs w * h * channels values, each below 2 to the power of depth; a larger one would spill
  // into its neighbours when samples are packed into bytes.
  std::vector<uint16_t> samples;  // channels of each pixel, row by row
  std::vector<uint8_t> palette;   // r, g, b triples
  // For grey and rgb this is one transparent colour as big-endian 16-bit values, for palettes one
  // alpha byte per entry, starting at entry 0.
  std::vector<uint8_t> trns;      // the tRNS chunk's body
  bool headerOnly = false;        // signature and IHDR alone
};

// A palette pixel is a single index, hence one channel. Type 4 is grey with alpha, and type 6, rgb
// with alpha, takes the default of 4.
int channelsOf(int colourType) {
  switch (colourType) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    default:
      return 4;
  }
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
  // Highest byte first, as PNG wants its numbers: 0x0112 becomes 00 00 01 12.
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  // The length counts the body alone, while the CRC below covers type and body but not the length.
  put32(out, uint32_t(body.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put32(out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// Rows of the sub-image (x0 + i*dx, y0 + j*dy), each with filter byte 0.
void appendRows(const PngSpec& s, int x0, int y0, int dx, int dy, std::vector<uint8_t>& raw) {
  const int ch = channelsOf(s.colourType);
  for (int y = y0; y < s.h; y += dy) {
    // An interlace pass without columns has no rows either. In an image 3 wide, the pass that
    // starts at column 4 must add nothing, not even filter bytes.
    if (x0 >= s.w) return;
    raw.push_back(0);
    // Starts afresh for each row, because PNG rows begin on a byte boundary.
    uint32_t acc = 0;
    int bits = 0;
    for (int x = x0; x < s.w; x += dx)
      for (int c = 0; c < ch; c++) {
        uint16_t v = s.samples[(size_t(y) * s.w + x) * ch + c];
        if (s.depth == 16) {
          raw.push_back(uint8_t(v >> 8));
          raw.push_back(uint8_t(v));
        } else if (s.depth == 8) {
          raw.push_back(uint8_t(v));
        } else {
          // Packs from the high bits down: at depth 4 the samples 3 and 10 make 0x3A. Depths 1, 2
          // and 4 divide 8, so bits hits 8 exactly.
          acc = acc << s.depth | v;
          bits += s.depth;
          if (bits == 8) {
            raw.push_back(uint8_t(acc));
            acc = 0;
            bits = 0;
          }
        }
      }
    // Pads the last byte on the right. At depth 1, 13 pixels fill one byte and leave 5 bits, which
    // move up by 3.
    if (bits) raw.push_back(uint8_t(acc << (8 - bits)));
  }
}

std::vector<uint8_t> encodePng(const PngSpec& s) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, uint32_t(s.w));
  put32(ihdr, uint32_t(s.h));
  // The two zeros are the compression and filter methods, the only values PNG defines.
  ihdr.insert(ihdr.end(), {uint8_t(s.depth), uint8_t(s.colourType), 0, 0, uint8_t(s.interlace)});
  chunk(out, "IHDR", ihdr);
  if (s.headerOnly) return out;
  // PNG requires the palette before tRNS, and both before the image data.
  if (!s.palette.empty()) chunk(out, "PLTE", s.palette);
  if (!s.trns.empty()) chunk(out, "tRNS", s.trns);
  std::vector<uint8_t> raw;
  if (s.interlace) {
    // Each pass is first column, first row, column step, row step. Together the seven passes visit
    // each pixel once.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) appendRows(s, p[0], p[1], p[2], p[3], raw);
  } else {
    appendRows(s, 0, 0, 1, 1, raw);
  }
  // n enters compress as the room available, here the worst case, and comes back as the length
  // written, to which z is cut.
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(n);
  EXPECT_EQ(compress(z.data(), &n, raw.data(), uLong(raw.size())), Z_OK);
  z.resize(n);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

struct Bgra {
  // In the order of the bytes in a BGRA buffer, so blue comes first.
  uint8_t b, g, r, a;
  bool operator==(const Bgra&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Bgra& p) {
  return os << "BGRA(" << int(p.b) << "," << int(p.g) << "," << int(p.r) << "," << int(p.a) << ")";
}

// What each pixel must decode to, worked out from the samples.
std::vector<Bgra> expected(const PngSpec& s) {
  const int ch = channelsOf(s.colourType);
  // Takes a sample to 8 bits: 16-bit ones keep the high byte, and short ones are stretched so that
  // the top value becomes 255. At depth 2, a 2 gives 2 * 255 / 3 = 170.
  auto to8 = [&](uint16_t v) -> uint8_t {
    if (s.depth == 16) return uint8_t(v >> 8);
    if (s.depth == 8) return uint8_t(v);
    return uint8_t(v * 255 / ((1 << s.depth) - 1));
  };
  std::vector<Bgra> out;
  for (int i = 0; i < s.w * s.h; i++) {
    const uint16_t* p = &s.samples[size_t(i) * ch];
    Bgra px{0, 0, 0, 255};
    bool alpha = !s.trns.empty() || s.colourType == 4 || s.colourType == 6;
    switch (s.colourType) {
      case 0: {
        px.r = px.g = px.b = to8(p[0]);
        // Compares the raw sample with the tRNS value, before any reduction to 8 bits.
        if (!s.trns.empty() && p[0] == (s.trns[0] << 8 | s.trns[1])) px.a = 0;
        break;
      }
      case 2:
        px = {to8(p[2]), to8(p[1]), to8(p[0]), 255};
        if (!s.trns.empty() && p[0] == (s.trns[0] << 8 | s.trns[1]) &&
            p[1] == (s.trns[2] << 8 | s.trns[3]) && p[2] == (s.trns[4] << 8 | s.trns[5]))
          px.a = 0;
        break;
      case 3:
        px = {s.palette[p[0] * 3 + 2], s.palette[p[0] * 3 + 1], s.palette[p[0] * 3], 255};
        // tRNS may be shorter than the palette: with 3 alpha bytes, entries 3 to 5 stay opaque.
        if (p[0] < s.trns.size()) px.a = s.trns[p[0]];
        break;
      case 4:
        px.r = px.g = px.b = to8(p[0]);
        px.a = to8(p[1]);
        break;
      default:
        px = {to8(p[2]), to8(p[1]), to8(p[0]), to8(p[3])};
    }
    if (!alpha) px.a = 0;  // the filler byte
    out.push_back(px);
  }
  return out;
}

PngSpec randomSpec(int colourType, int depth, int w, int h, std::mt19937& rng) {
  PngSpec s;
  s.w = w;
  s.h = h;
  s.depth = depth;
  s.colourType = colourType;
  const int ch = channelsOf(colourType);
  // Palette images draw indexes 0 to 5 whatever the depth, so the depth must have room for 5.
  const uint32_t top = colourType == 3 ? 5 : (1u << depth) - 1;  // palette of 6 entries
  for (int i = 0; i < w * h * ch; i++) s.samples.push_back(uint16_t(rng() % (top + 1)));
  if (colourType == 3)
    for (int i = 0; i < 6 * 3; i++) s.palette.push_back(uint8_t(rng()));
  return s;
}

std::vector<Bgra> decode(const std::vector<uint8_t>& png, PixelFormat* pf = nullptr,
                         bool premultiply = false) {
  PngFile f(uint32_t(png.size()), png.data(), premultiply, "test.png");
  if (pf) *pf = f.getPf();
  // The buffer is larger than the image, which goes in at (2, 1). A decoder that ignored the
  // offset or took the image width for the row stride would put pixels in the wrong place.
  ManagedPixelBuffer pb(f.getPf(), Rect(0, 0, f.getSize().x + 3, f.getSize().y + 2));
  f.load(pb, Point(2, 1));
  std::vector<Bgra> out;
  for (int32_t y = 1; y < 1 + f.getSize().y; y++)
    for (int32_t x = 2; x < 2 + f.getSize().x; x++) {
      uint32_t v = pb.getPixel({x, y});
      // The pixel value has blue in its lowest byte and alpha or filler in its highest.
      out.push_back({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
  return out;
}

// Catches PngException alone; another exception type escapes and fails the test. The fixed text in
// the last line marks that nothing was thrown.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (PngException& e) {
    return e.msg();
  }
  return "(no PngException)";
}

}  // namespace

TEST(PngFile, EveryColourTypeDecodesPixelByPixel) {
  struct Case {
    const char* what;
    int colourType, depth;
    std::vector<uint8_t> trns;
  } cases[] = {
      {"rgb", 2, 8, {}},
      {"rgba", 6, 8, {}},
      {"rgb 16-bit", 2, 16, {}},
      {"rgba 16-bit", 6, 16, {}},
      {"grey", 0, 8, {}},
      {"grey 1-bit", 0, 1, {}},
      {"grey 2-bit", 0, 2, {}},
      {"grey 4-bit", 0, 4, {}},
      {"grey 16-bit", 0, 16, {}},
      {"grey alpha", 4, 8, {}},
      {"palette", 3, 8, {}},
      {"palette 4-bit", 3, 4, {}},
      {"palette tRNS", 3, 8, {0, 128, 255}},
      {"grey tRNS", 0, 8, {0, 7}},
      {"rgb tRNS", 2, 8, {0, 1, 0, 2, 0, 3}},
  };
  std::mt19937 rng(21);
  for (const Case& c : cases) {
    for (bool interlace : {false, true}) {
      // 13 x 11 leaves part-filled bytes and interlace cells, 1 x 1 has pixels in the first pass
      // only, and 3 x 9 leaves the second pass empty.
      for (Point size : {Point(13, 11), Point(1, 1), Point(3, 9)}) {
        PngSpec s = randomSpec(c.colourType, c.depth, size.x, size.y, rng);
        s.trns = c.trns;
        s.interlace = interlace;
        if (c.colourType != 3 && !c.trns.empty()) {
          // Make some pixels carry the transparent colour.
          const int ch = channelsOf(c.colourType);
          // Random rgb pixels would hardly ever hit the transparent colour, so every third one is
          // set to it. The high bytes in trns are 0, so the odd positions hold the samples: {0, 1,
          // 0, 2, 0, 3} gives 1, 2, 3.
          for (int i = 0; i < s.w * s.h; i += 3)
            for (int k = 0; k < ch; k++) s.samples[size_t(i) * ch + k] = c.trns[2 * k + 1];
        }
        PixelFormat pf;
        std::vector<Bgra> got = decode(encodePng(s), &pf);
        const bool alpha = !c.trns.empty() || c.colourType == 4 || c.colourType == 6;
        // A tRNS chunk is enough to give a format with alpha, even for grey, rgb or palette
        // images.
        EXPECT_TRUE(pf.equal(alpha ? PixelFormat::byteBGRA() : PixelFormat::byteBGRX())) << c.what;
        ASSERT_EQ(got, expected(s)) << c.what << (interlace ? " interlaced " : " ") << size.x
                                    << "x" << size.y;
      }
    }
  }
}

TEST(PngFile, PremultipliesOnlyImagesWithAlpha) {
  PngSpec s;
  s.w = 2;
  s.h = 1;
  s.colourType = 6;
  s.samples = {200, 100, 50, 128, 255, 255, 255, 0};
  std::vector<Bgra> got = decode(encodePng(s), nullptr, true);
  // Adding 127 rounds to the nearest value: (200 * 128 + 127) / 255 = 100 for red. Samples are in
  // r, g, b order, the result in b, g, r.
  EXPECT_EQ(got[0], (Bgra{uint8_t((50 * 128 + 127) / 255), uint8_t((100 * 128 + 127) / 255),
                          uint8_t((200 * 128 + 127) / 255), 128}));
  // Full transparency wipes out the white as well.
  EXPECT_EQ(got[1], (Bgra{0, 0, 0, 0}));
  s.colourType = 2;
  s.samples = {200, 100, 50, 1, 2, 3};
  EXPECT_EQ(decode(encodePng(s), nullptr, true), expected(s));
}

TEST(PngFile, TruncatedFilesFailWithBadPngData) {
  std::mt19937 rng(4);
  // Random samples hardly compress, so the image data takes about 64 * 64 * 4 bytes and half of
  // the file ends well inside it.
  PngSpec s = randomSpec(6, 8, 64, 64, rng);
  std::vector<uint8_t> png = encodePng(s);
  // Inside the header chunks: the constructor fails; no name gives "<unknown>".
  EXPECT_EQ(messageOf([&] { PngFile f(20, png.data()); }), "Bad PNG data: <unknown>");
  // Inside the image data: load fails.
  std::vector<uint8_t> cut(png.begin(), png.begin() + ptrdiff_t(png.size() / 2));
  // Built outside messageOf because the header is whole and the constructor has to succeed.
  PngFile f(uint32_t(cut.size()), cut.data(), false, "half.png");
  ManagedPixelBuffer pb;
  pb.setPF(f.getPf());
  pb.setSize(f.getSize());
  EXPECT_EQ(messageOf([&] { f.load(pb, Point(0, 0)); }), "Bad PNG data: half.png");
}

TEST(PngFile, RejectsBadDataAndHugeImagesBeforeDecoding) {
  std::vector<uint8_t> junk(64, 'x');
  std::string m = messageOf([&] { PngFile f(uint32_t(junk.size()), junk.data(), false, "j"); });
  // Only the file name at the end is fixed; the text before it is left to the decoder.
  EXPECT_NE(m.find(": j"), std::string::npos) << m;
  EXPECT_NE(m, "(no PngException)");

  // A corrupted CRC in the header chunk.
  PngSpec s;
  s.w = s.h = 1;
  s.samples = {1, 2, 3};
  std::vector<uint8_t> png = encodePng(s);
  // Offset 29 is the first CRC byte: 8 for the signature, 4 for the length, 4 for the type and 13
  // for the header body.
  png[29] ^= 0xff;
  EXPECT_NE(messageOf([&] { PngFile f(uint32_t(png.size()), png.data()); }), "(no PngException)");

  // Sizes from the header are checked before anything is allocated for them.
  for (Point size : {Point(20000, 1), Point(1, 1 << 30), Point(10000, 10000)}) {
    PngSpec big;
    big.w = size.x;
    big.h = size.y;
    // encodePng then stops before it touches samples, so none have to be made for 100 million
    // pixels.
    big.headerOnly = true;
    std::vector<uint8_t> head = encodePng(big);
    std::string msg = messageOf([&] { PngFile f(uint32_t(head.size()), head.data(), false, "big"); });
    EXPECT_NE(msg, "(no PngException)") << size.x << "x" << size.y;
    EXPECT_NE(msg.find("big"), std::string::npos) << msg;
  }
}

TEST(PngFile, SavedPngReadsBackWithTheSameColours) {
  std::mt19937 rng(8);
  // The rectangle starts at (5, 7) and the format is 16-bit, so saving has to respect the origin
  // and convert the colours.
  ManagedPixelBuffer src(PixelFormat::rgb565(), Rect(5, 7, 5 + 23, 7 + 9));
  for (int32_t y = 7; y < 16; y++)
    for (int32_t x = 5; x < 28; x++) src.setPixel({x, y}, rng() & 0xffff);
  rdr::MemOutStream out;
  qvutil::savePng(src, out);
  PixelFormat pf;
  std::vector<uint8_t> png(out.data(), out.data() + out.length());
  std::vector<Bgra> got = decode(png, &pf);
  EXPECT_TRUE(pf.equal(PixelFormat::byteBGRX()));
  ASSERT_EQ(got.size(), size_t(23 * 9));
  for (int32_t y = 0; y < 9; y++)
    for (int32_t x = 0; x < 23; x++) {
      rfb::Rgb c;
      // The expected colour comes from the source format's own conversion, since 5 and 6 bit
      // channels must be widened to 8 in the same way. The saved file has no alpha, hence the 0
      // below.
      src.getPf().rgbFromPixel(src.getPixel({x + 5, y + 7}), &c, nullptr);
      EXPECT_EQ(got[size_t(y * 23 + x)], (Bgra{uint8_t(c.b), uint8_t(c.g), uint8_t(c.r), 0}));
    }
}

TEST(PngFile, StreamErrorsWhileSavingBecomePngExceptions) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 64, 64));
  // Too small for 64 x 64 pixels, so the stream throws in the middle of saving. The PngException
  // keeps the stream's message but not its type.
  rdr::MemOutStream out(16, 40);
  try {
    qvutil::savePng(src, out);
    FAIL() << "no exception";
  } catch (PngException& e) {
    EXPECT_STREQ(e.msg(), "OutStream full");
    EXPECT_STREQ(e.type(), "PngException");
  }
  // BMP passes the stream's own exception on.
  rdr::MemOutStream small(16, 40);
  EXPECT_THROW(qvutil::saveBmp(src, small), rdr::OutStreamFull);
}

TEST(PngFile, BmpLayout) {
  // Puts the number together byte by byte, lowest first, so the check does not depend on the byte
  // order of the machine.
  auto le32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); };
  ManagedPixelBuffer one(PixelFormat::rgb888(), Rect(3, 3, 4, 4));
  one.setPixel({3, 3}, 0x112233);
  rdr::MemOutStream out;
  qvutil::saveBmp(one, out);
  // 14 bytes of file header, 40 of info header, then one row: 3 colour bytes padded to 4.
  ASSERT_EQ(out.length(), 58);
  const uint8_t* p = out.data();
  EXPECT_EQ(p[0], 'B');
  EXPECT_EQ(p[1], 'M');
  EXPECT_EQ(le32(p + 2), 58u);
  EXPECT_EQ(le32(p + 10), 54u);
  EXPECT_EQ(le32(p + 14), 40u);
  EXPECT_EQ(le32(p + 18), 1u);
  // A negative height says that the rows are stored from the top down.
  EXPECT_EQ(int32_t(le32(p + 22)), -1);
  EXPECT_EQ(p[26] | p[27] << 8, 1);
  EXPECT_EQ(p[28] | p[29] << 8, 24);
  EXPECT_EQ(le32(p + 34), 4u);
  EXPECT_EQ(le32(p + 38), 3790u);
  EXPECT_EQ(le32(p + 42), 3790u);
  EXPECT_EQ(std::vector<uint8_t>(p + 54, p + 58), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0}));

  struct Case {
    int w;
    // Three bytes per pixel, rounded up to a multiple of 4: width 5 needs 15 and takes 16, width 4
    // needs 12 and gets no padding.
    int rowBytes;
  } cases[] = {{4, 12}, {2, 8}, {3, 12}, {5, 16}};
  for (const Case& c : cases) {
    ManagedPixelBuffer pb(PixelFormat::rgb565(), Rect(0, 0, c.w, 2));
    pb.fillRect(pb.getRect(), 0xffff);
    rdr::MemOutStream o;
    qvutil::saveBmp(pb, o);
    ASSERT_EQ(o.length(), 54 + 2 * c.rowBytes) << c.w;
    EXPECT_EQ(le32(o.data() + 34), uint32_t(2 * c.rowBytes));
    // White pixels are all 255, so the zeros after 3 * w bytes can only be padding. Just the first
    // row is looked at.
    for (int i = 0; i < c.rowBytes; i++)
      EXPECT_EQ(o.data()[54 + i], i < 3 * c.w ? 255 : 0) << c.w << " byte " << i;
  }
}
