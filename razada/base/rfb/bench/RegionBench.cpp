// Region arithmetic on desktop damage against pixman's 16-bit regions.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <vector>

#include "BenchRatio.h"
#include "rfb/Region.h"

namespace {

using rfb::Rect;
using rfb::Region;

// Scattered damage: 24x16 patches on a pseudo-random walk over the screen,
// plus a few window-sized rectangles.
std::vector<Rect> damage(int w, int h, int n, uint32_t seed) {
  // The same seed gives the same list on every call, so both sides of a comparison work on equal
  // input. Each list holds n + 2 rectangles, 402 for n = 400.
  std::vector<Rect> v;
  for (int i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    // Reducing by w - 24 and h - 16 keeps each patch on the screen: at w = 1920 the largest x is
    // 1895 and the patch ends at 1919. The screen must therefore be larger than 24x16.
    int x = int((seed >> 8) % uint32_t(w - 24)), y = int((seed >> 4) % uint32_t(h - 16));
    v.push_back(Rect(x, y, x + 24, y + 16));
  }
  v.push_back(Rect(w / 8, h / 8, w / 2, h / 2));
  // Overlaps the rectangle before it: at 1920x1080 they are (240,135)-(960,540) and
  // (640,270)-(1910,580).
  v.push_back(Rect(w / 3, h / 4, w - 10, h / 2 + 40));
  return v;
}

// Initialises r itself, so r must not already hold a live region, and the caller has to call
// pixman_region_fini on it. Rectangles go in one union at a time, the counterpart of the
// assignUnion loop in BM_RegionBuild.
void toPixman(pixman_region16_t* r, const std::vector<Rect>& rects) {
  pixman_region_init(r);
  for (const Rect& x : rects) {
    pixman_region16_t one;
    pixman_region_init_rect(&one, x.tl.x, x.tl.y, unsigned(x.width()), unsigned(x.height()));
    pixman_region_union(r, r, &one);
    pixman_region_fini(&one);
  }
}

void BM_PixmanRegionBuild(benchmark::State& state) {
  std::vector<Rect> rects = damage(int(state.range(0)), int(state.range(1)), 400, 1);
  for (auto _ : state) {
    pixman_region16_t r;
    toPixman(&r, rects);
    benchmark::DoNotOptimize(pixman_region_n_rects(&r));
    // The region is initialised afresh in each pass, so it must be released in the pass as well;
    // the release is part of the measured time.
    pixman_region_fini(&r);
  }
}
void BM_RegionBuild(benchmark::State& state) {
  std::vector<Rect> rects = damage(int(state.range(0)), int(state.range(1)), 400, 1);
  for (auto _ : state) {
    Region r;
    for (const Rect& x : rects) r.assignUnion(x);
    benchmark::DoNotOptimize(r.numRects());
  }
}
void BM_RegionAddRects(benchmark::State& state) {
  std::vector<Rect> rects = damage(int(state.range(0)), int(state.range(1)), 400, 1);
  for (auto _ : state) {
    Region r;
    // Hands over the whole list in one call, where BM_RegionBuild grows the region step by step.
    r.addRects(int64_t(rects.size()), rects.data());
    benchmark::DoNotOptimize(r.numRects());
  }
}
// pixman's own way in from a list of rectangles.
void BM_PixmanRegionInitRects(benchmark::State& state) {
  std::vector<Rect> rects = damage(int(state.range(0)), int(state.range(1)), 400, 1);
  // The boxes are made before the timed loop, so narrowing to pixman's type is not measured.
  // Coordinates up to 3840 fit in 16 bits.
  std::vector<pixman_box16_t> boxes;
  for (const Rect& x : rects)
    boxes.push_back({int16_t(x.tl.x), int16_t(x.tl.y), int16_t(x.br.x), int16_t(x.br.y)});
  for (auto _ : state) {
    pixman_region16_t r;
    // This call initialises r, so no pixman_region_init comes first.
    pixman_region_init_rects(&r, boxes.data(), int(boxes.size()));
    benchmark::DoNotOptimize(pixman_region_n_rects(&r));
    pixman_region_fini(&r);
  }
}
BENCHMARK(BM_PixmanRegionInitRects)->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(BM_PixmanRegionBuild)->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(BM_RegionBuild)->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(BM_RegionAddRects)->Args({1920, 1080})->Args({3840, 2160});
// Each string is a benchmark's registered name, the function followed by its arguments, and must
// change along with the Args above. One-by-one building is paired with one-by-one building, and
// list building with list building.
QTM_BENCH_RATIO("BM_RegionBuild/1920/1080", "BM_PixmanRegionBuild/1920/1080");
QTM_BENCH_RATIO("BM_RegionBuild/3840/2160", "BM_PixmanRegionBuild/3840/2160");
QTM_BENCH_RATIO("BM_RegionAddRects/1920/1080", "BM_PixmanRegionInitRects/1920/1080");
QTM_BENCH_RATIO("BM_RegionAddRects/3840/2160", "BM_PixmanRegionInitRects/3840/2160");

// Union, intersection and both differences of two built damage regions.
void BM_PixmanRegionOps(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  pixman_region16_t a, b, out;
  toPixman(&a, damage(w, h, 400, 1));
  // Seed 2 moves the patches, but the two large rectangles depend on the screen size alone and are
  // common to both regions.
  toPixman(&b, damage(w, h, 400, 2));
  pixman_region_init(&out);
  for (auto _ : state) {
    // Each call replaces out, so the count read at the end belongs to b minus a.
    pixman_region_union(&out, &a, &b);
    pixman_region_intersect(&out, &a, &b);
    pixman_region_subtract(&out, &a, &b);
    pixman_region_subtract(&out, &b, &a);
    benchmark::DoNotOptimize(pixman_region_n_rects(&out));
  }
  pixman_region_fini(&a);
  pixman_region_fini(&b);
  pixman_region_fini(&out);
}
void BM_RegionOps(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  std::vector<Rect> ra = damage(w, h, 400, 1), rb = damage(w, h, 400, 2);
  Region a, b, out;
  // Both inputs are built before the loop, which leaves only the four operations in the measured
  // time.
  a.addRects(int64_t(ra.size()), ra.data());
  b.addRects(int64_t(rb.size()), rb.data());
  for (auto _ : state) {
    out.setUnion(a, b);
    out.setIntersect(a, b);
    out.setSubtract(a, b);
    out.setSubtract(b, a);
    benchmark::DoNotOptimize(out.numRects());
  }
}
BENCHMARK(BM_PixmanRegionOps)->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(BM_RegionOps)->Args({1920, 1080})->Args({3840, 2160});
QTM_BENCH_RATIO("BM_RegionOps/1920/1080", "BM_PixmanRegionOps/1920/1080");
QTM_BENCH_RATIO("BM_RegionOps/3840/2160", "BM_PixmanRegionOps/3840/2160");

}  // namespace
