#pragma once

#include <cstdarg>
#include <cstdint>

#include "plat/Compiler.h"
#include "rdr/OutStream.h"

namespace rdr {

// Appends text to an output stream and keeps a NUL after it in the stream's
// window (not counted as written), so a memory stream reads as a string.
class TextWriter {
 public:
  explicit TextWriter(OutStream& out) : out_(out) {}

  // n < 0: the whole text; n > 0: at most n bytes, stopping at a NUL; 0: nothing.
  void append(const char* text, int n = -1);
  void appendf(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void appendv(const char* fmt, va_list ap) PLAT_VPRINTF(2);
  // The character count times (UTF-8 from U+0080 on); count below 1 writes nothing.
  void appendRepeated(uint32_t codePoint, int count);

  OutStream& stream() { return out_; }

 private:
  void terminate();

  OutStream& out_;
};

}  // namespace rdr
