#include "rdr/InStream.h"

#include <cstdint>
#include <cstring>

#include "plat/Utf8.h"

namespace rdr {

InStream::~InStream() = default;

void InStream::setCheckpoint() {
  checkpointPos_ = pos();
  checkpointPtr_ = ptr_;
}

void InStream::rewind() {
  if (!rewindable_) throw plat::Exception("Attempt to rewind a non-rewindable stream");
  ptr_ = checkpointPtr_;
}

void InStream::reposition(int32_t position) {
  if (position < checkpointPos_) throw plat::Exception("Can't reposition before checkpoint");
  int32_t distance = static_cast<int32_t>(uint32_t(position) - uint32_t(checkpointPos_));
  rewind();
  skip(distance);
}

bool InStream::atEnd() { return false; }

bool InStream::check(bool throwOnBlock, int32_t size) {
  if (!rewindable_) setCheckpoint();
  bool refilled;
  try {
    refilled = overrun(size);
  } catch (const BlockException&) {
    refilled = false;
  }
  if (refilled) {
    if (ptr_ != end_) return true;
    throw plat::Exception("InStream overrun: buffer size exceeded");
  }
  if (rewindable_) rewind();
  if (throwOnBlock) throw BlockException();
  return false;
}

uint64_t InStream::readSlow(int size) {
  if (end_ - ptr_ < size) check(true, size);
  uint64_t v = 0;
  if (end_ - ptr_ >= size) {
    for (int i = 0; i < size; i++) v = (v << 8) | ptr_[i];
    ptr_ += size;
    return v;
  }
  // The item straddles refills: take it byte by byte.
  for (int i = 0; i < size; i++) v = (v << 8) | readU8();
  return v;
}

const uint8_t* InStream::readBytes(void* buf, int32_t n) {
  if (n <= 0) return static_cast<const uint8_t*>(buf);
  if (end_ - ptr_ < n) check(true, n);
  if (end_ - ptr_ >= n) {
    const uint8_t* p = ptr_;
    ptr_ += n;
    return p;
  }
  copyBytes(buf, n);
  return static_cast<const uint8_t*>(buf);
}

void InStream::copyBytes(void* dst, int32_t n) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    if (ptr_ == end_) check(true, n);
    int32_t chunk = nUnread() < n ? nUnread() : n;
    std::memcpy(out, ptr_, static_cast<size_t>(chunk));
    ptr_ += chunk;
    out += chunk;
    n -= chunk;
  }
}

void InStream::skip(int32_t n) {
  while (n > 0) {
    if (ptr_ == end_) check(true, 1);
    int32_t chunk = nUnread() < n ? nUnread() : n;
    ptr_ += chunk;
    n -= chunk;
  }
}

plat::String InStream::readStringBytes(int32_t n, bool fixUtf8) {
  if (n < 0) n = 0;
  char* buf = new char[static_cast<size_t>(n) + 1];
  plat::String s = plat::String::adopt(buf);
  copyBytes(buf, n);
  buf[n] = '\0';
  if (fixUtf8 && !plat::isValidUtf8(buf, buf + n)) return plat::toValidUtf8(buf, buf + n);
  return s;
}

plat::String InStream::readString(int32_t maxLength, bool fixUtf8) {
  uint32_t len = readU32();
  if (int64_t(len) > int64_t(maxLength)) throw StringTooLongException();
  return readStringBytes(static_cast<int32_t>(len), fixUtf8);
}

plat::String InStream::readString8(bool fixUtf8) { return readStringBytes(readU8(), fixUtf8); }

void InStream::readDString(int32_t n, plat::DString& text, bool fixUtf8) {
  if (n < 0) n = 0;
  text.reserve(n + 1);
  text.clear();
  copyBytes(text.buf(), n);
  text.setLength(n);
  if (fixUtf8) text.makeValidUtf8();
}

bool InStream::readLine(plat::DString& text, int32_t maxLength, bool* sawNul, bool fixUtf8) {
  if (maxLength == 0) maxLength = 0x40000;
  if (sawNul) *sawNul = false;
  text.reserve(64);
  text.clear();
  if (maxLength < 0) throw StringTooLongException();

  // 64 bits: the limit may be the largest 32-bit value, and one past it is
  // how an over-long line is told.
  int64_t count = 0;
  bool readAny = false;
  try {
    for (;;) {
      if (ptr_ == end_) check(true, 1);
      readAny = true;
      const uint8_t* p = ptr_;
      const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', end_ - p));
      const uint8_t* stop = lf ? lf : end_;
      // Room for this run (cut past the limit) and the terminator.
      int64_t run = stop - p;
      if (run > int64_t{maxLength} + 1 - count) run = int64_t{maxLength} + 1 - count;
      const int64_t room = count + run + 2;
      if (room > INT32_MAX) {
        text.clear();
        throw StringTooLongException();
      }
      text.reserve(static_cast<int32_t>(room));
      char* out = text.buf() + count;
      while (p < stop && count <= maxLength) {
        uint8_t c = *p++;
        if (c == '\r') continue;
        if (c == 0 && sawNul) *sawNul = true;
        *out++ = static_cast<char>(c);
        count++;
      }
      ptr_ = p;
      text.setLength(static_cast<int32_t>(count));
      if (count > maxLength) break;
      if (p == lf) {
        ptr_ = lf + 1;
        break;
      }
    }
  } catch (const EndOfStream&) {
    if (!readAny) throw;
  } catch (const EndOfMsg&) {
    if (!readAny) throw;
  }
  if (count > maxLength) {
    text.clear();
    throw StringTooLongException();
  }
  if (fixUtf8) return !text.makeValidUtf8();
  return true;
}

uint32_t InStream::readUniformU32(uint32_t bound) {
  if (bound == 0) return readU32();
  uint32_t threshold = (0u - bound) % bound;
  uint32_t v = readU32();
  for (int draws = 1; draws < 9 && v < threshold; draws++) v = readU32();
  return v % bound;
}

plat::MBuf InStream::readMBuf(int32_t n) {
  plat::MBuf m;
  if (n <= 0) return m;
  m.assign(0, nullptr, n);
  copyBytes(m.data(), n);
  return m;
}

const uint8_t* InStream::getItems(void* buf, int32_t itemSize, int32_t* nItems) {
  PLAT_ASSERT(*nItems > 0);
  if (end_ - ptr_ < itemSize) check(true, itemSize);
  int32_t whole = nUnread() / itemSize;
  if (whole >= 1) {
    if (whole < *nItems) *nItems = whole;
    const uint8_t* p = ptr_;
    ptr_ += *nItems * itemSize;
    return p;
  }
  copyBytes(buf, itemSize);
  *nItems = 1;
  return static_cast<const uint8_t*>(buf);
}

const uint8_t* InStream::getItemsNoWait(int32_t itemSize, int32_t* nItems, bool throwOnBlock) {
  PLAT_ASSERT(*nItems > 0);
  if (end_ - ptr_ < itemSize && !check(throwOnBlock, itemSize)) return nullptr;
  int32_t whole = nUnread() / itemSize;
  if (whole < 1) return nullptr;
  if (whole < *nItems) *nItems = whole;
  const uint8_t* p = ptr_;
  ptr_ += *nItems * itemSize;
  return p;
}

}  // namespace rdr
