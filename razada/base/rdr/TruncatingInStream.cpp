/*
 * Lays a window over the underlying stream's own buffer and copies nothing. Reads only move ptr_;
 * sync() later books them in the counts and moves the underlying stream along, and cut() then
 * takes a new window. A cut without a sync forgets the reads since the last one, which only
 * rewind() wants.
 */
#include "rdr/TruncatingInStream.h"

namespace rdr {

TruncatingInStream::~TruncatingInStream() = default;

void TruncatingInStream::arm(InStream* underlying, uint32_t length) {
  underlying_ = underlying;
  consumed_ = 0;
  remaining_ = length;
  savedConsumed_ = 0;
  savedRemaining_ = length;
  cut();
  checkpointPtr_ = ptr_;
  checkpointPos_ = 0;
}

void TruncatingInStream::resync() {
  if (!underlying_) return;
  sync();
  cut();
}

void TruncatingInStream::sync() {
  uint32_t n = taken();
  remaining_ -= n;
  consumed_ += n;
  if (underlying_ && n > 0) underlying_->setPtr(ptr_);
  windowStart_ = ptr_;
}

void TruncatingInStream::cut() {
  if (!underlying_) {
    ptr_ = end_ = windowStart_ = nullptr;
    return;
  }
  ptr_ = windowStart_ = underlying_->getPtr();
  uint32_t avail = static_cast<uint32_t>(underlying_->nUnread());
  // With 100 bytes available and 30 remaining, the window ends after 30.
  end_ = ptr_ + (avail < remaining_ ? avail : remaining_);
}

int32_t TruncatingInStream::pos() const { return static_cast<int32_t>(consumed_ + taken()); }

void TruncatingInStream::setCheckpoint() {
  if (!underlying_) return;
  sync();
  underlying_->setCheckpoint();
  savedConsumed_ = consumed_;
  savedRemaining_ = remaining_;
  checkpointPtr_ = ptr_;
  checkpointPos_ = static_cast<int32_t>(consumed_);
}

void TruncatingInStream::rewind() {
  if (!underlying_) return;
  underlying_->rewind();
  // The saved counts replace the current ones, so unbooked reads need no sync first.
  consumed_ = savedConsumed_;
  remaining_ = savedRemaining_;
  cut();
  checkpointPtr_ = ptr_;
}

bool TruncatingInStream::atEnd() { return ptr_ == end_ && remaining() == 0; }

bool TruncatingInStream::overrun(int32_t need) {
  if (!underlying_) throw EndOfMsg();
  sync();
  uint32_t k = need > 0 ? static_cast<uint32_t>(need) : 1;
  // With 5 bytes left of the message and 8 needed, the shorter rest is shown; EndOfMsg comes once
  // nothing remains.
  if (remaining_ >= k) {
    if (underlying_->nUnread() < static_cast<int32_t>(k) &&
        !underlying_->check(false, static_cast<int32_t>(k)))
      return false;
  } else if (end_ > ptr_) {
    // What is left of the message lies in the window already.
  } else if (remaining_ == 0) {
    throw EndOfMsg();
  } else if (underlying_->nUnread() < 1 && !underlying_->check(false, 1)) {
    return false;
  }
  cut();
  return true;
}

}  // namespace rdr
