#include "plat/PercentEncoding.h"

#include <cstring>

#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/HexToBin.h"
#include "plat/StrUtil.h"

namespace plat {

namespace {

bool keepsAsIs(unsigned char c, bool encodeNonAscii) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '*' || c == '-' || c == '.' || c == '_') return true;
  return c >= 0x80 && !encodeNonAscii;
}

}  // namespace

String percentEncode(const char* text, bool encodeNonAscii) {
  if (!text) return String();
  static const char kHex[] = "0123456789ABCDEF";
  DString out;
  out.reserve(128);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (keepsAsIs(*p, encodeNonAscii)) {
      out.appendChar(static_cast<char>(*p));
    } else {
      char esc[3] = {'%', kHex[*p >> 4], kHex[*p & 15]};
      out.append(esc, 3);
    }
  }
  return String(out.c_str());
}

String percentDecode(const char* text, bool plusIsSpace) {
  if (!text) return String();
  // The text may be a secret: the working copy gets all its room at once
  // (a buffer that grew would leave a copy behind) and is wiped however
  // the decoding ends.
  DString out;
  const size_t length = std::strlen(text);
  if (length < static_cast<size_t>(DString::kMaxCapacity))
    out.reserve(static_cast<int32_t>(length) + 1);
  struct Wipe {
    DString& d;
    ~Wipe() {
      if (d.buf()) secureZero(d.buf(), static_cast<size_t>(d.length()));
    }
  } wipe{out};
  for (const char* p = text; *p; p++) {
    if (*p == '%') {
      int hi = hexValue(p[1]);
      int lo = hi < 0 ? -1 : hexValue(p[2]);
      if (lo < 0) throw Exception("Bad percent encoding");
      out.appendChar(static_cast<char>(hi << 4 | lo));
      p += 2;
    } else if (*p == '+' && plusIsSpace) {
      out.appendChar(' ');
    } else {
      out.appendChar(*p);
    }
  }
  // A decoded zero byte ends the text.
  return String(out.c_str());
}

}  // namespace plat
