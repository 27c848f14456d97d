#include "plat/Utf8.h"

#include <atomic>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/StrUtil.h"

namespace plat {

namespace {

// Whether a decoded code point is one the system accepts.
inline bool validCodePoint(uint32_t cp, int seqLen) {
  if (cp > 0x10FFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  int shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  return shortest == seqLen;
}

inline uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// The number of ASCII bytes at the start of [p, end).
inline size_t asciiPrefix(const char* p, const char* end) {
  const char* q = p;
#if defined(__SSE2__)
  while (end - q >= 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) break;
    q += 64;
  }
  while (end - q >= 16) {
    int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
    if (mask) return static_cast<size_t>(q - p) + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    q += 16;
  }
#endif
  while (end - q >= 8) {
    uint64_t m = load64(q) & kHighBits;
    if (m) return static_cast<size_t>(q - p) + static_cast<size_t>(__builtin_ctzll(m) / 8);
    q += 8;
  }
  while (q < end && static_cast<uint8_t>(*q) < 0x80) ++q;
  return static_cast<size_t>(q - p);
}

// Decodes one character at p (before end); returns its length, or the number
// of bytes making up the invalid sequence with *cp = -1. Stops at nothing:
// callers handle NUL themselves.
inline size_t decodeAt(const char* p, const char* end, int32_t* cp) {
  uint8_t b = static_cast<uint8_t>(*p);
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  const char* cur = p + 1;
  *cp = utf8Decode(b, cur, static_cast<size_t>(end - p));
  return static_cast<size_t>(cur - p);
}

// The end of a NUL-terminated text: decoding may look up to four bytes ahead
// and meets the NUL as a bad continuation, so strlen bounds every read.
inline const char* endOf(const char* start, const char* end) {
  return end ? end : start + std::strlen(start);
}

}  // namespace

int32_t utf8Decode(uint8_t lead, const char*& cursor, size_t avail) {
  int count;
  uint32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    count = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 3;
    cp = lead & 0x07;
  } else {
    return -1;  // a continuation byte, or more than three announced
  }
  if (static_cast<size_t>(count) >= avail) return -1;
  for (int i = 0; i < count; ++i) {
    uint8_t c = static_cast<uint8_t>(*cursor);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
    ++cursor;
  }
  return validCodePoint(cp, count + 1) ? static_cast<int32_t>(cp) : -1;
}

void utf8Encode(uint32_t cp, char*& cursor) {
  if (cp > 0x10FFFF) throw Exception("Unicode out of range");
  auto put = [&](uint32_t v) { *cursor++ = static_cast<char>(v); };
  if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
  }
  put(0x80 | (cp & 0x3F));
}

const char* utf8Back(const char* cursor, const char* limit) {
  if (!limit) limit = cursor - 4;
  if (cursor <= limit) return cursor;
  --cursor;
  while (cursor > limit && (static_cast<uint8_t>(*cursor) & 0xC0) == 0x80) --cursor;
  return cursor;
}

namespace {

// Validates the character at p (a byte from 0x80 up); returns the byte after it or null.
inline const char* validCharAt(const char* p, const char* end) {
  uint8_t b = static_cast<uint8_t>(*p);
  // Two-byte forms (Latin, Greek, Cyrillic...) can only fail by being overlong.
  if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (static_cast<uint8_t>(p[1]) & 0xC0) == 0x80)
    return p + 2;
  const char* cur = p + 1;
  return utf8Decode(b, cur, static_cast<size_t>(end - p)) < 0 ? nullptr : cur;
}

}  // namespace

bool isValidUtf8(const char* start, const char* end) {
  if (!start) return true;
  const char* p = start;
  end = endOf(start, end);
#if defined(__SSE2__)
  int asciiBlocks = 0;
  while (end - p >= 32) {
    unsigned lo = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
    unsigned mask = lo | (hi << 16);
    if (!mask) {
      p += 32;
      // A long ASCII run: switch to the wider skip.
      if (++asciiBlocks >= 4) p += asciiPrefix(p, end) & ~static_cast<size_t>(31);
      continue;
    }
    asciiBlocks = 0;
    // Walk the high bytes of this block by its mask, without reloading it.
    const char* blockEnd = p + 32;
    const char* q = p + __builtin_ctz(mask);
    while (true) {
      q = validCharAt(q, end);
      if (!q) return false;
      if (q >= blockEnd) break;
      unsigned rest = mask >> (q - p);
      if (!rest) {
        q = blockEnd;
        break;
      }
      q += __builtin_ctz(rest);
    }
    p = q;
  }
#endif
  while (p < end) {
    p += asciiPrefix(p, end);
    if (p >= end) break;
    p = validCharAt(p, end);
    if (!p) return false;
  }
  return true;
}

String toValidUtf8(const char* start, const char* end, int maxBytes) {
  if (!start) return String("");
  end = endOf(start, end);
  const char* nul = static_cast<const char*>(std::memchr(start, 0, static_cast<size_t>(end - start)));
  if (nul) end = nul;
  DString out;
  out.reserve(static_cast<int32_t>(end - start) + 1);
  const char* p = start;
  while (p < end) {
    int32_t cp;
    size_t n = decodeAt(p, end, &cp);
    const char* piece = cp < 0 ? "\xEF\xBF\xBD" : p;
    size_t pieceLen = cp < 0 ? 3 : n;
    if (maxBytes >= 0 && static_cast<size_t>(out.length()) + pieceLen > static_cast<size_t>(maxBytes))
      break;
    out.append(piece, static_cast<int>(pieceLen));
    p += n;
  }
  if (!out.get()) return String("");
  return out.take();
}

int utf8DisplayWidth(const char* start, const char* end) {
  if (!start) return 0;
  end = endOf(start, end);
  int width = 0;
  const char* p = start;
  while (p < end && *p) {
    int32_t cp;
    size_t n = decodeAt(p, end, &cp);
    if (cp < 0) break;
    int w = ::wcwidth(static_cast<wchar_t>(cp));
    width += w < 0 ? 1 : w;
    p += n;
  }
  return width;
}

size_t utf8ClampRange(const char* text, int& start, int* length) {
  int len = static_cast<int>(strLen(text));
  if (start < 0) start = 0;
  if (start > len) start = len;
  int clamped = start;
  while (start < len && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) ++start;
  if (length) {
    int l = *length;
    int remain = len - start;
    if (l < 0) {
      l = remain;
    } else {
      l -= start - clamped;
      if (l < 0) l = 0;
      if (l > remain) l = remain;
    }
    while (start + l < len && (static_cast<uint8_t>(text[start + l]) & 0xC0) == 0x80) ++l;
    *length = l;
  }
  return static_cast<size_t>(len);
}

String logEscape(const char* text, char esc) {
  if (!text) return String("");
  size_t len = std::strlen(text);
  DString out;
  out.reserve(static_cast<int32_t>(len * 4 + 1));
  const char* p = text;
  const char* end = text + len;
  while (p < end) {
    int32_t cp;
    size_t n = decodeAt(p, end, &cp);
    if (cp < 0) {
      for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(p[i]) & 0x7F;
        char seq[4] = {esc, 'M', 0, 0};
        if (b < 33 || b == 127) {
          seq[2] = '^';
          seq[3] = static_cast<char>(b ^ 0x40);
        } else {
          seq[2] = '-';
          seq[3] = static_cast<char>(b);
        }
        out.append(seq, 4);
      }
    } else if (cp == static_cast<uint8_t>(esc)) {
      char seq[2] = {esc, esc};
      out.append(seq, 2);
    } else if (cp < 32 || cp == 127) {
      char seq[3] = {esc, '^', static_cast<char>(cp ^ 0x40)};
      out.append(seq, 3);
    } else {
      out.append(p, static_cast<int>(n));
    }
    p += n;
  }
  if (!out.get()) return String("");
  return out.take();
}

bool needsLogEscape(const char* text, size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const char* p = text;
  const char* end = text + length;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(32);
  const __m128i high = _mm_set1_epi8(125);
  while (end - p >= 32) {
    // As signed bytes, everything from 0x80 up is below 32.
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(a, low), _mm_cmpgt_epi8(a, high)),
                               _mm_or_si128(_mm_cmplt_epi8(b, low), _mm_cmpgt_epi8(b, high)));
    if (_mm_movemask_epi8(bad)) return true;
    p += 32;
  }
#endif
  while (end - p >= 8) {
    uint64_t x = load64(p);
    uint64_t below32 = (x - kOnes * 32) & ~x;
    uint64_t from126 = (x + kOnes * (127 - 125)) | x;
    if ((below32 | from126) & kHighBits) return true;
    p += 8;
  }
  for (; p < end; ++p) {
    uint8_t b = static_cast<uint8_t>(*p);
    if (b < 32 || b >= 126) return true;
  }
  return false;
}

String utf8ToLatin1(const char* text, int length, size_t* outLength) {
  if (!text) text = "";
  const char* end = length < 0 ? text + std::strlen(text) : text + length;
  const char* nul = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(end - text)));
  if (nul) end = nul;
  DString out;
  out.reserve(static_cast<int32_t>(end - text) + 1);
  const char* p = text;
  while (p < end) {
    int32_t cp;
    size_t n = decodeAt(p, end, &cp);
    char c = '?';
    if (cp == 0x20AC)
      c = static_cast<char>(0x80);
    else if (cp >= 0 && cp < 256)
      c = static_cast<char>(cp);
    out.appendChar(c);
    p += n;
  }
  if (outLength) *outLength = static_cast<size_t>(out.length());
  if (!out.get()) return String("");
  return out.take();
}

String latin1ToUtf8(const char* bytes, size_t length, size_t* outLength) {
  DString out;
  out.reserve(static_cast<int32_t>(length * 3 + 1));
  for (size_t i = 0; i < length && bytes[i]; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      out.appendChar(static_cast<char>(b));
    } else {
      out.appendUnicode(b == 0x80 ? 0x20AC : b);
    }
  }
  if (outLength) *outLength = static_cast<size_t>(out.length());
  if (!out.get()) return String("");
  return out.take();
}

namespace {

// Mirrors the parameter so that any thread may read it while the owning
// thread changes the configuration.
std::atomic<bool> gBadUtf8Assert{false};

class BadUtf8AssertChanged : public ParameterChangedCallback {
 public:
  void parameterChanged(ConfigParameter* param, int) override {
    gBadUtf8Assert = param->getInt() != 0;
  }
};

BadUtf8AssertChanged gBadUtf8AssertChanged;
BoolParameter gBadUtf8AssertParam("_BadUtf8Assert",
                                  "Make bad UTF-8 cause an assertion failure for debugging", false,
                                  true);
ParamCallbackReg gBadUtf8AssertReg(&gBadUtf8AssertParam, &gBadUtf8AssertChanged);

}  // namespace

void setBadUtf8Assert(bool on) { gBadUtf8AssertParam.setValue(on, kPriorityPreference); }
bool badUtf8Assert() { return gBadUtf8Assert.load(std::memory_order_relaxed); }

BadUtf8::BadUtf8(const char* text) : Exception(text) {
  if (badUtf8Assert())
    assertionFailed(AssertionFail("!_BadUtf8Assert", __FILE__, __LINE__).appendf("%s", msg_));
}

BadUtf8::BadUtf8(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  if (badUtf8Assert())
    assertionFailed(AssertionFail("!_BadUtf8Assert", __FILE__, __LINE__).appendf("%s", msg_));
}

BadUtf8::~BadUtf8() = default;

}  // namespace plat
