/*
 * Collects a fixed number of bytes from a stream across as many attempts as it takes. have_
 * records progress, and the stream's checkpoint moves forward with it, so a rewind after a blocked
 * read never repeats collected bytes. readString builds on this for length-prefixed text and takes
 * the finished array out of the reader.
 */
#include "rdr/ByteReader.h"

#include <cstring>

#include "plat/StrUtil.h"
#include "plat/Utf8.h"

namespace rdr {

void ByteReader::init(InStream* in, int32_t len, uint8_t* buffer, bool copyAlways) {
  // A resumed read keeps its progress and buffer; only the length is compared, and the other
  // arguments are ignored.
  if (!idle()) {
    if (len != len_) throw plat::Exception("ByteReader::init: bad len");
    return;
  }
  reset();
  in_ = in;
  in_->setCheckpoint();
  len_ = len > 0 ? len : 0;
  buf_ = buffer;
  copyAlways_ = copyAlways;
}

ByteReader::Data ByteReader::getData(bool throwOnBlock) {
  if (len_ == 0) return {0, buf_ ? buf_ : (in_ ? in_->getPtr() : nullptr)};
  if (have_ == 0) {
    if (in_->nUnread() == 0 && !in_->check(throwOnBlock, 1)) return {len_, nullptr};
    // The data may lie in the stream's window even when a buffer was supplied, so callers must use
    // the returned pointer. have_ stays 0, so another getData without reset would consume the next
    // len_ bytes.
    if (!copyAlways_ && in_->nUnread() >= len_) return {len_, in_->consume(len_)};
  }
  if (!buf_) {
    buf_ = new uint8_t[len_];
    ownsBuf_ = true;
  }
  while (have_ < len_) {
    if (in_->nUnread() == 0 && !in_->check(throwOnBlock, 1)) return {len_, nullptr};
    int32_t chunk = in_->nUnread() < len_ - have_ ? in_->nUnread() : len_ - have_;
    std::memcpy(buf_ + have_, in_->consume(chunk), static_cast<size_t>(chunk));
    have_ += chunk;
    // With 10 bytes wanted and 4 available, the 4 are committed here and the next attempt asks for
    // just 6.
    in_->setCheckpoint();
  }
  return {len_, buf_};
}

bool ByteReader::skip(bool throwOnBlock) {
  while (have_ < len_) {
    if (in_->nUnread() == 0 && !in_->check(throwOnBlock, 1)) return false;
    int32_t chunk = in_->nUnread() < len_ - have_ ? in_->nUnread() : len_ - have_;
    in_->consume(chunk);
    have_ += chunk;
    in_->setCheckpoint();
  }
  return true;
}

void ByteReader::reset() {
  // Collected bytes may be parts of a key.
  if (ownsBuf_) {
    plat::secureZero(buf_, static_cast<size_t>(have_));
    delete[] buf_;
  }
  buf_ = nullptr;
  ownsBuf_ = false;
  have_ = 0;
  len_ = 0;
  copyAlways_ = false;
}

void ByteReader::abort() {
  if (in_) in_->setCheckpoint();
  reset();
}

plat::String readString(ByteReader& reader, InStream& in, int32_t maxLength, bool throwOnBlock) {
  // A resumed call skips this part, because the length was already consumed and committed by init.
  if (reader.idle()) {
    uint32_t n = in.readU32();
    if (int64_t(n) > int64_t(maxLength)) throw StringTooLongException();
    if (n == 0) {
      in.setCheckpoint();
      return plat::String("");
    }
    reader.init(&in, static_cast<int32_t>(n), nullptr, true);
    reader.buf_ = new uint8_t[n + 1];
    reader.ownsBuf_ = true;
    reader.buf_[n] = 0;
  }
  ByteReader::Data d = reader.getData(throwOnBlock);
  if (!d.ptr) return plat::String();
  char* text = reinterpret_cast<char*>(reader.buf_);
  // Ownership passes to the string, so reset below must not find the array.
  reader.buf_ = nullptr;
  reader.ownsBuf_ = false;
  plat::String s = plat::String::adopt(text);
  in.setCheckpoint();
  reader.reset();
  if (!plat::isValidUtf8(text, text + d.length)) return plat::toValidUtf8(text, text + d.length);
  return s;
}

}  // namespace rdr
