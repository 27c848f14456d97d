/*
 * Serves bytes from source_ through a small window that overrun() replaces on each refill. A
 * refill moves the window, the checkpoint and offset_ together, so pos() and a rewind keep their
 * meaning although the memory is new.
 */
#include "TrickleInStream.h"

#include <cstring>

namespace rdr {

TrickleInStream::TrickleInStream(const void* data, size_t length, const Options& options)
    : opt_(options),
      source_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length),
      blockPending_(options.blockBeforeRefill) {
  setRewindable(opt_.rewindable);
  // An empty window at a real (one-byte) allocation, so pointer arithmetic is defined.
  buf_.reset(new uint8_t[1]);
  ptr_ = end_ = checkpointPtr_ = buf_.get();
}

TrickleInStream::~TrickleInStream() = default;

void TrickleInStream::feed(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  source_.insert(source_.end(), p, p + length);
}

// Bytes dropped in earlier refills plus the place in the present block.
int32_t TrickleInStream::pos() const { return offset_ + static_cast<int32_t>(ptr_ - buf_.get()); }

bool TrickleInStream::atEnd() {
  return ptr_ == end_ && served_ == source_.size() && (closed_ || !opt_.blockAtEnd);
}

bool TrickleInStream::wouldBlock() {
  blocks_++;
  if (opt_.throwBlock) throw BlockException();
  return false;
}

bool TrickleInStream::overrun(int32_t) {
  overruns_++;
  if (blockPending_) {
    // Cleared before reporting, so the reader's next try gets the data.
    blockPending_ = false;
    return wouldBlock();
  }
  if (served_ == source_.size()) {
    if (opt_.blockAtEnd && !closed_) return wouldBlock();
    throw EndOfStream("End of trickle stream");
  }
  size_t n = source_.size() - served_;
  if (n > size_t(opt_.chunk)) n = size_t(opt_.chunk);

  // Keep what lies from the checkpoint on, in a new block.
  const uint8_t* keepFrom = checkpointPtr_;
  // With the checkpoint at 2, the read pointer at 3 and the end at 4, two bytes are kept, offset_
  // grows by 2 and the pointer lands at 1: pos() stays 3. This must be done before buf_ is
  // replaced, which frees the old block.
  size_t keep = static_cast<size_t>(end_ - keepFrom);
  std::unique_ptr<uint8_t[]> fresh(new uint8_t[keep + n]);
  std::memcpy(fresh.get(), keepFrom, keep);
  std::memcpy(fresh.get() + keep, source_.data() + served_, n);
  offset_ += static_cast<int32_t>(keepFrom - buf_.get());
  ptr_ = fresh.get() + (ptr_ - keepFrom);
  end_ = fresh.get() + keep + n;
  checkpointPtr_ = fresh.get();
  buf_ = std::move(fresh);
  served_ += n;
  if (opt_.blockBeforeRefill) blockPending_ = true;
  return true;
}

}  // namespace rdr
