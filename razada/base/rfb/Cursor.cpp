#include "rfb/Cursor.h"

#include <algorithm>
#include <cstring>

#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"

namespace rfb {

namespace {

size_t byteCount(const ManagedPixelBuffer& pb) {
  return pb.getRect().isEmpty() ? 0 : size_t(pb.sizeBytes());
}

const uint8_t* pixelsOf(const ManagedPixelBuffer& pb) {
  return pb.getPixelsR(pb.getRect(), nullptr);
}

// Copies the pixels of src into dst (same rectangle) in dst's format.
void convertInto(const ManagedPixelBuffer& src, ManagedPixelBuffer& dst, PixelOp op) {
  src.copyRectTo(src.getRect().tl, dst, src.getRect(), op);
}

}  // namespace

Cursor::~Cursor() = default;

void Cursor::setRect(const Rect& r) {
  image_.moveTo(r.tl);
  image_.setSize(r.size());
}

template <typename Opaque>
Rect Cursor::opaqueBounds(Opaque opaque) {
  const Rect& r = image_.getRect();
  const int32_t w = r.width(), h = r.height();
  int32_t hx = std::max(0, std::min(-r.tl.x, w - 1));
  int32_t hy = std::max(0, std::min(-r.tl.y, h - 1));
  image_.moveTo(plat::Point(-hx, -hy));
  Rect b(0, 0, 0, 0);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      if (opaque(x, y)) {
        b.tl.x = std::min(b.tl.x, x - hx);
        b.tl.y = std::min(b.tl.y, y - hy);
        b.br.x = std::max(b.br.x, x - hx + 1);
        b.br.y = std::max(b.br.y, y - hy + 1);
      }
  return b;
}

// ---- CursorWithMask ----

CursorWithMask::CursorWithMask(const PixelFormat& pf, const ColourMap* cm, const Rect& r) {
  image_.setPF(pf);
  image_.setColourMap(cm);
  resize(r);
}

CursorWithMask::~CursorWithMask() = default;

void CursorWithMask::resize(const Rect& r) {
  setRect(r);
  int64_t need = maskBytes();
  if (need > maskCapacity_) {
    mask_.reset(new uint8_t[size_t(need)]());
    maskCapacity_ = need;
  }
}

bool CursorWithMask::isOpaque(int32_t x, int32_t y) const {
  return (mask_[size_t(y) * maskRowBytes() + size_t(x / 8)] >> (7 - x % 8)) & 1;
}

void CursorWithMask::draw(FullFramePixelBuffer& target, plat::Point p) const {
  if (getRect().isEmpty()) return;
  if (target.getPf().equal(image_.getPf())) {
    target.maskRect(getRect().translate(p), pixelsOf(image_), mask_.get());
    return;
  }
  CursorWithMask converted(target.getPf(), target.getColourMap(), getRect());
  toMaskCursor(converted);
  converted.draw(target, p);
}

std::unique_ptr<Cursor> CursorWithMask::clone() const {
  auto c = std::make_unique<CursorWithMask>(image_.getPf(), image_.getColourMap(), getRect());
  if (byteCount(image_)) c->image_.imageRect(getRect(), pixelsOf(image_));
  if (int64_t n = maskBytes()) std::memcpy(c->mask_.get(), mask_.get(), size_t(n));
  return c;
}

bool CursorWithMask::equals(const Cursor& other) const {
  const auto* o = dynamic_cast<const CursorWithMask*>(&other);
  if (!o || !(o->getRect() == getRect())) return false;
  int64_t n = maskBytes();
  if (n && std::memcmp(mask_.get(), o->mask_.get(), size_t(n)) != 0) return false;
  const Rect& r = getRect();
  for (int32_t y = 0; y < r.height(); y++)
    for (int32_t x = 0; x < r.width(); x++)
      if (isOpaque(x, y)) {
        plat::Point at(r.tl.x + x, r.tl.y + y);
        if (image_.getPixel(at) != o->image_.getPixel(at)) return false;
      }
  return true;
}

std::optional<std::vector<uint8_t>> CursorWithMask::twoColourBitmap(Rgb* first, Rgb* second) const {
  std::vector<uint8_t> bits(size_t(maskBytes()), 0);
  const Rect& r = getRect();
  const int32_t rowBytes = maskRowBytes();
  uint32_t colours[2] = {0, 0};
  int found = 0;
  for (int32_t y = 0; y < r.height(); y++)
    for (int32_t x = 0; x < r.width(); x++) {
      if (!isOpaque(x, y)) continue;
      uint32_t v = image_.getPixel({r.tl.x + x, r.tl.y + y});
      if (found == 0) {
        colours[0] = v;
        found = 1;
      } else if (v != colours[0]) {
        if (found == 1) {
          colours[1] = v;
          found = 2;
        } else if (v != colours[1]) {
          return std::nullopt;
        }
        bits[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      }
    }
  *first = Rgb();
  *second = Rgb();
  image_.getPf().rgbFromPixel(colours[0], first, image_.getColourMap());
  image_.getPf().rgbFromPixel(colours[1], second, image_.getColourMap());
  return bits;
}

void CursorWithMask::crop() {
  const int32_t w = getRect().width();
  const int32_t h = getRect().height();
  if (w <= 0 || h <= 0) return;
  Rect bounds = opaqueBounds([this](int32_t x, int32_t y) { return isOpaque(x, y); });
  const Rect& r = getRect();
  if (bounds == r) return;
  const int32_t hx = -r.tl.x, hy = -r.tl.y;
  ManagedPixelBuffer fresh(image_.getPf(), bounds, image_.getColourMap());
  fresh.imageRect(r, pixelsOf(image_));
  const int32_t oldRowBytes = maskRowBytes();
  const int32_t newRowBytes = (bounds.width() + 7) / 8;
  const int64_t newBytes = int64_t(newRowBytes) * bounds.height();
  std::unique_ptr<uint8_t[]> mask(new uint8_t[size_t(std::max<int64_t>(newBytes, 1))]());
  for (int32_t y = 0; y < bounds.height(); y++)
    for (int32_t x = 0; x < bounds.width(); x++) {
      int32_t ix = bounds.tl.x + x + hx, iy = bounds.tl.y + y + hy;
      if (ix < 0 || iy < 0 || ix >= w || iy >= h) continue;
      if ((mask_[size_t(iy) * oldRowBytes + size_t(ix / 8)] >> (7 - ix % 8)) & 1)
        mask[size_t(y) * newRowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  int32_t capacity = fresh.capacity();
  image_.adoptData(fresh.releaseData(), capacity, bounds);
  mask_ = std::move(mask);
  maskCapacity_ = std::max<int64_t>(newBytes, 1);
}

void CursorWithMask::toMaskCursor(CursorWithMask& t) const {
  t.resize(getRect());
  convertInto(image_, t.image_, pixelOpCopy);
  if (int64_t n = maskBytes()) std::memcpy(t.mask_.get(), mask_.get(), size_t(n));
}

void CursorWithMask::toAlphaCursor(CursorWithAlpha& t) const {
  ManagedPixelBuffer converted(t.image_.getPf(), getRect());
  convertInto(image_, converted, pixelOpCopy);
  t.setRect(getRect());
  t.image_.fillRect(t.getRect(), 0);
  if (!getRect().isEmpty()) t.image_.maskRect(getRect(), pixelsOf(converted), mask_.get());
}

void CursorWithMask::addOutline(uint32_t pixel) {
  const Rect r = getRect();
  if (r.isEmpty()) return;
  ManagedPixelBuffer copy(image_.getPf(), r, image_.getColourMap());
  copy.fillRect(r, pixel);
  draw(copy, plat::Point(0, 0));

  const int32_t rowBytes = maskRowBytes(), h = r.height();
  // Bits past the width are not used: they must not grow an outline.
  std::vector<uint8_t> old(static_cast<size_t>(maskBytes()));
  const uint8_t lastMask = uint8_t(0xff << ((8 - r.width() % 8) % 8));
  for (int32_t y = 0; y < h; y++)
    for (int32_t i = 0; i < rowBytes; i++) {
      uint8_t v = mask_[size_t(y) * rowBytes + size_t(i)];
      old[size_t(y) * rowBytes + size_t(i)] = i == rowBytes - 1 ? uint8_t(v & lastMask) : v;
    }
  std::unique_ptr<uint8_t[]> mask(new uint8_t[size_t(maskBytes())]());
  auto at = [&](int32_t y, int32_t i) { return old[size_t(y) * rowBytes + size_t(i)]; };
  for (int32_t y = 0; y < h; y++)
    for (int32_t i = 0; i < rowBytes; i++) {
      uint32_t v = at(y, i);
      uint32_t out = v | (v >> 1) | ((v << 1) & 0xff);
      if (i > 0) out |= (at(y, i - 1) & 1) << 7;
      if (i + 1 < rowBytes) out |= at(y, i + 1) >> 7;
      if (y > 0) out |= at(y - 1, i);
      if (y + 1 < h) out |= at(y + 1, i);
      mask[size_t(y) * rowBytes + size_t(i)] = uint8_t(out);
    }
  int32_t capacity = copy.capacity();
  image_.adoptData(copy.releaseData(), capacity, r);
  mask_ = std::move(mask);
  maskCapacity_ = maskBytes();
}

const CursorWithMask& CursorWithMask::dotCursor() {
  static const std::unique_ptr<CursorWithMask> dot = [] {
    auto c = std::make_unique<CursorWithMask>(PixelFormat::rgb111(), nullptr, Rect(-2, -2, 3, 3));
    c->image_.fillRect(c->getRect(), 7);
    c->image_.fillRect(Rect(-1, -1, 2, 2), 0);
    std::memset(c->mask_.get(), 0xf8, 5);
    return c;
  }();
  return *dot;
}

const CursorWithMask& CursorWithMask::emptyCursor() {
  static CursorWithMask empty(PixelFormat::rgb111(), nullptr, Rect(0, 0, 1, 1));
  empty.image_.setPixel({0, 0}, 0);
  empty.mask_[0] = 0;
  return empty;
}

// ---- CursorWithAlpha ----

CursorWithAlpha::CursorWithAlpha(const PixelFormat& pf, const Rect& r) {
  PixelFormat native = pf;
  native.makeNativeEndian();
  image_.setPF(native);
  setRect(r);
}

CursorWithAlpha::~CursorWithAlpha() = default;

Rgba CursorWithAlpha::getPixelRGBA(plat::Point p) const {
  const uint8_t* px = image_.getPixelsR(Rect(p.x, p.y, p.x + 1, p.y + 1), nullptr);
  Rgba c{};
  image_.getPf().rgbaFromPixel(pixelio::load(px, image_.getPf().bpp / 8), &c,
                               image_.getColourMap());
  return c;
}

void CursorWithAlpha::draw(FullFramePixelBuffer& target, plat::Point p) const {
  image_.copyRectTo(getRect().tl, target, getRect().translate(p), pixelOpOver);
}

std::unique_ptr<Cursor> CursorWithAlpha::clone() const {
  auto c = std::make_unique<CursorWithAlpha>(image_.getPf(), getRect());
  if (byteCount(image_)) c->image_.imageRect(getRect(), pixelsOf(image_));
  c->threshold = threshold;
  return c;
}

bool CursorWithAlpha::equals(const Cursor& other) const {
  const auto* o = dynamic_cast<const CursorWithAlpha*>(&other);
  if (!o || !o->image_.getPf().equal(image_.getPf()) || !(o->getRect() == getRect())) return false;
  size_t n = byteCount(image_);
  return n == 0 || std::memcmp(pixelsOf(image_), pixelsOf(o->image_), n) == 0;
}

std::optional<std::vector<uint8_t>> CursorWithAlpha::twoColourBitmap(Rgb*, Rgb*) const {
  return std::nullopt;
}

void CursorWithAlpha::crop() {
  const int32_t w = getRect().width();
  const int32_t h = getRect().height();
  if (w <= 0 || h <= 0) return;
  Rect bounds = opaqueBounds([this](int32_t x, int32_t y) {
    // From the image's corner, wherever the rectangle lies now.
    const Rect& r = getRect();
    return getPixelRGBA({r.tl.x + x, r.tl.y + y}).a != 0;
  });
  const Rect& r = getRect();
  if (bounds == r) return;
  ManagedPixelBuffer fresh(image_.getPf(), bounds);
  fresh.fillRect(bounds, 0);
  fresh.imageRect(r, pixelsOf(image_));
  int32_t capacity = fresh.capacity();
  image_.adoptData(fresh.releaseData(), capacity, bounds);
}

void CursorWithAlpha::toMaskCursor(CursorWithMask& t) const {
  t.resize(getRect());
  convertInto(image_, t.image_, pixelOpUnpremultiply);
  const Rect& r = getRect();
  const int32_t rowBytes = t.maskRowBytes();
  if (int64_t n = t.maskBytes()) std::memset(t.mask(), 0, size_t(n));
  for (int32_t y = 0; y < r.height(); y++)
    for (int32_t x = 0; x < r.width(); x++)
      if (getPixelRGBA({r.tl.x + x, r.tl.y + y}).a > threshold)
        t.mask()[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
}

void CursorWithAlpha::toAlphaCursor(CursorWithAlpha& t) const {
  t.setRect(getRect());
  convertInto(image_, t.image_, pixelOpCopy);
}

}  // namespace rfb
