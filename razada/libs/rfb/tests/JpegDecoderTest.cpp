#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ColourMap.h"
#include "rfb/Encodings.h"
#include "rfb/JpegDecoder.h"
#include "rfb/JpegEncoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"
#include "rfb/Region.h"

namespace rfb {
namespace {

using test::decodeRects;
using test::Delivery;

const PixelFormat kPf(32, 24, false, true, 255, 255, 255, 16, 8, 0);

struct Image {
  int w, h, components;
  std::vector<uint8_t> samples;
};

Image gradient(int w, int h, int components = 3) {
  Image im{w, h, components, std::vector<uint8_t>(size_t(w * h * components))};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < components; c++)
        im.samples[size_t((y * w + x) * components + c)] = uint8_t(x * 7 + y * 3 + c * 80);
  return im;
}

// An image made by the library itself; abbreviated leaves the tables out.
std::string compress(const Image& im, int quality, bool abbreviated = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(im.w);
  c.image_height = JDIMENSION(im.h);
  c.input_components = im.components;
  c.in_color_space = im.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (abbreviated) jpeg_suppress_tables(&c, TRUE);
  jpeg_start_compress(&c, abbreviated ? FALSE : TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row =
        const_cast<uint8_t*>(&im.samples[size_t(c.next_scanline * im.w * im.components)]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string s(reinterpret_cast<char*>(out), size);
  free(out);
  return s;
}

// The library's own decoding of a complete image, as pixels of pf.
std::vector<uint8_t> reference(const std::string& jpeg, const Rect& frame, const Rect& at,
                               const PixelFormat& pf = kPf) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  d.dct_method = JDCT_IFAST;
  jpeg_start_decompress(&d);
  test::RecordingHandler h(pf, frame);
  std::vector<uint8_t> row(d.output_width * 3);
  while (d.output_scanline < d.output_height) {
    int y = int(d.output_scanline);
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    for (int x = 0; x < int(d.output_width); x++)
      h.pb.setPixel(
          plat::Point(at.tl.x + x, at.tl.y + y),
          pf.pixelFromRGBA(Rgba{row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255}, nullptr));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return h.pixels();
}

TEST(JpegDecoder, DecodesAsTheLibraryWhateverTheDelivery) {
  registerDecoders();
  const Rect frame(0, 0, 40, 30);
  const Rect at(3, 2, 40, 27);
  std::string jpeg = compress(gradient(at.width(), at.height()), 75);
  for (auto kind : {Delivery::kWhole, Delivery::kBytewise, Delivery::kRandom}) {
    for (int major : {3, 4}) {
      Delivery d;
      d.kind = kind;
      d.framed = major == 4;
      std::string data = major == 4 ? test::frameMessages({jpeg}) : jpeg + "tail";
      test::DecodeResult got = decodeRects(encodingJPEG, kPf, frame, {at}, data, d, major);
      EXPECT_EQ(got.pixels, reference(jpeg, frame, at));
      EXPECT_EQ(got.damage, std::vector<Rect>{at});
      if (major == 3) {
        EXPECT_EQ(got.consumed, int32_t(jpeg.size()));  // stops at EOI
      }
    }
  }
}

TEST(JpegDecoder, EveryDirectLayoutAndPathGivesTheLibrarysPixels) {
  registerDecoders();
  const Rect frame(0, 0, 40, 30);
  const Rect at(3, 2, 40, 27);  // odd width, unaligned start
  std::string jpeg = compress(gradient(at.width(), at.height()), 75);
  const PixelFormat formats[] = {
      kPf,                                                          // zero byte last
      PixelFormat(32, 24, false, true, 255, 255, 255, 0, 8, 16),    // the other order
      PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0),     // zero byte first
      PixelFormat(32, 24, false, true, 255, 255, 255, 24, 16, 8),   // likewise
      PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255),  // alpha: 255
      PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0),
  };
  for (const PixelFormat& pf : formats) {
    for (PixelPaths paths : {PixelPaths::kPlain, PixelPaths::kVector}) {
      setPixelPaths(paths);
      test::DecodeResult got = decodeRects(encodingJPEG, pf, frame, {at}, jpeg, Delivery(), 3);
      setPixelPaths(PixelPaths::kVector);
      char name[128];
      pf.print(name);
      EXPECT_EQ(got.pixels, reference(jpeg, frame, at, pf)) << name;
    }
  }
}

TEST(JpegDecoder, TablesCarryOverToTheNextImage) {
  registerDecoders();
  const Rect frame(0, 0, 16, 32);
  const Rect top(0, 0, 16, 16), bottom(0, 16, 16, 32);
  Image im = gradient(16, 16);
  std::string full = compress(im, 60);
  std::string bare = compress(im, 60, true);
  Delivery d;
  test::DecodeResult got = decodeRects(encodingJPEG, kPf, frame, {top, bottom}, full + bare, d, 3);
  std::vector<uint8_t> a = reference(full, frame, top);
  std::vector<uint8_t> b = reference(full, frame, bottom);
  for (size_t i = 0; i < a.size(); i++) a[i] = i < a.size() / 2 ? a[i] : b[i];
  EXPECT_EQ(got.pixels, a);
}

TEST(JpegDecoder, QualityByteStandsInForTheTables) {
  registerDecoders();
  // An image that brings its own tables replaces those of its quality byte;
  // the next table-less image with that byte needs them back.
  struct Step {
    int byte, tablesOf;
    bool carriesTables;
  };
  const Step steps[] = {{40, 40, false}, {40, 40, false}, {90, 90, false},
                        {90, 20, true},  {90, 90, false}, {40, 40, false}};
  const int n = int(std::size(steps));
  const Rect frame(0, 0, 16, 16 * n);
  Image im = gradient(16, 16);
  std::string data;
  std::vector<Rect> rects;
  std::vector<uint8_t> want(size_t(16 * 16 * n * 4));
  for (int i = 0; i < n; i++) {
    const Step& s = steps[i];
    Rect r(0, 16 * i, 16, 16 * i + 16);
    rects.push_back(r);
    data += char(s.byte) + compress(im, s.tablesOf, !s.carriesTables);
    std::vector<uint8_t> ref = reference(compress(im, s.tablesOf), frame, r);
    size_t from = size_t(16 * 16 * 4 * i), to = from + 16 * 16 * 4;
    std::copy(ref.begin() + long(from), ref.begin() + long(to), want.begin() + long(from));
  }
  Delivery d;
  d.kind = Delivery::kBytewise;
  EXPECT_EQ(decodeRects(encodingJPEG, kPf, frame, rects, data, d, 6).pixels, want);
}

TEST(JpegDecoder, RectanglesReachingPastTheBufferAreClipped) {
  registerDecoders();
  const Rect frame(0, 0, 16, 8);
  std::string jpeg = compress(gradient(16, 8), 80);
  std::vector<uint8_t> whole = reference(jpeg, frame, frame);
  Delivery d;
  const Rect at(8, 2, 24, 10);  // right half and bottom rows fall outside
  test::DecodeResult got = decodeRects(encodingJPEG, kPf, frame, {at}, jpeg, d, 3);
  EXPECT_EQ(got.damage, std::vector<Rect>{at});
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) {
      size_t i = size_t(y * 16 + x) * 4;
      if (x < 8 || y < 2) {
        EXPECT_EQ(got.pixels[i], 0xEE) << x << "," << y;  // untouched
      } else {
        size_t j = size_t((y - 2) * 16 + (x - 8)) * 4;
        EXPECT_EQ(
            std::vector<uint8_t>(got.pixels.begin() + long(i), got.pixels.begin() + long(i + 4)),
            std::vector<uint8_t>(whole.begin() + long(j), whole.begin() + long(j + 4)))
            << x << "," << y;
      }
    }
}

// One rectangle from a whole, fixed input.
void decodeOnce(int major, const Rect& r, const std::string& data) {
  test::TestDecoderCallback cb(major);
  JpegDecoder dec(&cb);
  test::RecordingHandler h(kPf, r);
  rdr::MemInStream in(data.data(), int32_t(data.size()));
  dec.readRect(r, in, h, kPf);
}

TEST(JpegDecoder, RejectsImagesThatDoNotFitTheRectangle) {
  struct Case {
    const char* name;
    Image image;
    const char* message;
  } cases[] = {
      {"wider", gradient(20, 10),
       "Protocol error: bad jpeg header 20x10 colorspace 3 components 3"},
      {"grey", gradient(16, 10, 1),
       "Protocol error: bad jpeg header 16x10 colorspace 1 components 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeOnce(3, Rect(0, 0, 16, 10), compress(c.image, 80));
      ADD_FAILURE() << "accepted";
    } catch (const plat::ProtocolError& e) {
      EXPECT_STREQ(e.msg(), c.message);
    }
  }
}

TEST(JpegDecoder, MalformedInputEndsInAnException) {
  const std::string good = compress(gradient(8, 8), 80);
  const std::string inputs[] = {
      "\x12\x34",                                       // no SOI
      std::string("\xff\xd8\xff\xc0\x00\x01", 6),       // length below 2
      good.substr(0, 20) + std::string("\xff\xd9", 2),  // cut short
  };
  for (const std::string& in : inputs) {
    EXPECT_THROW(decodeOnce(3, Rect(0, 0, 8, 8), in), plat::Exception);
  }
}

}  // namespace
}  // namespace rfb

namespace rfb {
namespace {

class Sink : public EncoderCallback {
 public:
  explicit Sink(int major) : major_(major) {}
  int protocolMajor() const override { return major_; }

 private:
  int major_;
};

// Whether the image holds a marker segment (none of these markers can occur
// inside entropy-coded data).
bool hasMarker(const std::string& image, uint8_t marker) {
  return image.find(std::string{'\xFF', char(marker)}) != std::string::npos;
}

TEST(JpegEncoder, ImagesDecodeCloseToTheSourceAndCarryTablesOnlyWhenNew) {
  registerDecoders();
  const Rect frame(0, 0, 37, 21);
  ManagedPixelBuffer pb(kPf, frame);
  for (int y = 0; y < 21; y++)
    for (int x = 0; x < 37; x++)
      pb.setPixel(plat::Point(x, y), kPf.pixelFromRGBA(Rgba{x * 6, y * 10, 128, 255}, nullptr));
  // Quality per image, and whether it brings quantisation and Huffman tables.
  struct Image {
    int quality;
    bool dqt, dht;
  };
  struct Case {
    int major;
    std::vector<Image> images;
  };
  const Case cases[] = {
      {3, {{95, true, true}, {95, false, false}, {90, true, false}, {90, false, false}}},
      {4, {{95, true, true}, {95, false, false}, {90, true, false}}},
      {6, {{95, false, false}, {95, false, false}, {90, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major);
    Sink sink(c.major);
    JpegEncoder enc(&sink, encodingJPEG);
    std::vector<std::string> images;
    for (const Image& im : c.images) {
      SCOPED_TRACE(images.size());
      enc.setQuality(im.quality);
      rdr::MemOutStream out;
      enc.encodeRect(frame, out, pb, pb);
      images.emplace_back(reinterpret_cast<const char*>(out.data()), size_t(out.length()));
      std::string image = images.back();
      if (c.major >= 6) {
        ASSERT_EQ(image[0], char(im.quality));
        image.erase(0, 1);
      }
      EXPECT_EQ(hasMarker(image, 0xDB), im.dqt);
      EXPECT_EQ(hasMarker(image, 0xC4), im.dht);
    }
    Delivery d;
    d.kind = Delivery::kRandom;
    d.framed = c.major == 4;
    std::string input;
    for (const std::string& image : images) input += image;
    if (d.framed) input = test::frameMessages(images);
    const std::vector<Rect> rects(images.size(), frame);
    test::DecodeResult got = decodeRects(encodingJPEG, kPf, frame, rects, input, d, c.major);
    EXPECT_EQ(got.consumed, int32_t(input.size()));
    std::vector<uint8_t> want(size_t(37 * 21 * 4));
    pb.getImage(want.data(), frame);
    for (size_t i = 0; i < want.size(); i++)
      if (i % 4 != 3) {
        EXPECT_NEAR(int(got.pixels[i]), int(want[i]), 12) << i;
      }
  }
}

TEST(JpegEncoder, ColourMappedSourcesGoThroughTheirMap) {
  registerDecoders();
  const Rect frame(0, 0, 32, 32);
  ManagedColourMap cm(4);
  ManagedPixelBuffer pb(PixelFormat::pal8(), frame, &cm);
  // Blocks of one colour each; their inside, away from the blur of chroma
  // subsampling at the edges, keeps the colour.
  auto index = [](int x, int y) { return (x / 16) + 2 * (y / 16); };
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) pb.setPixel(plat::Point(x, y), uint32_t(index(x, y)));
  Sink sink(4);
  JpegEncoder enc(&sink, encodingJPEG);
  enc.setQuality(95);
  // The second palette replaces the first under the same pixels and format.
  const Rgb palettes[2][4] = {{{200, 30, 40}, {20, 180, 60}, {30, 40, 220}, {240, 240, 240}},
                              {{10, 10, 10}, {250, 200, 0}, {120, 0, 160}, {0, 200, 200}}};
  rdr::MemOutStream out;
  for (const auto& colours : palettes) {
    for (int i = 0; i < 4; i++) cm.setColour(i, colours[i]);
    enc.encodeRect(frame, out, pb, pb);
  }
  // One decoder, as the second image leaves the tables out; one above the other.
  std::string data(reinterpret_cast<const char*>(out.data()), size_t(out.length()));
  test::DecodeResult got = decodeRects(encodingJPEG, kPf, Rect(0, 0, 32, 64),
                                       {frame, Rect(0, 32, 32, 64)}, data, Delivery(), 3);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 32; x++) {
      if (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12) continue;
      const Rgb& want = palettes[y / 32][index(x, y % 32)];
      Rgba c;
      kPf.rgbaFromPixel(pixelio::load(&got.pixels[size_t(y * 32 + x) * 4], 4), &c, nullptr);
      EXPECT_NEAR(c.r, want.r, 12) << x << "," << y;
      EXPECT_NEAR(c.g, want.g, 12) << x << "," << y;
      EXPECT_NEAR(c.b, want.b, 12) << x << "," << y;
    }
}

TEST(JpegEncoder, RegionsWidenToTheBlockGrid) {
  struct Case {
    Rect in;
    Point origin;
    Rect out;
  };
  const Case cases[] = {
      {Rect(1, 1, 2, 2), Point(0, 0), Rect(0, 0, 16, 16)},
      {Rect(0, 0, 16, 32), Point(0, 0), Rect(0, 0, 16, 32)},
      {Rect(15, 16, 17, 33), Point(0, 0), Rect(0, 16, 32, 48)},
      {Rect(5, 5, 20, 17), Point(3, 4), Rect(3, 4, 35, 20)},
  };
  Sink sink(4);
  JpegEncoder enc(&sink, encodingJPEG);
  for (const Case& c : cases) {
    Region r(c.in);
    enc.adjustRegion(r, c.origin);
    EXPECT_TRUE(r == Region(c.out)) << c.in.text().c_str();
  }
}

TEST(JpegEncoder, QualitySettingsAreChecked) {
  Sink sink(4);
  JpegEncoder enc(&sink, encodingJPEG);
  auto record = [](uint16_t id, uint32_t q) {
    return std::string{char(id >> 8), char(id)} + test::be32(q);
  };
  std::string ok = record(1, 100);
  rdr::MemInStream in(ok.data(), int32_t(ok.size()));
  EXPECT_TRUE(enc.processSettings(in));
  EXPECT_EQ(enc.quality(), 100);
  std::string bad = record(1, 101);
  rdr::MemInStream in2(bad.data(), int32_t(bad.size()));
  EXPECT_THROW(enc.processSettings(in2), plat::ProtocolError);
  std::string other = record(2, 5);
  rdr::MemInStream in3(other.data(), int32_t(other.size()));
  EXPECT_TRUE(enc.processSettings(in3));
  EXPECT_EQ(in3.pos(), 2);
  EXPECT_EQ(enc.quality(), 100);
}

}  // namespace
}  // namespace rfb
