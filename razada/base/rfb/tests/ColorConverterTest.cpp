/*
 * Checks the conversion of pixel buffers into separate Y, Cb and Cr planes, for the four chroma
 * block shapes a converter can be built with. A test paints a buffer, calls setSize, sizes a
 * PlaneSet from the frame and blockSize, then runs convert and compares the planes with fixed
 * numbers or with those from another pixel format. The choice of pixel path and of VNNI is shared
 * state outside the converter, so the test that changes it puts it back before checking results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rfb/ColorConverter.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"

using plat::Point;
using rfb::ColorConverter;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

namespace {

// Owns the three planes and a Planes that points into them, so a copy would still point at the
// original's memory. The frame must be a multiple of the block: 44x6 with 4x2 blocks gives 11 * 3
// = 33 samples in each chroma plane.
struct PlaneSet {
  // The 0xee filling is none of the values the fixed-number tests expect, so a sample that convert
  // leaves unwritten fails the comparison.
  PlaneSet(Point frame, Point block)
      : y(size_t(frame.x) * frame.y, 0xee),
        cb(size_t(frame.x / block.x) * (frame.y / block.y), 0xee),
        cr(cb.size(), 0xee) {
    p.y = y.data();
    p.yStride = frame.x;
    p.cb = cb.data();
    p.cbStride = frame.x / block.x;
    p.cr = cr.data();
    p.crStride = frame.x / block.x;
  }
  // The declaration order matters, as cr takes its size from cb, which must be built first.
  std::vector<uint8_t> y, cb, cr;
  ColorConverter::Planes p;
};

}  // namespace

TEST(ColorConverter, AlignSizeRoundsDownToBlocks) {
  struct Case {
    int kind;
    Point block, aligned;
  } cases[] = {
      {0, {2, 2}, {100, 50}},
      {1, {2, 1}, {100, 51}},
      {2, {4, 2}, {100, 50}},
      {3, {1, 1}, {101, 51}},
  };
  // Each side is rounded down by itself: with 4x2 blocks 101 becomes 25 * 4 = 100 and 51 becomes
  // 50, while 2x1 blocks leave the height at 51. Then setSize must return and keep the rounded
  // size.
  for (const Case& c : cases) {
    ColorConverter conv(c.kind);
    EXPECT_EQ(conv.blockSize(), c.block) << c.kind;
    EXPECT_EQ(conv.alignSize({101, 51}), c.aligned) << c.kind;
    EXPECT_EQ(conv.setSize({101, 51}), c.aligned);
    EXPECT_EQ(conv.size(), c.aligned);
  }
}

TEST(ColorConverter, KnownColours) {
  struct Case {
    uint32_t pixel;
    uint8_t y, cb, cr;
  } cases[] = {
      {0xffffff, 255, 128, 128}, {0x000000, 0, 128, 128},  {0xff0000, 76, 85, 255},
      {0x00ff00, 150, 44, 21},   {0x0000ff, 29, 255, 107},
  };
  for (const Case& c : cases) {
    ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
    src.fillRect(src.getRect(), c.pixel);
    // A 4x4 frame divides evenly into every block shape, and with a single colour the block mean
    // equals the pixel's own chroma, so one set of numbers serves all kinds.
    for (int kind = 0; kind < 4; kind++) {
      ColorConverter conv(kind);
      conv.setSize({4, 4});
      PlaneSet planes({4, 4}, conv.blockSize());
      conv.convert(src, planes.p);
      for (uint8_t v : planes.y) EXPECT_EQ(v, c.y) << std::hex << c.pixel;
      for (uint8_t v : planes.cb) EXPECT_EQ(v, c.cb) << std::hex << c.pixel;
      for (uint8_t v : planes.cr) EXPECT_EQ(v, c.cr) << std::hex << c.pixel;
    }
  }
}

TEST(ColorConverter, ChromaIsTheBlockMeanAndFormatsAgree) {
  // A 2x2 block of red, green, blue and white: Y per pixel, Cb/Cr the truncated mean.
  const uint32_t colours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  std::vector<PixelFormat> pfs = {PixelFormat::rgb888(), PixelFormat::bgr888(),
                                  PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0),
                                  PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0)};
  for (const PixelFormat& pf : pfs) {
    ManagedPixelBuffer src(pf, Rect(0, 0, 2, 2));
    // Red and green form the top row, blue and white the bottom one.
    for (int i = 0; i < 4; i++)
      src.setPixel({i % 2, i / 2}, pf.pixelFromRGB(rfb::Rgb{int32_t(colours[i] >> 16),
                                                            int32_t(colours[i] >> 8 & 255),
                                                            int32_t(colours[i] & 255)},
                                                   nullptr));
    ColorConverter conv(0);
    conv.setSize({2, 2});
    PlaneSet planes({2, 2}, {2, 2});
    conv.convert(src, planes.p);
    EXPECT_EQ(planes.y, (std::vector<uint8_t>{76, 150, 29, 255}));
    EXPECT_EQ(planes.cb[0], (85 + 44 + 255 + 128) / 4);
    // The sum is 511, so the mean of 127.75 must come out as 127. This is the check that tells
    // truncation from rounding; the Cb sum of 512 divides evenly.
    EXPECT_EQ(planes.cr[0], (255 + 21 + 107 + 128) / 4);
  }
}

// 32-bit sources with 8-bit channels take a direct path; its planes must be
// those of the general one, which a 24-bit source of the same colours takes,
// for every block shape, both byte orders and every pixel path. The small
// frame holds the vector path's groups of sixteen and a tail; the large one
// has enough colours to land on the sums' rounding edges.
TEST(ColorConverter, Direct32BitPathMatchesTheGeneralOne) {
  const std::vector<PixelFormat> pfs = {PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0),
                                        PixelFormat(32, 24, false, true, 255, 255, 255, 0, 8, 16),
                                        PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0),
                                        PixelFormat(32, 24, false, true, 255, 255, 255, 24, 16, 8)};
  for (const Point frame : {Point(44, 6), Point(520, 256)}) {
    // The 24-bit reference holds the same colours as each 32-bit source below.
    ManagedPixelBuffer ref(PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0),
                           Rect(0, 0, frame.x, frame.y));
    uint32_t seed = 99;
    std::vector<rfb::Rgb> colours;
    // The fixed seed repeats the same colours on every run. The first eight pixels are replaced by
    // the corners of the colour cube: i = 5 gives (255, 0, 255). The narrow frame's 44 columns
    // make two groups of sixteen and a tail of twelve.
    for (int i = 0; i < frame.x * frame.y; i++) {
      seed = seed * 1103515245u + 12345u;
      colours.push_back(
          rfb::Rgb{int32_t(seed >> 24), int32_t(seed >> 16 & 255), int32_t(seed >> 8 & 255)});
      // The extremes of every channel too.
      if (i < 8) colours.back() = rfb::Rgb{i & 1 ? 255 : 0, i & 2 ? 255 : 0, i & 4 ? 255 : 0};
      ref.setPixel({i % frame.x, i / frame.x}, ref.getPf().pixelFromRGB(colours.back(), nullptr));
    }
    for (int kind = 0; kind < 4; kind++) {
      ColorConverter conv(kind);
      conv.setSize(frame);
      const Point block = conv.blockSize();
      PlaneSet want(frame, block);
      // The reference planes are made once for each kind, before any path is switched.
      conv.convert(ref, want.p);
      for (const PixelFormat& pf : pfs) {
        ManagedPixelBuffer src(pf, Rect(0, 0, frame.x, frame.y));
        for (int i = 0; i < frame.x * frame.y; i++)
          src.setPixel({i % frame.x, i / frame.x}, pf.pixelFromRGB(colours[size_t(i)], nullptr));
        // The vector paths with and without VNNI (where the processor has it), and the plain one.
        for (const int path : {0, 1, 2}) {
          // Path 0 is vector with VNNI allowed, 1 is vector without it, and 2 is plain.
          rfb::setPixelPaths(path == 2 ? rfb::PixelPaths::kPlain : rfb::PixelPaths::kVector);
          ColorConverter::allowVnni(path == 0);
          PlaneSet got(frame, block);
          conv.convert(src, got.p);
          // Restored before the checks, so the next reference and later tests run with the usual
          // settings.
          rfb::setPixelPaths(rfb::PixelPaths::kVector);
          ColorConverter::allowVnni(true);
          EXPECT_EQ(got.y, want.y) << frame.x << " kind " << kind << " path " << path;
          EXPECT_EQ(got.cb, want.cb) << frame.x << " kind " << kind << " path " << path;
          EXPECT_EQ(got.cr, want.cr) << frame.x << " kind " << kind << " path " << path;
        }
      }
    }
  }
}

TEST(ColorConverter, SourceSmallerThanTheFrameIsNotOverread) {
  // The frame is 8x8; the source covers only its top-left 5x3. Whole blocks
  // inside the source are converted, the rest is black.
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 5, 3));
  src.fillRect(src.getRect(), 0xffffff);
  ColorConverter conv(0);
  conv.setSize({8, 8});
  PlaneSet planes({8, 8}, {2, 2});
  conv.convert(src, planes.p);
  // With 2x2 blocks, 5x3 holds two whole blocks across and one down, hence x < 4 and y < 2. Column
  // 4 and row 2 have source pixels but only part of a block, so they turn black too.
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x < 8; x++)
      EXPECT_EQ(planes.y[size_t(y * 8 + x)], (x < 4 && y < 2) ? 255 : 0) << x << "," << y;
  // White and black both have neutral chroma, so one value holds inside and outside the source.
  for (uint8_t v : planes.cb) EXPECT_EQ(v, 128);
  for (uint8_t v : planes.cr) EXPECT_EQ(v, 128);
}

// The table is four runs of 256 entries indexed by a chroma byte, with 128 as zero. The first two
// hold finished whole numbers, the last two 16.16 fixed-point values still to be summed and
// shifted.
TEST(ColorConverter, InverseTableEndpoints) {
  const int32_t* t = ColorConverter::inverseTable();
  EXPECT_EQ(t[128], 0);
  // 91881 / 65536 is about 1.402, so the entry is 178.
  EXPECT_EQ(t[255], (127 * 91881 + 32768) >> 16);
  // The shift rounds down for negative values too: about -226.3 gives -227.
  EXPECT_EQ(t[256 + 0], (-128 * 116130 + 32768) >> 16);
  EXPECT_EQ(t[512 + 255], 127 * -46802);
  // At neutral chroma only the rounding half, 32768 in 16.16, remains.
  EXPECT_EQ(t[768 + 128], 32768);
  // The sum is 16777215, which shifts down to 255. One more would give 256 and no longer fit in a
  // byte.
  EXPECT_EQ(ColorConverter::table()[1792 + 255], 32768 * 255 + 8421375);
}
