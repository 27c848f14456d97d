// The checked formatter never crashes on any text, and on texts built only
// of valid conversions it writes what snprintf writes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loc/FormatArgs.h"
#include "plat/DString.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    // Exhausted input reads as zeros, so a draw in the middle of an operation still succeeds and
    // the loop over r.n ends.
    if (!n) return 0;
    n--;
    return *p++;
  }
  uint32_t u32() {
    uint32_t v = 0;
    // The first byte is the highest: 0, 0, 1, 2 gives 258.
    for (int i = 0; i < 4; i++) v = (v << 8) | byte();
    return v;
  }
};

std::string printf1(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printf1(const char* fmt, ...) {
  // Each call prints one 32-bit number, at most 11 characters with its sign.
  char buf[64];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Any bytes as the text, against three arguments of every kind.
void anyText(const uint8_t* data, size_t size) {
  // The copy supplies the terminating zero that raw fuzz data lacks; a zero byte inside the data
  // ends the text early.
  std::string fmt(reinterpret_cast<const char*>(data), size);
  loc::FmtArgs args(-7, 4000000000u, "text");
  plat::String out;
  loc::formatArgs(out, fmt.c_str(), args.head());
  loc::formatArgs(out, fmt.c_str(), nullptr);
  loc::FmtArgs one("only");
  loc::formatArgs(out, fmt.c_str(), one.head());
}

// A text of valid conversions only, compared with snprintf piece by piece.
void validText(const uint8_t* data, size_t size) {
  Reader r{data, size};
  int32_t s = static_cast<int32_t>(r.u32());
  uint32_t u = r.u32();
  std::string text;
  // Up to 23 printable ASCII characters. With one byte per character, cutting at a byte precision
  // is the same as substr below.
  for (int i = r.byte() % 24; i > 0; i--) text += static_cast<char>(' ' + r.byte() % 95);
  loc::FmtArgs three(s, u, text.c_str());
  bool single = r.byte() & 1;
  loc::FmtArgs one(s);

  std::string fmt, expected;
  while (r.n) {
    uint8_t op = r.byte();
    switch (op % 5) {
      case 0:
        for (int i = op / 5 % 6; i >= 0; i--) {
          char c = static_cast<char>(' ' + r.byte() % 95);
          // A lone percent sign would start a conversion, so both strings get a plain character
          // instead.
          if (c == '%') c = '#';
          fmt += c;
          expected += c;
        }
        break;
      case 1:
        fmt += "%%";
        expected += "%";
        break;
      case 2:
        // Only a single argument may be used without a number. An op of 12 selects this case (12 %
        // 5 = 2) and has bit 8 set, giving "%+D".
        if (single) {
          fmt += (op & 8) ? "%+D" : "%D";
          expected += printf1((op & 8) ? "%+d" : "%d", s);
        } else {
          fmt += (op & 8) ? "%+1$D" : "%1$D";
          expected += printf1((op & 8) ? "%+d" : "%d", s);
        }
        break;
      case 3:
        // The single list has no second or third argument, so the operation adds nothing to either
        // string.
        if (single) break;
        fmt += (op & 8) ? "%2$X" : "%2$D";
        expected += printf1((op & 8) ? "%x" : "%u", u);
        break;
      case 4: {
        if (single) break;
        int precision = r.byte() % 30;
        // A precision of zero is not a valid conversion, so it selects the plain form. Values up
        // to 29 also reach past the longest text.
        if (precision) {
          fmt += "%3$." + std::to_string(precision) + "S";
          expected += text.substr(0, static_cast<size_t>(precision));
        } else {
          fmt += "%3$S";
          expected += text;
        }
        break;
      }
    }
  }
  plat::DString out;
  bool ok = loc::formatArgsAppend(out, fmt.c_str(), single ? one.head() : three.head());
  if (!ok || expected != out.c_str()) {
    std::fprintf(stderr, "format %s: got '%s', expected '%s'\n", fmt.c_str(), out.c_str(),
                 expected.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The low bit of the first byte picks the mode, so one corpus serves both.
  if (data[0] & 1)
    anyText(data + 1, size - 1);
  else
    validText(data + 1, size - 1);
  return 0;
}
