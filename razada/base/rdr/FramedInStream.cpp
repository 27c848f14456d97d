#include "rdr/FramedInStream.h"

namespace rdr {

FramedInStream::FramedInStream(InStream* underlying) : underlying_(underlying) {}

FramedInStream::~FramedInStream() = default;

void FramedInStream::setUnderlying(InStream* underlying) {
  underlying_ = underlying;
  inMsg_ = false;
  lastFrame_ = savedLastFrame_ = false;
  frameSize_ = savedFrameSize_ = 0;
  ptr_ = end_ = checkpointPtr_ = nullptr;
}

void FramedInStream::deriveWindow() {
  if (!inMsg_ || !underlying_) {
    ptr_ = end_ = nullptr;
    return;
  }
  ptr_ = underlying_->getPtr();
  int32_t avail = underlying_->nUnread();
  end_ = ptr_ + (frameSize_ < avail ? frameSize_ : avail);
  [[maybe_unused]] const uint8_t* end = end_;
  [[maybe_unused]] const uint8_t* ptr = ptr_;
  PLAT_ASSERT(end >= ptr);
}

bool FramedInStream::sync(bool readHeaders, bool wait) {
  if (ptr_) {
    int32_t consumed = static_cast<int32_t>(ptr_ - underlying_->getPtr());
    frameSize_ -= consumed;
    int32_t frameSize = frameSize_;
    PLAT_ASSERT(frameSize >= 0);
    msgPos_ += static_cast<uint32_t>(consumed);
    underlying_->setPtr(ptr_);
  }
  bool ok = true;
  if (readHeaders) {
    try {
      while (!lastFrame_ && frameSize_ == 0) {
        if (underlying_->nUnread() == 0 && !underlying_->check(wait, 1)) {
          ok = false;
          break;
        }
        readHeader(frameSize_, lastFrame_, false);
      }
    } catch (...) {
      // Headers read before the failure moved the underlying stream on.
      deriveWindow();
      throw;
    }
  }
  deriveWindow();
  return ok;
}

int32_t FramedInStream::pos() const {
  if (!inMsg_ || !ptr_) return static_cast<int32_t>(msgPos_);
  return static_cast<int32_t>(msgPos_ + static_cast<uint32_t>(ptr_ - underlying_->getPtr()));
}

bool FramedInStream::startMsg(bool wait) {
  if (inMsg_) return true;
  PLAT_ASSERT(underlying_);
  if (!wait && underlying_->nUnread() == 0 && !underlying_->check(false, 1)) return false;
  try {
    readHeader(frameSize_, lastFrame_, true);
  } catch (const BlockException&) {
    if (wait) throw;
    return false;
  }
  inMsg_ = true;
  deriveWindow();
  setCheckpoint();
  return true;
}

void FramedInStream::endMsg() {
  if (!atEnd()) throw FrameException("FramedInStream::endMsg: data left in msg");
  setCheckpoint();
  inMsg_ = false;
  frameSize_ = 0;
  lastFrame_ = false;
  deriveWindow();
}

void FramedInStream::skipMsg() {
  while (!atEnd()) {
    if (ptr_ == end_) check(true, 1);
    ptr_ = end_;
    setCheckpoint();
  }
}

bool FramedInStream::atEnd() {
  PLAT_ASSERT(inMsg_);
  try {
    sync(true, true);
  } catch (const BlockException&) {
    rewind();
    throw;
  }
  return frameSize_ == 0;
}

void FramedInStream::setCheckpoint() {
  if (!inMsg_) return;
  sync(false, false);
  underlying_->setCheckpoint();
  checkpointPos_ = pos();
  checkpointPtr_ = ptr_;
  savedLastFrame_ = lastFrame_;
  savedFrameSize_ = frameSize_;
  savedMsgPos_ = msgPos_;
}

void FramedInStream::rewind() {
  if (!inMsg_) return;
  try {
    underlying_->rewind();
  } catch (...) {
    // Our counts still describe the underlying position: keep them, fix the window.
    ptr_ = nullptr;
    deriveWindow();
    throw;
  }
  lastFrame_ = savedLastFrame_;
  frameSize_ = savedFrameSize_;
  msgPos_ = savedMsgPos_;
  deriveWindow();
}

bool FramedInStream::overrun(int32_t need) {
  try {
    return overrunFrames(need);
  } catch (...) {
    // The underlying stream may have moved its buffer before failing (the
    // end of the stream, a time-out): look at it again, so that a caller
    // that skips the rest of the message sees a window that still fits.
    deriveWindow();
    throw;
  }
}

bool FramedInStream::overrunFrames(int32_t need) {
  PLAT_ASSERT(inMsg_);
  sync(false, false);
  bool ok;
  if (frameSize_ >= need) {
    ok = underlying_->nUnread() >= need || underlying_->check(false, need);
  } else if (ptr_ < end_) {
    ok = true;
  } else if (!sync(true, false)) {
    ok = false;
  } else if (frameSize_ == 0) {
    throw EndOfMsg();
  } else {
    ok = underlying_->nUnread() > 0 || underlying_->check(false, 1);
  }
  deriveWindow();
  return ok;
}

InStreamV4::~InStreamV4() = default;

void InStreamV4::readHeader(int32_t& frameSize, bool& lastFrame, bool) {
  uint8_t tmp[2];
  const uint8_t* h = underlying()->readBytes(tmp, 2);
  frameSize = ((h[0] & 0x7F) << 8) | h[1];
  lastFrame = (h[0] & 0x80) != 0;
}

}  // namespace rdr
