#include "plat/StrUtil.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/Assert.h"
#include "plat/DisplayParams.h"
#include "plat/Utf8.h"

namespace plat {

namespace {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// After a cut at buf[end] (the terminator), drops a character left incomplete,
// never stepping back before `from`, the start of the newly appended text.
void dropPartialChar(char* buf, size_t from, size_t end) {
  if (end <= from) return;
  size_t p = end - 1;
  int steps = 0;
  while (p > from && steps < 4 && (static_cast<uint8_t>(buf[p]) & 0xC0) == 0x80) {
    --p;
    ++steps;
  }
  uint8_t lead = static_cast<uint8_t>(buf[p]);
  size_t seqLen = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (seqLen && p + seqLen > end) buf[p] = 0;
}

}  // namespace

String strDup(const char* text, int n) { return String(text, n); }

char* strDupMalloc(const char* text) { return text ? ::strdup(text) : nullptr; }

size_t strLen(const char* text) { return text ? std::strlen(text) : 0; }

size_t strLenMax(const char* text, int n) {
  if (!text) return 0;
  return n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
}

size_t strCopy(char* buf, const char* text, size_t size) {
  PLAT_ASSERT(size >= 1);
  size_t len = strLen(text);
  size_t n = len < size - 1 ? len : size - 1;
  if (n) std::memcpy(buf, text, n);
  buf[n] = 0;
  return len;
}

int strCompare(const char* a, const char* b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) ++x, ++y;
  return *x - *y;
}

int strCompareNoCase(const char* a, const char* b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && lowerAscii(static_cast<char>(*x)) == lowerAscii(static_cast<char>(*y))) ++x, ++y;
  return static_cast<unsigned char>(lowerAscii(static_cast<char>(*x))) -
         static_cast<unsigned char>(lowerAscii(static_cast<char>(*y)));
}

void strAppend(char* buf, size_t size, const char* text, int n) {
  if (!text || size == 0) return;
  size_t used = strnlen(buf, size - 1);
  size_t len = n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
  size_t room = size - 1 - used;
  size_t copy = len < room ? len : room;
  std::memcpy(buf + used, text, copy);
  buf[used + copy] = 0;
  if (copy < len) dropPartialChar(buf, used, used + copy);
}

void strAppendv(char* buf, size_t size, const char* fmt, va_list ap) {
  if (!fmt || size == 0) return;
  size_t used = strnlen(buf, size - 1);
  size_t room = size - used;
  int r = std::vsnprintf(buf + used, room, fmt, ap);
  if (r < 0) {
    buf[used] = 0;
    return;
  }
  if (static_cast<size_t>(r) >= room) dropPartialChar(buf, used, size - 1);
}

void strAppendf(char* buf, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  strAppendv(buf, size, fmt, ap);
  va_end(ap);
}

void strAppendRepeat(char* buf, size_t size, uint32_t codePoint, int count) {
  PLAT_ASSERT(codePoint <= 0x10FFFF);
  if (size == 0 || count < 1) return;
  char enc[4];
  char* e = enc;
  if (codePoint < 0x80)
    *e++ = static_cast<char>(codePoint);
  else
    utf8Encode(codePoint, e);
  size_t encLen = static_cast<size_t>(e - enc);
  size_t used = strnlen(buf, size - 1);
  size_t fit = (size - 1 - used) / encLen;
  if (fit > static_cast<size_t>(count)) fit = static_cast<size_t>(count);
  char* p = buf + used;
  for (size_t i = 0; i < fit; ++i, p += encLen) std::memcpy(p, enc, encLen);
  *p = 0;
}

char* strToken(char*& cursor, char delim, bool skipRepeated) {
  char set[2] = {delim, 0};
  return strTokenAny(cursor, set, nullptr, skipRepeated);
}

char* strTokenAny(char*& cursor, const char* delims, char* found, bool skipRepeated) {
  if (found) *found = 0;
  if (!cursor) return nullptr;
  char* s = cursor;
  if (skipRepeated) {
    s += std::strspn(s, delims);
    if (!*s) {
      cursor = nullptr;
      return nullptr;
    }
  }
  char* e = s + std::strcspn(s, delims);
  if (!*e) {
    cursor = nullptr;
    return s;
  }
  if (found) *found = *e;
  *e++ = 0;
  if (skipRepeated) {
    e += std::strspn(e, delims);
    if (!*e) e = nullptr;
  }
  cursor = e;
  return s;
}

char* strTokenStr(char*& cursor, const char* sep, bool skipRepeated) {
  size_t sepLen = strLen(sep);
  PLAT_ASSERT(sepLen);
  if (!cursor) return nullptr;
  char* s = cursor;
  if (skipRepeated) {
    while (std::strncmp(s, sep, sepLen) == 0) s += sepLen;
    if (!*s) {
      cursor = nullptr;
      return nullptr;
    }
  }
  char* e = std::strstr(s, sep);
  if (!e) {
    cursor = nullptr;
    return s;
  }
  *e = 0;
  e += sepLen;
  if (skipRepeated) {
    while (std::strncmp(e, sep, sepLen) == 0) e += sepLen;
    if (!*e) e = nullptr;
  }
  cursor = e;
  return s;
}

char* strSplitLast(char*& cursor, char c) {
  if (!cursor) return nullptr;
  char* r = std::strrchr(cursor, c);
  if (!r) {
    char* all = cursor;
    cursor = nullptr;
    return all;
  }
  *r = 0;
  return r + 1;
}

StringSet strSplitToSet(const char* text, char c) {
  StringSet set;
  if (!text) return set;
  const char* p = text;
  while (true) {
    const char* e = std::strchr(p, c);
    if (!e) {
      set.insert(String(p));
      break;
    }
    set.insert(String(p, static_cast<int>(e - p)));
    p = e + 1;
  }
  return set;
}

void addUniqueString(std::vector<String>& v, const char* text) {
  for (const String& s : v) {
    if (s.isNull() ? !text : (text && std::strcmp(s.get(), text) == 0)) return;
  }
  v.emplace_back(text);
}

bool strStartsWith(const char* text, const char* prefix) {
  if (!prefix) return true;
  if (!text) return !*prefix;
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool strStartsWithNoCase(const char* text, const char* prefix) {
  if (!prefix) return true;
  if (!text) return !*prefix;
  return ::strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool strEndsWith(const char* text, const char* suffix) {
  if (!suffix) return true;
  if (!text) return !*suffix;
  size_t tl = std::strlen(text), sl = std::strlen(suffix);
  return sl <= tl && std::memcmp(text + tl - sl, suffix, sl) == 0;
}

bool strEndsWithNoCase(const char* text, const char* suffix) {
  if (!suffix) return true;
  if (!text) return !*suffix;
  size_t tl = std::strlen(text), sl = std::strlen(suffix);
  return sl <= tl && ::strncasecmp(text + tl - sl, suffix, sl) == 0;
}

const char* strCaseFind(const char* text, const char* needle) {
  if (!text || !needle || !*needle) return text;
  size_t nl = std::strlen(needle);
  for (const char* p = text; *p; ++p) {
    if (lowerAscii(*p) == lowerAscii(*needle) && ::strncasecmp(p, needle, nl) == 0) return p;
  }
  return nullptr;
}

bool strContainsChar(const char* start, const char* end, char c) {
  if (!start) return false;
  for (const char* p = start; (!end || p < end) && *p; ++p)
    if (*p == c) return true;
  return false;
}

bool strHasNonBlank(const char* text) {
  if (!text) return false;
  for (const char* p = text; *p; ++p)
    if (!isBlank(*p)) return true;
  return false;
}

uint64_t strHash(const char* text) {
  uint64_t h = 14695981039346656037ULL;
  if (!text) return h;
  for (const char* p = text; *p; ++p) {
    // Bytes are sign-extended: stored hashes depend on this form.
    uint64_t b = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*p)));
    h = (h ^ b) * 1099511628211ULL;
  }
  return h;
}

void strTrimStart(char* text) {
  if (!text) return;
  char* p = text;
  while (isBlank(*p)) ++p;
  if (p != text) std::memmove(text, p, std::strlen(p) + 1);
}

void strTrimEnd(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  while (n && isBlank(text[n - 1])) --n;
  text[n] = 0;
}

void strRemoveChars(char* text, const char* set) {
  if (!text || !set) return;
  char* out = text;
  for (char* p = text; *p; ++p)
    if (!std::strchr(set, *p)) *out++ = *p;
  *out = 0;
}

void strInsertEvery(String& text, char c, int n) {
  if (n <= 0 || text.isNull()) return;
  size_t len = text.length();
  if (len <= static_cast<size_t>(n)) return;
  size_t extra = (len - 1) / static_cast<size_t>(n);
  char* out = new char[len + extra + 1];
  size_t o = 0;
  for (size_t i = 0; i < len; ++i) {
    if (i && i % static_cast<size_t>(n) == 0) out[o++] = c;
    out[o++] = text.get()[i];
  }
  out[o] = 0;
  text = String::adopt(out);
}

void strToLowerAscii(char* text) {
  if (!text) return;
  for (char* p = text; *p; ++p) *p = lowerAscii(*p);
}

void strToUpper(char* text) {
  if (!text) return;
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

void strToLower(char* text) {
  if (!text) return;
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
}

void secureZero(void* p, size_t n) {
  if (p && n) ::explicit_bzero(p, n);
}

bool secureEqual(const void* a, const void* b, size_t n) {
  const volatile uint8_t* x = static_cast<const volatile uint8_t*>(a);
  const volatile uint8_t* y = static_cast<const volatile uint8_t*>(b);
  uint8_t diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<uint8_t>(x[i] ^ y[i]);
  return diff == 0;
}

void secureReplace(String& s, String&& replacement) noexcept {
  wipeAndFreeStr(s);
  s = std::move(replacement);
}

void secureAssign(String& s, const char* text, int n) {
  wipeAndFreeStr(s);
  s = String(text, n);
}

String maskUrlPassword(const char* url) {
  if (!url) return String();
  const char* scheme = std::strstr(url, "://");
  const char* start = url;
  if (scheme && scheme < url + std::strcspn(url, "/?#")) start = scheme + 3;
  const char* end = start + std::strcspn(start, "/?#");
  const char* at = nullptr;
  for (const char* p = start; p < end; p++)
    if (*p == '@') at = p;
  const char* colon = at ? static_cast<const char*>(std::memchr(start, ':', at - start)) : nullptr;
  if (!colon) return String(url);
  std::string out(url, colon + 1);
  out += "********";
  out += at;
  return String(out.c_str());
}

IntParameter ppmm("ppmm", "Physical units per mm", 4, true, nullptr, 1, 32);
IntParameter textSizeFactor("TextSizeFactor",
                            "Factor for text size on this system, normal being 100", 115, true,
                            nullptr, 1, 1000);

}  // namespace plat
