// Reads regions from the wire. What is accepted must be banded, survive a
// write and read, and combine with another region into banded results that
// hold exactly the right points.
#include <cstdint>
#include <cstdlib>

#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Region.h"

namespace {

// Aborts unless the boxes are ordered in bands: boxes of one band share y1 and y2 and run left to
// right, and a band starts no higher than the end of the one before.
void checkBanded(const rfb::Region& r) {
  if (!r.isValid()) std::abort();
  if (r.isEmpty()) return;
  const rfb::RgnRect* b = r.rects();
  int64_t n = r.numRects();
  rfb::RgnRect bound = b[0];
  for (int64_t i = 0; i < n; i++) {
    if (b[i].isEmpty()) std::abort();
    if (i > 0) {
      const rfb::RgnRect& p = b[i - 1];
      if (b[i].y1 == p.y1) {
        // Boxes in a band need a gap between them. After one ending at x2 = 10 the next must start
        // at 11 or later, as touching boxes should have been merged.
        if (b[i].y2 != p.y2 || b[i].x1 <= p.x2) std::abort();
      } else if (b[i].y1 < p.y2) {
        std::abort();
      }
    }
    if (b[i].x1 < bound.x1) bound.x1 = b[i].x1;
    if (b[i].x2 > bound.x2) bound.x2 = b[i].x2;
  }
  // With the bands in order, the first box has the smallest y1 and the last the greatest y2; only
  // the x range needed a search.
  bound.y2 = b[n - 1].y2;
  if (!(bound == r.extents())) std::abort();
}

// Turns a plat::Exception into false; other exceptions escape and end the run. After a failure the
// caller drops the region: a ends the test, b is overwritten.
bool readOne(rdr::MemInStream& is, rfb::Region& r) {
  int32_t progress = -1;
  try {
    r.read(is, progress);
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream is(data, int32_t(size));
  rfb::Region a, b;
  if (!readOne(is, a)) return 0;
  checkBanded(a);

  rdr::MemOutStream os;
  a.write(os);
  rdr::MemInStream back(os.data(), os.length());
  rfb::Region again;
  int32_t progress = -1;
  again.read(back, progress);
  if (!(again == a) && !(a.isEmpty() && again.isEmpty())) std::abort();

  // Input without a usable second region still exercises the operations, against a fixed box that
  // reaches into negative x.
  if (!readOne(is, b)) b = rfb::Region(rfb::Rect(-5, 3, 40, 70));
  checkBanded(b);
  rfb::Region u, i, d;
  u.setUnion(a, b);
  i.setIntersect(a, b);
  d.setSubtract(a, b);
  checkBanded(u);
  checkBanded(i);
  checkBanded(d);
  // Probe points around every corner of both inputs.
  for (const rfb::Region* src : {&a, &b}) {
    if (src->isEmpty()) continue;
    // For x1 = 10 and x2 = 20 the probes are x = 10, 19, 11 and 20, and likewise for y, sixteen
    // points a box.
    for (const rfb::RgnRect& box : *src)
      for (int dy = -1; dy <= 0; dy++)
        for (int dx = -1; dx <= 0; dx++)
          for (int32_t y : {int32_t(box.y1) + dy + 1, int32_t(box.y2) + dy})
            for (int32_t x : {int32_t(box.x1) + dx + 1, int32_t(box.x2) + dx}) {
              bool inA = a.containsPoint(x, y), inB = b.containsPoint(x, y);
              if (u.containsPoint(x, y) != (inA || inB)) std::abort();
              if (i.containsPoint(x, y) != (inA && inB)) std::abort();
              if (d.containsPoint(x, y) != (inA && !inB)) std::abort();
            }
  }
  rfb::Region moved = u;
  // The shift follows the input's length: 100 bytes move by (67700, -6900), beyond the 16-bit
  // range.
  moved.translate(int32_t(size) * 977 - 30000, int32_t(size) * 131 - 20000);
  checkBanded(moved);
  int64_t tiles = 0;
  // The cap bounds the time spent on large regions.
  for (rfb::Region::TileIter it(i, 4096, 16); !it.done() && tiles < 100000; it.next()) tiles++;
  return 0;
}
