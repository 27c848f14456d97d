#pragma once

#include <cstdint>

#include "rfb/RgnRect.h"

// The banded box-list layer under rfb::Region. A region record is a bounding
// box and a list of boxes sorted by y1 then x1, kept in bands of equal y1 and
// y2; boxes of a band neither overlap nor touch, and vertically adjacent bands
// with the same x-intervals are merged.
namespace Xregion {

using Box = rfb::RgnRect;

// A storage block: header, then capacity boxes.
struct RegionData {
  int64_t capacity;
  int64_t count;
};

inline Box* boxes(RegionData* d) { return reinterpret_cast<Box*>(d + 1); }

// data: null for exactly one box (the extents); &emptyData for an empty
// region; &brokenData after a failed allocation; else an owned block.
struct RegionRec {
  Box extents;
  RegionData* data;
};

extern RegionData emptyData;
extern RegionData brokenData;

inline bool isBroken(const RegionRec* r) { return r->data == &brokenData; }
inline bool isEmpty(const RegionRec* r) { return r->data && r->data->count == 0; }
inline bool isOwned(const RegionRec* r) { return r->data && r->data->capacity > 0; }
inline int64_t numRects(const RegionRec* r) { return r->data ? r->data->count : 1; }
inline Box* rects(RegionRec* r) { return r->data ? boxes(r->data) : &r->extents; }
inline const Box* rects(const RegionRec* r) { return r->data ? boxes(r->data) : &r->extents; }

// The destination may be the same record as a source. False only when the
// result could not be stored and is now broken.
bool regionCopy(RegionRec* dst, RegionRec* src);
bool regionIntersect(RegionRec* newReg, RegionRec* reg1, RegionRec* reg2);
bool regionUnion(RegionRec* newReg, RegionRec* reg1, RegionRec* reg2);
bool regionSubtract(RegionRec* d, RegionRec* m, RegionRec* s);

// Moves by dx, dy, cutting what leaves the 16-bit plane.
void translateRegion(RegionRec* r, int32_t dx, int32_t dy);
bool pointInRegion(const RegionRec* r, int32_t x, int32_t y, Box* box);
enum RectInResult { kRectOut = 0, kRectIn = 1, kRectPart = 2 };
int rectIn(const RegionRec* r, const Box& b);
bool regionEqual(const RegionRec* a, const RegionRec* b);

// Storage management, for rfb::Region.
RegionData* regionAllocData(int64_t n);
void regionUninit(RegionRec* r);
bool regionBreak(RegionRec* r);
bool rectAlloc(RegionRec* r, int64_t n);
void setExtents(RegionRec* r);
// Frees an owned block, leaving the data pointer as it was.
void freeData(RegionRec* r);

}  // namespace Xregion
