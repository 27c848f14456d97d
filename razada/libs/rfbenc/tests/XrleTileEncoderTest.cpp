#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rfb/ManagedPixelBuffer.h"
#include "rfb/TransPixelBuffer.h"
#include "rfbenc/XrleTileEncoder.h"

namespace rfb {
namespace {

struct Format {
  const char* name;
  PixelFormat pf;
};

const Format kFormats[] = {
    {"bgr233", PixelFormat()},
    {"rgb565le", PixelFormat(16, 16, false, true, 31, 63, 31, 11, 5, 0)},
    {"rgb565be", PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0)},
    {"rgb444le", PixelFormat(16, 12, false, true, 15, 15, 15, 8, 4, 0)},
    {"first3le", PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0)},
    {"first3be", PixelFormat(32, 24, true, true, 255, 255, 255, 24, 16, 8)},
    {"last3le", PixelFormat(32, 24, false, true, 255, 255, 255, 24, 16, 8)},
    {"argble", PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255)},
};

// Raw pixel bytes of a tile (pad bits included, as a frame buffer may hold
// anything there): k colours in turn, each held for a run of pixels.
void fill(ManagedPixelBuffer& pb, std::mt19937& rng, uint32_t k, int run, bool noisyPad) {
  const int bytes = pb.getPf().bpp / 8;
  std::vector<uint32_t> colours(k);
  for (uint32_t& c : colours) c = rng();
  int32_t stride = 0;
  uint8_t* p = pb.getPixelsRW(pb.getRect(), &stride);
  const int32_t w = pb.getRect().width(), h = pb.getRect().height();
  uint32_t at = 0;
  int left = run;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      if (left-- == 0) {
        left = run - 1;
        at = run > 0 && rng() % 4 == 0 ? uint32_t(rng() % k) : (at + 1) % k;
      }
      uint32_t v = colours[at];
      if (!noisyPad && bytes == 4) v &= 0x00ffffff;
      std::memcpy(p + (size_t(y) * size_t(stride) + size_t(x)) * size_t(bytes), &v, size_t(bytes));
    }
}

// The JPEG-or-runs test asks whether a tile in a view with fewer bits per
// channel is cheaper by a margin: the one-look answer must be the one the
// two full estimates give, on every kind of tile around the limits of the
// palette (16 and 127 colours) and for every size of tile.
TEST(XrleTileEncoder, TileCheaperByAnswersAsTheTwoEstimatesDo) {
  std::mt19937 rng(7);
  XrleTileEncoder fast(nullptr, 16, true, false, false);
  XrleTileEncoder reference(nullptr, 16, true, false, false);
  const uint32_t colourCounts[] = {1, 2, 3, 15, 16, 17, 100, 126, 127, 128, 200, 256};
  const int runs[] = {1, 2, 3, 0};
  const Rect sizes[] = {Rect(0, 0, 16, 16), Rect(0, 0, 1, 1), Rect(0, 0, 16, 1), Rect(0, 0, 1, 16),
                        Rect(0, 0, 7, 9)};
  const int32_t margins[] = {-5, 0, 1, 62, 150, 400};
  int cheaper = 0, checked = 0;
  for (const Format& f : kFormats) {
    ManagedPixelBuffer source(f.pf, Rect(0, 0, 16, 16));
    for (int c = 2; c <= 6; c++) {
      const int m = (1 << c) - 1;
      TransPixelBuffer reduced;
      reduced.setSource(&source);
      reduced.setPF(PixelFormat(32, 3 * c, false, true, m, m, m, 2 * c, c, 0));
      for (uint32_t k : colourCounts) {
        for (int run : runs) {
          fill(source, rng, k, run == 0 ? int(rng() % 9) + 1 : run, rng() % 2 == 0);
          for (const Rect& size : sizes) {
            const int32_t costReduced = reference.estimateTile(size, reduced);
            const int32_t costFull = reference.estimateTile(size, source);
            for (int32_t margin : margins) {
              SCOPED_TRACE(std::string(f.name) + " c=" + std::to_string(c) + " " +
                           std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                           " k=" + std::to_string(k) + " run=" + std::to_string(run) +
                           " margin=" + std::to_string(margin));
              const bool want = costReduced < costFull - margin;
              ASSERT_EQ(fast.tileCheaperBy(size, source, reduced, margin), want);
              cheaper += want;
              checked++;
            }
          }
        }
      }
    }
  }
  // Both answers came up often.
  EXPECT_GT(cheaper, checked / 10);
  EXPECT_LT(cheaper, checked - checked / 10);
}

// Two unrelated buffers of different formats, and random tiles of any mix.
TEST(XrleTileEncoder, TileCheaperByAnswersAsTheTwoEstimatesDoOnRandomPairs) {
  std::mt19937 rng(11);
  XrleTileEncoder fast(nullptr, 16, true, false, false);
  XrleTileEncoder reference(nullptr, 16, true, false, false);
  for (int i = 0; i < 4000; i++) {
    const Format& fa = kFormats[rng() % std::size(kFormats)];
    const Format& fb = kFormats[rng() % std::size(kFormats)];
    const Rect size(0, 0, int32_t(rng() % 16) + 1, int32_t(rng() % 16) + 1);
    ManagedPixelBuffer a(fa.pf, size), b(fb.pf, size);
    fill(a, rng, rng() % 300 + 1, int(rng() % 5), true);
    fill(b, rng, rng() % 300 + 1, int(rng() % 5), true);
    const int32_t margin = int32_t(rng() % 600) - 100;
    SCOPED_TRACE(std::string(fa.name) + " / " + fb.name + " seed step " + std::to_string(i));
    const bool want = reference.estimateTile(size, b) < reference.estimateTile(size, a) - margin;
    ASSERT_EQ(fast.tileCheaperBy(size, a, b, margin), want);
  }
}

}  // namespace
}  // namespace rfb
