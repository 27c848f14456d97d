// Drawing a 64 x 64 cursor at 128 places of a 1920 x 1080 frame: the alpha
// cursor against pixman's OVER of the same premultiplied image, the mask
// cursor against pixman's OVER of an opaque image through a 1-bit mask.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "BenchRatio.h"
#include "rfb/Cursor.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

// kSide must stay a multiple of 32, because the 1-bit pixman mask below packs each row into whole
// 32-bit words, two of them for 64 pixels.
constexpr int kW = 1920, kH = 1080, kSide = 64, kPlaces = 128;

// The moduli keep the whole cursor inside the frame, so no place needs clipping. Place 5 is (1985
// % 1856, 1055 % 1016) = (129, 39).
plat::Point place(int i) { return plat::Point((i * 397) % (kW - kSide), (i * 211) % (kH - kSide)); }

// One frame serves all the cursor benchmarks, so both sides of a ratio write the same memory. It
// is not cleared between draws.
ManagedPixelBuffer& frame() {
  static ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, kW, kH));
  return pb;
}

// The stride is not asked for: callers tell pixman kW * 4, which holds only while rows are packed.
uint32_t* bits(ManagedPixelBuffer& pb) {
  return reinterpret_cast<uint32_t*>(pb.getPixelsRW(pb.getRect(), nullptr));
}

// Round with a soft edge; premultiplied.
rfb::Rgba arrowPixel(int x, int y) {
  int d2 = (x - 32) * (x - 32) + (y - 32) * (y - 32);
  // Alpha falls from 255 at a squared distance of 700 to 0 at 900. At (61, 32), d2 is 841, so a =
  // 59 * 255 / 200 = 75 and red = 244 * 75 / 255 = 71; no channel exceeds alpha.
  int a = d2 < 700 ? 255 : d2 < 900 ? (900 - d2) * 255 / 200 : 0;
  return rfb::Rgba{(x * 4) * a / 255, (y * 4) * a / 255, 128 * a / 255, a};
}

bool opaqueAt(int x, int y) { return arrowPixel(x, y).a >= 128; }

// Counts the full square at each place, transparent pixels included: 128 * 64 * 64 * 4 = 2097152
// bytes an iteration.
void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kPlaces * kSide * kSide * 4);
}

void BM_AlphaCursorDraw(benchmark::State& state) {
  rfb::CursorWithAlpha c(PixelFormat::argb8888(), Rect(0, 0, kSide, kSide));
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++)
      c.image().setPixel({x, y}, PixelFormat::argb8888().pixelFromRGBA(arrowPixel(x, y), nullptr));
  ManagedPixelBuffer& f = frame();
  for (auto _ : state) {
    for (int i = 0; i < kPlaces; i++) c.draw(f, place(i));
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_AlphaCursorDraw);

void BM_PixmanAlphaCursor(benchmark::State& state) {
  std::vector<uint32_t> img(kSide * kSide);
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      rfb::Rgba p = arrowPixel(x, y);
      img[size_t(y) * kSide + x] =
          uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | uint32_t(p.b);
    }
  // pixman uses img in place rather than copying it, so the vector must outlive the image.
  pixman_image_t* s =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, img.data(), kSide * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, bits(frame()), kW * 4);
  for (auto _ : state) {
    for (int i = 0; i < kPlaces; i++) {
      plat::Point p = place(i);
      pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, p.x, p.y, kSide, kSide);
    }
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  setBytes(state);
}
BENCHMARK(BM_PixmanAlphaCursor);
QTM_BENCH_RATIO("BM_AlphaCursorDraw", "BM_PixmanAlphaCursor");

void BM_MaskCursorDraw(benchmark::State& state) {
  rfb::CursorWithMask c(PixelFormat::rgb888(), nullptr, Rect(0, 0, kSide, kSide));
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      rfb::Rgba p = arrowPixel(x, y);
      c.image().setPixel({x, y}, PixelFormat::rgb888().pixelFromRGBA(p, nullptr));
      uint8_t& m = c.mask()[y * c.maskRowBytes() + x / 8];
      // The leftmost pixel is the highest bit: x = 10 is bit 0x20 of byte 1. Clearing the other
      // bits makes the mask's initial contents irrelevant.
      if (opaqueAt(x, y))
        m = uint8_t(m | (0x80 >> (x % 8)));
      else
        m = uint8_t(m & ~(0x80 >> (x % 8)));
    }
  ManagedPixelBuffer& f = frame();
  for (auto _ : state) {
    for (int i = 0; i < kPlaces; i++) c.draw(f, place(i));
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_MaskCursorDraw);

void BM_PixmanMaskCursor(benchmark::State& state) {
  std::vector<uint32_t> img(kSide * kSide), mask(kSide * kSide / 32);
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      rfb::Rgba p = arrowPixel(x, y);
      img[size_t(y) * kSide + x] = uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | uint32_t(p.b);
      // On little-endian machines pixman's a1 format puts the leftmost pixel in the lowest bit,
      // the reverse of the cursor's own mask. The vector starts zeroed, so only opaque pixels need
      // a write.
      if (opaqueAt(x, y)) mask[size_t(y) * (kSide / 32) + x / 32] |= 1u << (x % 32);
    }
  pixman_image_t* s =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kSide, kSide, img.data(), kSide * 4);
  pixman_image_t* m = pixman_image_create_bits(PIXMAN_a1, kSide, kSide, mask.data(), kSide / 8);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, bits(frame()), kW * 4);
  for (auto _ : state) {
    for (int i = 0; i < kPlaces; i++) {
      plat::Point p = place(i);
      pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, p.x, p.y, kSide, kSide);
    }
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(m);
  pixman_image_unref(d);
  setBytes(state);
}
BENCHMARK(BM_PixmanMaskCursor);
QTM_BENCH_RATIO("BM_MaskCursorDraw", "BM_PixmanMaskCursor");

}  // namespace
