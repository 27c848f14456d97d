#include "rfb/ColorConverter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "rfb/PixelBuffer.h"
#include "rfb/PixelIo.h"

namespace rfb {

namespace {

constexpr uint32_t kBlocks[4][2] = {{2, 2}, {2, 1}, {4, 2}, {1, 1}};

const std::array<int32_t, 2048>& forward() {
  static const std::array<int32_t, 2048> t = [] {
    std::array<int32_t, 2048> a{};
    for (int32_t i = 0; i < 256; i++) {
      a[size_t(i)] = 19595 * i + 32768;
      a[size_t(256 + i)] = 38470 * i;
      a[size_t(512 + i)] = 7471 * i;
      a[size_t(768 + i)] = -11058 * i;
      a[size_t(1024 + i)] = -21710 * i;
      a[size_t(1280 + i)] = -27439 * i;
      a[size_t(1536 + i)] = -5329 * i;
      a[size_t(1792 + i)] = 32768 * i + 8421375;
    }
    return a;
  }();
  return t;
}

}  // namespace

const int32_t* ColorConverter::table() { return forward().data(); }

const int32_t* ColorConverter::inverseTable() {
  static const std::array<int32_t, 1024> t = [] {
    std::array<int32_t, 1024> a{};
    for (int32_t i = 0; i < 256; i++) {
      int32_t d = i - 128;
      a[size_t(i)] = (d * 91881 + 32768) >> 16;
      a[size_t(256 + i)] = (d * 116130 + 32768) >> 16;
      a[size_t(512 + i)] = d * -46802;
      a[size_t(768 + i)] = d * -22553 + 32768;
    }
    return a;
  }();
  return t.data();
}

ColorConverter::ColorConverter(int kind) {
  if (kind < 0 || kind > 3) kind = 0;
  blockW_ = kBlocks[kind][0];
  blockH_ = kBlocks[kind][1];
  forward();
  colours_.reserve(blockW_ * blockH_);
}

ColorConverter::~ColorConverter() = default;

plat::Point ColorConverter::alignSize(plat::Point size) const {
  int32_t w = size.x < 0 ? 0 : size.x, h = size.y < 0 ? 0 : size.y;
  return plat::Point(int32_t(uint32_t(w) / blockW_ * blockW_),
                     int32_t(uint32_t(h) / blockH_ * blockH_));
}

plat::Point ColorConverter::setSize(plat::Point size) {
  plat::Point a = alignSize(size);
  width_ = uint32_t(a.x);
  height_ = uint32_t(a.y);
  return a;
}

void ColorConverter::writeBlock(const Planes& planes, uint32_t x, uint32_t y) {
  const int32_t* t = table();
  int32_t cb = 0, cr = 0;
  size_t k = 0;
  for (uint32_t py = y; py < y + blockH_; py++) {
    uint8_t* yRow = planes.y + ptrdiff_t(py) * planes.yStride;
    for (uint32_t px = x; px < x + blockW_; px++, k++) {
      const Rgb& c = colours_[k];
      yRow[px] = uint8_t((t[c.r] + t[256 + c.g] + t[512 + c.b]) >> 16);
      cb += (t[768 + c.r] + t[1024 + c.g] + t[1792 + c.b]) >> 16;
      cr += (t[1792 + c.r] + t[1280 + c.g] + t[1536 + c.b]) >> 16;
    }
  }
  int32_t n = int32_t(blockW_ * blockH_);
  planes.cb[ptrdiff_t(y / blockH_) * planes.cbStride + x / blockW_] = uint8_t(cb / n);
  planes.cr[ptrdiff_t(y / blockH_) * planes.crStride + x / blockW_] = uint8_t(cr / n);
}

namespace {

// The source's pixels over the covered blocks, from its top left.
const uint8_t* coveredPixels(const PixelBuffer& source, plat::Point covered, int32_t* stride) {
  const Rect& sr = source.getRect();
  return source.getPixelsR(Rect(sr.tl, plat::Point(sr.tl.x + covered.x, sr.tl.y + covered.y)),
                           stride);
}

}  // namespace

template <int B>
void ColorConverter::convertPixels(const PixelBuffer& source, const Planes& planes,
                                   plat::Point covered) {
  int32_t stride = 0;
  const uint8_t* base = coveredPixels(source, covered, &stride);
  const PixelFormat& pf = source.getPf();
  const ColourMap* cm = source.getColourMap();
  for (uint32_t y = 0; y < uint32_t(covered.y); y += blockH_) {
    for (uint32_t x = 0; x < uint32_t(covered.x); x += blockW_) {
      colours_.clear();
      for (uint32_t py = y; py < y + blockH_; py++) {
        const uint8_t* row = base + (ptrdiff_t(py) * stride + x) * B;
        for (uint32_t px = 0; px < blockW_; px++) {
          Rgb c;
          pf.rgbFromPixel(pixelio::load<B>(row + px * B), &c, cm);
          // A palette may hold anything; the table has 256 entries a section.
          c.r = std::clamp(c.r, 0, 255);
          c.g = std::clamp(c.g, 0, 255);
          c.b = std::clamp(c.b, 0, 255);
          colours_.push_back(c);
        }
      }
      writeBlock(planes, x, y);
    }
  }
}

// 32-bit true colour with 8-bit channels on byte boundaries (what servers
// send and capture): channels read straight from each pixel, the same sums
// as writeBlock without the per-pixel format call and the block's copy.
void ColorConverter::convertDirect32(const PixelBuffer& source, const Planes& planes,
                                     plat::Point covered) {
  int32_t stride = 0;
  const uint8_t* base = coveredPixels(source, covered, &stride);
  const PixelFormat& pf = source.getPf();
  const bool swap = pf.swapped();
  const unsigned rs = pf.redShift, gs = pf.greenShift, bs = pf.blueShift;
  const int32_t* t = table();
  const int32_t n = int32_t(blockW_ * blockH_);
  for (uint32_t y = 0; y < uint32_t(covered.y); y += blockH_) {
    uint8_t* cbRow = planes.cb + ptrdiff_t(y / blockH_) * planes.cbStride;
    uint8_t* crRow = planes.cr + ptrdiff_t(y / blockH_) * planes.crStride;
    for (uint32_t x = 0; x < uint32_t(covered.x); x += blockW_) {
      int32_t cb = 0, cr = 0;
      for (uint32_t py = y; py < y + blockH_; py++) {
        const uint8_t* row = base + (ptrdiff_t(py) * stride + x) * 4;
        uint8_t* yRow = planes.y + ptrdiff_t(py) * planes.yStride + x;
        for (uint32_t px = 0; px < blockW_; px++) {
          uint32_t p;
          std::memcpy(&p, row + px * 4, 4);
          if (swap) p = __builtin_bswap32(p);
          const uint32_t r = (p >> rs) & 255, g = (p >> gs) & 255, b = (p >> bs) & 255;
          yRow[px] = uint8_t((t[r] + t[256 + g] + t[512 + b]) >> 16);
          cb += (t[768 + r] + t[1024 + g] + t[1792 + b]) >> 16;
          cr += (t[1792 + r] + t[1280 + g] + t[1536 + b]) >> 16;
        }
      }
      cbRow[x / blockW_] = uint8_t(cb / n);
      crRow[x / blockW_] = uint8_t(cr / n);
    }
  }
}

void ColorConverter::convert(const PixelBuffer& source, const Planes& planes) {
  int bpp = source.getPf().bpp;
  if (!pixelio::supported(bpp)) return;
  // Only whole blocks inside both the frame and the source are read.
  plat::Point covered = alignSize(plat::Point(std::min(int32_t(width_), source.width()),
                                              std::min(int32_t(height_), source.height())));
  // What the source does not cover is black.
  for (uint32_t y = 0; y < height_; y++) {
    uint32_t from = y < uint32_t(covered.y) ? uint32_t(covered.x) : 0;
    std::memset(planes.y + ptrdiff_t(y) * planes.yStride + from, 0, width_ - from);
  }
  for (uint32_t by = 0; by < height_ / blockH_; by++) {
    uint32_t from = by < uint32_t(covered.y) / blockH_ ? uint32_t(covered.x) / blockW_ : 0;
    uint32_t n = width_ / blockW_ - from;
    std::memset(planes.cb + ptrdiff_t(by) * planes.cbStride + from, 128, n);
    std::memset(planes.cr + ptrdiff_t(by) * planes.crStride + from, 128, n);
  }
  if (covered.x == 0 || covered.y == 0) return;
  switch (bpp) {
    case 8:
      convertPixels<1>(source, planes, covered);
      break;
    case 16:
      convertPixels<2>(source, planes, covered);
      break;
    case 24:
      convertPixels<3>(source, planes, covered);
      break;
    default: {
      const PixelFormat& pf = source.getPf();
      if (pf.trueColour && pf.redMax == 255 && pf.greenMax == 255 && pf.blueMax == 255 &&
          pf.redShift % 8 == 0 && pf.greenShift % 8 == 0 && pf.blueShift % 8 == 0 &&
          pf.redShift < 32 && pf.greenShift < 32 && pf.blueShift < 32)
        convertDirect32(source, planes, covered);
      else
        convertPixels<4>(source, planes, covered);
      break;
    }
  }
}

}  // namespace rfb
