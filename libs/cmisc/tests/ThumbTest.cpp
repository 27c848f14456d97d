#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "cmisc/Thumb.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rfb/DecoderCallback.h"
#include "rfb/JrleDecoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "vwr/ServerRec.h"

namespace cmisc {
namespace {

const rfb::PixelFormat& rgb() { return rfb::PixelFormat::argb8888(); }

// A desktop-like picture: flat panels with text-like strokes on the left,
// a grainy photograph-like gradient on the right. With a width of a multiple
// of 32 the halves meet on a block edge.
std::unique_ptr<rfb::ManagedPixelBuffer> screen(int w, int h) {
  auto out = std::make_unique<rfb::ManagedPixelBuffer>(rgb(), rfb::Rect(0, 0, w, h));
  rfb::ManagedPixelBuffer& pb = *out;
  std::mt19937 rng(3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      rfb::Rgba c;
      int grain = int(rng() % 25) - 12;
      if (x < w / 2) {
        bool stroke = (y % 16 < 2) || ((x / 3 + y / 5) % 23 == 0);
        c = stroke ? rfb::Rgba{20, 20, 30, 255} : rfb::Rgba{230, 232, 240, 255};
      } else {
        c = rfb::Rgba{std::clamp((x * 255) / w + grain, 0, 255),
                      std::clamp((y * 255) / h + grain, 0, 255),
                      128 + (x + y) * 64 / (w + h) + grain, 255};
      }
      pb.setPixel(plat::Point(x, y), rgb().pixelFromRGBA(c, nullptr));
    }
  return out;
}

std::unique_ptr<rfb::ManagedPixelBuffer> noise(int w, int h) {
  auto out = std::make_unique<rfb::ManagedPixelBuffer>(rgb(), rfb::Rect(0, 0, w, h));
  rfb::ManagedPixelBuffer& pb = *out;
  std::mt19937 rng(7);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pb.setPixel(plat::Point(x, y), rng() | 0xFF000000u);
  return out;
}

rfb::Rgba colourAt(const rfb::FullFramePixelBuffer& pb, int x, int y) {
  rfb::Rgba c;
  pb.getPf().rgbaFromPixel(pb.getPixel(plat::Point(x, y)), &c, nullptr);
  return c;
}

vwr::ServerRec recordWith(const plat::MBuf& thumb) {
  vwr::ServerRec r;
  r.setThumbnail(thumb);
  return r;
}

// The stored picture decoded as it stands, without the blend.
std::set<int> rawAlphas(const plat::MBuf& bytes, int w, int h) {
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::argb8888(), rfb::Rect(0, 0, w, h));
  rfb::DecoderCallback cb;
  rfb::RenderingHandler handler(&pb);
  rfb::JrleDecoder decoder(&cb);
  rdr::MemInStream in(bytes.data() + 8, bytes.size() - 8);
  decoder.readRect(pb.getRect(), in, handler, rfb::PixelFormat::argb8888());
  std::set<int> alphas;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) alphas.insert(int(pb.getPixel(plat::Point(x, y)) >> 24));
  return alphas;
}

TEST(Thumb, ScreenRoundTripsOpaqueAndClose) {
  auto srcOwner = screen(192, 120);
  rfb::ManagedPixelBuffer& src = *srcOwner;
  plat::MBuf bytes = Thumb::encode(src);
  EXPECT_LE(bytes.size(), Thumb::kMaxBytes);
  vwr::ServerRec rec = recordWith(bytes);
  // Both kinds of part are in the picture: run-length ones without alpha.
  EXPECT_EQ(rawAlphas(bytes, 192, 120), (std::set<int>{0, 255}));

  rfb::ManagedPixelBuffer out;
  ASSERT_TRUE(Thumb::decode(rec, out));
  ASSERT_EQ(out.width(), 192);
  ASSERT_EQ(out.height(), 120);
  EXPECT_TRUE(out.getPf().equal(Thumb::nativeFormat()));
  int worst = 0;
  for (int y = 0; y < 120; y++)
    for (int x = 0; x < 192; x++) {
      rfb::Rgba a = colourAt(src, x, y), b = colourAt(out, x, y);
      // Run-length parts come as alpha 0 and JPEG parts as 255; both end opaque.
      ASSERT_EQ(b.a, 255) << x << "," << y;
      int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      worst = std::max(worst, d);
    }
  // Flat parts go through the reduced 6-bit colours, photographic ones through JPEG.
  EXPECT_LE(worst, 24);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(Thumb::size(rec, w, h));
  EXPECT_EQ(w, 192);
  EXPECT_EQ(h, 120);
}

TEST(Thumb, NoisyFullSizeImageIsTooLarge) {
  auto src = noise(1023, 1023);
  try {
    Thumb::encode(*src);
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    std::string m = e.msg();
    EXPECT_EQ(m.rfind("Thumbnail too large at ", 0), 0u) << m;
    EXPECT_NE(m.find(" bytes (limit 36864 bytes)"), std::string::npos) << m;
  }
}

TEST(Thumb, EncodeRefusesSizesOutsideTheLimits) {
  for (int side : {1024, 0}) {
    SCOPED_TRACE(side);
    rfb::ManagedPixelBuffer pb(rgb(), rfb::Rect(0, 0, side, 1));
    EXPECT_THROW(Thumb::encode(pb), plat::Exception);
  }
  rfb::ManagedPixelBuffer tiny(rgb(), rfb::Rect(5, 5, 6, 6));
  tiny.setPixel(plat::Point(5, 5), 0xFF336699u);
  rfb::ManagedPixelBuffer out;
  ASSERT_TRUE(Thumb::decodeBytes(Thumb::encode(tiny).data(), Thumb::encode(tiny).size(), out));
  EXPECT_EQ(out.width(), 1);
}

TEST(Thumb, HiddenPreviewsAndMissingOnesDecodeNothing) {
  vwr::ServerRec none;
  rfb::ManagedPixelBuffer out;
  EXPECT_FALSE(Thumb::decode(none, out));
  int32_t w, h;
  EXPECT_FALSE(Thumb::size(none, w, h));

  vwr::ServerRec rec = recordWith(Thumb::encode(*screen(32, 32)));
  plat::BoolParameter& hide = Thumb::hideScreenshotsParam();
  EXPECT_TRUE(hide.hasFlag("notPerConn"));
  hide.setParam("1", plat::kPriorityPreference);
  EXPECT_FALSE(Thumb::decode(rec, out));
  EXPECT_FALSE(Thumb::size(rec, w, h));
  hide.unset(plat::kPriorityPreference);
  EXPECT_TRUE(Thumb::decode(rec, out));
}

TEST(Thumb, DecodeIntoATargetRectangle) {
  vwr::ServerRec rec = recordWith(Thumb::encode(*screen(40, 30)));
  rfb::ManagedPixelBuffer canvas(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, 64, 64));
  const uint32_t marker = 0x00ABCDEF;
  canvas.fillRect(canvas.getRect(), marker);
  ASSERT_TRUE(Thumb::decode(rec, canvas, rfb::Rect(50, 10, 60, 20)));
  EXPECT_EQ(canvas.getPixel(plat::Point(49, 10)), marker);
  EXPECT_NE(canvas.getPixel(plat::Point(50, 10)), marker);
  EXPECT_NE(canvas.getPixel(plat::Point(59, 19)), marker);
  EXPECT_EQ(canvas.getPixel(plat::Point(60, 15)), marker);  // clipped to the target
  EXPECT_EQ(canvas.getPixel(plat::Point(55, 20)), marker);
}

TEST(Thumb, DamagedDataIsRefused) {
  plat::MBuf good = Thumb::encode(*screen(48, 20));
  std::string base(reinterpret_cast<const char*>(good.data()), size_t(good.size()));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"header only", base.substr(0, 8)},
      {"cut short", base.substr(0, base.size() / 2)},
      {"wide", std::string("\0\0\4\0\0\0\0\1", 8) + base.substr(8)},
      {"bad sub-rectangle type", base.substr(0, 10) + '\x07' + base.substr(11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rfb::ManagedPixelBuffer out;
    EXPECT_FALSE(Thumb::decodeBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                    int32_t(c.bytes.size()), out));
  }
}

}  // namespace
}  // namespace cmisc
