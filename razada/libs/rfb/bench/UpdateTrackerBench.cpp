// Folding many small damage rectangles into the update tracker, against
// pixman's 32-bit region union of the same rectangles.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <vector>

#include "BenchRatio.h"
#include "Sanitized.h"
#include "rfb/UpdateTracker.h"

namespace {

using rfb::Rect;

// Measures how fast scattered small rectangles merge into one region, in the tracker and in
// pixman. Both benchmarks take the same list, generated from a fixed seed, and start each pass
// from an empty region, so a pass costs the whole build-up. Sizes are attached by a shared
// function, and the ratios pair the runs of equal size.
std::vector<Rect> smallDamage(int n) {
  std::vector<Rect> v;
  uint32_t seed = 7;
  for (int i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    int x = int((seed >> 8) % 1900u), y = int((seed >> 4) % 1064u);
    // Width is 1 to 20 and height 1 to 16, so no rectangle is empty and all stay inside 1920x1080.
    // The first seed, 3429651764, gives x 177, y 859, width 5 and height 13.
    v.push_back(Rect(x, y, x + 1 + int(seed % 20u), y + 1 + int((seed >> 16) % 16u)));
  }
  return v;
}

void BM_TrackerAddChanged(benchmark::State& state) {
  std::vector<Rect> rects = smallDamage(int(state.range(0)));
  for (auto _ : state) {
    rfb::SimpleUpdateTracker t;
    for (const Rect& r : rects) t.addChanged(rfb::Region(r));
    rfb::UpdateInfo u = t.takeUpdate();
    benchmark::DoNotOptimize(u.changed.numRects());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PixmanUnion32(benchmark::State& state) {
  std::vector<Rect> rects = smallDamage(int(state.range(0)));
  for (auto _ : state) {
    pixman_region32_t acc;
    pixman_region32_init(&acc);
    for (const Rect& r : rects) {
      pixman_region32_t one;
      pixman_region32_init_rect(&one, r.tl.x, r.tl.y, unsigned(r.width()), unsigned(r.height()));
      // The accumulator is both source and destination, which pixman allows.
      pixman_region32_union(&acc, &acc, &one);
      pixman_region32_fini(&one);
    }
    benchmark::DoNotOptimize(pixman_region32_n_rects(&acc));
    pixman_region32_fini(&acc);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// The large case takes minutes in the sanitizer build, whose run only keeps
// the code working.
void trackerSizes(benchmark::internal::Benchmark* b) {
  b->Arg(100);
  if (!qtmbench::kSanitized) b->Arg(10000);
}

BENCHMARK(BM_PixmanUnion32)->Apply(trackerSizes);
BENCHMARK(BM_TrackerAddChanged)->Apply(trackerSizes);
QTM_BENCH_RATIO("BM_TrackerAddChanged/100", "BM_PixmanUnion32/100");
QTM_BENCH_RATIO("BM_TrackerAddChanged/10000", "BM_PixmanUnion32/10000");
