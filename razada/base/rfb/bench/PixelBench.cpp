// Pixel copies, conversions and blending at desktop sizes, against memcpy and
// pixman doing the same work on the same memory.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "BenchRatio.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"

namespace {

using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

// A desktop-like picture: bands of flat colour with a gradient, written a row
// at a time so that 4K set-up stays cheap. Alpha formats get premultiplied
// pixels with varied alpha.
void paint(ManagedPixelBuffer& pb) {
  const PixelFormat& pf = pb.getPf();
  std::vector<uint32_t> row(size_t(pb.width()));
  for (int32_t y = 0; y < pb.height(); y++) {
    if (y % 64 == 0 || y == 0) {
      for (int32_t x = 0; x < pb.width(); x++) {
        // Channels are scaled by alpha, so none exceeds it. With alpha, x = 100 and y = 64 give a
        // = 764 % 256 = 252, r = 164 * 252 / 255 = 162, g = 32 and b = 51. Neighbouring pixels
        // differ in alpha by 7 modulo 256, which rules out runs of equal alpha.
        int a = pf.alphaMax ? (x * 7 + y) % 256 : 255;
        int r = (x + y) % 256 * a / 255, g = (x / 3) % 256 * a / 255,
            b = (y / 5 + 40) % 256 * a / 255;
        row[size_t(x)] = pf.pixelFromRGBA(rfb::Rgba{r, g, b, a}, nullptr);
      }
    }
    if (y % 64 == 0) {
      for (int32_t x = 0; x < pb.width(); x++) pb.setPixel({x, y}, row[size_t(x)]);
    } else {
      int32_t stride;
      // Copies the band's first row, which the ascending loop has already written: row 130 comes
      // from row 128. A single row is read and written, so the stride does not matter.
      const uint8_t* first =
          pb.getPixelsR(Rect(0, y - y % 64, pb.width(), y - y % 64 + 1), &stride);
      pb.imageRect(Rect(0, y, pb.width(), y + 1), first);
    }
  }
}

// Buffers are shared between benchmarks of the same size and format.
ManagedPixelBuffer& picture(const PixelFormat& pf, int w, int h, int slot) {
  // Holding the buffers by pointer for the life of the process keeps the returned references valid
  // while later calls add entries.
  static std::map<std::pair<std::pair<int, int>, std::pair<int, int>>,
                  std::unique_ptr<ManagedPixelBuffer>>
      cache;
  // Only these three properties tell formats apart. An alphaMax of 255 adds 3, which separates an
  // alpha format from one without alpha that has the same depth and red shift. A format differing
  // only in green or blue would get another's buffer unless it used a different slot.
  int key = pf.bpp * 1000 + pf.redShift * 10 + pf.alphaMax % 7;
  auto& p = cache[{{w, h}, {key, slot}}];
  // Painting happens on first use, which callers keep outside their timed loops. It also touches
  // the memory, so the first timed pass does not pay for mapping fresh pages.
  if (!p) {
    p = std::make_unique<ManagedPixelBuffer>(pf, Rect(0, 0, w, h));
    paint(*p);
  }
  return *p;
}

// The memcpy and memmove baselines treat the result as one packed block of 32-bit pixels. For
// 16-bit formats the pointer type merely suits pixman's interface.
uint32_t* bits(ManagedPixelBuffer& pb) {
  return reinterpret_cast<uint32_t*>(pb.getPixelsRW(pb.getRect(), nullptr));
}

// Wraps the buffer's own memory without copying, for any operator and not just OVER. The code must
// describe the same layout as the buffer's format, as nothing checks it. pixman wants strides that
// are multiples of 4: a 16-bit row of 1920 gives 3840, but an odd width would fail. The caller
// must unref the image.
pixman_image_t* pixmanOver(ManagedPixelBuffer& pb, pixman_format_code_t code) {
  return pixman_image_create_bits(code, pb.width(), pb.height(), bits(pb),
                                  pb.width() * (pb.getPf().bpp / 8));
}

// Both sides of a ratio must pass the same bytesPerPixel. Copies pass 4; conversions and blends
// pass 1, so their rate reads as pixels per second whatever the two depths are. Widening the
// iteration count first keeps the product in 64 bits.
void setBytes(benchmark::State& state, int w, int h, int bytesPerPixel) {
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * bytesPerPixel);
}

// The leading arrow continues the expression that BENCHMARK begins. The two arguments arrive as
// range(0) and range(1), and also form the "/1920/1080" suffix used in the ratio names.
#define SIZES ->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond)

// ---- equal formats: a memory copy ----

void BM_Memcpy(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& src = picture(PixelFormat::rgb888(), w, h, 0);
  ManagedPixelBuffer& dst = picture(PixelFormat::rgb888(), w, h, 1);
  for (auto _ : state) {
    std::memcpy(bits(dst), bits(src), size_t(w) * h * 4);
    benchmark::ClobberMemory();
  }
  setBytes(state, w, h, 4);
}
BENCHMARK(BM_Memcpy) SIZES;

// The same copy counted in pixels, as the conversions below count theirs.
void BM_MemcpyPixels(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& src = picture(PixelFormat::rgb888(), w, h, 0);
  ManagedPixelBuffer& dst = picture(PixelFormat::rgb888(), w, h, 1);
  for (auto _ : state) {
    std::memcpy(bits(dst), bits(src), size_t(w) * h * 4);
    benchmark::ClobberMemory();
  }
  setBytes(state, w, h, 1);
}
BENCHMARK(BM_MemcpyPixels) SIZES;

void BM_CopyRectToSameFormat(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& src = picture(PixelFormat::rgb888(), w, h, 0);
  ManagedPixelBuffer& dst = picture(PixelFormat::rgb888(), w, h, 1);
  for (auto _ : state) {
    // Slots 0 and 1 are separate buffers, so source and destination do not overlap. BM_Memcpy uses
    // the same pair.
    src.copyRectTo({0, 0}, dst, dst.getRect(), rfb::pixelOpCopy);
    benchmark::ClobberMemory();
  }
  setBytes(state, w, h, 4);
}
BENCHMARK(BM_CopyRectToSameFormat) SIZES;
QTM_BENCH_RATIO("BM_CopyRectToSameFormat/1920/1080", "BM_Memcpy/1920/1080");
QTM_BENCH_RATIO("BM_CopyRectToSameFormat/3840/2160", "BM_Memcpy/3840/2160");

void BM_Memmove(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& pb = picture(PixelFormat::rgb888(), w, h, 2);
  for (auto _ : state) {
    // Adding w moves one row down, as the pointer counts 32-bit pixels. The ranges overlap, hence
    // memmove, and the last row has nowhere to go: at 1920 x 1080, 1079 rows or 8286720 bytes
    // move. Row 0 is never written, so repeated passes gradually spread it down the picture.
    std::memmove(bits(pb) + w, bits(pb), size_t(w) * (h - 1) * 4);
    benchmark::ClobberMemory();
  }
  setBytes(state, w, h - 1, 4);
}
BENCHMARK(BM_Memmove) SIZES;

// Scrolling: the in-place move of CopyRect rectangles.
void BM_CopyRectScroll(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& pb = picture(PixelFormat::rgb888(), w, h, 2);
  for (auto _ : state) {
    pb.copyRect(pb.getRect(), {0, 1});
    benchmark::ClobberMemory();
  }
  // Moving by one row leaves h - 1 rows with a source inside the buffer, so the count matches
  // BM_Memmove.
  setBytes(state, w, h - 1, 4);
}
BENCHMARK(BM_CopyRectScroll) SIZES;
QTM_BENCH_RATIO("BM_CopyRectScroll/1920/1080", "BM_Memmove/1920/1080");
QTM_BENCH_RATIO("BM_CopyRectScroll/3840/2160", "BM_Memmove/3840/2160");

// ---- conversions ----

template <pixman_format_code_t kSrc, pixman_format_code_t kDst>
void pixmanSrc(benchmark::State& state, const PixelFormat& sf, const PixelFormat& df) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& src = picture(sf, w, h, 0);
  ManagedPixelBuffer& dst = picture(df, w, h, 1);
  // The images are made and released outside the loop, so only compositing is timed.
  pixman_image_t* s = pixmanOver(src, kSrc);
  pixman_image_t* d = pixmanOver(dst, kDst);
  for (auto _ : state) {
    // SRC replaces the destination instead of blending, which makes this a pure format conversion.
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  setBytes(state, w, h, 1);
}

// Takes the same slots as pixmanSrc, so for one pair of formats both convert the same source into
// the same destination memory.
void ours(benchmark::State& state, const PixelFormat& sf, const PixelFormat& df, rfb::PixelOp op) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& src = picture(sf, w, h, 0);
  ManagedPixelBuffer& dst = picture(df, w, h, 1);
  for (auto _ : state) {
    src.copyRectTo({0, 0}, dst, dst.getRect(), op);
    benchmark::ClobberMemory();
  }
  setBytes(state, w, h, 1);
}

void BM_Pixman565To888(benchmark::State& state) {
  pixmanSrc<PIXMAN_r5g6b5, PIXMAN_x8r8g8b8>(state, PixelFormat::rgb565(), PixelFormat::rgb888());
}
void BM_Convert565To888(benchmark::State& state) {
  ours(state, PixelFormat::rgb565(), PixelFormat::rgb888(), rfb::pixelOpCopy);
}
BENCHMARK(BM_Pixman565To888) SIZES;
BENCHMARK(BM_Convert565To888) SIZES;
QTM_BENCH_RATIO("BM_Convert565To888/1920/1080", "BM_Pixman565To888/1920/1080");
QTM_BENCH_RATIO("BM_Convert565To888/3840/2160", "BM_Pixman565To888/3840/2160");

void BM_Pixman888To565(benchmark::State& state) {
  pixmanSrc<PIXMAN_x8r8g8b8, PIXMAN_r5g6b5>(state, PixelFormat::rgb888(), PixelFormat::rgb565());
}
void BM_Convert888To565(benchmark::State& state) {
  ours(state, PixelFormat::rgb888(), PixelFormat::rgb565(), rfb::pixelOpCopy);
}
BENCHMARK(BM_Pixman888To565) SIZES;
BENCHMARK(BM_Convert888To565) SIZES;
QTM_BENCH_RATIO("BM_Convert888To565/1920/1080", "BM_Pixman888To565/1920/1080");
QTM_BENCH_RATIO("BM_Convert888To565/3840/2160", "BM_Pixman888To565/3840/2160");

void BM_PixmanBgrToRgb(benchmark::State& state) {
  // Red and blue change places while green stays put, so no channel loses precision.
  pixmanSrc<PIXMAN_x8b8g8r8, PIXMAN_x8r8g8b8>(state, PixelFormat::bgr888(), PixelFormat::rgb888());
}
void BM_ConvertBgrToRgb(benchmark::State& state) {
  ours(state, PixelFormat::bgr888(), PixelFormat::rgb888(), rfb::pixelOpCopy);
}
BENCHMARK(BM_PixmanBgrToRgb) SIZES;
BENCHMARK(BM_ConvertBgrToRgb) SIZES;
// A byte shuffle: memcpy of the same bytes is its bound.
QTM_BENCH_RATIO("BM_ConvertBgrToRgb/1920/1080", "BM_MemcpyPixels/1920/1080");
QTM_BENCH_RATIO("BM_TransBgrToRgb/1920/1080", "BM_MemcpyPixels/1920/1080");
QTM_BENCH_RATIO("BM_ConvertBgrToRgb/3840/2160", "BM_MemcpyPixels/3840/2160");

// ---- blending ----

void BM_PixmanOver(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& src = picture(PixelFormat::argb8888(), w, h, 0);
  // Blending reads the destination as well as writing it, so each pass works on the result of the
  // one before. Slot 3 keeps these changes away from the conversion buffers.
  ManagedPixelBuffer& dst = picture(PixelFormat::rgb888(), w, h, 3);
  pixman_image_t* s = pixmanOver(src, PIXMAN_a8r8g8b8);
  pixman_image_t* d = pixmanOver(dst, PIXMAN_x8r8g8b8);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  setBytes(state, w, h, 1);
}
void BM_Over(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& src = picture(PixelFormat::argb8888(), w, h, 0);
  ManagedPixelBuffer& dst = picture(PixelFormat::rgb888(), w, h, 3);
  for (auto _ : state) {
    src.copyRectTo({0, 0}, dst, dst.getRect(), rfb::pixelOpOver);
    benchmark::ClobberMemory();
  }
  setBytes(state, w, h, 1);
}
BENCHMARK(BM_PixmanOver) SIZES;
BENCHMARK(BM_Over) SIZES;
QTM_BENCH_RATIO("BM_Over/1920/1080", "BM_PixmanOver/1920/1080");
QTM_BENCH_RATIO("BM_Over/3840/2160", "BM_PixmanOver/3840/2160");

const std::vector<uint8_t>& coverage(int w, int h) {
  static std::map<std::pair<int, int>, std::vector<uint8_t>> cache;
  std::vector<uint8_t>& m = cache[{w, h}];
  // An empty vector marks a size not built yet; later calls return the stored mask.
  if (m.empty()) {
    m.resize(size_t(w) * h);
    // Text-like coverage: mostly empty or full, soft edges between.
    for (size_t i = 0; i < m.size(); i++) {
      size_t x = i % size_t(w);
      // The pattern repeats every 9 pixels and restarts on each row: 255, 255, 96, five zeros,
      // then 160. That exercises the full, partial and empty cases within a few pixels of each
      // other.
      m[i] = uint8_t(x % 9 < 2 ? 255 : x % 9 == 2 ? 96 : x % 9 == 8 ? 160 : 0);
    }
  }
  return m;
}

void BM_PixmanMaskedSolid(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& dst = picture(PixelFormat::rgb888(), w, h, 4);
  const std::vector<uint8_t>& m = coverage(w, h);
  // pixman takes 16-bit channels, so an 8-bit value is repeated in both bytes: 0x40 becomes
  // 0x4040.
  pixman_color_t colour = {0x2020, 0x4040, 0x8080, 0xffff};
  pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
  // The cast only satisfies pixman's non-const parameter; a mask is read, not written. The stride
  // is w bytes, so w must be a multiple of 4.
  pixman_image_t* mask = pixman_image_create_bits(
      PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(m.data())), w);
  pixman_image_t* d = pixmanOver(dst, PIXMAN_x8r8g8b8);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, d, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(solid);
  pixman_image_unref(mask);
  pixman_image_unref(d);
  setBytes(state, w, h, 1);
}
void BM_BlendColourMask(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ManagedPixelBuffer& dst = picture(PixelFormat::rgb888(), w, h, 4);
  const std::vector<uint8_t>& m = coverage(w, h);
  for (auto _ : state) {
    // The mask is passed without a stride, as w * h bytes in packed rows, the layout coverage
    // builds.
    dst.blendColourMask(dst.getRect(), rfb::Rgba{0x80, 0x40, 0x20, 255}, m.data());
    benchmark::ClobberMemory();
  }
  setBytes(state, w, h, 1);
}
BENCHMARK(BM_PixmanMaskedSolid) SIZES;
BENCHMARK(BM_BlendColourMask) SIZES;
QTM_BENCH_RATIO("BM_BlendColourMask/1920/1080", "BM_PixmanMaskedSolid/1920/1080");
QTM_BENCH_RATIO("BM_BlendColourMask/3840/2160", "BM_PixmanMaskedSolid/3840/2160");

}  // namespace
