/*
 * Collects written bytes in a buffer and deflates them into the underlying stream's window when
 * the buffer runs full or a flush is asked for. Both ways lead through compress(), which takes the
 * whole buffer and leaves it empty. The destructor flushes nothing, so a writer must flush before
 * letting the stream go.
 */
#include "rdr/ZlibOutStream.h"

#include <zlib.h>

namespace rdr {

ZlibOutStream::ZlibOutStream(OutStream* underlying, int32_t bufSize, int level, bool raw,
                             int strategy)
    : underlying_(underlying),
      zs_(new z_stream_s()),
      bufSize_(bufSize > 0 ? bufSize : 16384),
      buf_(new uint8_t[bufSize_]) {
  if (deflateInit2(zs_.get(), level, Z_DEFLATED, raw ? -15 : 15, 8, strategy) != Z_OK)
    throw plat::Exception("ZlibOutStream: deflateInit failed");
  ptr_ = buf_.get();
  end_ = buf_.get() + bufSize_;
}

ZlibOutStream::~ZlibOutStream() { deflateEnd(zs_.get()); }

int32_t ZlibOutStream::length() const {
  return static_cast<int32_t>(offset_ + static_cast<uint32_t>(ptr_ - buf_.get()));
}

void ZlibOutStream::compress(int flushMode) {
  if (!underlying_) throw plat::Exception("ZlibOutStream: no underlying stream");
  uInt inLen = static_cast<uInt>(ptr_ - buf_.get());
  // A flush is not repeated when nothing was written since.
  if (inLen == 0 && lastFlush_ >= flushMode) return;
  zs_->next_in = buf_.get();
  zs_->avail_in = inLen;
  for (;;) {
    // Asked anew on each pass, since the last one may have filled the window.
    underlying_->makeRoom(6);
    uint8_t* out = underlying_->getPtr();
    uInt room = static_cast<uInt>(underlying_->getEnd() - out);
    zs_->next_out = out;
    zs_->avail_out = room;
    int r = deflate(zs_.get(), flushMode);
    // No progress possible is zlib's way of saying it has nothing more to give.
    if (r == Z_BUF_ERROR && zs_->avail_out == room) break;
    if (r != Z_OK && r != Z_STREAM_END) throw plat::Exception("ZlibOutStream: deflate failed");
    underlying_->setPtr(zs_->next_out);
    // Room left over means deflate has given all it had for this mode; a full window may hide
    // more, so the loop goes round again.
    if (zs_->avail_out > 0 && zs_->avail_in == 0) break;
  }
  offset_ += inLen;
  ptr_ = buf_.get();
  // Modes compare by strength: after a full flush an empty sync flush is skipped, but after
  // Z_NO_FLUSH it still runs, as zlib may hold data back.
  lastFlush_ = flushMode;
}

int32_t ZlibOutStream::overrun(int32_t itemSize, int32_t nItems) {
  if (itemSize > bufSize_) throw plat::Exception("ZlibOutStream overrun: max itemSize exceeded");
  compress(Z_NO_FLUSH);
  // The buffer is empty again here: 16384 bytes take 163 items of 100.
  int32_t fit = static_cast<int32_t>(end_ - ptr_) / (itemSize > 0 ? itemSize : 1);
  return fit < nItems ? fit : nItems;
}

void ZlibOutStream::flush() {
  compress(Z_SYNC_FLUSH);
  // compress() has thrown already if there is no underlying stream.
  underlying_->flush();
}

void ZlibOutStream::flushCompressor(bool fullFlush) {
  compress(fullFlush ? Z_FULL_FLUSH : Z_SYNC_FLUSH);
}

void ZlibOutStream::reset() {
  offset_ += static_cast<uint32_t>(ptr_ - buf_.get());
  ptr_ = buf_.get();
  deflateReset(zs_.get());
  // A fresh stream has nothing to flush, so a flush before the first write is skipped.
  lastFlush_ = Z_FULL_FLUSH;
}

OutStream* ZlibOutStream::bottomStream() {
  return underlying_ ? underlying_->bottomStream() : this;
}

int32_t ZlibOutStream::space() { return underlying_ ? underlying_->space() / 2 : 0; }

bool ZlibOutStream::closeOutput() { return underlying_ ? underlying_->closeOutput() : false; }

}  // namespace rdr
