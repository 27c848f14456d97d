#include "rdr/WrapperOutStream.h"

#include <cstring>

namespace rdr {

WrapperOutStream::WrapperOutStream(OutStream* target) : target_(target) {
  PLAT_ASSERT(target);
  take();
}

WrapperOutStream::~WrapperOutStream() = default;

void WrapperOutStream::handOver() {
  const size_t n = static_cast<size_t>(ptr_ - base_);
  uint8_t* at = target_->getPtr();
  if (at != base_) {
    PLAT_ASSERT(at + n <= target_->getEnd());
    if (n > 0) std::memmove(at, base_, n);
  }
  target_->setPtr(at + n);
  take();
}

void WrapperOutStream::take() {
  ptr_ = base_ = target_->getPtr();
  end_ = target_->getEnd();
}

void WrapperOutStream::setTarget(OutStream* target) {
  PLAT_ASSERT(target);
  handOver();
  target_ = target;
  take();
}

void WrapperOutStream::writeBytes(const void* data, int32_t length) {
  handOver();
  try {
    target_->writeBytes(data, length);
  } catch (...) {
    take();
    throw;
  }
  take();
}

int32_t WrapperOutStream::length() const {
  return target_->length() + static_cast<int32_t>(ptr_ - base_);
}

void WrapperOutStream::flush() {
  handOver();
  try {
    target_->flush();
  } catch (...) {
    take();
    throw;
  }
  take();
}

OutStream* WrapperOutStream::bottomStream() {
  handOver();
  return target_->bottomStream();
}

int32_t WrapperOutStream::unflushedBytes() {
  handOver();
  return target_->unflushedBytes();
}

int32_t WrapperOutStream::space() {
  handOver();
  return target_->space();
}

bool WrapperOutStream::closeOutput() {
  handOver();
  bool closed;
  try {
    closed = target_->closeOutput();
  } catch (...) {
    take();
    throw;
  }
  take();
  return closed;
}

void WrapperOutStream::setThrowErrors(bool throwErrors) {
  handOver();
  target_->setThrowErrors(throwErrors);
  take();
}

void WrapperOutStream::wipeWhenSent() {
  handOver();
  target_->wipeWhenSent();
}

int32_t WrapperOutStream::overrun(int32_t itemSize, int32_t nItems) {
  int32_t room = static_cast<int32_t>(end_ - ptr_);
  if (room >= itemSize) {
    // Enough for at least one item: nothing to ask of the target.
    int32_t fit = room / itemSize;
    return fit < nItems ? fit : nItems;
  }
  handOver();
  try {
    // The target's own overrun runs when its window is short of one item.
    room = target_->makeRoom(itemSize);
  } catch (...) {
    take();
    throw;
  }
  take();
  int32_t fit = room / itemSize;
  if (fit < 1) fit = 1;
  return fit < nItems ? fit : nItems;
}

}  // namespace rdr
