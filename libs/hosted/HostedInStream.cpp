#include "hosted/HostedInStream.h"

namespace hosted {

HostedInStream::HostedInStream(rdr::InStream* underlying) : underlying_(underlying) { take(); }

HostedInStream::~HostedInStream() = default;

void HostedInStream::handBack() {
  int32_t n = static_cast<int32_t>(ptr_ - windowStart_);
  if (underlying_ && n > 0) underlying_->setPtr(ptr_);
  consumed_ += n;
  windowStart_ = ptr_;
}

void HostedInStream::take() {
  if (!underlying_) {
    ptr_ = end_ = windowStart_ = nullptr;
  } else {
    ptr_ = windowStart_ = underlying_->getPtr();
    end_ = pendingError_ ? ptr_ : underlying_->getEnd();
  }
  checkpointPtr_ = ptr_;
}

void HostedInStream::setUnderlying(rdr::InStream* underlying) {
  consumed_ += static_cast<int32_t>(ptr_ - windowStart_);
  underlying_ = underlying;
  take();
}

void HostedInStream::setPendingError(const HostedException& error) {
  handBack();
  pendingError_.emplace(error);
  end_ = ptr_;
}

int32_t HostedInStream::pos() const {
  return consumed_ + static_cast<int32_t>(ptr_ - windowStart_);
}

void HostedInStream::setCheckpoint() {
  handBack();
  if (underlying_) underlying_->setCheckpoint();
  checkpoint_ = consumed_;
  checkpointPos_ = consumed_;
  take();
}

void HostedInStream::rewind() {
  if (underlying_) underlying_->rewind();
  consumed_ = checkpoint_;
  take();
}

bool HostedInStream::atEnd() {
  handBack();
  bool end = underlying_ ? underlying_->atEnd() : false;
  take();
  return end;
}

bool HostedInStream::overrun(int32_t need) {
  handBack();
  if (pendingError_) throw HostedException(*pendingError_);
  if (!underlying_) return false;
  bool more = true;
  try {
    if (underlying_->nUnread() < need) more = underlying_->check(false, need);
  } catch (...) {
    take();
    throw;
  }
  take();
  return more;
}

}  // namespace hosted
