/*
 * Exercises the in-memory pixel buffers on images small enough to work out by hand: filling,
 * drawing, masking, copying, resizing, changing format and handing memory over. A typical test
 * gives the buffer known values, performs one operation and compares pixels with values computed
 * separately in the test. number() makes a pixel's value tell its position, and pixels() reads a
 * buffer back row by row for whole-image comparisons. The counting allocator keeps its totals in
 * namespace variables, which one test uses and leaves at zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plat/Exception.h"
#include "rfb/ImageLoader.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/Region.h"
#include "rfb/SolidPixelBuffer.h"

using plat::Point;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

namespace {

// An 8-bit buffer whose pixel at (x, y) is x + 16 * y.
void number(ManagedPixelBuffer& pb) {
  // Within a rectangle of at most 16 by 16 no two pixels get the same value, wherever its corner
  // lies, so a misplaced pixel shows up.
  const Rect& r = pb.getRect();
  for (int y = r.tl.y; y < r.br.y; y++)
    for (int x = r.tl.x; x < r.br.x; x++) pb.setPixel({x, y}, uint32_t(x + 16 * y) & 0xff);
}

// The order is row by row without padding: in a buffer of width w at 0,0 the pixel (x, y) has
// index y * w + x.
std::vector<uint32_t> pixels(const rfb::FullFramePixelBuffer& pb) {
  std::vector<uint32_t> v;
  const Rect& r = pb.getRect();
  for (int y = r.tl.y; y < r.br.y; y++)
    for (int x = r.tl.x; x < r.br.x; x++) v.push_back(pb.getPixel({x, y}));
  return v;
}

}  // namespace

TEST(PixelBuffer, FillRectClipsToTheBuffer) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 4, 3));
  pb.fillRect(pb.getRect(), 0);
  pb.fillRect(Rect(10, 10, 20, 20), 0xffffff);
  EXPECT_EQ(pixels(pb), std::vector<uint32_t>(12, 0));
  // Clipped to columns 0 to 1 and rows 1 to 2. Right and bottom edges are exclusive, so (1, 2) is
  // filled and (2, 2) is not.
  pb.fillRect(Rect(-5, 1, 2, 99), 0x123456);
  EXPECT_EQ(pb.getPixel({0, 0}), 0u);
  EXPECT_EQ(pb.getPixel({1, 2}), 0x123456u);
  EXPECT_EQ(pb.getPixel({2, 2}), 0u);
}

TEST(PixelBuffer, FillStoresEveryPixelSize) {
  const PixelFormat formats[] = {PixelFormat::rgb222(), PixelFormat::rgb565(),
                                 PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0),
                                 PixelFormat::rgb888()};
  for (const PixelFormat& pf : formats) {
    ManagedPixelBuffer pb(pf, Rect(0, 0, 5, 2));
    pb.fillRect(pb.getRect(), 0);
    // The value is cut to the pixel size, 0xd4 for 8 bits and 0xb2c3d4 for 24. 32 bits need their
    // own case because shifting a 32-bit 1 by 32 is undefined.
    uint32_t v = 0xa1b2c3d4u & (pf.bpp == 32 ? 0xffffffffu : (1u << pf.bpp) - 1);
    pb.fillRect(Rect(1, 0, 4, 2), v);
    const int bytes = pf.bpp / 8;
    int32_t stride;
    // The fill starts at column 1, so the first pixel's bytes must still be 0 and the filled value
    // begins one pixel further on.
    const uint8_t* p = pb.getPixelsR(pb.getRect(), &stride);
    for (int i = 0; i < bytes; i++) {
      EXPECT_EQ(p[bytes + i], uint8_t(v >> (8 * i)));  // low byte first
      EXPECT_EQ(p[i], 0);
    }
    EXPECT_EQ(pb.getPixel({3, 1}), v);
    EXPECT_EQ(pb.getPixel({4, 1}), 0u);
  }
}

TEST(PixelBuffer, ManagedSetSizeKeepsTheCornerAndOptionallyThePixels) {
  for (bool keep : {false, true}) {
    ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(10, 10, 20, 20));
    number(pb);
    pb.setKeepContents(keep);
    pb.setSize({20, 5});
    EXPECT_EQ(pb.getRect(), Rect(10, 10, 30, 15));
    // Only columns 10 to 19 existed before, so even with keep set the new columns 20 to 29 read 0.
    // Without it the old pixels are cleared as well.
    for (int y = 10; y < 15; y++)
      for (int x = 10; x < 30; x++)
        EXPECT_EQ(pb.getPixel({x, y}), keep && x < 20 ? uint32_t(x + 16 * y) & 0xff : 0u);
  }
  ManagedPixelBuffer same(PixelFormat::rgb222(), Rect(0, 0, 4, 4));
  number(same);
  // Setting the size it already has leaves the pixels alone, though setKeepContents was not
  // called.
  same.setSize({4, 4});
  EXPECT_EQ(same.getPixel({3, 3}), 51u);
}

TEST(PixelBuffer, ManagedFormatChanges) {
  ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(0, 0, 4, 4));
  number(pb);
  pb.setPF(PixelFormat::rgb222());
  EXPECT_EQ(pb.getPixel({3, 3}), 51u);

  ManagedPixelBuffer big(PixelFormat::rgb888(), Rect(0, 0, 100, 100));
  big.fillRect(big.getRect(), 0xffffffff);
  big.setPF(PixelFormat::rgb222());
  // Capacity is in bytes. 100 x 100 one-byte pixels need 10000, but a change to smaller pixels
  // keeps the block of 40000 and clears the whole of it, not just the part in use.
  EXPECT_EQ(big.capacity(), 40000);
  int32_t stride;
  const uint8_t* p = big.getPixelsR(Rect(0, 0, 100, 100), &stride);
  EXPECT_EQ(stride, 100);
  std::vector<uint8_t> zeros(40000, 0);
  EXPECT_EQ(std::memcmp(p, zeros.data(), 40000), 0);
  // Unlike setPF, setSize does give up spare memory: 10 x 10 x 1 leaves exactly 100 bytes.
  big.setSize({10, 10});
  EXPECT_EQ(big.capacity(), 100);
  big.setPF(PixelFormat::rgb888());
  big.setSize({10, 10});
  EXPECT_EQ(big.capacity(), 400);
  big.setSize({0, 0});
  EXPECT_EQ(big.capacity(), 0);
  EXPECT_EQ(big.getPixelsRW(Rect(), nullptr), nullptr);
}

TEST(PixelBuffer, SizesThatDoNotFitAreRefused) {
  // 4 x 32767 x 32767 wraps to a negative 32-bit count.
  EXPECT_THROW(ManagedPixelBuffer(PixelFormat::rgb888(), Rect(0, 0, 32767, 32767)),
               plat::Exception);
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 10, 10));
  // 30000 x 20000 x 4 is 2,400,000,000 bytes, above the int32_t limit of 2,147,483,647.
  EXPECT_THROW(pb.setSize({30000, 20000}), plat::Exception);
  // Refused, the buffer is left empty rather than large without memory.
  EXPECT_EQ(pb.capacity(), 0);
  EXPECT_TRUE(pb.getRect().isEmpty());
  // Drawing on the emptied buffer must clip to nothing, since there is no memory behind it.
  pb.fillRect(Rect(0, 0, 100, 100), 1);
  // Just inside the limit in bytes per pixel: an 8-bit buffer of that size would be fine,
  // but a 32-bit one of 23171 x 23171 is over by a little.
  EXPECT_THROW(pb.setSize({23171, 23171}), plat::Exception);
  rfb::SolidPixelBuffer solid(PixelFormat::rgb888(), Rect(0, 0, 1, 1));
  // A solid buffer makes memory for the rectangle asked for, so the limit applies to the request
  // and not to the buffer's own 1 x 1 size.
  EXPECT_THROW(solid.getPixelsR(Rect(0, 0, 40000, 40000), nullptr), plat::Exception);
}

namespace counted {
// setAllocator takes plain functions, which carry no state of their own, so the count of live
// blocks and the last size asked for are kept here.
int live = 0;
size_t last = 0;
void* allocate(size_t bytes) {
  live++;
  last = bytes;
  return ::operator new(bytes);
}
void release(void* p) {
  live--;
  ::operator delete(p);
}
}  // namespace counted

// The memory comes from the allocator given, what the buffer held moves
// into it, and each block goes back to the allocator it came from.
TEST(PixelBuffer, ManagedMemoryFromAnAllocator) {
  {
    ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(0, 0, 4, 4));
    number(pb);
    pb.setAllocator(&counted::allocate, &counted::release);
    // The move happens inside setAllocator, not at the next resize: one block of 4 x 4 x 1 = 16
    // bytes is live at once.
    EXPECT_EQ(counted::live, 1);
    EXPECT_EQ(counted::last, 16u);
    EXPECT_EQ(pb.getPixel({3, 3}), 51u);
    pb.setSize({8, 2});
    EXPECT_EQ(counted::live, 1);
    pb.setPF(PixelFormat::rgb888());
    EXPECT_EQ(counted::live, 1);
    // 8 x 2 pixels of 4 bytes. The count stays at 1, so the smaller block has been released by
    // now.
    EXPECT_EQ(counted::last, 64u);
    pb.fillRect(pb.getRect(), 0x123456);
    EXPECT_EQ(pb.getPixel({7, 1}), 0x123456u);
    // Back to the heap: the block in hand still goes back where it came from.
    pb.setAllocator(nullptr, nullptr);
    EXPECT_EQ(counted::live, 0);
    pb.setAllocator(&counted::allocate, &counted::release);
    // An empty buffer holds no block at all, not one of zero bytes.
    pb.setSize({0, 0});
    EXPECT_EQ(counted::live, 0);
    // Leaves a block allocated when the scope ends, so the count after the brace shows that the
    // destructor returns it through the release function.
    pb.setSize({2, 2});
  }
  EXPECT_EQ(counted::live, 0);
}

TEST(PixelBuffer, ReleaseAndAdopt) {
  ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(2, 3, 6, 5));
  number(pb);
  std::unique_ptr<uint8_t[]> mem = pb.releaseData();
  // The buffer keeps its corner at 2,3 but has no size, so it makes no claim on the memory given
  // away.
  EXPECT_EQ(pb.getRect(), Rect(2, 3, 2, 3));
  EXPECT_EQ(pb.capacity(), 0);
  // Eight bytes are just enough for 4 x 2 one-byte pixels. The bytes are not rearranged: what was
  // pixel (2, 3), value 50, is now at (0, 0).
  pb.adoptData(std::move(mem), 8, Rect(0, 0, 4, 2));
  EXPECT_EQ(pb.getStride(), 4);
  EXPECT_EQ(pb.getPixel({0, 0}), uint32_t(2 + 16 * 3));
}

using PixelBufferDeathTest = ::testing::Test;

// EXPECT_DEATH runs its statement in a child process, so pb is still 4 x 4 here for each of the
// three cases.
TEST_F(PixelBufferDeathTest, BrokenObligationsEndTheProcess) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  EXPECT_DEATH(pb.getPixelsRW(Rect(2, 2, 5, 3), nullptr),
               "Assertion 'rect_.encloses\\(r\\)' failed at "
               "razada/base/rfb/FullFramePixelBuffer:[0-9]+: getPixelsRW out of bounds: 2,2 to "
               "5,3 outside 0,0 to 4,4");
  // 40000 x 1 is just 160,000 bytes, so the byte limit does not apply. What stops it is that the
  // rectangle must survive conversion to RgnRect and back.
  EXPECT_DEATH(pb.setSize({40000, 1}), "Rect\\(RgnRect\\(rect_\\)\\) == rect_");
  // Four bytes are offered where 4 x 4 x 4 = 64 are needed.
  EXPECT_DEATH(pb.adoptData(std::unique_ptr<uint8_t[]>(new uint8_t[4]), 4),
               "capacity_ >= sizeBytes\\(\\)");
}

TEST(PixelBuffer, EmptyRectangleGivesNoPointerButAStride) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 7, 4));
  int32_t stride = 0;
  // An empty rectangle may lie outside the buffer without tripping the bounds assertion, and the
  // stride is still set.
  EXPECT_EQ(pb.getPixelsRW(Rect(100, 100, 100, 200), &stride), nullptr);
  EXPECT_EQ(stride, 7);
}

TEST(PixelBuffer, DrawLineLeavesTheEndPointOut) {
  ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(0, 0, 10, 10));
  pb.fillRect(pb.getRect(), 0);
  // The line steps along x and rounds y: 0 at x = 0, 0.33 to 0 at x = 1, 0.67 to 1 at x = 2. The
  // end point is not drawn.
  pb.drawLine({0, 0}, {3, 1}, 1);
  EXPECT_EQ(pb.getPixel({0, 0}), 1u);
  EXPECT_EQ(pb.getPixel({1, 0}), 1u);
  EXPECT_EQ(pb.getPixel({2, 1}), 1u);
  EXPECT_EQ(pb.getPixel({3, 1}), 0u);
  int n = 0;
  // Each drawn pixel is 1, so a sum of 3 shows that nothing else was touched.
  for (uint32_t v : pixels(pb)) n += v;
  EXPECT_EQ(n, 3);
  pb.drawLine({5, 5}, {5, 5}, 2);
  EXPECT_EQ(pb.getPixel({5, 5}), 0u);
  // Steep and backwards lines, and clipping at the buffer's edge.
  pb.drawLine({9, 9}, {8, 2}, 3);
  // Seven rows against one column, so this line steps along y, from 9 up to 3.
  EXPECT_EQ(pb.getPixel({9, 9}), 3u);
  EXPECT_EQ(pb.getPixel({8, 3}), 3u);
  EXPECT_EQ(pb.getPixel({8, 2}), 0u);
  pb.drawLine({-5, 0}, {15, 0}, 4);
  EXPECT_EQ(pb.getPixel({9, 0}), 4u);
}

TEST(PixelBuffer, OutlinesAndRoundedRectangles) {
  ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(0, 0, 6, 5));
  pb.fillRect(pb.getRect(), 0);
  pb.drawOutline(Rect(0, 0, 6, 5), 1, 1);
  std::vector<uint32_t> frame = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0,
                                 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(pixels(pb), frame);
  pb.fillRect(pb.getRect(), 0);
  // A radius of 0 must give the same pixels as the plain outline.
  pb.drawRoundedRect(Rect(0, 0, 6, 5), 0, 1);
  EXPECT_EQ(pixels(pb), frame);
  pb.fillRect(pb.getRect(), 0);
  pb.drawRoundedRect(Rect(0, 0, 6, 5), 1, 1);
  std::vector<uint32_t> cut = frame;
  // The four corners of the 6 x 5 image in row order: the last row starts at 4 * 6 = 24.
  cut[0] = cut[5] = cut[24] = cut[29] = 0;
  EXPECT_EQ(pixels(pb), cut);

  // Larger radii draw symmetric arcs that leave the corners empty.
  ManagedPixelBuffer big(PixelFormat::rgb222(), Rect(0, 0, 20, 20));
  big.fillRect(big.getRect(), 0);
  big.drawRoundedRect(Rect(0, 0, 20, 20), 5, 1);
  EXPECT_EQ(big.getPixel({0, 0}), 0u);
  EXPECT_EQ(big.getPixel({10, 0}), 1u);
  EXPECT_EQ(big.getPixel({0, 10}), 1u);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++) {
      // Mirroring in both directions and swapping x with y together tie the eight halves of the
      // corner arcs to each other.
      ASSERT_EQ(big.getPixel({x, y}), big.getPixel({19 - x, y})) << x << "," << y;
      ASSERT_EQ(big.getPixel({x, y}), big.getPixel({x, 19 - y})) << x << "," << y;
      ASSERT_EQ(big.getPixel({x, y}), big.getPixel({y, x})) << x << "," << y;
    }
  EXPECT_EQ(big.getPixel({10, 10}), 0u);
}

TEST(PixelBuffer, InvertAndGradient) {
  ManagedPixelBuffer pb(PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0),
                        Rect(0, 0, 3, 5));
  pb.fillRect(pb.getRect(), 0x0000ff);
  // Clipped to columns 1 and 2, where 0x0000ff XOR 0xffffff gives 0xffff00.
  pb.invertRect(Rect(1, 0, 9, 1), 0xffffff);
  EXPECT_EQ(pb.getPixel({0, 0}), 0x0000ffu);
  EXPECT_EQ(pb.getPixel({2, 0}), 0xffff00u);
  pb.fillGradient(Rect(0, 0, 3, 5), {0, 0, 0}, {255, 100, 9});
  EXPECT_EQ(pb.getPixel({0, 0}), 0u);
  // Row 1 of 4 steps: (255 * 1 + 2) / 4 = 64, (100 + 2) / 4 = 25, (9 + 2) / 4 = 2.
  EXPECT_EQ(pb.getPixel({1, 1}), (64u << 16) | (25u << 8) | 2u);
  EXPECT_EQ(pb.getPixel({2, 4}), (255u << 16) | (100u << 8) | 9u);
  // A single row has no steps to divide by and takes the start colour.
  pb.fillGradient(Rect(0, 2, 3, 3), {7, 7, 7}, {200, 200, 200});
  EXPECT_EQ(pb.getPixel({0, 2}), 0x070707u);
}

TEST(PixelBuffer, ImageAndMaskCopies) {
  ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(0, 0, 8, 2));
  pb.fillRect(pb.getRect(), 0);
  uint8_t src[16];
  for (int i = 0; i < 16; i++) src[i] = uint8_t(i + 1);
  // The highest bit of a mask byte is the leftmost pixel, so 0x80 picks the first pixel of each
  // row.
  const uint8_t firstOnly[2] = {0x80, 0x80};
  pb.maskRect(Rect(0, 0, 8, 2), src, firstOnly);
  EXPECT_EQ(pixels(pb), (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}));
  // Clipped on the left: the source, the mask and the bit offset follow r.
  pb.fillRect(pb.getRect(), 0);
  // 0x5f is 01011111. Two columns are clipped off, so x = 0 uses bit 2, which is 0, and x = 1 uses
  // bit 3 with src[3] = 4.
  const uint8_t mask[3] = {0x5f, 0xff, 0x00};
  pb.maskRect(Rect(-2, 0, 6, 1), src, mask, 8, 1, 0);
  EXPECT_EQ(pixels(pb), (std::vector<uint32_t>{0, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  pb.fillRect(pb.getRect(), 0);
  // With a bit offset of 1 the second row ends in the first bit of a third byte, so the mask has
  // to be one byte longer than the two rows suggest.
  pb.fillMaskedRect(Rect(0, 0, 8, 2), 3, mask, 1, 1);
  // Bit 8 of a row is the first bit of the next row's byte.
  EXPECT_EQ(pixels(pb), (std::vector<uint32_t>{3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0}));
  pb.imageRect(Rect(6, 1, 10, 3), src, 4);
  EXPECT_EQ(pb.getPixel({6, 1}), 1u);
  EXPECT_EQ(pb.getPixel({7, 1}), 2u);
  uint8_t out[4];
  // A stride of 0 means tightly packed rows, here two bytes each, so out[2] starts the second row.
  pb.getImage(out, Rect(6, 0, 8, 2), 0);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[3], 2);
}

TEST(PixelBuffer, CopyRectMovesWithoutSmearing) {
  // Source and destination overlap, so the copying order has to depend on the direction: moving
  // down from the top would repeat the first row over the whole buffer. The deltas cover both
  // signs on both axes.
  for (Point delta : {Point(0, 1), Point(1, 0), Point(0, -1), Point(-1, 0), Point(2, -3)}) {
    ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(0, 0, 8, 8));
    number(pb);
    std::vector<uint32_t> before = pixels(pb);
    pb.copyRect(pb.getRect(), delta);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        int sx = x - delta.x, sy = y - delta.y;
        // The rectangle is the destination, and a pixel whose source lies outside the buffer keeps
        // its value. For delta (2, -3), pixel (5, 1) comes from (3, 4).
        uint32_t want = sx >= 0 && sx < 8 && sy >= 0 && sy < 8 ? before[size_t(sy * 8 + sx)]
                                                               : before[size_t(y * 8 + x)];
        ASSERT_EQ(pb.getPixel({x, y}), want) << delta.x << "," << delta.y;
      }
  }
}

TEST(PixelBuffer, CopyRegionMovesEveryBoxFromTheOriginal) {
  for (Point delta : {Point(3, 2), Point(-3, 2), Point(3, -2), Point(-3, -2), Point(4, 0),
                      Point(0, 4), Point(-4, 0)}) {
    ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(0, 0, 16, 16));
    number(pb);
    std::vector<uint32_t> before = pixels(pb);
    rfb::Region rgn;
    // The third rectangle overlaps the first two, so the region's boxes are not simply the
    // rectangles given. Moving one box can overwrite the source of another, hence the comparison
    // with the saved image.
    for (const Rect& r :
         {Rect(2, 2, 6, 6), Rect(8, 2, 12, 6), Rect(4, 5, 10, 10), Rect(1, 11, 14, 14)})
      rgn.assignUnion(r);
    pb.copyRegion(rgn, delta);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        int sx = x - delta.x, sy = y - delta.y;
        bool moved = rgn.containsPoint(x, y) && sx >= 0 && sx < 16 && sy >= 0 && sy < 16;
        uint32_t want = moved ? before[size_t(sy * 16 + sx)] : before[size_t(y * 16 + x)];
        ASSERT_EQ(pb.getPixel({x, y}), want)
            << delta.x << "," << delta.y << " at " << x << "," << y;
      }
  }
}

TEST(PixelBuffer, ViewSharesMemory) {
  ManagedPixelBuffer pb(PixelFormat::rgb222(), Rect(0, 0, 8, 8));
  number(pb);
  // The view is clipped to the parent, leaving 4 x 2, and counts its coordinates from its own
  // corner: (0, 0) there is (4, 4) in pb.
  rfb::FullFramePixelBuffer view(pb, Rect(4, 4, 12, 6));
  EXPECT_EQ(view.getRect(), Rect(0, 0, 4, 2));
  EXPECT_EQ(view.getPixel({0, 0}), uint32_t(4 + 16 * 4));
  view.fillRect(Rect(0, 0, 100, 100), 0);
  EXPECT_EQ(pb.getPixel({7, 5}), 0u);
  // Just left of the view. Since the view steps by its parent's rows, a wrong stride or missing
  // clip could reach this pixel.
  EXPECT_EQ(pb.getPixel({3, 5}), uint32_t(3 + 16 * 5));
}

TEST(PixelBuffer, SolidBufferReusesItsMemoryUntilTheValueChanges) {
  rfb::SolidPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 100, 100), nullptr, 0x112233);
  int32_t stride;
  const uint8_t* a = pb.getPixelsR(Rect(0, 0, 4, 4), &stride);
  EXPECT_EQ(stride, 4);
  // A smaller request is served from the memory already filled, wherever the rectangle lies; only
  // the stride follows the new width.
  const uint8_t* b = pb.getPixelsR(Rect(50, 50, 52, 52), &stride);
  EXPECT_EQ(a, b);
  EXPECT_EQ(stride, 2);
  EXPECT_EQ(a[0], 0x33);
  EXPECT_EQ(a[5], 0x22);
  // A new value makes the filled memory stale, so the next request has to fill it again.
  pb.setPixelValue(0x445566);
  const uint8_t* c = pb.getPixelsR(Rect(0, 0, 2, 2), &stride);
  EXPECT_EQ(c[0], 0x66);
  EXPECT_EQ(pb.pixelFromRGB({0x44, 0x55, 0x66}), 0x445566u);
}

namespace {

// A loader that supplies size and format separately from the pixels, so the buffer can be set up
// before load() writes into it at pos.
class Checkers : public rfb::ImageLoader {
 public:
  Point getSize() override { return {3, 2}; }
  PixelFormat getPf() override { return PixelFormat::rgb565(); }
  void load(rfb::WritablePixelBuffer& pb, Point pos) override {
    // setPixel is called on the full-frame type; casting a reference throws if the buffer is of
    // another kind.
    auto& ff = dynamic_cast<rfb::FullFramePixelBuffer&>(pb);
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 3; x++) ff.setPixel({pos.x + x, pos.y + y}, (x + y) % 2 ? 0xffff : 0);
  }
};

}  // namespace

TEST(PixelBuffer, ManagedBufferFromALoader) {
  Checkers loader;
  ManagedPixelBuffer pb(&loader);
  EXPECT_TRUE(pb.getPf().equal(PixelFormat::rgb565()));
  EXPECT_EQ(pb.getRect(), Rect(0, 0, 3, 2));
  EXPECT_EQ(pixels(pb), (std::vector<uint32_t>{0, 0xffff, 0, 0xffff, 0, 0xffff}));
  ManagedPixelBuffer empty;
  EXPECT_TRUE(empty.getRect().isEmpty());
  EXPECT_EQ(empty.capacity(), 0);
}
