#include "rdr/WrapperOutStream.h"

namespace rdr {

WrapperOutStream::WrapperOutStream(OutStream* target) : target_(target) {
  PLAT_ASSERT(target);
  take();
}

WrapperOutStream::~WrapperOutStream() = default;

void WrapperOutStream::handOver() {
  // A target moves its window only in calls made on it, never under a
  // holder: bytes written into a window it had moved back would be sent
  // twice, and a buffer it had swapped would be gone.
  PLAT_ASSERT(target_->getPtr() == base_);
  target_->setPtr(ptr_);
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
