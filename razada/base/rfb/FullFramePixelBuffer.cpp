#include "rfb/FullFramePixelBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plat/Assert.h"
#include "rfb/PixelIo.h"
#include "rfb/Region.h"

namespace rfb {

namespace {

inline int sign(int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

FullFramePixelBuffer::FullFramePixelBuffer(const PixelFormat& pf, const Rect& rect,
                                           const ColourMap* cm, uint8_t* data, int32_t stride)
    : WritablePixelBuffer(pf, rect, cm), data_(data), stride_(stride ? stride : rect.width()) {}

FullFramePixelBuffer::FullFramePixelBuffer(WritablePixelBuffer& src, const Rect& r)
    : WritablePixelBuffer(src.getPf(), Rect(), src.getColourMap()) {
  Rect c = r.intersect(src.getRect());
  rect_ = c.translate(plat::Point(-r.tl.x, -r.tl.y));
  data_ = src.getPixelsRW(c, &stride_);
}

FullFramePixelBuffer::~FullFramePixelBuffer() = default;

uint8_t* FullFramePixelBuffer::pixelAddress(uint8_t* base, const Rect& within, int32_t x,
                                            int32_t y) const {
  return base + ptrdiff_t(format_.bpp / 8) *
                    (ptrdiff_t(x - within.tl.x) + ptrdiff_t(y - within.tl.y) * stride_);
}

uint8_t* FullFramePixelBuffer::getPixelsRW(const Rect& r, int32_t* stride) {
  if (stride) *stride = stride_;
  if (r.isEmpty()) return nullptr;
  PLAT_ASSERTF(rect_.encloses(r), "getPixelsRW out of bounds: %s outside %s", r.text().c_str(),
               rect_.text().c_str());
  return pixelAddress(data_, rect_, r.tl.x, r.tl.y);
}

const uint8_t* FullFramePixelBuffer::getPixelsR(const Rect& r, int32_t* stride) const {
  return const_cast<FullFramePixelBuffer*>(this)->getPixelsRW(r, stride);
}

uint32_t FullFramePixelBuffer::getPixel(plat::Point p) const {
  return pixelio::load(pixelAddress(data_, rect_, p.x, p.y), format_.bpp / 8);
}

void FullFramePixelBuffer::setPixel(plat::Point p, uint32_t pixel) {
  if (!pixelio::supported(format_.bpp)) return;
  pixelio::store(pixelAddress(data_, rect_, p.x, p.y), format_.bpp / 8, pixel);
}

void FullFramePixelBuffer::fillRect(const Rect& r, uint32_t pixel) {
  Rect c = r.intersect(rect_);
  if (c.isEmpty() || !pixelio::supported(format_.bpp)) return;
  int32_t stride;
  uint8_t* p = getPixelsRW(c, &stride);
  const int bytes = format_.bpp / 8;
  pixelio::fillRows(p, c.width(), c.height(), ptrdiff_t(stride) * bytes, bytes, pixel);
}

void FullFramePixelBuffer::drawOutline(const Rect& r, uint32_t pixel, int32_t t) {
  fillRect(Rect(r.tl.x, r.tl.y, r.br.x, r.tl.y + t), pixel);
  fillRect(Rect(r.tl.x, r.tl.y, r.tl.x + t, r.br.y), pixel);
  fillRect(Rect(r.tl.x, r.br.y - t, r.br.x, r.br.y), pixel);
  fillRect(Rect(r.br.x - t, r.tl.y, r.br.x, r.br.y), pixel);
}

void FullFramePixelBuffer::drawLine(plat::Point p1, plat::Point p2, uint32_t pixel) {
  Rect c = Rect(std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x) + 1,
                std::max(p1.y, p2.y) + 1)
               .intersect(rect_);
  if (c.isEmpty() || !pixelio::supported(format_.bpp)) return;
  int32_t stride;
  uint8_t* base = getPixelsRW(c, &stride);
  const int bytes = format_.bpp / 8;
  int32_t dx = std::abs(p2.x - p1.x), dy = std::abs(p2.y - p1.y);
  int32_t sx = sign(p2.x - p1.x), sy = sign(p2.y - p1.y);
  bool xMajor = dx >= dy;
  int32_t count = xMajor ? dx : dy;
  int32_t minor = xMajor ? dy : dx;
  int32_t e = 2 * minor - count, incMinor = 2 * minor, incDiag = 2 * (minor - count);
  // A diagonal step in an axis where the ends agree moves +1; it is never
  // taken then, since the minor increment is 0.
  int32_t diagX = sx ? sx : 1, diagY = sy ? sy : 1;
  int32_t x = p1.x, y = p1.y;
  for (int32_t i = 0; i < count; i++) {
    if (x >= c.tl.x && x < c.br.x && y >= c.tl.y && y < c.br.y) {
      uint8_t* p =
          base + ptrdiff_t(bytes) * (ptrdiff_t(x - c.tl.x) + ptrdiff_t(y - c.tl.y) * stride);
      pixelio::store(p, bytes, pixel);
    }
    if (e < 0) {
      e += incMinor;
      if (xMajor)
        x += sx;
      else
        y += sy;
    } else {
      e += incDiag;
      x += diagX;
      y += diagY;
    }
  }
}

void FullFramePixelBuffer::drawRoundedRect(const Rect& r, int32_t radius, uint32_t pixel) {
  int32_t k = std::min({radius, r.height() / 2, r.width() / 2});
  int32_t e = k > 1 ? 1 : 0;
  const int32_t l = r.tl.x, t = r.tl.y, rr = r.br.x - 1, b = r.br.y - 1;
  drawLine({l + k, t}, {rr - k + e, t}, pixel);
  drawLine({rr, t + k}, {rr, b - k + e}, pixel);
  drawLine({rr - k, b}, {l + k - e, b}, pixel);
  drawLine({l, b - k}, {l, t + k - e}, pixel);
  if (k == 1) {
    // Each edge carries on one pixel diagonally to the start of the next.
    drawLine({rr - 1, t}, {rr, t + 1}, pixel);
    drawLine({rr, b - 1}, {rr - 1, b}, pixel);
    drawLine({l + 1, b}, {l, b - 1}, pixel);
    drawLine({l, t + 1}, {l + 1, t}, pixel);
    return;
  }
  if (k < 2 || !pixelio::supported(format_.bpp)) return;
  const int bytes = format_.bpp / 8;
  const int32_t L = l + k, R = rr - k, T = t + k, B = b - k;
  auto plot = [&](int32_t px, int32_t py) {
    if (px < rect_.tl.x || px >= rect_.br.x || py < rect_.tl.y || py >= rect_.br.y) return;
    pixelio::store(getPixelsRW(Rect(px, py, px + 1, py + 1), nullptr), bytes, pixel);
  };
  int32_t x = 0, y = k, f = 1 - k, ddx = 1, ddy = -2 * k;
  do {
    if (f >= 0) {
      y--;
      ddy += 2;
      f += ddy;
    }
    x++;
    ddx += 2;
    f += ddx;
    plot(L - x, T - y);
    plot(L - y, T - x);
    plot(R + y, T - x);
    plot(R + x, T - y);
    plot(R + y, B + x);
    plot(R + x, B + y);
    plot(L - y, B + x);
    plot(L - x, B + y);
  } while (x < y);
}

void FullFramePixelBuffer::invertRect(const Rect& r, uint32_t value) {
  Rect c = r.intersect(rect_);
  if (c.isEmpty() || !pixelio::supported(format_.bpp)) return;
  int32_t stride;
  uint8_t* p = getPixelsRW(c, &stride);
  const int bytes = format_.bpp / 8;
  for (int32_t y = 0; y < c.height(); y++) {
    uint8_t* row = p + ptrdiff_t(y) * stride * bytes;
    for (int32_t x = 0; x < c.width(); x++) {
      uint8_t* q = row + ptrdiff_t(x) * bytes;
      pixelio::store(q, bytes, pixelio::load(q, bytes) ^ value);
    }
  }
}

void FullFramePixelBuffer::fillGradient(const Rect& r, const Rgb& top, const Rgb& bottom) {
  Rect c = r.intersect(rect_);
  if (c.isEmpty() || !pixelio::supported(format_.bpp)) return;
  const int64_t n = int64_t(r.height()) - 1;
  auto channel = [&](int32_t from, int32_t to, int32_t y) {
    if (n == 0) return from;
    return int32_t(from + ((int64_t(to) - from) * (y - r.tl.y) + n / 2) / n);
  };
  for (int32_t y = c.tl.y; y < c.br.y; y++) {
    Rgb colour{channel(top.r, bottom.r, y), channel(top.g, bottom.g, y),
               channel(top.b, bottom.b, y)};
    fillRect(Rect(c.tl.x, y, c.br.x, y + 1), pixelFromRGB(colour));
  }
}

void FullFramePixelBuffer::imageRect(const Rect& r, const void* src, int32_t srcStride) {
  Rect c = r.intersect(rect_);
  if (c.isEmpty()) return;
  if (srcStride == 0) srcStride = r.width();
  const int bytes = format_.bpp / 8;
  const uint8_t* s =
      static_cast<const uint8_t*>(src) +
      ptrdiff_t(bytes) * (ptrdiff_t(c.tl.x - r.tl.x) + ptrdiff_t(c.tl.y - r.tl.y) * srcStride);
  int32_t stride;
  uint8_t* d = getPixelsRW(c, &stride);
  const size_t rowBytes = size_t(c.width()) * bytes;
  for (int32_t y = 0; y < c.height(); y++)
    std::memcpy(d + ptrdiff_t(y) * stride * bytes, s + ptrdiff_t(y) * srcStride * bytes, rowBytes);
}

namespace {

inline bool maskBit(const uint8_t* row, int64_t bit) {
  return (row[bit >> 3] >> (7 - (bit & 7))) & 1;
}

}  // namespace

void FullFramePixelBuffer::maskRect(const Rect& r, const void* src, const uint8_t* mask,
                                    int32_t srcStride, int32_t maskRowBytes, int32_t bitOffset) {
  Rect c = r.intersect(rect_);
  if (c.isEmpty() || !pixelio::supported(format_.bpp)) return;
  if (srcStride == 0) srcStride = r.width();
  if (maskRowBytes == 0) maskRowBytes = (r.width() + 7) / 8;
  const int bytes = format_.bpp / 8;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  int32_t stride;
  uint8_t* d = getPixelsRW(c, &stride);
  for (int32_t y = c.tl.y; y < c.br.y; y++) {
    const uint8_t* maskRow = mask + ptrdiff_t(y - r.tl.y) * maskRowBytes;
    const uint8_t* srcRow = s + ptrdiff_t(bytes) * ptrdiff_t(y - r.tl.y) * srcStride;
    uint8_t* dstRow = d + ptrdiff_t(bytes) * ptrdiff_t(y - c.tl.y) * stride;
    for (int32_t x = c.tl.x; x < c.br.x; x++) {
      if (!maskBit(maskRow, int64_t(x - r.tl.x) + bitOffset)) continue;
      std::memcpy(dstRow + ptrdiff_t(x - c.tl.x) * bytes, srcRow + ptrdiff_t(x - r.tl.x) * bytes,
                  size_t(bytes));
    }
  }
}

void FullFramePixelBuffer::fillMaskedRect(const Rect& r, uint32_t pixel, const uint8_t* mask,
                                          int32_t maskRowBytes, int32_t bitOffset) {
  Rect c = r.intersect(rect_);
  if (c.isEmpty() || !pixelio::supported(format_.bpp)) return;
  if (maskRowBytes == 0) maskRowBytes = (r.width() + 7) / 8;
  const int bytes = format_.bpp / 8;
  int32_t stride;
  uint8_t* d = getPixelsRW(c, &stride);
  for (int32_t y = c.tl.y; y < c.br.y; y++) {
    const uint8_t* maskRow = mask + ptrdiff_t(y - r.tl.y) * maskRowBytes;
    uint8_t* dstRow = d + ptrdiff_t(bytes) * ptrdiff_t(y - c.tl.y) * stride;
    for (int32_t x = c.tl.x; x < c.br.x; x++)
      if (maskBit(maskRow, int64_t(x - r.tl.x) + bitOffset))
        pixelio::store(dstRow + ptrdiff_t(x - c.tl.x) * bytes, bytes, pixel);
  }
}

void FullFramePixelBuffer::copyRect(const Rect& d, plat::Point delta) {
  Rect c = d.intersect(rect_).intersect(rect_.translate(delta));
  if (c.isEmpty()) return;
  int32_t stride;
  uint8_t* base = getPixelsRW(rect_, &stride);
  const int bytes = format_.bpp / 8;
  const size_t rowBytes = size_t(c.width()) * bytes;
  auto row = [&](int32_t x, int32_t y) {
    return base +
           ptrdiff_t(bytes) * (ptrdiff_t(x - rect_.tl.x) + ptrdiff_t(y - rect_.tl.y) * stride);
  };
  if (delta.x == 0 && c.width() == stride) {
    // Whole rows lying back to back: one overlap-safe move does them all.
    std::memmove(row(c.tl.x, c.tl.y), row(c.tl.x, c.tl.y - delta.y), rowBytes * size_t(c.height()));
  } else if (delta.y > 0) {
    for (int32_t y = c.br.y - 1; y >= c.tl.y; y--)
      std::memmove(row(c.tl.x, y), row(c.tl.x - delta.x, y - delta.y), rowBytes);
  } else {
    for (int32_t y = c.tl.y; y < c.br.y; y++)
      std::memmove(row(c.tl.x, y), row(c.tl.x - delta.x, y - delta.y), rowBytes);
  }
}

void FullFramePixelBuffer::copyRegion(const Region& region, plat::Point delta) {
  if (region.isEmpty()) return;
  const RgnRect* boxes = region.rects();
  const int64_t n = region.numRects();
  // Band starts, so that the walk can go either way without touching a
  // source pixel after it has been overwritten.
  std::vector<int64_t> bands;
  for (int64_t i = 0; i < n; i++)
    if (i == 0 || boxes[i].y1 != boxes[i - 1].y1) bands.push_back(i);
  bands.push_back(n);
  const int64_t nBands = int64_t(bands.size()) - 1;
  bool bandsBackwards = delta.y > 0 || (delta.y == 0 && delta.x > 0);
  bool boxesBackwards = delta.x > 0 || (delta.x == 0 && delta.y > 0);
  for (int64_t bi = 0; bi < nBands; bi++) {
    int64_t band = bandsBackwards ? nBands - 1 - bi : bi;
    int64_t from = bands[size_t(band)], to = bands[size_t(band) + 1];
    for (int64_t k = 0; k < to - from; k++) {
      const RgnRect& b = boxes[boxesBackwards ? to - 1 - k : from + k];
      copyRect(Rect(b), delta);
    }
  }
}

}  // namespace rfb
