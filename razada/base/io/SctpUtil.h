#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace io {

// Serial order of 32-bit TSNs: a is before b when a - b, read as a signed
// number, is negative. Two TSNs exactly 2^31 apart are each before the other.
inline bool tsnLess(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
// The same for 16-bit stream sequence numbers.
inline bool ssnLess(uint16_t a, uint16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(a - b)) < 0;
}

// A half-open range [start, end) of TSNs.
struct TsnRange {
  uint32_t start;
  uint32_t end;
  bool operator==(const TsnRange& o) const { return start == o.start && end == o.end; }
};

// A set of TSNs as ordered, disjoint, non-adjacent half-open ranges, ordered
// in serial arithmetic. The stored form is a u32 count, then per range its
// start and (exclusive) end as u32.
class TsnRangeSet {
 public:
  void clear() { ranges_.clear(); }
  bool empty() const { return ranges_.empty(); }
  uint32_t size() const { return static_cast<uint32_t>(ranges_.size()); }
  const TsnRange& operator[](uint32_t i) const { return ranges_[i]; }
  const std::vector<TsnRange>& ranges() const { return ranges_; }

  bool contains(uint32_t tsn) const;
  void insert(uint32_t tsn) { insert(tsn, tsn + 1); }
  // Adds [start, end), merging with what it touches.
  void insert(uint32_t start, uint32_t end);
  void erase(uint32_t tsn);
  // Appends without merging; the caller keeps the order.
  void append(uint32_t start, uint32_t end) { ranges_.push_back({start, end}); }

  void write(rdr::OutStream& out) const;
  // Reads a stored list: appended as stored, or inserted range by range
  // (merging) with `merge`.
  void read(rdr::InStream& in, bool merge);

 private:
  std::vector<TsnRange> ranges_;
};

// One DATA chunk as the streams hold it.
struct SctpDataChunk {
  static constexpr uint32_t kMaxPayload = 1500;

  uint8_t payload[kMaxPayload];
  uint32_t length = 0;
  uint32_t tsn = 0;
  uint16_t ssn = 0;
  uint16_t streamId = 0;

  // Length u32, the payload, TSN u32, SSN u16, stream identifier u16.
  void write(rdr::OutStream& out) const;
  // A stored length above 1500 is a protocol error.
  void read(rdr::InStream& in);
};

// Walks TSNs from start up to end over two range lists A and B: yields the
// TSNs in A but not B, in B but not A (onlyInB), and in neither while not
// after limit. Each list is read forward once.
class TsnWalker {
 public:
  TsnWalker(const TsnRangeSet& a, const TsnRangeSet& b, uint32_t startTsn, uint32_t endTsn,
            uint32_t limitTsn);

  bool done() const { return !tsnLess(pos_, end_); }
  uint32_t tsn() const { return pos_; }
  bool onlyInB() const { return onlyInB_; }
  void next();

 private:
  void settle();

  const TsnRangeSet& a_;
  const TsnRangeSet& b_;
  uint32_t ia_ = 0;
  uint32_t ib_ = 0;
  uint32_t pos_;
  uint32_t end_;
  uint32_t limit_;
  bool onlyInB_ = false;
};

// A double-ended queue of large records that keeps the storage of the
// records it drops (up to kSpare of them) for the next ones, so that a
// steady flow of records allocates nothing. A new record is default-
// initialised: its members with initialisers have them, arrays are left as
// they are, to be written before they are read.
template <typename T>
class RecyclingDeque {
 public:
  static constexpr size_t kSpare = 4096;

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return *ring_[(head_ + i) & mask_]; }
  const T& operator[](size_t i) const { return *ring_[(head_ + i) & mask_]; }
  T& front() { return (*this)[0]; }
  T& back() { return (*this)[size_ - 1]; }

  void emplace_back() {
    if (size_ == ring_.size()) grow();
    ring_[(head_ + size_) & mask_] = take();
    ++size_;
  }
  void emplace_front() {
    if (size_ == ring_.size()) grow();
    head_ = (head_ + mask_) & mask_;
    ring_[head_] = take();
    ++size_;
  }
  void pop_front() {
    give(std::move(ring_[head_]));
    head_ = (head_ + 1) & mask_;
    --size_;
  }
  void pop_back() {
    give(std::move(ring_[(head_ + size_ - 1) & mask_]));
    --size_;
  }

 private:
  std::unique_ptr<T> take() {
    if (spare_.empty()) return std::unique_ptr<T>(new T);
    std::unique_ptr<T> p = std::move(spare_.back());
    spare_.pop_back();
    p->~T();
    new (p.get()) T;
    return p;
  }
  void give(std::unique_ptr<T> p) {
    if (spare_.size() < kSpare) spare_.push_back(std::move(p));
  }
  void grow() {
    std::vector<std::unique_ptr<T>> bigger(ring_.empty() ? 64 : ring_.size() * 2);
    for (size_t i = 0; i < size_; ++i) bigger[i] = std::move(ring_[(head_ + i) & mask_]);
    ring_ = std::move(bigger);
    head_ = 0;
    mask_ = ring_.size() - 1;
  }

  std::vector<std::unique_ptr<T>> ring_;
  std::vector<std::unique_ptr<T>> spare_;
  size_t head_ = 0;
  size_t size_ = 0;
  size_t mask_ = 0;
};

}  // namespace io
