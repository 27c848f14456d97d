/*
 * Narrows a reported region to the blocks whose bytes really differ from a private copy of the
 * screen. changed() compares and refreshes that copy in one pass, so a difference is reported
 * once. copied() moves pixels inside the copy to keep it in step, and does nothing until a first
 * changed() or reset() has made one.
 */
#include "ServedCopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qtmserverdouble {

void ServedCopy::reset(const rfb::PixelBuffer& screen) {
  copy_ = std::make_unique<rfb::ManagedPixelBuffer>(screen.getPf(), screen.getRect());
  int32_t stride = 0;
  const uint8_t* pixels = screen.getPixelsR(screen.getRect(), &stride);
  copy_->imageRect(screen.getRect(), pixels, stride);
}

void ServedCopy::copied(const rfb::Region& region, plat::Point delta) {
  if (!copy_ || region.isEmpty()) return;
  rfb::Region inside(region);
  inside.assignIntersect(rfb::Region(copy_->getRect()));
  // Boxes in the order that reads each source before it is overwritten.
  std::vector<rfb::Rect> boxes;
  for (const rfb::RgnRect& b : inside) boxes.push_back(rfb::Rect(b));
  // With delta (0, 10), the box at y 10 goes before the box at y 0: done the other way, the upper
  // write would land on rows still to be read.
  std::sort(boxes.begin(), boxes.end(), [&](const rfb::Rect& a, const rfb::Rect& b) {
    if (delta.y != 0 && a.tl.y != b.tl.y) return delta.y > 0 ? a.tl.y > b.tl.y : a.tl.y < b.tl.y;
    return delta.x > 0 ? a.tl.x > b.tl.x : a.tl.x < b.tl.x;
  });
  for (const rfb::Rect& r : boxes) copy_->copyRect(r, delta);
}

rfb::Region ServedCopy::changed(const rfb::PixelBuffer& screen, const rfb::Region& reported) {
  if (!copy_ || !(copy_->getRect() == screen.getRect()) || !copy_->getPf().equal(screen.getPf())) {
    reset(screen);
    return reported;
  }
  rfb::Region out;
  const rfb::Rect whole = screen.getRect();
  const int32_t bpp = screen.getPf().bpp / 8;
  for (const rfb::RgnRect& box : reported) {
    const rfb::Rect r = rfb::Rect(box).intersect(whole);
    if (r.isEmpty()) continue;
    // Rounds down to the grid: with the screen at 0, a box starting at 100 gives 64, and the block
    // is then cut back to 100..128.
    const int32_t x0 = whole.tl.x + (r.tl.x - whole.tl.x) / kBlock * kBlock;
    const int32_t y0 = whole.tl.y + (r.tl.y - whole.tl.y) / kBlock * kBlock;
    for (int32_t by = y0; by < r.br.y; by += kBlock)
      for (int32_t bx = x0; bx < r.br.x; bx += kBlock) {
        const rfb::Rect b = rfb::Rect(bx, by, bx + kBlock, by + kBlock).intersect(r);
        if (b.isEmpty()) continue;
        int32_t sStride = 0, cStride = 0;
        const uint8_t* s = screen.getPixelsR(b, &sStride);
        uint8_t* c = copy_->getPixelsRW(b, &cStride);
        const size_t row = size_t(b.width()) * size_t(bpp);
        int32_t y = 0;
        while (y < b.height() && std::memcmp(s + ptrdiff_t(y) * sStride * bpp,
                                             c + ptrdiff_t(y) * cStride * bpp, row) == 0)
          y++;
        if (y == b.height()) continue;
        // Rows above y compared equal, so copying starts at the first differing one; the result
        // still takes all of b.
        for (; y < b.height(); y++)
          std::memcpy(c + ptrdiff_t(y) * cStride * bpp, s + ptrdiff_t(y) * sStride * bpp, row);
        out.assignUnion(b);
      }
  }
  return out;
}

}  // namespace qtmserverdouble
