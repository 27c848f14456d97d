/*
 * Writes text straight into the output stream's window and leaves a NUL behind it that the write
 * position never passes, so the next append overwrites it. Formatted text is tried in the room at
 * hand and formatted again with more room when it did not fit.
 */
#include "rdr/TextWriter.h"

#include <cstdio>
#include <cstring>

#include "plat/Utf8.h"

namespace rdr {

void TextWriter::terminate() {
  out_.makeRoom(1);
  *out_.getPtr() = 0;
}

void TextWriter::append(const char* text, int n) {
  if (text && n != 0) {
    size_t len = n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
    while (len > 0) {
      // writeBytes takes a 32-bit length, so a longer text goes out in several pieces.
      int32_t chunk = len > size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(len);
      out_.writeBytes(text, chunk);
      text += chunk;
      len -= static_cast<size_t>(chunk);
    }
  }
  terminate();
}

void TextWriter::appendf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
}

void TextWriter::appendv(const char* fmt, va_list ap) {
  size_t fmtLen = std::strlen(fmt);
  int64_t estimate = fmtLen > size_t(INT32_MAX / 2) ? INT32_MAX / 2 : int64_t(fmtLen);
  for (;;) {
    int32_t room = static_cast<int32_t>(out_.getEnd() - out_.getPtr());
    if (room <= estimate) room = out_.makeRoom(static_cast<int32_t>(estimate + 1));
    va_list copy;
    // vsnprintf uses up its va_list, so each try needs a copy of its own.
    va_copy(copy, ap);
    int n = std::vsnprintf(reinterpret_cast<char*>(out_.getPtr()), static_cast<size_t>(room), fmt,
                           copy);
    va_end(copy);
    if (n < 0) {
      if (estimate >= INT32_MAX / 2) throw plat::Exception("TextWriter: formatting failed");
      estimate = estimate * 2 + 16;
      continue;
    }
    // n leaves out the NUL: with room 10, a result of 10 was cut short, and the next pass asks for
    // 11.
    if (n >= room) {
      if (n >= INT32_MAX - 1) throw plat::Exception("TextWriter: text too long");
      estimate = n;
      continue;
    }
    out_.setPtr(out_.getPtr() + n);
    return;
  }
}

void TextWriter::appendRepeated(uint32_t codePoint, int count) {
  if (count >= 1) {
    if (codePoint < 0x80) {
      // One byte more than the text, for the NUL; at INT32_MAX the addition would overflow.
      out_.makeRoom(count < INT32_MAX ? count + 1 : count);
      // A stream may hand out a shorter window than asked (framed output);
      // fill what it gives and go on.
      while (count > 0) {
        int32_t room = out_.makeRoom(1);
        int32_t chunk = room < count ? room : count;
        std::memset(out_.getPtr(), static_cast<int>(codePoint), static_cast<size_t>(chunk));
        out_.setPtr(out_.getPtr() + chunk);
        count -= chunk;
      }
    } else {
      char bytes[4];
      char* end = bytes;
      plat::utf8Encode(codePoint, end);
      int32_t len = static_cast<int32_t>(end - bytes);
      for (int i = 0; i < count; i++) {
        out_.makeRoom(len);
        std::memcpy(out_.getPtr(), bytes, static_cast<size_t>(len));
        out_.setPtr(out_.getPtr() + len);
      }
    }
  }
  terminate();
}

}  // namespace rdr
