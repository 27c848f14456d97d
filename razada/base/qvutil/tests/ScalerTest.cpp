/*
 * Tests Scaler against a separate area-average reference that works out each destination pixel
 * from the whole source. The helpers split pixels into channels as the expected kernel does,
 * weight them by overlap and encode the result again; the largest test does this for many format
 * pairs, sizes and both pixel paths, then repeats the scaling in tiles. Smaller tests pin worked
 * values, copying, byte order, errors and accumulator growth. Destination settings come first,
 * then setSource, after which a kernel is in place; a later size change is followed by
 * chooseKernel before getImage.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "qvutil/Scaler.h"
#include "rfb/ColourMap.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"

using plat::Point;
using qvutil::Scaler;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;
using rfb::Rgb;
using rfb::Rgba;

namespace {

// In the two formats with alpha, the last two arguments are alpha's shift and maximum: kArgb4444
// has it in bits 12 to 15, kRgba24 in bits 0 to 5.
const PixelFormat kRgb24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
const PixelFormat kRgb888Be(32, 24, true, true, 255, 255, 255, 16, 8, 0);
const PixelFormat kRgb565Be(16, 16, true, true, 31, 63, 31, 11, 5, 0);
const PixelFormat kRgb24Be(24, 24, true, true, 255, 255, 255, 16, 8, 0);
const PixelFormat kArgb4444(16, 16, false, true, 15, 15, 15, 8, 4, 0, 12, 15);
const PixelFormat kRgba24(24, 24, false, true, 63, 63, 63, 18, 12, 6, 0, 63);
const PixelFormat kRgb30(32, 30, false, true, 1023, 1023, 1023, 20, 10, 0);

// Writes raw bytes over whole strides, so unused pixel bits and any row padding become random too.
// A test that needs those bits clear has to mask or encode the pixels again afterwards.
void randomFill(ManagedPixelBuffer& pb, std::mt19937& rng) {
  int32_t stride;
  uint8_t* p = pb.getPixelsRW(pb.getRect(), &stride);
  size_t n = size_t(stride) * pb.height() * (pb.getPf().bpp / 8);
  for (size_t i = 0; i < n; i++) p[i] = uint8_t(rng());
}

// Stride counts pixels, so x is added before the offset is scaled to bytes.
uint32_t load(const uint8_t* base, int32_t stride, int bytes, int32_t x, int32_t y) {
  return rfb::pixelio::load(base + (ptrdiff_t(y) * stride + x) * bytes, bytes);
}

// Tells the kernels that average the stored channel fields from those that average decoded
// colours. It goes by prefix, so "same alpha 2" counts as raw as well.
bool rawFamily(const char* name) {
  std::string n(name);
  return n.rfind("same", 0) == 0 || n.rfind("fixed", 0) == 0;
}

// Channels as the kernel family sees them.
std::vector<int32_t> channels(const char* family, const PixelFormat& pf, const rfb::ColourMap* cm,
                              uint32_t v) {
  if (rawFamily(family)) {
    std::vector<int32_t> out;
    const uint32_t max[4] = {pf.redMax, pf.greenMax, pf.blueMax, pf.alphaMax};
    const uint32_t shift[4] = {pf.redShift, pf.greenShift, pf.blueShift, pf.alphaShift};
    // Alpha is a fourth channel only when the format has one; otherwise its bits are ignored.
    for (int i = 0; i < (pf.alphaMax ? 4 : 3); i++)
      out.push_back(int32_t((v >> shift[i]) & max[i]));
    return out;
  }
  Rgba c;
  pf.rgbaFromPixel(v, &c, cm);
  // Only the alpha target kernels carry the decoded alpha on. The others drop it, so encode later
  // receives three channels and takes its RGB branch.
  if (std::string(family).rfind("alpha target", 0) == 0) return {c.r, c.g, c.b, c.a};
  return {c.r, c.g, c.b};
}

// Reverses channels for the same family. The number of channels passed in, not the destination
// format, decides whether alpha is written.
uint32_t encode(const char* family, const PixelFormat& pf, const rfb::ColourMap* cm,
                const std::vector<int32_t>& ch) {
  if (rawFamily(family)) {
    const uint32_t shift[4] = {pf.redShift, pf.greenShift, pf.blueShift, pf.alphaShift};
    uint32_t v = 0;
    // The fields need no mask: a mean rounded as in referencePixel cannot exceed the largest
    // channel value that went in.
    for (size_t i = 0; i < ch.size(); i++) v |= uint32_t(ch[i]) << shift[i];
    return v;
  }
  if (ch.size() == 4) return pf.pixelFromRGBA(Rgba{ch[0], ch[1], ch[2], ch[3]}, cm);
  return pf.pixelFromRGB(Rgb{ch[0], ch[1], ch[2]}, cm);
}

int32_t overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  return int32_t(std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0)));
}

// Destination pixel (x, y) from the whole source, pixel by pixel: each source
// row's weighted mean rounded half up through the 2^23 reciprocal, then the
// weighted mean of those rows. Also returns the exact rational mean of each
// channel, scaled by 2 * srcW * srcH, for a closeness check.
uint32_t referencePixel(const char* family, const ManagedPixelBuffer& src, const PixelFormat& dpf,
                        const rfb::ColourMap* dcm, Point dstSz, int32_t x, int32_t y,
                        std::vector<double>* exact) {
  const int32_t sw = src.width(), sh = src.height();
  // The weights of a destination pixel add up to sw across and sh down, so dividing by these gives
  // means. The reciprocals are truncated (3 columns give 2796202) and must stay so to match the
  // kernels bit for bit. The products need 64 bits: a channel of 1023 reaches about 1023 * 2^23.
  const int64_t recipX = 8388608 / sw, recipY = 8388608 / sh;
  int32_t stride;
  const uint8_t* p = src.getPixelsR(src.getRect(), &stride);
  const int bytes = src.getPf().bpp / 8;
  std::vector<int64_t> acc(4, 0);
  std::vector<double> area(4, 0);
  // Channel count, learnt from the contributing pixels. Each destination pixel overlaps at least
  // one source pixel, so it is set before use.
  size_t n = 0;
  for (int32_t sy = 0; sy < sh; sy++) {
    int32_t wy = overlap(int64_t(sy) * dstSz.y, int64_t(sy + 1) * dstSz.y, int64_t(y) * sh,
                         int64_t(y + 1) * sh);
    if (!wy) continue;
    std::vector<int64_t> sum(4, 0);
    for (int32_t sx = 0; sx < sw; sx++) {
      int32_t wx = overlap(int64_t(sx) * dstSz.x, int64_t(sx + 1) * dstSz.x, int64_t(x) * sw,
                           int64_t(x + 1) * sw);
      if (!wx) continue;
      std::vector<int32_t> ch =
          channels(family, src.getPf(), src.getColourMap(), load(p, stride, bytes, sx, sy));
      n = ch.size();
      for (size_t c = 0; c < n; c++) {
        sum[c] += int64_t(ch[c]) * wx;
        area[c] += double(ch[c]) * wx * wy;
      }
    }
    // Each row is rounded before it is weighted. Summing the whole area and dividing once would
    // give other values in some cases, and the comparison is exact.
    for (size_t c = 0; c < n; c++) acc[c] += ((sum[c] + sw / 2) * recipX >> 23) * wy;
  }
  std::vector<int32_t> out(n);
  for (size_t c = 0; c < n; c++) out[c] = int32_t((acc[c] + sh / 2) * recipY >> 23);
  if (exact) {
    exact->assign(n, 0);
    // The weights over both axes add up to sw * sh, so this quotient is the unrounded mean in
    // channel levels.
    for (size_t c = 0; c < n; c++) (*exact)[c] = area[c] / (double(sw) * sh);
  }
  return encode(family, dpf, dcm, out);
}

struct Pair {
  PixelFormat src, dst;
  const char* family;  // the kernel expected
};

// The numbers in the names are bytes per pixel. The prefixes also steer channels and encode, so a
// wrong name upsets the reference as well as the name check. Big-endian kRgb888Be takes the
// general kernel even onto itself.
std::vector<Pair> kernelPairs() {
  return {
      {PixelFormat::rgb888(), PixelFormat::rgb565(), "general 4 to 2"},
      {PixelFormat::rgb888(), kRgb24, "general 4 to 3"},
      {kRgb888Be, kRgb888Be, "general 4 to 4"},
      {kRgb565Be, PixelFormat::rgb888(), "general 2 to 4"},
      {PixelFormat::rgb565(), kRgb565Be, "general 2 to 2"},
      {kRgb24, PixelFormat::bgr888(), "general 3 to 4"},
      {kRgb24Be, kRgb24, "general 3 to 3"},
      {PixelFormat::rgb888(), PixelFormat(), "general 4 to 1"},
      {PixelFormat::rgb888(), PixelFormat::pal8(), "general 4 to 1"},
      {PixelFormat::pal8(), PixelFormat::rgb888(), "8-bit source to 4"},
      {PixelFormat::pal8(), PixelFormat::rgb565(), "8-bit source to 2"},
      {PixelFormat(), kRgb24, "general 1 to 3"},
      {PixelFormat(), PixelFormat::rgb222(), "general 1 to 1"},
      {PixelFormat(), kRgb565Be, "general 1 to 2"},
      {PixelFormat(), PixelFormat(), "same 1"},
      {PixelFormat::rgb555(), PixelFormat::rgb555(), "same 2"},
      {kRgb24, kRgb24, "same 3"},
      {PixelFormat::bgr888(), PixelFormat::bgr888(), "same 4"},
      {kRgb30, kRgb30, "same 4"},
      {kArgb4444, kArgb4444, "same alpha 2"},
      {PixelFormat::argb8888(), PixelFormat::argb8888(), "same alpha 4"},
      {PixelFormat::pal8(), PixelFormat::argb8888(), "alpha target 1"},
      {PixelFormat::rgb565(), PixelFormat::argb8888(), "alpha target 2"},
      {kRgb24, PixelFormat::byteRGBA(), "alpha target 3"},
      {PixelFormat::byteRGBA(), PixelFormat::argb8888(), "alpha target 4"},
      {PixelFormat::rgb222(), PixelFormat::rgb222(), "fixed rgb222"},
      {PixelFormat::rgb565(), PixelFormat::rgb565(), "fixed rgb565"},
      {PixelFormat::rgb888(), PixelFormat::rgb888(), "fixed rgb888"},
  };
}

// Braced initialisers are evaluated left to right, so the generator's state alone fixes the
// palette.
rfb::ManagedColourMap randomPalette(std::mt19937& rng) {
  rfb::ManagedColourMap cm(256);
  for (int i = 0; i < 256; i++)
    cm.setColour(i, Rgb{int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256)});
  return cm;
}

// Without a stride argument the rows are packed at the width of r, so the vector is exactly the
// area times the pixel size.
std::vector<uint8_t> scaleAll(Scaler& s, Rect r) {
  std::vector<uint8_t> out(size_t(r.width()) * r.height() * (s.dstPf().bpp / 8));
  s.getImage(out.data(), r);
  return out;
}

}  // namespace

// Switches the pixel paths for one scope. The old setting is read before the new one is made, and
// it comes back even when a failed ASSERT returns early from the test.
struct PathsGuard {
  explicit PathsGuard(rfb::PixelPaths p) : old(rfb::pixelPaths()) { rfb::setPixelPaths(p); }
  ~PathsGuard() { rfb::setPixelPaths(old); }
  rfb::PixelPaths old;
};

// Widths past the vector paths' groups of eight: enlarging (taps within
// sixteen pixels), shrinking by more than three (taps gathered), and both
// with a tail of columns.
TEST(Scaler, EveryKernelMatchesTheAreaAverageReference) {
  std::mt19937 rng(5);
  rfb::ManagedColourMap srcCm = randomPalette(rng), dstCm = randomPalette(rng);
  const Point sizes[][2] = {{{7, 5}, {3, 4}},  {{5, 3}, {11, 7}},  {{4, 4}, {4, 9}},
                            {{9, 2}, {2, 5}},  {{40, 4}, {43, 5}}, {{67, 3}, {19, 4}},
                            {{37, 3}, {36, 2}}};
  for (const rfb::PixelPaths paths : {rfb::PixelPaths::kVector, rfb::PixelPaths::kPlain})
    for (const Pair& pr : kernelPairs()) {
      const PathsGuard guard(paths);
      ASSERT_STREQ(Scaler::kernelName(Scaler::kernelFor(pr.src, pr.dst)), pr.family);
      for (const auto& sz : sizes) {
        // The source starts at (3, 2), so a kernel that ignored the buffer's origin would read the
        // wrong pixels.
        ManagedPixelBuffer src(pr.src, Rect(Point(3, 2), Point(3 + sz[0].x, 2 + sz[0].y)), &srcCm);
        randomFill(src, rng);
        // Channels above their maximum would make the raw kernels disagree with
        // any decode; keep the unused bits clear for them.
        if (rawFamily(pr.family)) {
          for (int32_t y = src.getRect().tl.y; y < src.getRect().br.y; y++)
            for (int32_t x = src.getRect().tl.x; x < src.getRect().br.x; x++) {
              Rgba c;
              pr.src.rgbaFromPixel(src.getPixel({x, y}), &c, nullptr);
              src.setPixel({x, y}, pr.src.pixelFromRGBA(c, nullptr));
            }
        }
        Scaler s;
        s.setDstSize(sz[1]);
        s.setDstPf(pr.dst);
        s.setDstColourMap(&dstCm);
        // False keeps the destination format set above; the tests that pass true get the source's
        // format instead.
        s.setSource(&src, false);
        ASSERT_STREQ(Scaler::kernelName(s.kernel()), pr.family);
        std::vector<uint8_t> whole = scaleAll(s, Rect(sz[1]));
        const int b = pr.dst.bpp / 8;
        for (int32_t y = 0; y < sz[1].y; y++)
          for (int32_t x = 0; x < sz[1].x; x++) {
            std::vector<double> exact;
            uint32_t want = referencePixel(pr.family, src, pr.dst, &dstCm, sz[1], x, y, &exact);
            // Four bytes are a separate case because shifting a 32-bit value by 32 is undefined.
            // For two bytes the mask is 0xffff.
            uint32_t mask = b == 4 ? 0xffffffffu : (1u << (8 * b)) - 1;
            ASSERT_EQ(load(whole.data(), sz[1].x, b, x, y), want & mask)
                << pr.family << " " << sz[0].x << "x" << sz[0].y << " to " << sz[1].x << "x"
                << sz[1].y << " at " << x << "," << y;
          }
        // Tiles of any shape give the pixels of the whole.
        const int32_t w = sz[1].x, h = sz[1].y;
        // The filler makes a pixel that no tile writes stand out in the comparison.
        std::vector<uint8_t> tiled(whole.size(), 0xcd);
        for (int32_t ty = 0; ty < h; ty += 2)
          for (int32_t tx = 0; tx < w; tx += 3) {
            // Tiles are 3x2, clipped at the right and bottom edges: at width 11 the last one
            // covers columns 9 and 10. The stride passed below is the full width, so each tile
            // lands in its place within the whole image.
            Rect t(tx, ty, std::min(w, tx + 3), std::min(h, ty + 2));
            s.getImage(tiled.data() + (ptrdiff_t(ty) * w + tx) * b, t, w);
          }
        ASSERT_EQ(tiled, whole) << pr.family;
      }
    }
}

// Two roundings half up, each through a truncated reciprocal: never more
// than one and a half levels from the exact mean.
TEST(Scaler, ResultStaysCloseToTheExactMean) {
  std::mt19937 rng(9);
  for (const auto& sz :
       {std::pair{Point(13, 7), Point(5, 3)}, std::pair{Point(3, 5), Point(8, 7)}}) {
    ManagedPixelBuffer src(PixelFormat::bgr888(), Rect(sz.first));
    randomFill(src, rng);
    for (int32_t y = 0; y < sz.first.y; y++)
      for (int32_t x = 0; x < sz.first.x; x++)
        src.setPixel({x, y}, src.getPixel({x, y}) & 0xffffff);
    for (int32_t y = 0; y < sz.second.y; y++)
      for (int32_t x = 0; x < sz.second.x; x++) {
        // This measures the reference alone; the kernel test above ties the kernels to it bit for
        // bit.
        std::vector<double> exact;
        uint32_t v =
            referencePixel("same 4", src, PixelFormat::bgr888(), nullptr, sz.second, x, y, &exact);
        for (int c = 0; c < 3; c++) {
          // Channels come in the order red, green, blue, and bgr888 keeps red in the low byte.
          int shift = c == 0 ? 0 : c == 1 ? 8 : 16;
          EXPECT_NEAR(double((v >> shift) & 0xff), exact[size_t(c)], 1.5);
        }
      }
  }
}

TEST(Scaler, KnownValues) {
  PixelFormat grey = PixelFormat::bgr888();
  // 10 and 21 average to 16: ((31 + 1) * 4194304) >> 23.
  ManagedPixelBuffer two(grey, Rect(0, 0, 2, 1));
  two.setPixel({0, 0}, 0x0a0a0a);
  two.setPixel({1, 0}, 0x151515);
  Scaler s;
  s.setDstSize({1, 1});
  s.setSource(&two, true);
  EXPECT_EQ(scaleAll(s, Rect(0, 0, 1, 1))[0], 16);

  // 2 columns to 3: outer pixels kept, middle one the half-up mean.
  s.setDstSize({3, 1});
  s.chooseKernel();
  std::vector<uint8_t> three = scaleAll(s, Rect(0, 0, 3, 1));
  // Pixels are four bytes, so 0, 4 and 8 index their first bytes. The left pixel has weight 2 on
  // the value 10: (20 + 1) * 4194304 >> 23 = 10. The middle one has weight 1 on each source pixel
  // and gives 16.
  EXPECT_EQ(three[0], 10);
  EXPECT_EQ(three[4], 16);
  EXPECT_EQ(three[8], 21);

  // 2x2 to 6x6 repeats every pixel as a 3x3 block.
  ManagedPixelBuffer quad(PixelFormat::rgb888(), Rect(0, 0, 2, 2));
  const uint32_t px[4] = {0x123456, 0xabcdef, 0x010203, 0xfedcba};
  for (int i = 0; i < 4; i++) quad.setPixel({i % 2, i / 2}, px[i]);
  Scaler up;
  // At a whole factor each destination pixel lies inside one source pixel, and 2^23 / 2 is exact,
  // so no value may change.
  up.setDstSize({6, 6});
  up.setSource(&quad, true);
  std::vector<uint8_t> big = scaleAll(up, Rect(0, 0, 6, 6));
  for (int32_t y = 0; y < 6; y++)
    for (int32_t x = 0; x < 6; x++)
      EXPECT_EQ(load(big.data(), 6, 4, x, y), px[(y / 3) * 2 + x / 3]);
}

TEST(Scaler, UniformAreasStayExactUpTo16743) {
  // A uniform 255 survives while the half added for rounding outweighs what the truncated
  // reciprocal loses. By the reference's formula, (255 * 16743 + 8371) * 501 >> 23 = 255, but at
  // 16744 the reciprocal falls to 500 and the result is 254.
  for (int32_t n : {3, 7, 255, 4097, 16743}) {
    ManagedPixelBuffer row(PixelFormat::rgb888(), Rect(0, 0, n, 1));
    row.fillRect(row.getRect(), 0xff80ff);
    ManagedPixelBuffer col(PixelFormat::rgb888(), Rect(0, 0, 1, n));
    col.fillRect(col.getRect(), 0xff80ff);
    // The row exercises the horizontal reciprocal, the column the vertical one.
    for (ManagedPixelBuffer* pb : {&row, &col}) {
      Scaler s;
      s.setDstSize({1, 1});
      s.setSource(pb, true);
      std::vector<uint8_t> out = scaleAll(s, Rect(0, 0, 1, 1));
      EXPECT_EQ(load(out.data(), 1, 4, 0, 0), 0xff80ffu) << n;
    }
  }
}

TEST(Scaler, EqualSizeAndFormatCopies) {
  std::mt19937 rng(1);
  ManagedPixelBuffer src(kRgb24, Rect(5, 5, 15, 12));
  randomFill(src, rng);
  Scaler s;
  s.setDstSize({10, 7});
  s.setSource(&src, true);
  EXPECT_EQ(s.kernel(), &Scaler::copyKernel);
  // Copying moves pixels directly and needs no accumulators.
  EXPECT_EQ(s.accumulatorCount(), 0);
  std::vector<uint8_t> out(4 * 3 * 3);
  s.getImage(out.data(), Rect(2, 3, 6, 6));
  int32_t stride;
  // Destination (2, 3) is source (5 + 2, 5 + 3) = (7, 8). Rows are compared separately, 4 pixels
  // of 3 bytes each, because the source stride may be wider than the packed output.
  const uint8_t* p = src.getPixelsR(Rect(7, 8, 11, 11), &stride);
  for (int32_t y = 0; y < 3; y++)
    EXPECT_EQ(0, std::memcmp(out.data() + y * 12, p + y * stride * 3, 12));
}

TEST(Scaler, ByteOrderAndPaletteDestinations) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 2, 2));
  src.fillRect(src.getRect(), 0xff0000);
  // Expected bytes in memory order. Red in 565 is 0xf800, stored high byte first by the big-endian
  // format, while the 24-bit format is expected with red in its last byte. No destination palette
  // is set, and pal8 then yields index 0.
  struct Case {
    PixelFormat dst;
    std::vector<uint8_t> want;
  } cases[] = {
      {kRgb565Be, {0xf8, 0x00}},
      {kRgb24Be, {0x00, 0x00, 0xff}},
      {PixelFormat::pal8(), {0}},
  };
  for (const Case& c : cases) {
    Scaler s;
    s.setDstSize({1, 1});
    s.setDstPf(c.dst);
    s.setSource(&src, false);
    EXPECT_EQ(scaleAll(s, Rect(0, 0, 1, 1)), c.want);
  }
  // A palette source without a palette reads as black.
  ManagedPixelBuffer pal(PixelFormat::pal8(), Rect(0, 0, 2, 2));
  pal.fillRect(pal.getRect(), 7);
  Scaler s;
  s.setDstSize({1, 1});
  s.setDstPf(PixelFormat::rgb888());
  s.setSource(&pal, false);
  EXPECT_EQ(scaleAll(s, Rect(0, 0, 1, 1)), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(Scaler, UnscalablePairsThrowOnlyForPixels) {
  ManagedPixelBuffer alpha(PixelFormat::argb8888(), Rect(0, 0, 4, 4));
  ManagedPixelBuffer alpha24(kRgba24, Rect(0, 0, 4, 4));
  struct Case {
    ManagedPixelBuffer* src;
    PixelFormat dst;
  } cases[] = {{&alpha, PixelFormat::rgb888()}, {&alpha24, kRgba24}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Scaler::canScale(c.src->getPf(), c.dst));
    Scaler s;
    s.setDstSize({2, 2});
    s.setDstPf(c.dst);
    s.setSource(c.src, false);
    // Setting up such a pair succeeds and leaves no kernel. The error comes only once pixels are
    // asked for, and the zero-width rectangle below asks for none.
    EXPECT_EQ(s.kernel(), nullptr);
    uint8_t out[64];
    s.getImage(out, Rect(1, 1, 1, 2));
    try {
      s.getImage(out, Rect(0, 0, 1, 1));
      FAIL() << "no exception";
    } catch (plat::Exception& e) {
      // The expected message is built from the formats' own print output, so it follows any change
      // there.
      char from[128] = "", to[128] = "";
      c.src->getPf().print(from);
      c.dst.print(to);
      EXPECT_EQ(std::string(e.msg()), std::string("Scaler error: ") + from + " to " + to);
    }
  }
  // A Scaler that never got a source behaves the same way, with a message of its own.
  Scaler none;
  uint8_t out[4];
  none.getImage(out, Rect());
  try {
    none.getImage(out, Rect(0, 0, 1, 1));
    FAIL() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Scaler error: no source");
  }
}

TEST(Scaler, AccumulatorsGrowOnlyWhileScaling) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 8, 8));
  Scaler s;
  s.setDstSize({20, 4});
  s.setSource(&src, true);
  EXPECT_EQ(s.accumulatorCount(), 20);
  s.setDstSize({5, 4});
  s.chooseKernel();
  // There is one accumulator per destination column, and a narrower destination keeps those
  // already there: 20 stay for width 5, and only width 30 adds more.
  EXPECT_EQ(s.accumulatorCount(), 20);
  s.setDstSize({30, 4});
  s.chooseKernel();
  EXPECT_EQ(s.accumulatorCount(), 30);
}
