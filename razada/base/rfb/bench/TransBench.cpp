// Translation through lookup tables and byte shuffles against pixman
// converting the same picture between the same formats.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <vector>

#include "BenchRatio.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/TransPixelBuffer.h"

namespace {

using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

// Bands of gradients, as a desktop has.
void paintTrans(ManagedPixelBuffer& pb) {
  for (int32_t y = 0; y < pb.height(); y++)
    for (int32_t x = 0; x < pb.width(); x++) {
      // Red changes with every pixel along a row, green every three pixels and blue every five
      // rows. At x = 300, y = 100 the colour is (144, 100, 60).
      rfb::Rgb c{(x + y) % 256, (x / 3) % 256, (y / 5 + 40) % 256};
      pb.setPixel({x, y}, pb.getPf().pixelFromRGB(c, nullptr));
    }
}

// A painted source and a destination of equal size. Only the source gets a picture, since the
// conversion under test fills the destination.
struct Pair {
  ManagedPixelBuffer src;
  ManagedPixelBuffer dst;
  Pair(const PixelFormat& s, const PixelFormat& d, int w, int h)
      : src(s, Rect(0, 0, w, h)), dst(d, Rect(0, 0, w, h)) {
    paintTrans(src);
  }
};

void setBytes(benchmark::State& state, int w, int h) {
  // Counts one unit per pixel whatever the format's width, so 16-, 24- and 32-bit runs can be
  // compared: 2073600 for each pass at 1920x1080. The leading int64_t keeps the whole product out
  // of int.
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h);
}

// Format and source are set once before the loop, so each pass times getImage alone. The source
// buffer belongs to p, which outlives the loop.
void ours(benchmark::State& state, const PixelFormat& sf, const PixelFormat& df) {
  int w = int(state.range(0)), h = int(state.range(1));
  Pair p(sf, df, w, h);
  rfb::TransPixelBuffer t;
  t.setPF(df);
  t.setSource(&p.src);
  uint8_t* out = p.dst.getPixelsRW(p.dst.getRect(), nullptr);
  for (auto _ : state) {
    t.getImage(out, p.src.getRect());
    // Makes the compiler treat the written pixels as seen, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  setBytes(state, w, h);
}

// Here sc and dc must describe the same layouts as sf and df. Nothing checks this, and a mismatch
// would time a different conversion.
void pixman(benchmark::State& state, const PixelFormat& sf, const PixelFormat& df,
            pixman_format_code_t sc, pixman_format_code_t dc) {
  int w = int(state.range(0)), h = int(state.range(1));
  Pair p(sf, df, w, h);
  auto image = [&](ManagedPixelBuffer& pb, pixman_format_code_t code) {
    // The image borrows the buffer's memory, so p must outlive both images. The stride is in bytes
    // and pixman wants a multiple of four: a 1920 pixel row takes 7680, 5760 or 3840 bytes at 32,
    // 24 or 16 bits.
    return pixman_image_create_bits(
        code, w, h, reinterpret_cast<uint32_t*>(pb.getPixelsRW(pb.getRect(), nullptr)),
        w * (pb.getPf().bpp / 8));
  };
  pixman_image_t* s = image(p.src, sc);
  pixman_image_t* d = image(p.dst, dc);
  for (auto _ : state) {
    // PIXMAN_OP_SRC with no mask replaces the destination, so this is conversion without blending.
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  setBytes(state, w, h);
}

const PixelFormat kRgb24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
// Red sits in the lowest byte and blue in the highest, which is the layout of PIXMAN_b8g8r8 used
// with it below.
const PixelFormat kBgr24(24, 24, false, true, 255, 255, 255, 0, 8, 16);

// Starts with an arrow so that it continues a BENCHMARK(...) expression; the semicolon comes from
// the place of use. The arguments put /1920/1080 into the names that the ratio lines quote.
#define SIZES ->Args({1920, 1080})->Unit(benchmark::kMicrosecond)

void BM_Trans888To565(benchmark::State& s) {
  ours(s, PixelFormat::rgb888(), PixelFormat::rgb565());
}
void BM_TransPixman888To565(benchmark::State& s) {
  pixman(s, PixelFormat::rgb888(), PixelFormat::rgb565(), PIXMAN_x8r8g8b8, PIXMAN_r5g6b5);
}
BENCHMARK(BM_Trans888To565) SIZES;
BENCHMARK(BM_TransPixman888To565) SIZES;
QTM_BENCH_RATIO("BM_Trans888To565/1920/1080", "BM_TransPixman888To565/1920/1080");

void BM_Trans565To888(benchmark::State& s) {
  ours(s, PixelFormat::rgb565(), PixelFormat::rgb888());
}
void BM_TransPixman565To888(benchmark::State& s) {
  pixman(s, PixelFormat::rgb565(), PixelFormat::rgb888(), PIXMAN_r5g6b5, PIXMAN_x8r8g8b8);
}
BENCHMARK(BM_Trans565To888) SIZES;
BENCHMARK(BM_TransPixman565To888) SIZES;
QTM_BENCH_RATIO("BM_Trans565To888/1920/1080", "BM_TransPixman565To888/1920/1080");

// Both formats are 32 bits wide and differ in the places of red and blue, so this is a pure
// reordering of bytes.
void BM_TransBgrToRgb(benchmark::State& s) {
  ours(s, PixelFormat::bgr888(), PixelFormat::rgb888());
}
void BM_TransPixmanBgrToRgb(benchmark::State& s) {
  pixman(s, PixelFormat::bgr888(), PixelFormat::rgb888(), PIXMAN_x8b8g8r8, PIXMAN_x8r8g8b8);
}
BENCHMARK(BM_TransBgrToRgb) SIZES;
BENCHMARK(BM_TransPixmanBgrToRgb) SIZES;
// Byte shuffles are held against memcpy of the 32-bit frame (PixelBench's
// BM_MemcpyPixels, counted in pixels as these are); pixman's general path
// is printed alone.

void BM_Trans32To24(benchmark::State& s) { ours(s, PixelFormat::rgb888(), kBgr24); }
void BM_TransPixman32To24(benchmark::State& s) {
  pixman(s, PixelFormat::rgb888(), kBgr24, PIXMAN_x8r8g8b8, PIXMAN_b8g8r8);
}
BENCHMARK(BM_Trans32To24) SIZES;
BENCHMARK(BM_TransPixman32To24) SIZES;
QTM_BENCH_RATIO("BM_Trans32To24/1920/1080", "BM_MemcpyPixels/1920/1080");

void BM_Trans24To32(benchmark::State& s) { ours(s, kBgr24, PixelFormat::rgb888()); }
void BM_TransPixman24To32(benchmark::State& s) {
  pixman(s, kBgr24, PixelFormat::rgb888(), PIXMAN_b8g8r8, PIXMAN_x8r8g8b8);
}
BENCHMARK(BM_Trans24To32) SIZES;
BENCHMARK(BM_TransPixman24To32) SIZES;
QTM_BENCH_RATIO("BM_Trans24To32/1920/1080", "BM_MemcpyPixels/1920/1080");

}  // namespace
