#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "rfb/ColorCubeOrth.h"
#include "rfb/ColourMap.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"
#include "rfb/TransPixelBuffer.h"

using plat::Point;
using rfb::ColorCubeOrth;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;
using rfb::Rgb;
using rfb::TransPixelBuffer;
using Method = rfb::TransPixelBuffer::Method;

namespace {

class PathsGuard {
 public:
  explicit PathsGuard(rfb::PixelPaths p) : old_(rfb::pixelPaths()) { rfb::setPixelPaths(p); }
  ~PathsGuard() { rfb::setPixelPaths(old_); }

 private:
  rfb::PixelPaths old_;
};

struct NamedPf {
  const char* name;
  PixelFormat pf;
};

std::vector<NamedPf> formats() {
  return {
      {"bgr233", PixelFormat()},
      {"pal8", PixelFormat::pal8()},
      {"rgb565", PixelFormat::rgb565()},
      {"rgb565be", PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0)},
      {"rgb555", PixelFormat::rgb555()},
      {"rgb24", PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0)},
      {"bgr24", PixelFormat(24, 24, false, true, 255, 255, 255, 0, 8, 16)},
      {"rgb888", PixelFormat::rgb888()},
      {"rgb888be", PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0)},
      {"bgr888", PixelFormat::bgr888()},
      {"xrgb888", PixelFormat(32, 24, false, true, 255, 255, 255, 24, 16, 8)},
  };
}

void randomFill(ManagedPixelBuffer& pb, std::mt19937& rng) {
  int32_t stride;
  uint8_t* p = pb.getPixelsRW(pb.getRect(), &stride);
  size_t n = size_t(stride) * pb.height() * (pb.getPf().bpp / 8);
  for (size_t i = 0; i < n; i++) p[i] = uint8_t(rng());
}

uint32_t pixelAt(const uint8_t* base, int32_t stride, int bytes, int32_t x, int32_t y) {
  return rfb::pixelio::load(base + (ptrdiff_t(y) * stride + x) * bytes, bytes);
}

uint32_t channelRef(uint32_t i, uint32_t inMax, uint32_t outMax) {
  return inMax ? (i * outMax + inMax / 2) / inMax : 0;
}

// The output pixel a single input pixel must become, worked out on its own.
uint32_t reference(const TransPixelBuffer& t, const PixelFormat& in, const rfb::ColourMap* inCm,
                   uint32_t p) {
  const PixelFormat& out = t.getPf();
  if (t.method() == Method::kNone) return p;
  // The byte-order cases move bytes: blue and red change places, a padding
  // byte is kept (32 to 32) or zero (24 to 32).
  if (t.method() == Method::kShuffle32To24) return (p >> 16 & 0xff) | (p & 0xff00) | (p & 0xff) << 16;
  if (t.method() == Method::kShuffle24To32) return (p >> 16 & 0xff) | (p & 0xff00) | (p & 0xff) << 16;
  if (t.method() == Method::kShuffle32To32)
    return (p >> 16 & 0xff) | (p & 0xff00) | (p & 0xff) << 16 | (p & 0xff000000u);
  if (t.method() == Method::kChannel && out.trueColour) {
    // Channel tables scale each channel straight from the input maximum.
    uint32_t v = in.swap(p);
    auto ch = [&](uint32_t max, uint32_t shift) { return max ? (v >> shift) & max : 0; };
    uint32_t r = channelRef(ch(in.redMax, in.redShift), in.redMax, out.redMax);
    uint32_t g = channelRef(ch(in.greenMax, in.greenShift), in.greenMax, out.greenMax);
    uint32_t b = channelRef(ch(in.blueMax, in.blueShift), in.blueMax, out.blueMax);
    return out.swap(r << out.redShift | g << out.greenShift | b << out.blueShift);
  }
  Rgb c;
  if (in.trueColour)
    in.rgbFromPixel(p, &c, nullptr);
  else if (inCm)
    inCm->lookup(int32_t(p & 0xff), &c);
  if (t.method() == Method::kChannelCube) {
    const ColorCubeOrth* cube = static_cast<const ColorCubeOrth*>(t.cubeOrSourceColourMap());
    Rgb q;
    cube->lookup(cube->findColour(c), &q);
    return uint32_t(t.getColourMap()->findColour(q));
  }
  return out.pixelFromRGB(c, t.getColourMap());
}

// Translates a random picture through the buffer and checks every pixel.
void checkAgainstReference(TransPixelBuffer& t, ManagedPixelBuffer& src, const char* what) {
  const Rect r(3, 2, 3 + 37, 2 + 5);
  int32_t inStride, outStride;
  const uint8_t* in = src.getPixelsR(r, &inStride);
  const uint8_t* out = t.getPixelsR(r, &outStride);
  const int ib = src.getPf().bpp / 8, ob = t.getPf().bpp / 8;
  for (int32_t y = 0; y < r.height(); y++)
    for (int32_t x = 0; x < r.width(); x++) {
      uint32_t p = pixelAt(in, inStride, ib, x, y);
      uint32_t want = reference(t, src.getPf(), src.getColourMap(), p);
      uint32_t mask = ob == 4 ? 0xffffffffu : (1u << (8 * ob)) - 1;
      ASSERT_EQ(pixelAt(out, outStride, ob, x, y), want & mask)
          << what << " at " << x << "," << y << " input " << std::hex << p;
    }
  // getImage with an explicit stride writes the same pixels.
  std::vector<uint8_t> copy(size_t(r.width() + 4) * r.height() * ob);
  t.getImage(copy.data(), r, r.width() + 4);
  for (int32_t y = 0; y < r.height(); y++)
    for (int32_t x = 0; x < r.width(); x++)
      ASSERT_EQ(pixelAt(copy.data(), r.width() + 4, ob, x, y),
                pixelAt(out, outStride, ob, x, y))
          << what;
}

rfb::ManagedColourMap randomPalette(std::mt19937& rng) {
  rfb::ManagedColourMap cm(256);
  for (int i = 0; i < 256; i++)
    cm.setColour(i, Rgb{int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256)});
  return cm;
}

}  // namespace

TEST(ColorCubeOrth, LevelsAndIndices) {
  ColorCubeOrth cube(6, 6, 6);
  EXPECT_EQ(cube.size(), 216);
  EXPECT_TRUE(cube.isOrthogonal());
  EXPECT_EQ(cube.findColour({255, 255, 255}), 215);
  EXPECT_EQ(cube.findColour({0, 0, 0}), 0);
  EXPECT_EQ(cube.findColour({255, 0, 0}), 180);
  EXPECT_EQ(cube.findColour({0, 0, 255}), 5);
  // Level 1 of 6 is 51; 25 rounds down to level 0, 26 up to 1.
  EXPECT_EQ(cube.findColour({0, 26, 25}), 6);
  Rgb c;
  cube.lookup(6 * 6 + 6 + 1, &c);
  EXPECT_EQ(c, (Rgb{51, 51, 51}));
  Rgb untouched{1, 2, 3};
  cube.lookup(216, &untouched);
  EXPECT_EQ(untouched, (Rgb{1, 2, 3}));

  ColorCubeOrth one(1, 1, 1);
  one.lookup(0, &c);
  EXPECT_EQ(c, (Rgb{0, 0, 0}));
  EXPECT_EQ(one.findColour({255, 255, 255}), 0);
  ColorCubeOrth none(0, 0, 0);
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(none.findColour({255, 255, 255}), 0);
}

TEST(TransPixelBuffer, EveryFormatPairMatchesThePerPixelReference) {
  std::mt19937 rng(7);
  rfb::ManagedColourMap palette = randomPalette(rng);
  for (bool channel16 : {false, true}) {
    for (const NamedPf& in : formats()) {
      ManagedPixelBuffer src(in.pf, Rect(0, 0, 45, 9), &palette);
      randomFill(src, rng);
      for (const NamedPf& out : formats()) {
        for (rfb::PixelPaths paths : {rfb::PixelPaths::kVector, rfb::PixelPaths::kPlain}) {
          PathsGuard guard(paths);
          TransPixelBuffer t(channel16);
          t.setPF(out.pf);
          t.setSource(&src);
          std::string what = std::string(in.name) + " to " + out.name +
                             (channel16 ? " (channel16)" : "") +
                             (paths == rfb::PixelPaths::kPlain ? " plain" : "");
          checkAgainstReference(t, src, what.c_str());
        }
      }
    }
  }
}

TEST(TransPixelBuffer, SameFormatPassesThrough) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 8, 8));
  TransPixelBuffer t;
  t.setPF(PixelFormat::rgb888());
  t.setSource(&src);
  EXPECT_EQ(t.method(), Method::kNone);
  int32_t s1, s2;
  EXPECT_EQ(t.getPixelsR(Rect(1, 1, 4, 4), &s1), src.getPixelsR(Rect(1, 1, 4, 4), &s2));
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(t.getRect(), src.getRect());
}

TEST(TransPixelBuffer, ByteOrderPairsUseShuffles) {
  struct Case {
    PixelFormat in, out;
    Method want;
  } cases[] = {
      {PixelFormat::rgb888(), PixelFormat(24, 24, false, true, 255, 255, 255, 0, 8, 16),
       Method::kShuffle32To24},
      {PixelFormat(24, 24, false, true, 255, 255, 255, 0, 8, 16), PixelFormat::rgb888(),
       Method::kShuffle24To32},
      {PixelFormat::rgb888(), PixelFormat::bgr888(), Method::kShuffle32To32},
      {PixelFormat::byteBGRA(), PixelFormat::byteRGBA(), Method::kShuffle32To32},
      {PixelFormat::rgb888(), PixelFormat::rgb565(), Method::kChannel},
      {PixelFormat::rgb565(), PixelFormat::rgb888(), Method::kSimple},
  };
  for (const Case& c : cases) {
    ManagedPixelBuffer src(c.in, Rect(0, 0, 4, 4));
    TransPixelBuffer t;
    t.setPF(c.out);
    t.setSource(&src);
    EXPECT_EQ(t.method(), c.want);
  }
}

TEST(TransPixelBuffer, Rgb565ChannelsWidenToEightBits) {
  ManagedPixelBuffer src(PixelFormat::rgb565(), Rect(0, 0, 3, 1));
  src.setPixel({0, 0}, 31u << 11);
  src.setPixel({1, 0}, 63u << 5);
  src.setPixel({2, 0}, 16u << 5);
  TransPixelBuffer t;
  t.setPF(PixelFormat::rgb888());
  t.setSource(&src);
  int32_t stride;
  const uint8_t* p = t.getPixelsR(Rect(0, 0, 3, 1), &stride);
  EXPECT_EQ(pixelAt(p, stride, 4, 0, 0), 0xff0000u);
  EXPECT_EQ(pixelAt(p, stride, 4, 1, 0), 0x00ff00u);
  EXPECT_EQ(pixelAt(p, stride, 4, 2, 0), 65u << 8);
}

TEST(TransPixelBuffer, LimitFormatQuantisesEvenBetweenEqualFormats) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 4, 1));
  const uint32_t in[4] = {0x000000, 0x405060, 0x8090a0, 0xfefdfc};
  for (int x = 0; x < 4; x++) src.setPixel({x, 0}, in[x]);
  TransPixelBuffer t;
  t.setPF(PixelFormat::rgb888());
  t.setLimitPF(PixelFormat(8, 6, false, true, 3, 3, 3, 4, 2, 0));
  t.setSource(&src);
  EXPECT_EQ(t.method(), Method::kChannel);
  int32_t stride;
  const uint8_t* p = t.getPixelsR(Rect(0, 0, 4, 1), &stride);
  for (int x = 0; x < 4; x++) {
    uint32_t v = pixelAt(p, stride, 4, x, 0);
    for (int shift : {0, 8, 16}) {
      uint32_t c = (v >> shift) & 0xff;
      EXPECT_TRUE(c == 0 || c == 85 || c == 170 || c == 255) << std::hex << v;
      uint32_t orig = (in[x] >> shift) & 0xff;
      EXPECT_EQ(c, (orig * 3 + 127) / 255 * 85);
    }
  }
  // A colour-map limit is ignored.
  TransPixelBuffer u;
  u.setPF(PixelFormat::rgb888());
  u.setLimitPF(PixelFormat::pal8());
  u.setSource(&src);
  EXPECT_EQ(u.method(), Method::kNone);
}

TEST(TransPixelBuffer, TrueColourToPaletteUsesACube) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 2, 1));
  src.setPixel({0, 0}, 0xffffff);
  src.setPixel({1, 0}, 0);
  TransPixelBuffer t;
  t.setPF(PixelFormat::pal8());
  t.setSource(&src);
  const auto* cube = dynamic_cast<const ColorCubeOrth*>(t.getColourMap());
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->nRed(), 6u);
  EXPECT_EQ(cube->size(), 216);
  int32_t stride;
  const uint8_t* p = t.getPixelsR(Rect(0, 0, 2, 1), &stride);
  EXPECT_EQ(p[0], 215);
  EXPECT_EQ(p[1], 0);

  // Depth 4 gets two levels; depth 1 an empty cube that maps all to 0.
  TransPixelBuffer small;
  small.setPF(PixelFormat(8, 4, false, false, 0, 0, 0, 0, 0, 0));
  small.setSource(&src);
  EXPECT_EQ(small.getColourMap()->size(), 8);
  TransPixelBuffer tiny;
  tiny.setPF(PixelFormat(8, 1, false, false, 0, 0, 0, 0, 0, 0));
  tiny.setSource(&src);
  EXPECT_EQ(tiny.getColourMap()->size(), 0);
  p = tiny.getPixelsR(Rect(0, 0, 2, 1), &stride);
  EXPECT_EQ(p[0], 0);
}

TEST(TransPixelBuffer, ExplicitPaletteGoesThroughTheCube) {
  std::mt19937 rng(3);
  rfb::ManagedColourMap out = randomPalette(rng);
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 45, 9));
  randomFill(src, rng);
  TransPixelBuffer t;
  t.setPF(PixelFormat::pal8());
  t.setColourMap(&out);
  t.setSource(&src);
  EXPECT_EQ(t.method(), Method::kChannelCube);
  EXPECT_EQ(t.getColourMap(), &out);
  checkAgainstReference(t, src, "rgb888 to explicit palette");

  // A palette source into another palette format with the same bpp passes through.
  ManagedPixelBuffer pal(PixelFormat::pal8(), Rect(0, 0, 4, 4), &out);
  TransPixelBuffer u;
  u.setPF(PixelFormat::pal8());
  u.setSource(&pal);
  EXPECT_EQ(u.method(), Method::kNone);
}

TEST(TransPixelBuffer, PaletteSourceTo24BitUsesFourByteEntries) {
  rfb::ManagedColourMap cm(256);
  cm.setColour(5, Rgb{1, 2, 3});
  ManagedPixelBuffer src(PixelFormat::pal8(), Rect(0, 0, 2, 1), &cm);
  src.setPixel({0, 0}, 5);
  TransPixelBuffer t;
  t.setPF(PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0));
  t.setSource(&src);
  EXPECT_EQ(t.method(), Method::kSimple);
  EXPECT_EQ(t.tableEntryBytes(), 4);
  int32_t stride;
  const uint8_t* p = t.getPixelsR(Rect(0, 0, 1, 1), &stride);
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[2], 1);
}

TEST(TransPixelBuffer, FollowsFormatAndSourceChanges) {
  ManagedPixelBuffer a(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  ManagedPixelBuffer b(PixelFormat::rgb565(), Rect(2, 2, 10, 6));
  TransPixelBuffer t;
  t.setSource(&a);  // default output: bgr233
  EXPECT_EQ(t.method(), Method::kChannel);
  t.setPF(PixelFormat::rgb888());
  EXPECT_EQ(t.method(), Method::kNone);
  t.setSource(&b);
  EXPECT_EQ(t.method(), Method::kSimple);
  EXPECT_EQ(t.getRect(), b.getRect());
  t.setSource(nullptr);
  EXPECT_TRUE(t.getRect().isEmpty());
}

TEST(TransPixelBuffer, TenBitChannelsScaleStraightToTheOutput) {
  // 10 bits a channel: the channel tables scale 1023 levels to 31 directly.
  PixelFormat in(32, 30, false, true, 1023, 1023, 1023, 20, 10, 0);
  std::mt19937 rng(11);
  ManagedPixelBuffer src(in, Rect(0, 0, 45, 9));
  randomFill(src, rng);
  for (const PixelFormat& out : {PixelFormat::rgb565(), PixelFormat::rgb888()}) {
    TransPixelBuffer t;
    t.setPF(out);
    t.setSource(&src);
    EXPECT_EQ(t.method(), Method::kChannel);
    checkAgainstReference(t, src, "10-bit channels");
  }
}
