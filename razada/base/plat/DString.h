#pragma once

#include <cstdarg>
#include <cstdint>

#include "plat/Assert.h"
#include "plat/Compiler.h"
#include "plat/String.h"

namespace loc {
struct FmtArg;
}

namespace plat {

// A growable owned text with printf-style appends. The buffer grows to the
// smallest power of two (at least 8) that holds the text and its NUL; a
// string without buffer reads as empty.
class DString {
 public:
  static constexpr int32_t kMaxCapacity = INT32_C(1) << 30;

  DString() = default;
  explicit DString(const char* fmt, ...) PLAT_PRINTF(2, 3);
  // Formats a translated text against its arguments.
  struct LocFmt {};
  DString(LocFmt, const char* fmt, const loc::FmtArg* args);
  DString(const DString& other);
  DString(DString&& other) noexcept;
  ~DString();

  DString& operator=(const DString& other);
  DString& operator=(DString&& other) noexcept;

  DString& append(const char* text, int n = -1);
  DString& appendf(const char* fmt, ...) PLAT_PRINTF(2, 3);
  DString& appendv(const char* fmt, va_list ap) PLAT_VPRINTF(2);
  DString& appendChar(char c);
  DString& reserve(int32_t size);
  // Replaces bytes [start, end) unless 0 <= start <= end <= length.
  DString& replaceRange(int start, int end, const char* text, int n = -1);
  DString& appendUnicode(uint32_t codePoint, int count = 1);
  DString& appendReplaced(const char* text, const char* needle, const char* replacement);
  DString& replace(const char* needle, const char* replacement);
  // False when the text was valid UTF-8; else repairs it and answers true.
  bool makeValidUtf8();
  DString& wordWrap(int width, int indent);

  // Cuts the text back to n bytes (n at most the length).
  void truncate(int n);
  // Takes n bytes written straight into buf() as the text (0 <= n < capacity).
  void setLength(int n) {
    PLAT_ASSERT(n >= 0 && n < capacity_);
    length_ = n;
    data_[n] = '\0';
  }
  void clear() { truncate(0); }

  const char* get() const { return data_; }  // null without buffer
  const char* c_str() const { return data_ ? data_ : ""; }
  char* buf() { return data_; }
  int length() const { return length_; }
  bool empty() const { return length_ == 0; }
  int32_t capacity() const { return capacity_; }

  // Hands the buffer to the caller as an owned string; leaves no buffer.
  String take();

  // The capacity the growth rule gives for a text of `needed` bytes with its NUL;
  // -1 past the limit.
  static int32_t capacityFor(int64_t needed);

 private:
  void grow(int64_t needed);

  char* data_ = nullptr;
  int32_t capacity_ = 0;
  int length_ = 0;
};

// A new owned text made printf-style.
String strFormat(const char* fmt, ...) PLAT_PRINTF(1, 2);

// Appends the strings in order with the separator between them.
void join(DString& out, const StringSet& strings, const char* sep);

// The translation seam used by DString(LocFmt, ...): until a formatter is
// registered the identifier itself is the text.
using LocFormatter = void (*)(DString& out, const char* fmt, const loc::FmtArg* args);
void setLocFormatter(LocFormatter f);

// Fixed-capacity buffers: each appends printf-style to a NUL-terminated buffer
// of its size, cut on a character boundary, and returns the buffer.
char* formatShort(char (&buf)[16], const char* fmt, ...) PLAT_PRINTF(2, 3);
char* formatSmall(char (&buf)[32], const char* fmt, ...) PLAT_PRINTF(2, 3);
char* appendf128(char (&buf)[128], const char* fmt, ...) PLAT_PRINTF(2, 3);

struct ShortStr {
  char buf[64] = {};
  ShortStr() = default;
  explicit ShortStr(const char* fmt, ...) PLAT_PRINTF(2, 3);
  ShortStr& appendf(const char* fmt, ...) PLAT_PRINTF(2, 3);
  const char* c_str() const { return buf; }
};

}  // namespace plat
