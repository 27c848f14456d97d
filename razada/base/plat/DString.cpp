#include "plat/DString.h"

#include <cstdio>
#include <cstring>

#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"

namespace plat {

namespace {

void defaultLocFormatter(DString& out, const char* fmt, const loc::FmtArg*) { out.append(fmt); }

LocFormatter gLocFormatter = defaultLocFormatter;

}  // namespace

void setLocFormatter(LocFormatter f) { gLocFormatter = f ? f : defaultLocFormatter; }

int32_t DString::capacityFor(int64_t needed) {
  if (needed <= 8) return 8;
  if (needed > kMaxCapacity) return -1;
  int32_t cap = 16;
  while (cap < needed) cap *= 2;
  return cap;
}

void DString::grow(int64_t needed) {
  if (needed <= capacity_) return;
  int32_t cap = capacityFor(needed);
  // Growing past the limit is treated like allocation failure: it ends the process.
  PLAT_ASSERTF(cap > 0, "DString of %lld bytes", static_cast<long long>(needed));
  char* p = new char[static_cast<size_t>(cap)];
  if (data_) {
    std::memcpy(p, data_, static_cast<size_t>(length_) + 1);
    delete[] data_;
  } else {
    p[0] = 0;
  }
  data_ = p;
  capacity_ = cap;
}

DString::DString(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
}

DString::DString(LocFmt, const char* fmt, const loc::FmtArg* args) { gLocFormatter(*this, fmt, args); }

DString::DString(const DString& other) { *this = other; }

DString::DString(DString&& other) noexcept
    : data_(other.data_), capacity_(other.capacity_), length_(other.length_) {
  other.data_ = nullptr;
  other.capacity_ = 0;
  other.length_ = 0;
}

DString::~DString() { delete[] data_; }

DString& DString::operator=(const DString& other) {
  if (this == &other) return *this;
  if (!other.data_) {
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    return *this;
  }
  truncate(0);
  return append(other.data_, other.length_);
}

DString& DString::operator=(DString&& other) noexcept {
  if (this != &other) {
    delete[] data_;
    data_ = other.data_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    other.data_ = nullptr;
    other.capacity_ = 0;
    other.length_ = 0;
  }
  return *this;
}

DString& DString::append(const char* text, int n) {
  if (!text) return *this;
  size_t len = n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
  if (data_ && text >= data_ && text < data_ + capacity_) {
    String copy(text, static_cast<int>(len));  // appending part of itself
    return append(copy.get(), static_cast<int>(len));
  }
  grow(static_cast<int64_t>(length_) + static_cast<int64_t>(len) + 1);
  std::memcpy(data_ + length_, text, len);
  length_ += static_cast<int>(len);
  data_[length_] = 0;
  return *this;
}

DString& DString::appendChar(char c) {
  grow(static_cast<int64_t>(length_) + 2);
  data_[length_++] = c;
  data_[length_] = 0;
  return *this;
}

DString& DString::appendf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  return *this;
}

DString& DString::appendv(const char* fmt, va_list ap) {
  if (!fmt) return *this;
  const int base = length_;
  int64_t estimate = static_cast<int64_t>(std::strlen(fmt));
  while (true) {
    grow(base + estimate + 1);
    va_list copy;
    va_copy(copy, ap);
    size_t room = static_cast<size_t>(capacity_ - base);
    int r = std::vsnprintf(data_ + base, room, fmt, copy);
    va_end(copy);
    if (r < 0) {
      data_[base] = 0;
      // An encoding error is not cured by room: stop retrying past a sane size.
      if (estimate >= 65536) return *this;
      estimate = estimate ? estimate * 2 : 8;
      continue;
    }
    if (static_cast<size_t>(r) < room) {
      length_ = base + r;
      return *this;
    }
    data_[base] = 0;
    estimate = r;
  }
}

DString& DString::reserve(int32_t size) {
  if (size > 0) grow(size);
  return *this;
}

DString& DString::replaceRange(int start, int end, const char* text, int n) {
  if (start < 0 || start > end || end > length_) return *this;
  size_t len = text ? (n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n))) : 0;
  String copy;
  if (data_ && text >= data_ && text < data_ + capacity_) {
    copy = String(text, static_cast<int>(len));
    text = copy.get();
  }
  int64_t newLen = static_cast<int64_t>(length_) - (end - start) + static_cast<int64_t>(len);
  grow(newLen + 1);
  std::memmove(data_ + start + len, data_ + end, static_cast<size_t>(length_ - end) + 1);
  if (len) std::memcpy(data_ + start, text, len);
  length_ = static_cast<int>(newLen);
  return *this;
}

DString& DString::appendUnicode(uint32_t codePoint, int count) {
  if (count < 1) return *this;
  char enc[4];
  char* e = enc;
  if (codePoint < 0x80)
    *e++ = static_cast<char>(codePoint);
  else
    utf8Encode(codePoint, e);
  int encLen = static_cast<int>(e - enc);
  grow(static_cast<int64_t>(length_) + static_cast<int64_t>(encLen) * count + 1);
  for (int i = 0; i < count; ++i) {
    std::memcpy(data_ + length_, enc, static_cast<size_t>(encLen));
    length_ += encLen;
  }
  data_[length_] = 0;
  return *this;
}

DString& DString::appendReplaced(const char* text, const char* needle, const char* replacement) {
  size_t findLen = strLen(needle);
  PLAT_ASSERT(findLen);
  if (!text) return *this;
  const char* p = text;
  while (const char* hit = std::strstr(p, needle)) {
    append(p, static_cast<int>(hit - p));
    append(replacement);
    p = hit + findLen;
  }
  return append(p);
}

DString& DString::replace(const char* needle, const char* replacement) {
  PLAT_ASSERT(strLen(needle));
  if (!data_) return *this;
  char* old = data_;
  data_ = new char[static_cast<size_t>(capacity_)];
  data_[0] = 0;
  length_ = 0;
  appendReplaced(old, needle, replacement);
  delete[] old;
  return *this;
}

bool DString::makeValidUtf8() {
  if (!data_ || isValidUtf8(data_, data_ + length_)) return false;
  String fixed = toValidUtf8(data_, data_ + length_);
  truncate(0);
  append(fixed.get());
  return true;
}

DString& DString::wordWrap(int width, int indent) {
  if (!data_) return *this;
  DString out;
  out.reserve(length_ + 1);
  const char* p = data_;
  int pending = 0;
  while (*p == ' ') {
    ++pending;
    ++p;
  }
  int column = 0;
  while (true) {
    const char* word = p;
    while (*p && *p != ' ' && *p != '\n') ++p;
    if (!*p && p == word) break;  // spaces at the end are dropped
    int wordWidth = utf8DisplayWidth(word, p);
    if (column + pending + wordWidth <= width || column == 0) {
      for (int i = 0; i < pending; ++i) out.appendChar(' ');
      column += pending;
    } else {
      out.appendChar('\n');
      for (int i = 0; i < indent; ++i) out.appendChar(' ');
      column = indent;
    }
    out.append(word, static_cast<int>(p - word));
    if (*p == '\n') {
      out.appendChar('\n');
      pending = 0;
      column = 0;
      ++p;
    } else if (*p == ' ') {
      column += wordWidth;
      pending = 0;
      while (*p == ' ') {
        ++pending;
        ++p;
      }
    } else {
      break;
    }
  }
  if (!out.data_) out.reserve(1);
  *this = std::move(out);
  return *this;
}

void DString::truncate(int n) {
  if (!data_ || n < 0 || n > length_) return;
  length_ = n;
  data_[n] = 0;
}

String DString::take() {
  String s = String::adopt(data_);
  data_ = nullptr;
  capacity_ = 0;
  length_ = 0;
  return s;
}

String strFormat(const char* fmt, ...) {
  DString s;
  va_list ap;
  va_start(ap, fmt);
  s.appendv(fmt, ap);
  va_end(ap);
  return s.take();
}

void join(DString& out, const StringSet& strings, const char* sep) {
  bool first = true;
  for (const String& s : strings) {
    if (!first && !out.empty()) out.append(sep);
    out.append(s.get());
    first = false;
  }
}

#define PLAT_BUF_APPENDF(buf, fmt)     \
  va_list ap;                          \
  va_start(ap, fmt);                   \
  strAppendv(buf, sizeof buf, fmt, ap); \
  va_end(ap)

char* formatShort(char (&buf)[16], const char* fmt, ...) {
  PLAT_BUF_APPENDF(buf, fmt);
  return buf;
}

char* formatSmall(char (&buf)[32], const char* fmt, ...) {
  PLAT_BUF_APPENDF(buf, fmt);
  return buf;
}

char* appendf128(char (&buf)[128], const char* fmt, ...) {
  PLAT_BUF_APPENDF(buf, fmt);
  return buf;
}

ShortStr::ShortStr(const char* fmt, ...) {
  PLAT_BUF_APPENDF(buf, fmt);
}

ShortStr& ShortStr::appendf(const char* fmt, ...) {
  PLAT_BUF_APPENDF(buf, fmt);
  return *this;
}

}  // namespace plat
