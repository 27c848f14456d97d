/*
 * Decompresses Zstandard data into a buffer of its own and serves reads from it. overrun() shifts
 * the bytes from the checkpoint on to the front, then repeats decompress() until enough lie after
 * ptr_; each step commits the compressed bytes it used. Whether a step first waits for input
 * depends on the hint from the step before it in the same call and on stalled_, which lasts
 * between calls. The library's session carries on across setUnderlying() until reset().
 */
#include "rdr/ZstdInStream.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

namespace rdr {

namespace {

class ZstdException : public plat::Exception {
 public:
  ZstdException(const char* function, size_t code)
      : Exception(1, "%s: %s (%lld)", function, ZSTD_getErrorName(code),
                  static_cast<long long>(ZSTD_getErrorCode(code))) {}
  ~ZstdException() override = default;
};

}  // namespace

ZstdInStream::ZstdInStream(int32_t bufSize)
    : ds_(ZSTD_createDStream()), bufSize_(bufSize > 0 ? bufSize : 16800) {
  if (!ds_) throw plat::Exception("ZSTD_createDStream");
  // The destructor does not run when a constructor throws, and ds_ is a plain pointer, so it is
  // freed here.
  try {
    initSession();
  } catch (...) {
    ZSTD_freeDStream(ds_);
    throw;
  }
  buf_.reset(new uint8_t[bufSize_]);
  ptr_ = end_ = checkpointPtr_ = buf_.get();
}

ZstdInStream::~ZstdInStream() { ZSTD_freeDStream(ds_); }

void ZstdInStream::initSession() {
  size_t r = ZSTD_initDStream(ds_);
  if (ZSTD_isError(r)) throw ZstdException("ZSTD_initDStream", r);
  // A frame may not make us keep a larger window than this, whatever the
  // library's default is.
  r = ZSTD_DCtx_setParameter(ds_, ZSTD_d_windowLogMax, kWindowLogMax);
  if (ZSTD_isError(r)) throw ZstdException("ZSTD_DCtx_setParameter", r);
  stalled_ = false;
}

int32_t ZstdInStream::pos() const {
  return static_cast<int32_t>(offset_ + static_cast<uint32_t>(ptr_ - buf_.get()));
}

void ZstdInStream::discard() {
  // Must come before the pointers go back, or the bytes read would not be counted.
  offset_ += static_cast<uint32_t>(ptr_ - buf_.get());
  ptr_ = end_ = checkpointPtr_ = buf_.get();
  checkpointPos_ = pos();
}

void ZstdInStream::setUnderlying(InStream* underlying) {
  underlying_ = underlying;
  discard();
  if (underlying_) underlying_->setCheckpoint();
}

// Buffered output is left alone; setUnderlying() and drain() are what discard it.
void ZstdInStream::reset() { initSession(); }

void ZstdInStream::compact() {
  if (checkpointPtr_ == buf_.get()) return;
  size_t dropped = static_cast<size_t>(checkpointPtr_ - buf_.get());
  size_t kept = static_cast<size_t>(end_ - checkpointPtr_);
  std::memmove(buf_.get(), checkpointPtr_, kept);
  offset_ += static_cast<uint32_t>(dropped);
  // Pointers fall by as much as offset_ rises, which keeps pos() unchanged.
  ptr_ -= dropped;
  end_ -= dropped;
  checkpointPtr_ = buf_.get();
}

bool ZstdInStream::decompress(int32_t& hint) {
  // A step that moved nothing needs input before the next one can, or a
  // finished frame with no more data would spin here.
  int32_t want = hint > 0 ? hint : (stalled_ ? 1 : 0);
  if (want > 0 && underlying_->nUnread() < want && !underlying_->check(false, want)) return false;
  uint8_t* out = buf_.get() + (end_ - buf_.get());
  ZSTD_outBuffer outBuf = {out, static_cast<size_t>(bufSize_ - (end_ - buf_.get())), 0};
  // Holds because overrun() stops at the buffer's room and drain() empties the buffer first.
  PLAT_ASSERT(outBuf.size > 0);
  ZSTD_inBuffer inBuf = {underlying_->getPtr(), static_cast<size_t>(underlying_->nUnread()), 0};
  size_t r = ZSTD_decompressStream(ds_, &outBuf, &inBuf);
  if (ZSTD_isError(r)) throw ZstdException("ZSTD_decompressStream", r);
  end_ += outBuf.pos;
  underlying_->setPtr(underlying_->getPtr() + inBuf.pos);
  underlying_->setCheckpoint();
  stalled_ = outBuf.pos == 0 && inBuf.pos == 0;
  // r is 0 when a frame is done, otherwise the library's suggestion for the next input size. The
  // cap turns 5000 into 32, so that no step waits for more than 32 bytes.
  hint = r < 32 ? static_cast<int32_t>(r) : 32;
  return true;
}

bool ZstdInStream::overrun(int32_t need) {
  compact();
  if (!underlying_) throw plat::Exception("ZstdInStream overrun: no underlying stream");
  int32_t room = static_cast<int32_t>(bufSize_ - (ptr_ - buf_.get()));
  int32_t wanted = need < room ? need : room;
  // Starting at 0 lets output the library still holds come out without waiting for input, unless
  // the last step stalled.
  int32_t hint = 0;
  while (end_ - ptr_ < wanted) {
    if (!decompress(hint)) return false;
  }
  return true;
}

bool ZstdInStream::drain() {
  if (!underlying_) throw plat::Exception("ZstdInStream overrun: no underlying stream");
  // Counts the unread bytes as read before discard() drops them.
  ptr_ = end_;
  discard();
  if (underlying_->atEnd()) return false;
  int32_t hint = 0;
  if (!decompress(hint)) throw BlockException();
  ptr_ = end_;
  discard();
  return true;
}

}  // namespace rdr
