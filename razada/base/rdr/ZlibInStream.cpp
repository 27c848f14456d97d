/*
 * Inflates into a buffer of its own, where the bytes from checkpointPtr_ to end_ are kept for
 * reading and rewinding. overrun() moves them to the front, then repeats decompress() until enough
 * lie after ptr_. Each step offers inflate the whole underlying window and commits what it took,
 * so a rewind here replays inflated bytes, not compressed ones.
 */
#include "rdr/ZlibInStream.h"

#include <zlib.h>

#include <cstring>

namespace rdr {

ZlibInStream::ZlibInStream(int32_t bufSize, bool gzip)
    : zs_(new z_stream_s()),
      bufSize_(bufSize > 0 ? bufSize : 16800),
      buf_(new uint8_t[bufSize_]),
      gzip_(gzip) {
  // A gzip header is parsed here, so zlib sees raw deflate data.
  int r = gzip ? inflateInit2(zs_.get(), -15) : inflateInit(zs_.get());
  if (r != Z_OK) throw plat::Exception("ZlibInStream: inflateInit failed");
  ptr_ = end_ = checkpointPtr_ = buf_.get();
}

ZlibInStream::~ZlibInStream() { inflateEnd(zs_.get()); }

int32_t ZlibInStream::pos() const {
  return static_cast<int32_t>(offset_ + static_cast<uint32_t>(ptr_ - buf_.get()));
}

void ZlibInStream::discard() {
  // Only bytes already read are counted here; unread ones vanish from the position too.
  offset_ += static_cast<uint32_t>(ptr_ - buf_.get());
  ptr_ = end_ = checkpointPtr_ = buf_.get();
  checkpointPos_ = pos();
}

void ZlibInStream::setUnderlying(InStream* underlying) {
  underlying_ = underlying;
  discard();
  if (!underlying_) return;
  if (gzip_) readGzipHeader();
  underlying_->setCheckpoint();
}

void ZlibInStream::reset() {
  // The window format chosen at construction stays, and so do inflated bytes in the buffer until
  // setUnderlying() or drain() drops them.
  inflateReset(zs_.get());
  needInput_ = true;
}

void ZlibInStream::readGzipHeader() {
  InStream& in = *underlying_;
  if (in.readU8() != 0x1f || in.readU8() != 0x8b || in.readU8() != 8)
    throw plat::Exception("Bad gzip header");
  uint8_t flags = in.readU8();
  in.skip(6);  // time, extra flags, operating system
  if (flags & 4) {
    // Low byte first: 0x02 then 0x01 gives 258.
    int32_t len = in.readU8();
    len |= in.readU8() << 8;
    in.skip(len);
  }
  for (uint8_t field : {uint8_t(8), uint8_t(16)}) {  // name, comment
    if (flags & field)
      while (in.readU8() != 0) {
      }
  }
  if (flags & 2) in.skip(2);  // header checksum
}

void ZlibInStream::compact() {
  if (checkpointPtr_ == buf_.get()) return;
  size_t dropped = static_cast<size_t>(checkpointPtr_ - buf_.get());
  size_t kept = static_cast<size_t>(end_ - checkpointPtr_);
  // With the checkpoint at 100 and end_ at 150, 50 bytes move down, the pointers drop by 100 and
  // offset_ grows by 100, so pos() stays the same.
  std::memmove(buf_.get(), checkpointPtr_, kept);
  offset_ += static_cast<uint32_t>(dropped);
  ptr_ -= dropped;
  end_ -= dropped;
  checkpointPtr_ = buf_.get();
}

bool ZlibInStream::decompress() {
  if (needInput_ && underlying_->nUnread() == 0 && !underlying_->check(false, 1)) return false;
  uint8_t* out = buf_.get() + (end_ - buf_.get());
  uInt room = static_cast<uInt>(bufSize_ - (end_ - buf_.get()));
  zs_->next_in = const_cast<Bytef*>(underlying_->getPtr());
  zs_->avail_in = static_cast<uInt>(underlying_->nUnread());
  zs_->next_out = out;
  zs_->avail_out = room;
  int r = inflate(zs_.get(), Z_SYNC_FLUSH);
  uInt produced = room - zs_->avail_out;
  if (r == Z_STREAM_END && produced == 0) throw ZlibEndOfStream();
  if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END)
    throw plat::Exception(1, "ZlibInStream: inflate failed with error %d", r);
  end_ += produced;
  underlying_->setPtr(zs_->next_in);
  underlying_->setCheckpoint();
  // Out of input when output room was left, unless the stream ended: then
  // the next step reports the end without waiting for input.
  needInput_ = r != Z_STREAM_END && zs_->avail_out > 0;
  return true;
}

bool ZlibInStream::overrun(int32_t need) {
  compact();
  if (!underlying_) throw plat::Exception("ZlibInStream overrun: no underlying stream");
  int32_t room = static_cast<int32_t>(bufSize_ - (ptr_ - buf_.get()));
  // A request for 20000 bytes in an empty 16800-byte buffer becomes 16800. The cap also means that
  // each step in the loop has output room.
  int32_t wanted = need < room ? need : room;
  while (end_ - ptr_ < wanted) {
    if (!decompress()) return false;
  }
  return true;
}

bool ZlibInStream::drain() {
  if (!underlying_) throw plat::Exception("ZlibInStream overrun: no underlying stream");
  // Going to the end first makes discard() count the unread bytes.
  ptr_ = end_;
  discard();
  if (underlying_->atEnd()) return false;
  // Throws rather than returning false, as false tells the caller that nothing is left.
  if (!decompress()) throw BlockException();
  ptr_ = end_;
  discard();
  return true;
}

}  // namespace rdr
