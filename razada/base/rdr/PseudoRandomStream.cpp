/*
 * Serves pseudo-random bytes from an eight-byte block that two generators refill; a refill drops
 * what was left unread, so the bytes seen depend on the sizes read.
 */
#include "rdr/PseudoRandomStream.h"

#include "rdr/StreamCount.h"

namespace rdr {

namespace {

void storeLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

PseudoRandomStream::PseudoRandomStream(uint64_t seed, bool deterministic) {
  uint64_t selectorA = 1;
  uint64_t selectorB = 3;
  if (!deterministic) {
    // Two addresses give the generators different sequences.
    selectorA = reinterpret_cast<uintptr_t>(&a_.state) | 1;
    selectorB = reinterpret_cast<uintptr_t>(&b_.state) | 1;
  }
  a_.seed(seed, selectorA);
  b_.seed(seed, selectorB);
  ptr_ = end_ = checkpointPtr_ = block_;
  setRewindable(false);
}

PseudoRandomStream::~PseudoRandomStream() = default;

int32_t PseudoRandomStream::pos() const { return wrapAdd(offset_, ptr_ - block_); }

bool PseudoRandomStream::overrun(int32_t need) {
  // Counts the bytes read before ptr_ goes back; afterwards the distance would be zero.
  offset_ = wrapAdd(offset_, ptr_ - block_);
  ptr_ = end_ = checkpointPtr_ = block_;
  if (need > static_cast<int32_t>(sizeof block_)) return true;
  storeLE32(block_, a_.next());
  storeLE32(block_ + 4, b_.next());
  end_ = block_ + sizeof block_;
  return true;
}

}  // namespace rdr
