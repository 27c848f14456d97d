/*
 * Does set arithmetic on areas kept as sorted, disjoint boxes: boxes sharing top and bottom form a
 * band, bands run downward and boxes within a band rightward. A null data pointer means that
 * extents is the only box, a shared static marks an empty or broken region, and otherwise the
 * region owns a heap block. Intersect, union and subtract settle simple cases themselves and leave
 * the rest to regionOp, which appends bands and merges them with coalesce; the caller then sets
 * the extents. A failed reallocation breaks the region being built, and regionOp turns a broken
 * source into a broken result.
 */
#include "Xregion/Xregion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "plat/Assert.h"

namespace Xregion {

// Shared markers that are never freed or written to. Their contents are the same, so the address
// is what tells empty from broken, and the zero capacity makes rectAlloc start a fresh block
// instead of reallocating them.
RegionData emptyData = {0, 0};
RegionData brokenData = {0, 0};

namespace {

// Limits of a stored coordinate. translateRegion forms its sums in 64 bits so that it can tell
// when one passes them.
constexpr int32_t kMin = INT16_MIN;
constexpr int32_t kMax = INT16_MAX;

// Header and boxes share one allocation, so one free or realloc deals with both.
size_t blockBytes(int64_t n) { return sizeof(RegionData) + size_t(n) * sizeof(Box); }

// Right and bottom edges are exclusive: x-ranges 0..10 and 10..20 touch but do not overlap.
bool overlaps(const Box& a, const Box& b) {
  return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}

bool contains(const Box& outer, const Box& inner) {
  return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 &&
         outer.y2 >= inner.y2;
}

// Keeps the top-left corner and closes the extents onto it. The old block must be released before
// its pointer is overwritten.
void makeEmpty(RegionRec* r) {
  freeData(r);
  r->extents.x2 = r->extents.x1;
  r->extents.y2 = r->extents.y1;
  r->data = &emptyData;
}

// Appends one box, growing the block when it is full.
inline bool addBox(RegionRec* r, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  // A null pointer also needs rectAlloc, which moves the single box from extents into a new block;
  // the appended box then comes second.
  if (!r->data || r->data->count == r->data->capacity) {
    if (!rectAlloc(r, 1)) return false;
  }
  boxes(r->data)[r->data->count++] = Box(x1, y1, x2, y2);
  return true;
}

// Merges the band at curBand into the one at prevBand when they meet and
// have the same x-intervals. Answers the start of the last band.
int64_t coalesce(RegionRec* r, int64_t prevBand, int64_t curBand) {
  int64_t n = curBand - prevBand;
  // Covers the first band, which has no predecessor, and bands with different box counts,
  // including a current band to which nothing was added.
  if (n == 0 || r->data->count - curBand != n) return curBand;
  Box* prev = boxes(r->data) + prevBand;
  Box* cur = boxes(r->data) + curBand;
  if (prev->y2 != cur->y1) return curBand;
  int16_t y2 = cur->y2;
  for (int64_t i = 0; i < n; i++)
    if (prev[i].x1 != cur[i].x1 || prev[i].x2 != cur[i].x2) return curBand;
  // Drops the current band and stretches the one above: (0,0,10,5) and (0,5,10,9) become
  // (0,0,10,9).
  r->data->count -= n;
  for (int64_t i = 0; i < n; i++) prev[i].y2 = y2;
  return prevBand;
}

// Appends the x-intervals of boxes [from, to) over rows y1..y2.
bool appendBand(RegionRec* r, const Box* from, const Box* to, int16_t y1, int16_t y2) {
  for (; from != to; from++)
    if (!addBox(r, from->x1, y1, from->x2, y2)) return false;
  return true;
}

using OverlapFn = bool (*)(RegionRec* r, const Box* r1, const Box* r1End, const Box* r2,
                           const Box* r2End, int16_t y1, int16_t y2);

// Emits the common part of each overlapping pair, then advances whichever box ends first, or both
// on a tie. For 0..10 and 4..20 it emits 4..10 and keeps the second box, which may still meet the
// next one.
bool intersectO(RegionRec* r, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End,
                int16_t y1, int16_t y2) {
  while (r1 != r1End && r2 != r2End) {
    int16_t x1 = std::max(r1->x1, r2->x1);
    int16_t x2 = std::min(r1->x2, r2->x2);
    if (x1 < x2 && !addBox(r, x1, y1, x2, y2)) return false;
    if (r1->x2 == x2) r1++;
    if (r2->x2 == x2) r2++;
  }
  return true;
}

// Holds one pending interval x1..x2 and writes it only when the next box starts beyond it. Both
// bands must hold at least one box, since the first is read unchecked; regionOp calls it only with
// such bands.
bool unionO(RegionRec* r, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End,
            int16_t y1, int16_t y2) {
  int16_t x1, x2;
  if (r1->x1 < r2->x1) {
    x1 = r1->x1;
    x2 = r1->x2;
    r1++;
  } else {
    x1 = r2->x1;
    x2 = r2->x2;
    r2++;
  }
  auto merge = [&](const Box*& b) {
    // Touching counts as joining, so 0..10 and 10..20 give one box 0..20. Otherwise neighbours
    // would stay split and coalesce could miss equal bands.
    if (b->x1 <= x2) {
      if (x2 < b->x2) x2 = b->x2;
    } else {
      if (!addBox(r, x1, y1, x2, y2)) return false;
      x1 = b->x1;
      x2 = b->x2;
    }
    b++;
    return true;
  };
  while (r1 != r1End && r2 != r2End) {
    if (!(r1->x1 < r2->x1 ? merge(r1) : merge(r2))) return false;
  }
  while (r1 != r1End)
    if (!merge(r1)) return false;
  while (r2 != r2End)
    if (!merge(r2)) return false;
  return addBox(r, x1, y1, x2, y2);
}

bool subtractO(RegionRec* r, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End,
               int16_t y1, int16_t y2) {
  int16_t x1 = r1->x1;
  while (r1 != r1End && r2 != r2End) {
    if (r2->x2 <= x1) {
      r2++;
    } else if (r2->x1 <= x1) {
      x1 = r2->x2;
      // The r1 box is used up, but r2 stays where it is because it may also cover the start of the
      // next r1 box.
      if (x1 >= r1->x2) {
        if (++r1 != r1End) x1 = r1->x1;
      } else {
        r2++;
      }
    } else if (r2->x1 < r1->x2) {
      if (!addBox(r, x1, y1, r2->x1, y2)) return false;
      x1 = r2->x2;
      if (x1 >= r1->x2) {
        if (++r1 != r1End) x1 = r1->x1;
      } else {
        r2++;
      }
    } else {
      if (r1->x2 > x1 && !addBox(r, x1, y1, r1->x2, y2)) return false;
      if (++r1 != r1End) x1 = r1->x1;
    }
  }
  while (r1 != r1End) {
    if (!addBox(r, x1, y1, r1->x2, y2)) return false;
    if (++r1 != r1End) x1 = r1->x1;
  }
  return true;
}

// Boxes of one band share y1, so the first different y1 marks the next band.
const Box* bandEnd(const Box* b, const Box* end) {
  const Box* e = b;
  while (e != end && e->y1 == b->y1) e++;
  return e;
}

// The band engine: walks the bands of both sources top to bottom, handing
// rows both cover to the overlap step and, when asked, copying rows only one
// covers.
bool regionOp(RegionRec* newReg, RegionRec* reg1, RegionRec* reg2, OverlapFn overlap,
              bool appendNon1, bool appendNon2) {
  if (isBroken(reg1) || isBroken(reg2)) return regionBreak(newReg);

  // These pointers are taken before newReg->data is changed, because newReg may be one of the
  // sources.
  const Box* r1 = rects(reg1);
  const Box* r1End = r1 + numRects(reg1);
  const Box* r2 = rects(reg2);
  const Box* r2End = r2 + numRects(reg2);

  // A starting size only; addBox grows the block if the result needs more.
  const int64_t needed = 2 * std::max(numRects(reg1), numRects(reg2));
  // A source whose boxes live in the destination's block keeps that block
  // until the walk is done.
  RegionData* oldData = nullptr;
  if ((newReg == reg1 || newReg == reg2) && isOwned(newReg)) {
    oldData = newReg->data;
    newReg->data = &emptyData;
  }

  // Starting from the empty marker keeps rectAlloc from copying the old extents in as a first box.
  // An owned block that is not a source is simply reused.
  if (!newReg->data)
    newReg->data = &emptyData;
  else if (isOwned(newReg))
    newReg->data->count = 0;
  if (needed > newReg->data->capacity && !rectAlloc(newReg, needed)) {
    std::free(oldData);
    return false;
  }

  bool ok = true;
  // Everything above ybot has been dealt with. Starting at the higher top means that nothing is
  // cut from the first band.
  int16_t ybot = std::min(r1->y1, r2->y1);
  int16_t ytop;
  int64_t prevBand = 0;
  while (ok && r1 != r1End && r2 != r2End) {
    const Box* r1BandEnd = bandEnd(r1, r1End);
    const Box* r2BandEnd = bandEnd(r2, r2End);
    int16_t r1y1 = r1->y1, r2y1 = r2->y1;
    // With r1 on rows 0..10 and r2 on 4..12, rows 0..4 belong to r1 alone, 4..10 go to the overlap
    // step, and 10..12 are left for the tail copy.
    if (r1y1 < r2y1) {
      if (appendNon1) {
        int16_t top = std::max(r1y1, ybot), bot = std::min(r1->y2, r2y1);
        if (top != bot) {
          int64_t curBand = newReg->data->count;
          ok = appendBand(newReg, r1, r1BandEnd, top, bot);
          if (ok) prevBand = coalesce(newReg, prevBand, curBand);
        }
      }
      ytop = r2y1;
    } else if (r2y1 < r1y1) {
      if (appendNon2) {
        int16_t top = std::max(r2y1, ybot), bot = std::min(r2->y2, r1y1);
        if (top != bot) {
          int64_t curBand = newReg->data->count;
          ok = appendBand(newReg, r2, r2BandEnd, top, bot);
          if (ok) prevBand = coalesce(newReg, prevBand, curBand);
        }
      }
      ytop = r1y1;
    } else {
      ytop = r1y1;
    }
    if (!ok) break;
    ybot = std::min(r1->y2, r2->y2);
    // False when the bands share no rows, for example 0..3 against 4..8, where ybot is 3 and ytop
    // is 4.
    if (ybot > ytop) {
      int64_t curBand = newReg->data->count;
      ok = overlap(newReg, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot);
      if (ok) prevBand = coalesce(newReg, prevBand, curBand);
    }
    // Only a band that ends at ybot is finished. The other stays current, and ybot keeps its rows
    // already handled from being emitted twice.
    if (r1->y2 == ybot) r1 = r1BandEnd;
    if (r2->y2 == ybot) r2 = r2BandEnd;
  }

  if (ok) {
    const Box* rest = nullptr;
    const Box* restEnd = nullptr;
    if (r1 != r1End && appendNon1) {
      rest = r1;
      restEnd = r1End;
    } else if (r2 != r2End && appendNon2) {
      rest = r2;
      restEnd = r2End;
    }
    if (rest) {
      // Only the first remaining band can be partly used or match the last output band, so it is
      // clipped and coalesced. Later bands are copied whole, as they are already in order.
      const Box* restBandEnd = bandEnd(rest, restEnd);
      int64_t curBand = newReg->data->count;
      ok = appendBand(newReg, rest, restBandEnd, std::max(rest->y1, ybot), rest->y2);
      if (ok) {
        coalesce(newReg, prevBand, curBand);
        int64_t n = restEnd - restBandEnd;
        if (n > 0 && newReg->data->capacity - newReg->data->count < n) ok = rectAlloc(newReg, n);
        if (ok && n > 0) {
          std::memmove(boxes(newReg->data) + newReg->data->count, restBandEnd,
                       size_t(n) * sizeof(Box));
          newReg->data->count += n;
        }
      }
    }
  }

  // Has to wait until here, since r1 and r2 may point into this block throughout the walk and the
  // tail copy.
  std::free(oldData);
  if (!ok) return false;

  // Brings the result into its proper form: the empty marker for no boxes, extents alone for one.
  // With more boxes the extents are still unset and are left to the caller.
  RegionData* d = newReg->data;
  if (d->count == 0) {
    freeData(newReg);
    newReg->data = &emptyData;
  } else if (d->count == 1) {
    newReg->extents = boxes(d)[0];
    freeData(newReg);
    newReg->data = nullptr;
  } else if (d->capacity > 50 && d->count < d->capacity / 2) {
    // Shrinks a block less than half full, such as 60 boxes in room for 200. If realloc fails the
    // old block is still valid and is kept.
    void* p = std::realloc(d, blockBytes(d->count));
    if (p) {
      newReg->data = static_cast<RegionData*>(p);
      newReg->data->capacity = newReg->data->count;
    }
  }
  return true;
}

// After an in-place append to the last band: fixes the extents, merges the
// last band into the one above when they match, and drops to the
// single-rectangle form when one box is left.
void coalesceLastBand(RegionRec* r, const Box& added) {
  r->extents.x1 = std::min(r->extents.x1, added.x1);
  r->extents.x2 = std::max(r->extents.x2, added.x2);
  // The added box lies in the lowest band, so its bottom is the bottom of the region.
  r->extents.y2 = added.y2;
  RegionData* d = r->data;
  Box* b = boxes(d);
  int64_t last = d->count - 1;
  int64_t lastBand = last;
  while (lastBand > 0 && b[lastBand - 1].y1 == b[last].y1) lastBand--;
  // Equal right edges are a cheap first test; only then is the start of the band above looked up
  // for the full comparison.
  if (lastBand > 0 && b[lastBand - 1].x2 == b[last].x2) {
    int64_t prevBand = lastBand - 1;
    while (prevBand > 0 && b[prevBand - 1].y1 == b[lastBand - 1].y1) prevBand--;
    coalesce(r, prevBand, lastBand);
  }
  if (d->count == 1) {
    r->extents = b[0];
    freeData(r);
    r->data = nullptr;
  }
}

// Unions that append in place to a region built in band order.
bool unionFastPath(RegionRec* reg1, const Box& r2) {
  // Two single boxes join into one when they share rows and meet sideways, or share columns and
  // meet vertically: (0,0,10,5) with (10,0,20,5) gives (0,0,20,5).
  if (!reg1->data) {
    Box& e = reg1->extents;
    if (e.y1 == r2.y1 && e.y2 == r2.y2 && e.x1 <= r2.x2 && r2.x1 <= e.x2) {
      e.x1 = std::min(e.x1, r2.x1);
      e.x2 = std::max(e.x2, r2.x2);
      return true;
    }
    if (e.x1 == r2.x1 && e.x2 == r2.x2 && e.y1 <= r2.y2 && r2.y1 <= e.y2) {
      e.y1 = std::min(e.y1, r2.y1);
      e.y2 = std::max(e.y2, r2.y2);
      return true;
    }
    return false;
  }
  RegionData* d = reg1->data;
  if (d->count == 0) return false;
  Box* b = boxes(d);
  Box& last = b[d->count - 1];
  // This path never allocates. Without a free slot it answers false, and regionUnion goes on to
  // regionOp.
  bool hasSlot = d->count < d->capacity;
  if (r2.y1 == last.y1 && r2.y2 == last.y2) {
    // A box already covered by one in the last band changes nothing, extents included.
    for (int64_t i = d->count - 1; i >= 0 && b[i].y1 == last.y1; i--)
      if (b[i].x1 <= r2.x1 && r2.x2 <= b[i].x2) return true;
    if (last.x1 <= r2.x1 && r2.x1 <= last.x2) {
      last.x2 = std::max(last.x2, r2.x2);
    } else if (r2.x1 > last.x2 && hasSlot) {
      b[d->count++] = r2;
    } else {
      return false;
    }
  } else if (r2.y1 >= last.y2 && hasSlot) {
    b[d->count++] = r2;
  } else {
    return false;
  }
  coalesceLastBand(reg1, r2);
  return true;
}

}  // namespace

RegionData* regionAllocData(int64_t n) {
  void* p = std::malloc(blockBytes(n));
  PLAT_ASSERT(p);
  RegionData* d = static_cast<RegionData*>(p);
  d->capacity = n;
  d->count = 0;
  return d;
}

// Leaves r->data pointing at released memory, so callers must assign it right after.
void freeData(RegionRec* r) {
  if (isOwned(r)) std::free(r->data);
}

void regionUninit(RegionRec* r) {
  freeData(r);
  r->data = nullptr;
}

// Returns false so that a failing function can return this call directly.
bool regionBreak(RegionRec* r) {
  freeData(r);
  r->extents = Box();
  r->data = &brokenData;
  return false;
}

// Makes room for n more boxes. A null data pointer becomes a block holding the extents as its
// first box, hence n + 1; a shared marker is replaced by a new block.
bool rectAlloc(RegionRec* r, int64_t n) {
  if (!r->data) {
    r->data = regionAllocData(n + 1);
    r->data->count = 1;
    boxes(r->data)[0] = r->extents;
    return true;
  }
  if (r->data->capacity == 0) {
    r->data = regionAllocData(n);
    return true;
  }
  int64_t count = r->data->count;
  // Single appends double the block up to 500 boxes and then add 250 at a time, so 8 grows to 16
  // and 600 to 850. Larger requests get exactly what they ask for.
  int64_t growth = n == 1 ? (count > 500 ? 250 : count) : n;
  int64_t capacity = count + growth;
  void* p = std::realloc(r->data, blockBytes(capacity));
  if (!p) return regionBreak(r);
  r->data = static_cast<RegionData*>(p);
  r->data->capacity = capacity;
  return true;
}

// Band order gives top and bottom from the first and last box, but left and right need a scan of
// all boxes. A null data pointer means that extents is already the box itself.
void setExtents(RegionRec* r) {
  if (!r->data) return;
  if (r->data->capacity == 0 || r->data->count == 0) {
    r->extents.x2 = r->extents.x1;
    r->extents.y2 = r->extents.y1;
    return;
  }
  const Box* b = boxes(r->data);
  const Box* end = b + r->data->count;
  r->extents.y1 = b->y1;
  r->extents.y2 = (end - 1)->y2;
  r->extents.x1 = b->x1;
  r->extents.x2 = b->x2;
  for (; b != end; b++) {
    r->extents.x1 = std::min(r->extents.x1, b->x1);
    r->extents.x2 = std::max(r->extents.x2, b->x2);
  }
}

bool regionCopy(RegionRec* dst, RegionRec* src) {
  if (dst == src) return true;
  dst->extents = src->extents;
  // A single box or a shared marker has no block to duplicate, so copying the pointer is enough.
  if (!src->data || src->data->capacity == 0) {
    freeData(dst);
    dst->data = src->data;
    return true;
  }
  int64_t n = src->data->count;
  // An owned block with enough room is reused; otherwise it is released before a new one is taken.
  if (!isOwned(dst) || dst->data->capacity < n) {
    freeData(dst);
    if (n == 0) {
      dst->data = &emptyData;
      return true;
    }
    dst->data = regionAllocData(n);
  }
  dst->data->count = n;
  std::memmove(boxes(dst->data), boxes(src->data), size_t(n) * sizeof(Box));
  return true;
}

bool regionIntersect(RegionRec* newReg, RegionRec* reg1, RegionRec* reg2) {
  if (isEmpty(reg1) || isEmpty(reg2) || !overlaps(reg1->extents, reg2->extents)) {
    freeData(newReg);
    newReg->extents.x2 = newReg->extents.x1;
    newReg->extents.y2 = newReg->extents.y1;
    if (isBroken(reg1) || isBroken(reg2)) {
      newReg->data = &brokenData;
      return false;
    }
    newReg->data = &emptyData;
    return true;
  }
  if (!reg1->data && !reg2->data) {
    // Computed into a local first, because newReg may be reg1 or reg2.
    Box e(
        std::max(reg1->extents.x1, reg2->extents.x1), std::max(reg1->extents.y1, reg2->extents.y1),
        std::min(reg1->extents.x2, reg2->extents.x2), std::min(reg1->extents.y2, reg2->extents.y2));
    freeData(newReg);
    newReg->extents = e;
    newReg->data = nullptr;
    return true;
  }
  // Only a region without a box list fills its extents completely, so containment in the extents
  // proves coverage just for that form.
  if (!reg2->data && contains(reg2->extents, reg1->extents)) return regionCopy(newReg, reg1);
  if (!reg1->data && contains(reg1->extents, reg2->extents)) return regionCopy(newReg, reg2);
  if (reg1 == reg2) return regionCopy(newReg, reg1);
  // Rows covered by one source alone are dropped. The result may be smaller than both extents, so
  // they are measured afresh.
  if (!regionOp(newReg, reg1, reg2, intersectO, false, false)) return false;
  setExtents(newReg);
  return true;
}

bool regionUnion(RegionRec* newReg, RegionRec* reg1, RegionRec* reg2) {
  if (reg1 == reg2) return regionCopy(newReg, reg1);
  if (isEmpty(reg1)) {
    if (isBroken(reg1)) return regionBreak(newReg);
    return newReg == reg2 ? true : regionCopy(newReg, reg2);
  }
  if (isEmpty(reg2)) {
    if (isBroken(reg2)) return regionBreak(newReg);
    return newReg == reg1 ? true : regionCopy(newReg, reg1);
  }
  if (!reg1->data && contains(reg1->extents, reg2->extents))
    return newReg == reg1 ? true : regionCopy(newReg, reg1);
  if (!reg2->data && contains(reg2->extents, reg1->extents))
    return newReg == reg2 ? true : regionCopy(newReg, reg2);
  if (newReg == reg1 && !reg2->data && unionFastPath(reg1, reg2->extents)) return true;

  // Saved before regionOp, which may overwrite the extents of a source that is also the
  // destination. The union's extents follow from these two without a scan.
  Box e1 = reg1->extents, e2 = reg2->extents;
  if (!regionOp(newReg, reg1, reg2, unionO, true, true)) return false;
  newReg->extents = Box(std::min(e1.x1, e2.x1), std::min(e1.y1, e2.y1), std::max(e1.x2, e2.x2),
                        std::max(e1.y2, e2.y2));
  return true;
}

// Leaves in d what m has and s does not. Rows only m covers are kept and rows only s covers are
// dropped, hence the true and false passed to regionOp.
bool regionSubtract(RegionRec* d, RegionRec* m, RegionRec* s) {
  if (isEmpty(m) || isEmpty(s) || !overlaps(m->extents, s->extents)) {
    if (isBroken(s)) return regionBreak(d);
    return regionCopy(d, m);
  }
  if (m == s) {
    makeEmpty(d);
    return true;
  }
  if (!regionOp(d, m, s, subtractO, true, false)) return false;
  setExtents(d);
  return true;
}

void translateRegion(RegionRec* r, int32_t dx, int32_t dy) {
  int64_t x1 = int64_t(r->extents.x1) + dx, y1 = int64_t(r->extents.y1) + dy;
  int64_t x2 = int64_t(r->extents.x2) + dx, y2 = int64_t(r->extents.y2) + dy;
  r->extents = Box(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2));
  // Extents enclose every box, so if they fit after the move, each box fits as well and can be
  // shifted without clamping.
  if (x1 >= kMin && y1 >= kMin && x2 <= kMax && y2 <= kMax) {
    if (r->data) {
      Box* b = boxes(r->data);
      for (int64_t i = 0; i < r->data->count; i++) {
        b[i].x1 = int16_t(b[i].x1 + dx);
        b[i].y1 = int16_t(b[i].y1 + dy);
        b[i].x2 = int16_t(b[i].x2 + dx);
        b[i].y2 = int16_t(b[i].y2 + dy);
      }
    }
    return;
  }
  // A box that would end on or before the plane's edge has nothing left in it.
  auto outside = [](int64_t bx1, int64_t by1, int64_t bx2, int64_t by2) {
    return bx2 <= kMin || by2 <= kMin || bx1 >= kMax || by1 >= kMax;
  };
  if (outside(x1, y1, x2, y2)) {
    makeEmpty(r);
    return;
  }
  // The else is enough because a box is at most 65535 wide, the distance from kMin to kMax: once
  // one side passes its limit, the other cannot.
  auto clamped = [](int64_t bx1, int64_t by1, int64_t bx2, int64_t by2) {
    if (bx1 < kMin)
      bx1 = kMin;
    else if (bx2 > kMax)
      bx2 = kMax;
    if (by1 < kMin)
      by1 = kMin;
    else if (by2 > kMax)
      by2 = kMax;
    return Box(int16_t(bx1), int16_t(by1), int16_t(bx2), int16_t(by2));
  };
  r->extents = clamped(x1, y1, x2, y2);
  if (!r->data || r->data->count == 0) return;
  Box* b = boxes(r->data);
  int64_t n = r->data->count, out = 0;
  for (int64_t i = 0; i < n; i++) {
    int64_t bx1 = int64_t(b[i].x1) + dx, by1 = int64_t(b[i].y1) + dy;
    int64_t bx2 = int64_t(b[i].x2) + dx, by2 = int64_t(b[i].y2) + dy;
    if (outside(bx1, by1, bx2, by2)) continue;
    b[out++] = clamped(bx1, by1, bx2, by2);
  }
  // No box was dropped, so the clamped extents still hold. Otherwise they are taken again from the
  // boxes that are left.
  if (out == n) return;
  r->data->count = out;
  if (out == 1) {
    r->extents = b[0];
    freeData(r);
    r->data = nullptr;
  } else if (out == 0) {
    makeEmpty(r);
  } else {
    setExtents(r);
  }
}

// On a hit, box receives the box that holds the point, if the caller passed one; on a miss it is
// left alone.
bool pointInRegion(const RegionRec* r, int32_t x, int32_t y, Box* box) {
  const Box& e = r->extents;
  if (isEmpty(r) || !(x >= e.x1 && x < e.x2 && y >= e.y1 && y < e.y2)) return false;
  if (!r->data) {
    if (box) *box = e;
    return true;
  }
  const Box* b = boxes(r->data);
  const Box* end = b + r->data->count;
  for (; b != end; b++) {
    if (y >= b->y2) continue;
    // Boxes are sorted by band and then by x, so a box that starts below or to the right of the
    // point proves that no later one holds it.
    if (y < b->y1 || x < b->x1) break;
    if (x >= b->x2) continue;
    if (box) *box = *b;
    return true;
  }
  return false;
}

// Walks the rectangle in reading order, with x and y marking the first spot not yet known to be
// covered. It stops as soon as both a covered and an uncovered part are found.
int rectIn(const RegionRec* r, const Box& rect) {
  if (isEmpty(r) || !overlaps(r->extents, rect)) return kRectOut;
  if (!r->data) return contains(r->extents, rect) ? kRectIn : kRectPart;
  bool partIn = false, partOut = false;
  int32_t x = rect.x1, y = rect.y1;
  const Box* b = boxes(r->data);
  const Box* end = b + r->data->count;
  for (; b != end; b++) {
    if (b->y2 <= y) continue;
    if (b->y1 > y) {
      partOut = true;
      if (partIn || b->y1 >= rect.y2) break;
      y = b->y1;
    }
    if (b->x2 <= x) continue;
    if (b->x1 > x) {
      partOut = true;
      if (partIn) break;
    }
    if (b->x1 < rect.x2) {
      partIn = true;
      if (partOut) break;
    }
    if (b->x2 >= rect.x2) {
      // The box reaches the rectangle's right side, so this band's rows are covered and the search
      // resumes at the left side below it.
      y = b->y2;
      if (y >= rect.y2) break;
      x = rect.x1;
    } else {
      partOut = true;
      break;
    }
  }
  if (!partIn) return kRectOut;
  // y reaches the bottom only when every row was covered. With boxes (0,0,100,10) and
  // (0,10,50,20), the rectangle (10,5,60,15) stops at y = 10 and is partly in.
  return y < rect.y2 ? kRectPart : kRectIn;
}

// Compares box by box, so it relies on equal areas being stored as the same boxes in the same
// order, which the band merging works towards.
bool regionEqual(const RegionRec* a, const RegionRec* b) {
  if (!(a->extents == b->extents)) return false;
  int64_t n = numRects(a);
  if (n != numRects(b)) return false;
  const Box* ba = rects(a);
  const Box* bb = rects(b);
  for (int64_t i = 0; i < n; i++)
    if (!(ba[i] == bb[i])) return false;
  return true;
}

}  // namespace Xregion
