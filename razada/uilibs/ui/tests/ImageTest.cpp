/*
 * Tests how ui::Image loads images by name and shares the loaded records through a cache, and how
 * the dark appearance and the display scale affect what is loaded. sameRep() tells whether two
 * images share a record, and cachedCount() how many records a name has.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeSysColors.h"
#include "qvutil/NamedImageFinder.h"
#include "rfb/PixelBuffer.h"
#include "ui/Image.h"

namespace {

// The colour of an image's top-left pixel, 0xRRGGBB.
uint32_t topLeft(const ui::Image& image) {
  // The image must have been loaded successfully, as neither its record nor the pixels are checked
  // for null.
  const rfb::PixelBuffer* pb = image.rep()->pixels();
  int32_t stride = 0;
  const uint8_t* p = pb->getPixelsR(rfb::Rect(0, 0, 1, 1), &stride);
  EXPECT_EQ(pb->getPf().bpp, 32);
  uint32_t pixel = 0;
  // Copies four bytes, which fits only the 32 bits per pixel expected above; memcpy works whatever
  // the alignment of p.
  std::memcpy(&pixel, p, 4);
  rfb::Rgb c;
  // Converting through the buffer's own pixel format makes the result independent of its channel
  // order.
  pb->getPf().rgbFromPixel(pixel, &c, nullptr);
  return (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) |
         static_cast<uint32_t>(c.b);
}

TEST(Image, TheCacheSharesARecordPerNameAndSize) {
  ui::Image a, b, natural, again, small;
  a.load("uitestDot", 8, 8, true);
  b.load("uitestDot", 8, 8, true);
  EXPECT_TRUE(a.sameRep(b));
  EXPECT_EQ(ui::Image::cachedCount("uitestDot"), 1u);
  // The image's own size is another record unless one was made for it.
  natural.load("uitestDot", 0, 0, true);
  EXPECT_FALSE(natural.sameRep(a));
  EXPECT_TRUE(natural.rep()->naturalSize());
  EXPECT_EQ(natural.size(), plat::Point(8, 8));
  again.load("uitestDot", 0, 0, true);
  EXPECT_TRUE(again.sameRep(natural));
  small.load("uitestDot", 4, 4, true);
  EXPECT_EQ(small.size(), plat::Point(4, 4));
  // The records for 8 by 8, the image's own size and 4 by 4; `again` added none.
  EXPECT_EQ(ui::Image::cachedCount("uitestDot"), 3u);
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.size(), plat::Point());
  EXPECT_FALSE(a.empty());
}

TEST(Image, AMissingImageIsEmptyAndCachedOncePerSize) {
  ui::Image a, b, c;
  a.load("uitestMissing", 16, 16, true);
  b.load("uitestMissing", 16, 16, true);
  c.load("uitestMissing", 0, 0, false);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.size(), plat::Point());
  EXPECT_TRUE(a.sameRep(b));
  // A record without an image serves the image's own size too.
  EXPECT_TRUE(c.sameRep(a));
  EXPECT_EQ(ui::Image::cachedCount("uitestMissing"), 1u);
  ui::Image none;
  none.load("", 4, 4, true);
  EXPECT_TRUE(none.empty());
}

TEST(Image, TheDarkVariantIsPreferredWhileTheAppearanceIsDark) {
  ui::Image light, dark, plainInDark;
  light.loadNamed("uitestDot", 8, 8);
  EXPECT_EQ(topLeft(light), 0xFF0000u);
  {
    uitest::Appearance appearance(true);
    dark.loadNamed("uitestDot", 8, 8);
    plainInDark.loadNamed("uitestPlain", 6, 4);
    // Loaded a second time to show that the failed search for the dark variant is not repeated.
    plainInDark.loadNamed("uitestPlain", 6, 4);
  }
  EXPECT_EQ(topLeft(dark), 0x0000FFu);
  EXPECT_EQ(topLeft(plainInDark), 0x00FF00u);
  // The missing variant was looked for once.
  EXPECT_EQ(ui::Image::cachedCount("uitestPlain_darkbg"), 1u);
  ui::Image back;
  back.loadNamed("uitestDot", 8, 8);
  // The dark load has made a record of its own and left the light one in the cache.
  EXPECT_TRUE(back.sameRep(light));
}

TEST(Image, SizesAreInPointsAtTheDisplayScale) {
  qvutil::setBackingScaleFactor(2);
  ui::Image image;
  image.load("uitestPlain", 3, 2, true);
  // Put back at once so that later loads are not affected. The record keeps the scale it was
  // loaded at, so 3 by 2 points stay 6 by 4 pixels.
  qvutil::setBackingScaleFactor(1);
  EXPECT_EQ(image.size(), plat::Point(3, 2));
  EXPECT_EQ(image.rep()->pixels()->getRect().size(), plat::Point(6, 4));
  EXPECT_EQ(image.rep()->scale(), 2);
}

}  // namespace
