#include "rdr/FramedOutStream.h"

#include <climits>

#include "rdr/Exceptions.h"

namespace rdr {

FramedOutStream::FramedOutStream(OutStream* underlying, int32_t maxFrameSize, int32_t hdrSize)
    : maxFrameSize_(maxFrameSize), hdrSize_(hdrSize), underlying_(underlying) {}

FramedOutStream::~FramedOutStream() = default;

void FramedOutStream::setUnderlying(OutStream* underlying) {
  underlying_ = underlying;
  inMsg_ = inFrame_ = firstFrame_ = false;
  ptr_ = end_ = nullptr;
}

void FramedOutStream::startMsg() {
  if (inMsg_) throw FrameException("FramedOutStream::startMsg: already in msg");
  PLAT_ASSERT(underlying_);
  bool inFrame = inFrame_;
  PLAT_ASSERT(!inFrame);
  inMsg_ = true;
  firstFrame_ = true;
  openFrame(1);
}

void FramedOutStream::endMsg(bool flush) {
  if (!inFrame_) throw FrameException("FramedOutStream::endMsg: not in frame");
  closeFrame(true);
  inMsg_ = false;
  if (flush) underlying_->flush();
}

void FramedOutStream::openFrame(int32_t need) {
  underlying_->makeRoom(hdrSize_ + need);
  uint8_t* start = underlying_->getPtr() + hdrSize_;
  uint8_t* uEnd = underlying_->getEnd();
  ptr_ = start;
  end_ = uEnd - start > maxFrameSize_ ? start + maxFrameSize_ : uEnd;
  inFrame_ = true;
}

void FramedOutStream::closeFrame(bool last) {
  if (!inFrame_) throw FrameException("FramedOutStream::endFrame: not in frame");
  uint8_t* payloadEnd = ptr_;
  int32_t payload = static_cast<int32_t>(ptr_ - underlying_->getPtr() - hdrSize_);
  if (!last && payload == 0) {
    // An empty frame that does not end the message says nothing: drop it.
    inFrame_ = false;
    ptr_ = end_ = underlying_->getPtr();
    return;
  }
  ptr_ = underlying_->getPtr();
  if (end_ - ptr_ < hdrSize_)
    throw FrameException("FramedOutStream::endFrame: no space for header");
  writeHeader(payload, last, firstFrame_);
  [[maybe_unused]] uint8_t* ptr = ptr_;
  [[maybe_unused]] OutStream* underlying = underlying_;
  int32_t hdrSize = hdrSize_;
  PLAT_ASSERT(ptr == underlying->getPtr() + hdrSize);
  written_ += static_cast<uint32_t>(payload);
  underlying_->setPtr(payloadEnd);
  firstFrame_ = false;
  inFrame_ = false;
  ptr_ = end_ = underlying_->getPtr();
}

int32_t FramedOutStream::overrun(int32_t itemSize, int32_t nItems) {
  if (itemSize > maxFrameSize_)
    throw plat::Exception("FramedOutStream overrun: item exceeds frame size");
  closeFrame(false);
  openFrame(itemSize);
  int32_t fit = static_cast<int32_t>(end_ - ptr_) / itemSize;
  return fit < nItems ? fit : nItems;
}

int32_t FramedOutStream::length() const {
  uint32_t n = written_;
  if (inFrame_) n += static_cast<uint32_t>(ptr_ - underlying_->getPtr() - hdrSize_);
  return static_cast<int32_t>(n);
}

void FramedOutStream::flush() {
  if (!inMsg_) {
    if (underlying_) underlying_->flush();
    return;
  }
  closeFrame(false);
  underlying_->flush();
  openFrame(1);
}

OutStream* FramedOutStream::bottomStream() {
  return underlying_ ? underlying_->bottomStream() : this;
}

int32_t FramedOutStream::space() {
  if (!underlying_) return 0;
  int32_t s = underlying_->space();
  return s > hdrSize_ ? s - hdrSize_ : 0;
}

bool FramedOutStream::closeOutput() { return underlying_ ? underlying_->closeOutput() : false; }

OutStreamV4::~OutStreamV4() = default;

void OutStreamV4::writeHeader(int32_t payloadLength, bool lastFrame, bool) {
  writeU16(static_cast<uint16_t>((lastFrame ? 0x8000 : 0) + payloadLength));
}

}  // namespace rdr
