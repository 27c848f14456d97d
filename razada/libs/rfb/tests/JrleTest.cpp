/*
 * Checks the JRLE decoder and encoder against hand-built streams, against each other and against
 * recorded hashes. A rectangle travels as bands of 16 rows, each filled from the left by
 * sub-rectangles with a 16-bit width, a type byte and then either a JPEG (0) or a length and
 * deflated tiles (1). Decoder tests build such bytes with libjpeg and zlib; encoder tests paint a
 * buffer, encode it, and either walk the headers or decode the result. The deflate stream runs on
 * between parts, so parts must be decoded in the order they were made.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/JrleDecoder.h"
#include "rfb/JrleEncoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelIo.h"
#include "rfb/Region.h"

namespace rfb {
namespace {

using test::be16;
using test::be32;
using test::decodeRects;
using test::Delivery;

// 24 bits of colour in a 32-bit pixel, of which the run-length tiles carry only 3 bytes.
const PixelFormat kPf(32, 24, false, true, 255, 255, 255, 16, 8, 0);

std::string str(const rdr::MemOutStream& out) {
  return std::string(reinterpret_cast<const char*>(out.data()), size_t(out.length()));
}

// One deflate stream whose parts end with a sync flush, as a sender keeps it
// across the run-length parts of a connection.
class Deflater {
 public:
  Deflater() {
    // Zeroed allocator fields make zlib use its own malloc and free.
    std::memset(&z_, 0, sizeof(z_));
    deflateInit(&z_, 6);
  }
  ~Deflater() { deflateEnd(&z_); }
  // The window is kept between calls, so a later part may refer back to an earlier one and can't
  // be inflated alone.
  std::string part(const std::string& raw) {
    // zlib answers Z_BUF_ERROR to a repeated flush without new input, which would fail the check
    // below.
    if (raw.empty()) return {};  // nothing to flush
    // The spare 64 bytes leave room for the stream header and the flush marker when tiny input
    // grows.
    std::string out(raw.size() + 64, '\0');
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z_.avail_in = uInt(raw.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z_, Z_SYNC_FLUSH), Z_OK);
    // avail_out is what deflate left unused, so the rest is the part's true length.
    out.resize(out.size() - z_.avail_out);
    return out;
  }

 private:
  z_stream z_;
};

// RGB rows of a smooth picture.
std::vector<uint8_t> gradientRgb(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w * h * 3));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &rgb[size_t((y * w + x) * 3)];
      // At 32 x 16 nothing wraps: red ends at 31 * 7 = 217, green at 15 * 9 + 31 = 166 and blue at
      // 200 - 93 = 107, so the picture has no sudden jumps.
      p[0] = uint8_t(x * 7);
      p[1] = uint8_t(y * 9 + x);
      p[2] = uint8_t(200 - x * 3);
    }
  return rgb;
}

std::string libjpegCompress(const std::vector<uint8_t>& rgb, int w, int h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler must be in place before the create call, which may already report through
  // it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Given a null buffer, the library allocates its own and leaves it to the caller to free.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set above; they also reset the
  // quality, so that is set below.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(c.next_scanline) * size_t(w) * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Pointer and size are final only after jpeg_finish_compress, and destroying the compressor
  // doesn't release the buffer.
  std::string s(reinterpret_cast<char*>(out), size);
  free(out);
  return s;
}

// The library's decoding of a whole image as RGB.
std::vector<uint8_t> libjpegDecode(const std::string& jpeg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&d, TRUE);
  // jpeg_read_header fills in default output settings, so colour space and DCT are chosen after it
  // and before decoding starts.
  d.out_color_space = JCS_RGB;
  // Expected pixels are compared exactly, so this must be the same inverse DCT as our decoder's;
  // another method rounds differently.
  d.dct_method = JDCT_IFAST;
  jpeg_start_decompress(&d);
  // The output size is known only once decompression has started.
  std::vector<uint8_t> rgb(size_t(d.output_width) * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = &rgb[size_t(d.output_scanline) * d.output_width * 3];
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return rgb;
}

uint32_t rgbPixel(const PixelFormat& pf, int r, int g, int b) {
  return pf.pixelFromRGBA(Rgba{r, g, b, 255}, nullptr);
}

// A run-length sub-rectangle filled with one colour: solid tiles of at most
// 64 pixels square, each a subencoding byte and a 3-byte pixel.
std::string solidTiles(int w, int h, uint32_t pixel) {
  std::string raw;
  // Tiles go row by row from the top left. 8 x 16 and 40 x 4 both fit one tile and give 4 bytes,
  // while a width of 65 would take two tiles.
  for (int y = 0; y < h; y += 64)
    for (int x = 0; x < w; x += 64) raw += "\x01" + test::pixelBytes(pixel, 3);
  return raw;
}

TEST(JrleDecoder, BandsOfMixedSubRectangles) {
  registerDecoders();
  // 20 rows make one full band of 16 and a last one of 4.
  const Rect frame(0, 0, 40, 20);
  const uint32_t a = rgbPixel(kPf, 10, 200, 30), b = rgbPixel(kPf, 250, 5, 99);
  const std::vector<uint8_t> rgb = gradientRgb(32, 16);
  const std::string jpeg = libjpegCompress(rgb, 32, 16, 80);
  const std::vector<uint8_t> jpegRgb = libjpegDecode(jpeg);

  // One deflater serves both filled run-length parts, so the second continues the stream of the
  // first.
  Deflater z;
  // The 32-bit length counts compressed bytes; empty input gives a length of 0 and nothing after
  // it.
  auto rle = [&](const std::string& raw) {
    std::string c = z.part(raw);
    return be32(uint32_t(c.size())) + c;
  };
  std::string data;
  // The zero type is added as a char, since a string literal "\x00" would add nothing. No length
  // precedes the JPEG, so the decoder must find its end from the data.
  data += be16(32) + '\x00' + jpeg;                         // band 0: JPEG, 32 wide
  data += be16(8) + '\x01' + rle(solidTiles(8, 16, a));     // then run-length, 8 wide
  // Widths 32 and 8 have already filled the 40 columns of band 0. This one covers no pixels, but
  // its 4 length bytes must be taken or everything after them is misread.
  data += be16(0) + '\x01' + rle("");                       // empty, its data still read
  // The tiles are made for 40 columns, so the decoder has to cut the width of 1000 before it reads
  // them.
  data += be16(1000) + '\x01' + rle(solidTiles(40, 4, b));  // band 1: cut at the edge

  std::vector<uint32_t> want(40 * 20);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++) {
      // The last 4 rows are colour b, columns 32 to 39 above them colour a, and the rest is the
      // library's own decoding of the JPEG.
      if (y >= 16) {
        want[size_t(y * 40 + x)] = b;
      } else if (x >= 32) {
        want[size_t(y * 40 + x)] = a;
      } else {
        const uint8_t* p = &jpegRgb[size_t((y * 32 + x) * 3)];
        want[size_t(y * 40 + x)] = rgbPixel(kPf, p[0], p[1], p[2]);
      }
    }

  for (auto kind : {Delivery::kWhole, Delivery::kBytewise, Delivery::kRandom}) {
    for (int major : {3, 4}) {
      SCOPED_TRACE(testing::Message() << "delivery " << kind << " protocol " << major);
      Delivery d;
      d.kind = kind;
      // Protocol 4 gets the data wrapped in a message, protocol 3 gets it bare.
      d.framed = major == 4;
      test::DecodeResult got = decodeRects(encodingJRLE, kPf, frame, {frame},
                                           d.framed ? test::frameMessages({data}) : data, d, major);
      std::vector<uint8_t> wantBytes(want.size() * 4);
      std::memcpy(wantBytes.data(), want.data(), wantBytes.size());
      EXPECT_EQ(got.pixels, wantBytes);
      // Only the bare stream is measured, where each byte belongs to the rectangle.
      if (major == 3) {
        EXPECT_EQ(got.consumed, int32_t(data.size()));
      }
      // Damage may come in pieces, but their union must be exactly the frame: a gap would leave
      // stale pixels, and a piece beyond the edge would show that the width of 1000 wasn't cut.
      Region damaged;
      for (const Rect& r : got.damage) {
        EXPECT_TRUE(frame.encloses(r)) << r.text().c_str();
        damaged.assignUnion(r);
      }
      EXPECT_TRUE(damaged == Region(frame));
    }
  }

  // A failure inside the JPEG or a run-length part leaves nothing that the
  // next rectangle could resume.
  std::vector<uint8_t> wantBytes(want.size() * 4);
  std::memcpy(wantBytes.data(), want.data(), wantBytes.size());
  // Steps of 7 put the cuts at many places in the headers, the JPEG and the deflated data.
  for (size_t cut = 1; cut < data.size(); cut += 7) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    test::TestDecoderCallback cb(3);
    JrleDecoder dec(&cb);
    ASSERT_TRUE(test::failsCutShort(dec, kPf, frame, frame, data, cut));
    Delivery whole;
    // The decoder that just failed now gets the whole data from its start, which decodes properly
    // only if both the half-read JPEG and the old inflate state are gone.
    EXPECT_EQ(decodeRects(encodingJRLE, kPf, frame, {frame}, data, whole, 3, &dec, &cb).pixels,
              wantBytes);
  }
}

TEST(JrleDecoder, EmptyRectangleReadsNothing) {
  registerDecoders();
  Delivery d;
  // Left and right are both 4, so the rectangle is 5 rows high but has no width; that alone must
  // make it empty.
  test::DecodeResult got =
      decodeRects(encodingJRLE, kPf, Rect(0, 0, 8, 8), {Rect(4, 4, 4, 9)}, "\x00\x08\x01", d, 3);
  EXPECT_EQ(got.consumed, 0);
  EXPECT_TRUE(got.damage.empty());
}

TEST(JrleDecoder, RejectsUnknownSubRectangleTypes) {
  // 2 is the first value past the known types 0 and 1; 255 shows that the byte is taken as
  // unsigned, or the message would say -1.
  for (int type : {2, 255}) {
    test::TestDecoderCallback cb(3);
    JrleDecoder dec(&cb);
    test::RecordingHandler h(kPf, Rect(0, 0, 8, 8));
    std::string data = be16(8) + char(type);
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    try {
      dec.readRect(Rect(0, 0, 8, 8), in, h, kPf);
      ADD_FAILURE() << "accepted type " << type;
    } catch (const plat::ProtocolError& e) {
      EXPECT_EQ(std::string(e.msg()), "Protocol error: JRLE: invalid type " + std::to_string(type));
    }
  }
}

// Sub-rectangle headers of an encoded JRLE rectangle, read by walking the
// JPEG markers and the run-length lengths.
struct SubRect {
  int width;
  int type;
  // Lets whole vectors of headers be compared with EXPECT_EQ.
  bool operator==(const SubRect&) const = default;
};

// Collects each width and type and steps over the contents without decoding them. Since a JPEG has
// no length in front, its end is found from its markers.
std::vector<SubRect> walk(const std::string& s, int major) {
  std::vector<SubRect> out;
  size_t i = 0;
  auto u8 = [&]() -> int {
    // A truncated encoding ends the test with an exception and not with a read past the end.
    if (i >= s.size()) throw std::runtime_error("short");
    return uint8_t(s[i++]);
  };
  auto u16 = [&]() { return (u8() << 8) | u8(); };
  while (i < s.size()) {
    // Braces evaluate from left to right, so the width is read before the type.
    SubRect sr{u16(), u8()};
    out.push_back(sr);
    // The 32-bit length leads straight to the next header, with no need to inflate.
    if (sr.type == 1) {
      uint32_t n = uint32_t(u16()) << 16;
      n |= uint32_t(u16());
      i += n;
      continue;
    }
    // From protocol 6 on a byte stands between the type and the JPEG, so the caller must pass the
    // protocol the encoder was given.
    if (major >= 6) u8();
    if (u16() != 0xFFD8) throw std::runtime_error("no SOI");
    for (;;) {
      if (u8() != 0xFF) throw std::runtime_error("no marker");
      int m = u8();
      // The end marker has no length field, so it must be caught before one is read.
      if (m == 0xD9) break;
      // A segment's length includes its own two bytes: 17 leaves 15 to skip.
      i += size_t(u16() - 2);
      if (m != 0xDA) continue;
      // After the scan header comes coded data of unknown length. 0xFF followed by 0 is a data
      // byte and 0xFF followed by 0xD0 to 0xD7 a restart, so only another value ends the scan; i
      // then rests on that marker's 0xFF.
      while (!(uint8_t(s.at(i)) == 0xFF && uint8_t(s.at(i + 1)) != 0 &&
               (uint8_t(s.at(i + 1)) < 0xD0 || uint8_t(s.at(i + 1)) > 0xD7)))
        i++;
    }
  }
  return out;
}

// Tells the encoder which protocol it writes for, which changes the bytes it puts before a JPEG.
class Sink : public EncoderCallback {
 public:
  explicit Sink(int major = 4) : major_(major) {}
  int protocolMajor() const override { return major_; }

 private:
  int major_;
};

using ColourFn = std::function<Rgba(int32_t x, int32_t y)>;

// The colour function gets the buffer's own coordinates, so a pattern lines up with blocks counted
// from the frame's corner.
void paint(ManagedPixelBuffer& pb, const ColourFn& f) {
  const Rect& r = pb.getRect();
  for (int32_t y = r.tl.y; y < r.br.y; y++)
    for (int32_t x = r.tl.x; x < r.br.x; x++)
      pb.setPixel(plat::Point(x, y), pb.getPf().pixelFromRGBA(f(x, y), nullptr));
}

Rgba smooth(int32_t x, int32_t y) {
  // Scaled for the 150 x 70 frame: at its last pixel, (149, 69), all three channels reach 255.
  return Rgba{x * 255 / 149, y * 255 / 69, (x + y) * 255 / 218, 255};
}
// Grain of a few levels on one colour: every pixel differs at full depth,
// none once the channels are cut to a few bits.
Rgba grain(int32_t x, int32_t y) {
  uint32_t h = (uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u) * 2654435761u;
  // Gives -6 to 6, so channels lie between 79 and 91; their top three bits are 2 throughout.
  // Separate shifts let the channels vary apart from each other.
  auto n = [&](int shift) { return int32_t((h >> shift) % 13) - 6; };
  return Rgba{85 + n(8), 85 + n(16), 85 + n(24), 255};
}
// Blue and yellow alternate like a chessboard: the sharpest possible edges but only two colours,
// which suits tiles and not JPEG.
Rgba flat(int32_t x, int32_t y) {
  return (x + y) & 1 ? Rgba{0, 0, 255, 255} : Rgba{255, 255, 0, 255};
}

TEST(JrleEncoder, JoinsNeighbouringBlocksOfOneKind) {
  struct Case {
    const char* name;
    PixelFormat pf;
    ColourFn colour;
    // Headers expected for the first band only, with equal neighbours already joined.
    std::vector<SubRect> band;
  } cases[] = {
      {"photo, photo, flat",
       kPf,
       [](int32_t x, int32_t y) { return x < 32 ? grain(x, y) : flat(x, y); },
       {{32, 0}, {8, 1}}},
      {"flat, photo, photo",
       kPf,
       [](int32_t x, int32_t y) { return x < 16 ? flat(x, y) : grain(x, y); },
       {{16, 1}, {24, 0}}},
      {"photo, flat, photo",
       kPf,
       [](int32_t x, int32_t y) { return x >= 16 && x < 32 ? flat(x, y) : grain(x, y); },
       {{16, 0}, {16, 1}, {8, 0}}},
      {"16 bits", PixelFormat::rgb565(), grain, {{40, 0}}},
      {"depth 8 is never JPEG", PixelFormat::rgb222(), grain, {{40, 1}}},
  };
  // Blocks start at columns 0, 16 and 32. In the first case two photo blocks become one JPEG of 16
  // + 16 = 32 columns and the flat 8 stay apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 40 x 20: two bands (16 and 4 rows) of blocks 16, 16 and 8 wide.
    ManagedPixelBuffer pb(c.pf, Rect(0, 0, 40, 20));
    paint(pb, c.colour);
    Sink sink;
    JrleEncoder enc(&sink);
    rdr::MemOutStream out;
    enc.encodeRect(pb.getRect(), out, pb, pb);
    const std::vector<SubRect>& want = c.band;
    // 4 is the Sink's default protocol; a different number here would misplace the JPEG's start.
    std::vector<SubRect> got = walk(str(out), 4);
    // Must stop the test on too few headers, because the range below would run past the end.
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(std::vector<SubRect>(got.begin(), got.begin() + long(want.size())), want);
    int widthSum = 0;
    // How the 4-row band is split is left open; its widths just have to add up to the full 40.
    for (size_t i = want.size(); i < got.size(); i++) widthSum += got[i].width;
    EXPECT_EQ(widthSum, 40);  // the second band covers the width once
  }
}

TEST(JrleEncoder, EmptyRectangleWritesNothing) {
  ManagedPixelBuffer pb(kPf, Rect(0, 0, 8, 8));
  Sink sink;
  JrleEncoder enc(&sink);
  rdr::MemOutStream out;
  // No columns but 5 rows: not even a header may be written.
  enc.encodeRect(Rect(3, 3, 3, 8), out, pb, pb);
  EXPECT_EQ(out.length(), 0);
}

TEST(JrleEncoder, AdjustsRegionsToTheBlockGrid) {
  Sink sink;
  JrleEncoder enc(&sink);
  Region r(Rect(5, 5, 20, 17));
  // Edges move outward to multiples of 16 from the origin: 5 goes down to 0, and 20 and 17 go up
  // to 32.
  enc.adjustRegion(r, Point(0, 0));
  EXPECT_TRUE(r == Region(Rect(0, 0, 32, 32)));
  Region s(Rect(5, 5, 20, 17));
  // With the grid starting at (3, 4), 20 goes up to 3 + 32 = 35, but 17 only to 4 + 16 = 20.
  enc.adjustRegion(s, Point(3, 4));
  EXPECT_TRUE(s == Region(Rect(3, 4, 35, 20)));
}

// Channel c of maximum 255 through a channel of maximum m and back.
int through(int c, int m) { return ((c * m + 127) / 255 * 255 + m / 2) / m; }

TEST(JrleEncoder, RunLengthColoursPassThroughTheReducedFormat) {
  struct Case {
    const char* text;
    // The maximum that all three channels are expected to pass through; text that names no format
    // is expected to end at 31.
    int max;  // 0: no limit
  } cases[] = {{"rgb666", 63}, {"rgb444", 15}, {"nonsense", 31}, {"pal8", 0}};
  const Rgba colour{0x13, 0x87, 0xE9, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // rgb666 is left unset, so that case tests the default.
    if (std::strcmp(c.text, "rgb666") != 0)
      JrleEncoder::reducedFormatParam().setParam(c.text, plat::kPriorityPolicy);
    Sink sink;
    JrleEncoder enc(&sink);
    // Unset before anything is encoded: the encoder must have taken the value when it was made,
    // and later tests find the default again.
    JrleEncoder::reducedFormatParam().unset(plat::kPriorityPolicy);
    ManagedPixelBuffer pb(kPf, Rect(0, 0, 20, 5));
    // One colour throughout makes the block run-length and not JPEG, so the result is exact and
    // predictable.
    paint(pb, [&](int32_t, int32_t) { return colour; });
    rdr::MemOutStream out;
    enc.encodeRect(pb.getRect(), out, pb, pb);
    Delivery d;
    test::DecodeResult got =
        decodeRects(encodingJRLE, kPf, pb.getRect(), {pb.getRect()}, str(out), d, 4);
    auto want = [&](int ch) { return c.max ? through(ch, c.max) : ch; };
    uint32_t px;
    // Pixel 7 of the first row, at byte 28, speaks for the others as the source has one colour.
    std::memcpy(&px, got.pixels.data() + 4 * 7, 4);
    Rgba seen;
    kPf.rgbaFromPixel(px, &seen, nullptr);
    EXPECT_EQ(seen.r, want(colour.r));
    EXPECT_EQ(seen.g, want(colour.g));
    EXPECT_EQ(seen.b, want(colour.b));
  }
}

struct FormatCase {
  const char* name;
  PixelFormat pf;
};

// In the first3 formats colour fills bytes 0 to 2 of a pixel in memory, in the last3 formats bytes
// 1 to 3. Names and order also shape the text compared with kEncodedBefore, so changing an entry
// means changing that too.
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

// Colours far apart, so that even bgr233 keeps them apart.
Rgba indexed(uint32_t i) {
  // Multiplication spreads neighbouring indexes over the whole range: 0 is black, while 1 gives
  // 158, 55, 121.
  uint32_t h = i * 2654435761u;
  return Rgba{int32_t(h >> 24), int32_t((h >> 16) & 0xFF), int32_t((h >> 8) & 0xFF), 255};
}

// With jpegClose false, pixels in blocks sent as JPEG aren't compared at all; run-length pixels
// are exact either way.
struct PatternCase {
  const char* name;
  ColourFn colour;
  // JPEG keeps these close; sharp noise it may blur (depth 32 sends even
  // noise as JPEG, its raw pixels being a byte longer than the reduced ones).
  bool jpegClose = false;
};

// The indexed patterns climb through the number of colours, 1, 2, 4, 16, 17 and then many, with
// and without runs, to reach different tile encodings. The last three aim at JPEG, and
// photoAndFlat switches every 16 pixels, in step with the blocks.
std::vector<PatternCase> patterns() {
  auto ix = [](std::function<uint32_t(int32_t, int32_t)> f) {
    // f is captured by value, since the returned function outlives this call.
    return [f](int32_t x, int32_t y) { return indexed(f(x, y)); };
  };
  return {
      {"solid", ix([](int32_t, int32_t) { return 3u; })},
      {"halves", ix([](int32_t, int32_t y) { return uint32_t(y % 16 < 8 ? 1 : 2); })},
      {"checker2", ix([](int32_t x, int32_t y) { return uint32_t((x + y) & 1); })},
      {"packed4", ix([](int32_t x, int32_t y) { return uint32_t((x * 3 + y) % 4); })},
      {"packed16", ix([](int32_t x, int32_t y) { return uint32_t((x + 5 * y) % 16); })},
      {"paletteRuns17", ix([](int32_t x, int32_t y) { return uint32_t(((x / 2) + y) % 17); })},
      {"many", ix([](int32_t x, int32_t y) { return uint32_t(x * 131 + y * 7919); })},
      {"manyRuns", ix([](int32_t x, int32_t y) { return uint32_t((x / 8) * 131 + y * 17); })},
      {"smooth", smooth, true},
      {"photo", grain, true},
      {"photoAndFlat",
       [](int32_t x, int32_t y) { return (x / 16 + y / 16) % 2 ? grain(x, y) : indexed(x / 5); },
       true},
  };
}

class JrleRoundTrip : public ::testing::TestWithParam<FormatCase> {
 protected:
  // Run-length colours are kept whole, so that those pixels come back exactly.
  void SetUp() override {
    registerDecoders();
    // The parameter is shared by the whole program, so TearDown has to unset it; it is set before
    // the test makes its encoders.
    JrleEncoder::reducedFormatParam().setParam("rgb888", plat::kPriorityPolicy);
  }
  void TearDown() override { JrleEncoder::reducedFormatParam().unset(plat::kPriorityPolicy); }
};

TEST_P(JrleRoundTrip, EveryKindOfSubRectangleDecodesToTheSource) {
  const PixelFormat& pf = GetParam().pf;
  const int bytes = pf.bpp / 8;
  const Rect frame(0, 0, 150, 70);  // partial blocks and tiles at the right and bottom
  // The split at row 32 is a multiple of 16. One encoder writes both rectangles, so they must be
  // decoded in the same order for the deflate stream to continue.
  const Rect rects[] = {Rect(0, 0, 150, 32), Rect(0, 32, 150, 70)};
  for (int major : {3, 4, 6}) {
    for (const PatternCase& pc : patterns()) {
      SCOPED_TRACE(std::string(pc.name) + " protocol " + std::to_string(major));
      ManagedPixelBuffer pb(pf, frame);
      paint(pb, pc.colour);
      Sink sink(major);
      JrleEncoder enc(&sink);
      // High quality keeps the JPEG error within the 24 levels allowed below.
      enc.jpeg().setQuality(95);
      std::vector<std::string> messages;
      // Marks each pixel sent as JPEG, to choose between the exact and the tolerant comparison.
      std::vector<bool> photo(size_t(frame.width() * frame.height()));
      int photoBlocks = 0;
      for (const Rect& r : rects) {
        rdr::MemOutStream out;
        enc.encodeRect(r, out, pb, pb);
        messages.push_back(str(out));
        for (int32_t y = r.tl.y; y < r.br.y; y += 16)
          for (int32_t x = r.tl.x; x < r.br.x; x += 16) {
            Rect block(x, y, std::min(x + 16, r.br.x), std::min(y + 16, r.br.y));
            // Asks the encoder for its own verdict on the same 16-pixel grid, counted from the
            // rectangle's corner and cut at its edges.
            if (!enc.blockIsPhoto(block, pb)) continue;
            photoBlocks++;
            for (int32_t by = block.tl.y; by < block.br.y; by++)
              for (int32_t bx = block.tl.x; bx < block.br.x; bx++)
                photo[size_t(by * frame.width() + bx)] = true;
          }
      }
      // Without a single photo block, the tolerant comparison would never run and the case would
      // pass without testing JPEG.
      if (pf.depth >= 16 && std::string(pc.name).starts_with("photo")) {
        EXPECT_GT(photoBlocks, 0);
      }
      Delivery d;
      d.kind = Delivery::kRandom;
      // Later protocols get each rectangle as its own message; for protocol 3 the two are simply
      // joined.
      d.framed = major != 3;
      std::string wire;
      if (d.framed) {
        wire = test::frameMessages(messages);
      } else {
        for (const auto& m : messages) wire += m;
      }
      test::DecodeResult got =
          decodeRects(encodingJRLE, pf, frame, {rects[0], rects[1]}, wire, d, major);
      std::vector<uint8_t> want(size_t(frame.width() * frame.height() * bytes));
      pb.getImage(want.data(), frame);
      int bad = 0;
      // Stops after five bad pixels per pattern, or one broken tile could print thousands of
      // lines.
      for (size_t i = 0; i < photo.size() && bad < 5; i++) {
        uint32_t g = pixelio::load(&got.pixels[i * size_t(bytes)], bytes);
        uint32_t w = pixelio::load(&want[i * size_t(bytes)], bytes);
        Rgba gc, wc;
        pf.rgbaFromPixel(g, &gc, nullptr);
        pf.rgbaFromPixel(w, &wc, nullptr);
        // Alpha is not carried: compare the colour.
        if (!photo[i]) {
          if (gc.r != wc.r || gc.g != wc.g || gc.b != wc.b) {
            ADD_FAILURE() << "run-length pixel " << i << ": " << std::hex << g << " != " << w;
            bad++;
          }
          continue;
        }
        // Wide enough for JPEG's rounding and blurred chroma on soft pictures, yet a misplaced
        // block or swapped channels in a smooth ramp would exceed it.
        auto far = [](int a, int b) { return std::abs(a - b) > 24; };
        if (pc.jpegClose && (far(gc.r, wc.r) || far(gc.g, wc.g) || far(gc.b, wc.b))) {
          ADD_FAILURE() << "JPEG pixel " << i << ": " << std::hex << g << " far from " << w;
          bad++;
        }
      }
    }
  }
}

// The format's name ends the test's name, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, JrleRoundTrip, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// The bench's photograph stand-in: a ramp with hard-edged patches and grain.
Rgba benchPhoto(int32_t x, int32_t y) {
  // Unsigned arithmetic wraps in a defined way, so the grain is the same in each run, as the
  // recorded hashes need.
  uint32_t h = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u + 12345u);
  int grain = int((h >> 16) % 9) - 4;
  int edge = ((x / 97) + (y / 61)) % 3 == 0 ? 60 : 0;
  // Clamping matters at the dark end: in row 0 green is just the grain, which can be -4 and
  // becomes 0.
  return Rgba{std::clamp(x * 200 / 150 + edge + grain, 0, 255),
              std::clamp(y * 220 / 70 + grain, 0, 255),
              std::clamp(180 - (x + y) * 120 / 220 + edge, 0, 255), 255};
}

// A block of k colours in turn, each held for `run` pixels: at k near 127
// the tile palette fills up.
ColourFn cycling(uint32_t k, int run) {
  return [k, run](int32_t x, int32_t y) {
    // Counts pixels 0 to 255 within a 16 x 16 block. With k 127 and runs of 2 there are 128 steps,
    // just enough to show all 127 colours and the first one again.
    return indexed(uint32_t((y % 16) * 16 + x % 16) / uint32_t(run) % k + 1);
  };
}

// 64-bit FNV-1a. Bytes are taken as unsigned, since sign extension would change the hash for
// values above 127.
uint64_t fnv1a(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Format, image and hash on each line, formats in the order of kFormats and images in the order of
// the test below. The first3 and last3 lines agree for the same byte order, as only the three
// colour bytes are sent.
const char* const kEncodedBefore =
    "bgr233 benchPhoto 2f31109ca059d44c\n"
    "bgr233 grain 9783e7171faff5ef\n"
    "bgr233 smooth dd8a9578c5e01fd3\n"
    "bgr233 flat 0108cf0547015274\n"
    "bgr233 cycling126 9ee1670eeaa30a00\n"
    "bgr233 cycling127 462d93adb663ea2a\n"
    "bgr233 cycling128 493dd84dfe1184f0\n"
    "bgr233 cycling127runs 80b5bf8e71d6b379\n"
    "bgr233 photoAndText bfcc96a3a6b4b87b\n"
    "rgb565le benchPhoto bf78c65ff2a2962b\n"
    "rgb565le grain cf0359f51dd9a02c\n"
    "rgb565le smooth 8d886b57c42ad9c8\n"
    "rgb565le flat dcdc0b834b66bc9e\n"
    "rgb565le cycling126 888cd4393295b90f\n"
    "rgb565le cycling127 a094c1b598a5f83e\n"
    "rgb565le cycling128 1ef472f075f304d9\n"
    "rgb565le cycling127runs 1121e36a3b617886\n"
    "rgb565le photoAndText 938f7747512b237a\n"
    "rgb565be benchPhoto b16ff52f82a0a7c5\n"
    "rgb565be grain 3634820b5699ebe9\n"
    "rgb565be smooth dd2ed26395043011\n"
    "rgb565be flat e350909df05522c2\n"
    "rgb565be cycling126 aefc3ddb8bef9a8b\n"
    "rgb565be cycling127 7a55b3f166505724\n"
    "rgb565be cycling128 4211461b265e3028\n"
    "rgb565be cycling127runs ab3113b65b967913\n"
    "rgb565be photoAndText 8313624b3620119e\n"
    "first3le benchPhoto be0378aa1851a634\n"
    "first3le grain f413fb9b319011fc\n"
    "first3le smooth 07ac84da017b3b21\n"
    "first3le flat 765b7cf5418acddf\n"
    "first3le cycling126 1c818a120caca753\n"
    "first3le cycling127 4d4a5df518f6c2d3\n"
    "first3le cycling128 a61c269989af139e\n"
    "first3le cycling127runs 49ba6fd82cd95953\n"
    "first3le photoAndText 0c491ca6c3e012de\n"
    "first3be benchPhoto 6899b1d9e03ab3ab\n"
    "first3be grain 8ee250f9ecaa947e\n"
    "first3be smooth 263fce22afe0d05c\n"
    "first3be flat 07934303b7a4e91e\n"
    "first3be cycling126 c43d8fd1d90e7552\n"
    "first3be cycling127 b6168307847cb694\n"
    "first3be cycling128 ced0406c56276dc5\n"
    "first3be cycling127runs 449ac5bb9a6d11e4\n"
    "first3be photoAndText 4d653592ef4953c5\n"
    "last3le benchPhoto be0378aa1851a634\n"
    "last3le grain f413fb9b319011fc\n"
    "last3le smooth 07ac84da017b3b21\n"
    "last3le flat 765b7cf5418acddf\n"
    "last3le cycling126 1c818a120caca753\n"
    "last3le cycling127 4d4a5df518f6c2d3\n"
    "last3le cycling128 a61c269989af139e\n"
    "last3le cycling127runs 49ba6fd82cd95953\n"
    "last3le photoAndText 0c491ca6c3e012de\n"
    "last3be benchPhoto 6899b1d9e03ab3ab\n"
    "last3be grain 8ee250f9ecaa947e\n"
    "last3be smooth 263fce22afe0d05c\n"
    "last3be flat 07934303b7a4e91e\n"
    "last3be cycling126 c43d8fd1d90e7552\n"
    "last3be cycling127 b6168307847cb694\n"
    "last3be cycling128 ced0406c56276dc5\n"
    "last3be cycling127runs 449ac5bb9a6d11e4\n"
    "last3be photoAndText 4d653592ef4953c5\n"
    "argble benchPhoto bdf7614b5770fa82\n"
    "argble grain 443f43ca8fa01a51\n"
    "argble smooth 746b86b96ea794ad\n"
    "argble flat 83d7e00c6badc582\n"
    "argble cycling126 d034ba577725d149\n"
    "argble cycling127 a5c6ecf86b3c40f6\n"
    "argble cycling128 c03a659ad53d3161\n"
    "argble cycling127runs 836fbae774b5ea97\n"
    "argble photoAndText 739b8521fc6d8958\n"
    "argbbe benchPhoto 783b3d43fe7add64\n"
    "argbbe grain a1e43b146f15abc1\n"
    "argbbe smooth 627f11c0b598cae4\n"
    "argbbe flat 2f132c01c0577a04\n"
    "argbbe cycling126 65f4010ef3eb8dfe\n"
    "argbbe cycling127 a6b0bf08e4c8a7b3\n"
    "argbbe cycling128 05f55457fe76ab60\n"
    "argbbe cycling127runs d5270bc57187c910\n"
    "argbbe photoAndText 89e03fb7ab62c566\n";

// Whole messages of the encoder as it stood before its photograph test was
// rewritten (the JPEG parts as Debian 12's libjpeg-turbo writes them).
TEST(JrleEncoder, WritesWhatItWroteBefore) {
  const std::vector<std::pair<const char*, ColourFn>> images = {
      {"benchPhoto", benchPhoto},
      {"grain", grain},
      {"smooth", smooth},
      {"flat", flat},
      {"cycling126", cycling(126, 1)},
      {"cycling127", cycling(127, 1)},
      {"cycling128", cycling(128, 1)},
      {"cycling127runs", cycling(127, 2)},
      {"photoAndText",
       [](int32_t x, int32_t y) {
         return (x / 16 + y / 16) % 3       ? benchPhoto(x, y)
                : (x * 7 + y * 3) % 11 == 0 ? Rgba{10, 10, 10, 255}
                                            : Rgba{250, 250, 250, 255};
       }},
  };
  const Rect frame(0, 0, 150, 70);
  // The second rectangle starts on the 16-pixel grid of the frame; the third starts at (3, 5), so
  // its blocks cut across the pattern's.
  const Rect rects[] = {frame, Rect(16, 16, 150, 70), Rect(3, 5, 77, 41)};
  std::string got;
  for (const FormatCase& f : kFormats) {
    for (const auto& [name, colour] : images) {
      ManagedPixelBuffer pb(f.pf, frame);
      paint(pb, colour);
      Sink sink(6);
      JrleEncoder enc(&sink);
      enc.jpeg().setQuality(50);
      rdr::MemOutStream out;
      // All three go through one encoder into one stream, so the hash also covers state carried
      // from one rectangle to the next.
      for (const Rect& r : rects) enc.encodeRect(r, out, pb, pb);
      char line[96];
      // Padding to 16 digits keeps leading zeros, as in 07ac84da017b3b21.
      std::snprintf(line, sizeof line, "%s %s %016llx\n", f.name, name,
                    static_cast<unsigned long long>(fnv1a(str(out))));
      got += line;
    }
  }
  // Compared once at the end, so a failure shows all changed lines together and which formats or
  // images they belong to.
  EXPECT_EQ(got, kEncodedBefore);
}

}  // namespace
}  // namespace rfb
