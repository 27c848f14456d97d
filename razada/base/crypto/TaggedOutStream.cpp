#include "crypto/TaggedOutStream.h"

#include <climits>
#include <cstring>

#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"

namespace crypto {

TaggedOutStream::TaggedOutStream(rdr::OutStream* underlying, int32_t tagLen, int32_t bufSize)
    : out_(underlying), bufSize_(bufSize ? bufSize : kDefaultBufSize), tagLen_(tagLen) {
  PLAT_ASSERT(underlying);
  PLAT_ASSERT(bufSize_ > 0 && bufSize_ <= kMaxBufSize);
  PLAT_ASSERT(tagLen >= 0);
  buf_.setSecure(true);
  allocate(bufSize_);
}

TaggedOutStream::~TaggedOutStream() = default;

void TaggedOutStream::allocate(int32_t bufSize) {
  bufSize_ = bufSize;
  buf_.assign(0, nullptr, 2 + bufSize + tagLen_);
  ptr_ = body();
  end_ = ptr_ + bufSize;
}

int32_t TaggedOutStream::overrun(int32_t itemSize, int32_t nItems) {
  if (itemSize > bufSize_) throw plat::Exception("TaggedOutStream overrun: max itemSize exceeded");
  flushMessage();
  int32_t fit = bufSize_ / itemSize;
  return fit < nItems ? fit : nItems;
}

void TaggedOutStream::writeBytes(const void* data, int32_t length) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (length > 0) {
    if (ptr_ == end_) flushMessage();
    if (length >= bufSize_ && ptr_ == body() && sealsDirectly()) {
      // A whole message of the caller's bytes: no copy into the buffer.
      sendMessage(in, bufSize_);
      in += bufSize_;
      length -= bufSize_;
      continue;
    }
    int32_t chunk = static_cast<int32_t>(end_ - ptr_);
    if (chunk > length) chunk = length;
    std::memcpy(ptr_, in, static_cast<size_t>(chunk));
    ptr_ += chunk;
    in += chunk;
    length -= chunk;
  }
}

void TaggedOutStream::flushMessage() {
  int32_t len = plainLen();
  if (len == 0) return;
  sendMessage(body(), len);
  ptr_ = body();
}

void TaggedOutStream::sendMessage(const uint8_t* plain, int32_t len) {
  const int32_t msgLen = 2 + len + tagLen_;
  uint8_t* msg = buf_.data();
  if (!sealsDirectly()) {
    PLAT_ASSERT(plain == body());
    msg[0] = static_cast<uint8_t>(len >> 8);
    msg[1] = static_cast<uint8_t>(len);
    sealMessage(msg, 2 + len);
    out_->writeBytes(msg, msgLen);
    // Not every record protection encrypts in place: what was written (typed
    // credentials among it) stays in no staging buffer once it has gone out.
    if (!sealsInPlace()) plat::secureZero(msg, static_cast<size_t>(msgLen));
  } else if (out_->makeRoom(1) >= msgLen) {
    sealInto(out_->getPtr(), plain, len);
    out_->setPtr(out_->getPtr() + msgLen);
    // The plaintext stays behind in the buffer, unless it was the caller's.
    if (plain == body()) plat::secureZero(body(), static_cast<size_t>(len));
  } else {
    // Split across the stream's windows, the message is sealed whole here
    // and copied: one cipher call per message.
    sealInto(msg, plain, len);
    out_->writeBytes(msg, msgLen);
  }
  written_ += static_cast<uint32_t>(len);
}

void TaggedOutStream::flush() {
  flushMessage();
  out_->flush();
}

int32_t TaggedOutStream::space() {
  int64_t s = out_->space();
  if (s >= INT32_MAX) return INT32_MAX;
  // What the underlying stream takes as whole messages and one last short one,
  // less what is already waiting here.
  const int64_t overhead = 2 + tagLen_;
  const int64_t full = bufSize_ + overhead;
  int64_t plain = s / full * bufSize_;
  int64_t rest = s % full - overhead;
  if (rest > 0) plain += rest;
  plain -= plainLen();
  return plain > 0 ? static_cast<int32_t>(plain) : 0;
}

void TaggedOutStream::serialize(rdr::OutStream& out) {
  int32_t len = plainLen();
  out.writeU32(static_cast<uint32_t>(bufSize_));
  out.writeU32(written_);
  out.writeU32(static_cast<uint32_t>(len));
  out.writeBytes(body(), len);
}

void TaggedOutStream::deserialize(rdr::InStream& in) {
  uint32_t bufSize = in.readU32();
  uint32_t written = in.readU32();
  uint32_t len = in.readU32();
  // Checked before anything is allocated: the length field limits a message.
  if (bufSize == 0 || bufSize > uint32_t(kMaxBufSize))
    throw plat::Exception("TaggedOutStream: bad bufSize");
  if (len > bufSize) throw plat::Exception("TaggedOutStream: plainLen exceeds bufSize");
  allocate(static_cast<int32_t>(bufSize));
  in.copyBytes(body(), static_cast<int32_t>(len));
  ptr_ = body() + len;
  written_ = written;
}

}  // namespace crypto
