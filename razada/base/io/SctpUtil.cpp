#include "io/SctpUtil.h"

#include <algorithm>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io {

namespace {

uint32_t serialMin(uint32_t a, uint32_t b) { return tsnLess(a, b) ? a : b; }
uint32_t serialMax(uint32_t a, uint32_t b) { return tsnLess(a, b) ? b : a; }

}  // namespace

bool TsnRangeSet::contains(uint32_t tsn) const {
  for (const TsnRange& r : ranges_) {
    if (tsnLess(tsn, r.start)) return false;
    if (tsnLess(tsn, r.end)) return true;
  }
  return false;
}

void TsnRangeSet::insert(uint32_t start, uint32_t end) {
  if (!tsnLess(start, end)) return;
  // First range that ends at or after start (touching counts).
  size_t i = 0;
  while (i < ranges_.size() && tsnLess(ranges_[i].end, start)) ++i;
  size_t j = i;
  TsnRange merged{start, end};
  while (j < ranges_.size() && !tsnLess(end, ranges_[j].start)) {
    merged.start = serialMin(merged.start, ranges_[j].start);
    merged.end = serialMax(merged.end, ranges_[j].end);
    ++j;
  }
  ranges_.erase(ranges_.begin() + static_cast<ptrdiff_t>(i),
                ranges_.begin() + static_cast<ptrdiff_t>(j));
  ranges_.insert(ranges_.begin() + static_cast<ptrdiff_t>(i), merged);
}

void TsnRangeSet::erase(uint32_t tsn) {
  for (size_t i = 0; i < ranges_.size(); ++i) {
    TsnRange& r = ranges_[i];
    if (tsnLess(tsn, r.start)) return;
    if (!tsnLess(tsn, r.end)) continue;
    if (r.start == tsn && r.end == tsn + 1) {
      ranges_.erase(ranges_.begin() + static_cast<ptrdiff_t>(i));
    } else if (r.start == tsn) {
      r.start = tsn + 1;
    } else if (r.end == tsn + 1) {
      r.end = tsn;
    } else {
      const TsnRange tail{tsn + 1, r.end};
      r.end = tsn;
      ranges_.insert(ranges_.begin() + static_cast<ptrdiff_t>(i) + 1, tail);
    }
    return;
  }
}

void TsnRangeSet::write(rdr::OutStream& out) const {
  out.writeU32(size());
  for (const TsnRange& r : ranges_) {
    out.writeU32(r.start);
    out.writeU32(r.end);
  }
}

void TsnRangeSet::read(rdr::InStream& in, bool merge) {
  const uint32_t n = in.readU32();
  // The count comes from stored data: reading runs out before a lying count
  // could make us reserve much.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t start = in.readU32();
    const uint32_t end = in.readU32();
    if (merge)
      insert(start, end);
    else
      append(start, end);
  }
}

void SctpDataChunk::write(rdr::OutStream& out) const {
  out.writeU32(length);
  out.writeBytes(payload, static_cast<int32_t>(length));
  out.writeU32(tsn);
  out.writeU16(ssn);
  out.writeU16(streamId);
}

void SctpDataChunk::read(rdr::InStream& in) {
  const uint32_t n = in.readU32();
  if (n > kMaxPayload) throw plat::ProtocolError("SctpDataChunk too large");
  in.copyBytes(payload, static_cast<int32_t>(n));
  length = n;
  tsn = in.readU32();
  ssn = in.readU16();
  streamId = in.readU16();
}

TsnWalker::TsnWalker(const TsnRangeSet& a, const TsnRangeSet& b, uint32_t startTsn, uint32_t endTsn,
                     uint32_t limitTsn)
    : a_(a), b_(b), pos_(startTsn), end_(endTsn), limit_(limitTsn) {
  PLAT_ASSERT(!tsnLess(endTsn, startTsn));
  settle();
}

void TsnWalker::next() {
  if (done()) return;
  ++pos_;
  settle();
}

void TsnWalker::settle() {
  while (tsnLess(pos_, end_)) {
    while (ia_ < a_.size() && !tsnLess(pos_, a_[ia_].end)) ++ia_;
    while (ib_ < b_.size() && !tsnLess(pos_, b_[ib_].end)) ++ib_;
    const bool inA = ia_ < a_.size() && !tsnLess(pos_, a_[ia_].start);
    const bool inB = ib_ < b_.size() && !tsnLess(pos_, b_[ib_].start);
    if (inA != inB) {
      onlyInB_ = inB;
      return;
    }
    if (inA) {
      pos_ = serialMin(a_[ia_].end, b_[ib_].end);
      continue;
    }
    if (!tsnLess(limit_, pos_)) {
      onlyInB_ = false;
      return;
    }
    // In neither list and past the limit: on to the next range start.
    uint32_t next = end_;
    if (ia_ < a_.size()) next = serialMin(next, a_[ia_].start);
    if (ib_ < b_.size()) next = serialMin(next, b_[ib_].start);
    pos_ = serialMax(next, pos_ + 1);
  }
}

}  // namespace io
