#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "ui/gtk/ImageRepPixelBuffer.h"

namespace {

using rfb::Rect;
using ui::ImageRepPixelBuffer;

uint32_t surfacePixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const uint8_t* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  uint32_t p;
  std::memcpy(&p, row + 4 * x, 4);
  return p;
}

TEST(ImageRepPixelBuffer, HoldsItsPixelsInAnArgb32SurfaceAtItsOrigin) {
  ImageRepPixelBuffer pb(Rect(10, 20, 110, 70));
  EXPECT_EQ(pb.getRect(), Rect(10, 20, 110, 70));
  ASSERT_NE(pb.surface(), nullptr);
  EXPECT_EQ(cairo_image_surface_get_format(pb.surface()), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(cairo_image_surface_get_width(pb.surface()), 100);
  EXPECT_EQ(cairo_image_surface_get_height(pb.surface()), 50);
  EXPECT_TRUE(pb.getPf().equal(rfb::PixelFormat::byteBGRA()));
  EXPECT_FALSE(pb.keepContents());

  // What the pixel code draws is what cairo reads.
  pb.fillRect(Rect(12, 21, 13, 22), pb.pixelFromRGB({255, 128, 0}));
  EXPECT_EQ(surfacePixel(pb.surface(), 2, 1) & 0xffffff, 0xff8000u);
}

TEST(ImageRepPixelBuffer, ResizingKeepsTheOldPixelsOnlyWhenAsked) {
  for (bool keep : {false, true}) {
    ImageRepPixelBuffer pb(Rect(5, 5, 15, 15));
    pb.setKeepContents(keep);
    pb.fillRect(pb.getRect(), 0xff0000ffu);
    cairo_surface_t* before = pb.surface();
    pb.setSize({10, 10});
    EXPECT_EQ(pb.surface(), before) << "the same size keeps the surface";

    pb.setSize({20, 12});
    EXPECT_EQ(pb.getRect(), Rect(5, 5, 25, 17));
    EXPECT_NE(pb.surface(), before);
    EXPECT_EQ(surfacePixel(pb.surface(), 9, 9), keep ? 0xff0000ffu : 0u) << keep;
    EXPECT_EQ(surfacePixel(pb.surface(), 10, 9), 0u);
    EXPECT_EQ(surfacePixel(pb.surface(), 9, 10), 0u);
  }
}

TEST(ImageRepPixelBuffer, ShrinkingToNothingAndBackWorks) {
  ImageRepPixelBuffer pb(Rect(0, 0, 4, 4));
  pb.setKeepContents(true);
  pb.fillRect(pb.getRect(), 0xff112233u);
  pb.setSize({2, 3});
  EXPECT_EQ(surfacePixel(pb.surface(), 1, 2), 0xff112233u);
  pb.setSize({0, 0});
  EXPECT_EQ(pb.surface(), nullptr);
  EXPECT_TRUE(pb.toImage().empty());
  pb.setSize({3, 3});
  EXPECT_EQ(surfacePixel(pb.surface(), 0, 0), 0u);
}

TEST(ImageRepPixelBuffer, ImagesShareTheSurfaceAndOutliveTheBuffer) {
  ui::SurfaceImage image;
  {
    ImageRepPixelBuffer pb(Rect(0, 0, 40, 30));
    pb.fillRect(Rect(0, 0, 1, 1), 0xff00ff00u);
    image = pb.toImage({20, 15});
    EXPECT_EQ(image.surface(), pb.surface());
    // Without a size: the pixel size over the display scale, 1 without a loop.
    EXPECT_EQ(pb.toImage().size(), (plat::Point{40, 30}));
  }
  EXPECT_EQ(image.size(), (plat::Point{20, 15}));
  EXPECT_EQ(surfacePixel(image.surface(), 0, 0), 0xff00ff00u);
}

TEST(ImageRepPixelBuffer, AnyPixelBufferBecomesAnOpaqueImageInTheSurfaceFormat) {
  rfb::ManagedPixelBuffer rgb(rfb::PixelFormat::rgb565(), Rect(3, 4, 9, 8));
  rgb.fillRect(rgb.getRect(), rgb.pixelFromRGB({255, 0, 0}));
  rgb.fillRect(Rect(4, 5, 5, 6), rgb.pixelFromRGB({0, 0, 255}));
  ui::SurfaceImage image = ImageRepPixelBuffer::makeImage(rgb);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.size(), (plat::Point{6, 4}));
  EXPECT_EQ(surfacePixel(image.surface(), 0, 0), 0xffff0000u);
  EXPECT_EQ(surfacePixel(image.surface(), 1, 1), 0xff0000ffu);

  // Premultiplied colours with alpha keep their alpha.
  rfb::ManagedPixelBuffer rgba(rfb::PixelFormat::byteRGBA(), Rect(0, 0, 2, 1));
  rgba.fillRect(Rect(0, 0, 1, 1), rgba.getPf().pixelFromRGBA({64, 0, 32, 128}, nullptr));
  image = ImageRepPixelBuffer::makeImage(rgba, {1, 1});
  EXPECT_EQ(image.size(), (plat::Point{1, 1}));
  EXPECT_EQ(surfacePixel(image.surface(), 0, 0), 0x80400020u);
}

TEST(ImageRepPixelBufferDeathTest, ItsFormatNeverChanges) {
  ImageRepPixelBuffer pb(Rect(0, 0, 2, 2));
  pb.setPF(rfb::PixelFormat::byteBGRA());
  EXPECT_DEATH(pb.setPF(rfb::PixelFormat::rgb888()), "pf.equal\\(pf_\\)");
}

}  // namespace
