#include <gtest/gtest.h>

#include <vector>

#include "os/Displays.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/PixelFormat.h"

namespace {

os::DisplayInfo display(int x1, int y1, int x2, int y2) {
  os::DisplayInfo d;
  d.bounds = rfb::Rect(x1, y1, x2, y2);
  return d;
}

TEST(Displays, boundsAreTheUnionOfNonEmptyMonitors) {
  EXPECT_EQ(os::displaysBounds({display(0, 0, 1920, 1080), display(1920, -200, 3840, 1240)}),
            rfb::Rect(0, -200, 3840, 1240));
  EXPECT_EQ(os::displaysBounds(
                {display(-1280, 0, 0, 1024), display(5, 5, 5, 900), display(0, 0, 1920, 1080)}),
            rfb::Rect(-1280, 0, 1920, 1080));
  EXPECT_TRUE(os::displaysBounds({}).isEmpty());
  EXPECT_EQ(os::displaysBounds({display(3, 3, 3, 3)}), rfb::Rect());
}

TEST(Displays, imageOfABufferViewsItsMemoryWithItsStride) {
  std::vector<uint8_t> pixels(size_t(1920) * 100 * 4);
  rfb::FullFramePixelBuffer pb(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, 1000, 100), nullptr,
                               pixels.data(), 1920);
  auto image = os::imageFromPixelBuffer(pb, rfb::Rect(10, 10, 110, 60));
  EXPECT_EQ(image->width(), 100);
  EXPECT_EQ(image->height(), 50);
  EXPECT_EQ(image->bytesPerRow(), 7680);
  EXPECT_EQ(image->bitsPerPixel(), 32);
  EXPECT_EQ(image->bitsPerComponent(), 8);
  EXPECT_EQ(image->dataSize(), size_t(4) * (1920 * 49 + 100));
  EXPECT_EQ(image->data(), pixels.data() + (10 * 1920 + 10) * 4);
}

}  // namespace
