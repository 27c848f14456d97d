#include <cairo.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "ui/gtk/Drawing.h"

namespace {

// A transparent ARGB32 canvas.
class Canvas {
 public:
  Canvas(int w, int h)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)),
        cr_(cairo_create(surface_)) {}
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  cairo_t* cr() const { return cr_; }
  // Premultiplied ARGB of a pixel.
  uint32_t at(int x, int y) {
    cairo_surface_flush(surface_);
    const uint8_t* row =
        cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// An opaque image of one colour, pixels square, shown at a logical size.
ui::SurfaceImage solid(int pixels, int logical, uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  cairo_surface_flush(s);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  for (int i = 0; i < pixels * pixels; ++i) data[i] = argb;
  cairo_surface_mark_dirty(s);
  cairo_surface_set_device_scale(s, double(pixels) / logical, double(pixels) / logical);
  ui::SurfaceImage image(s, plat::Point(logical, logical));
  cairo_surface_destroy(s);
  return image;
}

TEST(DrawingTest, ImagesAreScaledIntoTheirRectangleAtTheirOpacity) {
  Canvas c(20, 20);
  ui::drawImageInRect(c.cr(), solid(2, 2, 0xFFFF0000), ui::DRect{5, 5, 10, 10}, 1.0);
  EXPECT_EQ(c.at(5, 5), 0xFFFF0000u);
  EXPECT_EQ(c.at(14, 14), 0xFFFF0000u);
  EXPECT_EQ(c.at(4, 4), 0u);
  EXPECT_EQ(c.at(15, 15), 0u);

  Canvas half(4, 4);
  ui::drawImageInRect(half.cr(), solid(1, 1, 0xFF0000FF), ui::DRect{0, 0, 4, 4}, 0.5);
  EXPECT_NEAR(static_cast<int>(half.at(1, 1) >> 24), 128, 1);

  // At a point, in its logical size: 8 pixels shown as 4.
  Canvas at(10, 10);
  ui::drawImageAt(at.cr(), solid(8, 4, 0xFF00FF00), ui::DPoint{2, 3}, 1.0);
  EXPECT_EQ(at.at(2, 3), 0xFF00FF00u);
  EXPECT_EQ(at.at(5, 6), 0xFF00FF00u);
  EXPECT_EQ(at.at(6, 7), 0u);
  // Nothing to draw is no fault.
  ui::drawImageInRect(at.cr(), ui::SurfaceImage(), ui::DRect{0, 0, 4, 4}, 1.0);
}

TEST(DrawingTest, RoundedRectanglesLeaveTheirCornersOut) {
  const GdkRGBA blue{0, 0, 1, 1};
  Canvas a(20, 20), b(20, 20);
  ui::fillRoundedRect(a.cr(), ui::DRect{0, 0, 20, 20}, blue, 6);
  ui::fillRoundedRect(b.cr(), rfb::Rect(0, 0, 20, 20), blue, 6);
  EXPECT_EQ(a.at(0, 0), 0u);
  EXPECT_EQ(a.at(19, 19), 0u);
  EXPECT_EQ(a.at(10, 0), 0xFF0000FFu);
  EXPECT_EQ(a.at(10, 10), 0xFF0000FFu);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  // A radius beyond half the height is cut to it.
  Canvas pill(20, 10);
  ui::fillRoundedRect(pill.cr(), ui::DRect{0, 0, 20, 10}, blue, 100);
  EXPECT_EQ(pill.at(10, 0), 0xFF0000FFu);
  EXPECT_EQ(pill.at(0, 0), 0u);
}

}  // namespace
