#include "plat/NumParse.h"

#include <cerrno>

namespace plat {

BadNum::BadNum(const char* text) : Exception(text) {}
BadNum::~BadNum() = default;

namespace {

constexpr const char* kIntMsg = "Failed to parse integer";
constexpr const char* kS64Msg = "Failed to parse S64 integer";
constexpr const char* kU64Msg = "Failed to parse U64 integer";

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

struct Scan {
  bool negative = false;
  bool sawMinus = false;  // a "-" in the consumed text
  uint64_t magnitude = 0;
  bool overflow = false;  // magnitude above 2^64 - 1
  const char* end = nullptr;
};

// Reads the number's form; false when no digit follows the prefix.
bool scan(const char* text, int base, Scan& s) {
  if (!text || base < 0 || base == 1 || base > 36) return false;
  const char* p = text;
  while (isSpace(*p)) p++;
  if (*p == '+' || *p == '-') {
    s.negative = s.sawMinus = *p == '-';
    p++;
  }
  // "0x" counts as a prefix only when a hexadecimal digit follows; otherwise
  // the "0" is the number and the "x" ends it.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      digitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = *p == '0' ? 8 : 10;
  }
  const char* digits = p;
  uint64_t limit = UINT64_MAX / static_cast<unsigned>(base);
  for (int d; (d = digitValue(*p)) < base; p++) {
    if (s.magnitude > limit || s.magnitude * base > UINT64_MAX - d)
      s.overflow = true;
    else
      s.magnitude = s.magnitude * base + d;
  }
  if (p == digits) return false;
  s.end = p;
  return true;
}

// Runs a parse with errno kept for the caller.
template <typename F>
bool keepErrno(F f) {
  int saved = errno;
  bool ok = f();
  errno = saved;
  return ok;
}

bool signedValue(const char* text, int base, int64_t min, uint64_t maxMagnitude, int64_t& v,
                 const char*& end) {
  Scan s;
  if (!scan(text, base, s) || s.overflow) return false;
  if (s.negative) {
    if (s.magnitude > static_cast<uint64_t>(-(min + 1)) + 1) return false;
    v = s.magnitude == 0 ? 0 : -static_cast<int64_t>(s.magnitude - 1) - 1;
  } else {
    if (s.magnitude > maxMagnitude) return false;
    v = static_cast<int64_t>(s.magnitude);
  }
  end = s.end;
  return true;
}

bool unsignedValue(const char* text, int base, uint64_t max, uint64_t& v, const char*& end) {
  Scan s;
  if (!scan(text, base, s) || s.overflow || s.sawMinus || s.magnitude > max) return false;
  v = s.magnitude;
  end = s.end;
  return true;
}

void checkEnd(bool ok, const char* end, const char* msg) {
  if (!ok || *end != '\0') throw BadNum(msg);
}

// Runs a parse over the whole text: the number must end it.
template <typename T, typename Parse>
T whole(Parse parse, const char* text, int base, const char* msg) {
  T v;
  const char* p = text;
  bool ok = parse(v, p, base);
  checkEnd(ok, p, msg);
  return v;
}

}  // namespace

bool parseInt(int32_t& out, const char*& cursor, int base) {
  out = 0;
  return keepErrno([&] {
    int64_t v;
    const char* end;
    if (!signedValue(cursor, base, INT32_MIN, INT32_MAX, v, end)) return false;
    out = static_cast<int32_t>(v);
    cursor = end;
    return true;
  });
}

bool parseUInt(uint32_t& out, const char*& cursor, int base) {
  out = 0;
  return keepErrno([&] {
    uint64_t v;
    const char* end;
    if (!unsignedValue(cursor, base, UINT32_MAX, v, end)) return false;
    out = static_cast<uint32_t>(v);
    cursor = end;
    return true;
  });
}

bool parseS64(int64_t& out, const char*& cursor, int base) {
  out = 0;
  return keepErrno([&] {
    int64_t v;
    const char* end;
    if (!signedValue(cursor, base, INT64_MIN, INT64_MAX, v, end)) return false;
    out = v;
    cursor = end;
    return true;
  });
}

bool parseU64(uint64_t& out, const char*& cursor, int base) {
  out = 0;
  return keepErrno([&] {
    uint64_t v;
    const char* end;
    if (!unsignedValue(cursor, base, UINT64_MAX, v, end)) return false;
    out = v;
    cursor = end;
    return true;
  });
}

int32_t readInt(const char*& cursor, int base) {
  int32_t v;
  if (!parseInt(v, cursor, base)) throw BadNum(kIntMsg);
  return v;
}

uint32_t readUInt(const char*& cursor, int base) {
  uint32_t v;
  if (!parseUInt(v, cursor, base)) throw BadNum(kIntMsg);
  return v;
}

int64_t readS64(const char*& cursor, int base) {
  int64_t v;
  if (!parseS64(v, cursor, base)) throw BadNum(kS64Msg);
  return v;
}

uint64_t readU64(const char*& cursor, int base) {
  uint64_t v;
  if (!parseU64(v, cursor, base)) throw BadNum(kU64Msg);
  return v;
}

int32_t toInt(const char* text, int base, const char* message, int32_t min, int32_t max) {
  const char* msg = message ? message : kIntMsg;
  int32_t v = whole<int32_t>(parseInt, text, base, msg);
  if (v < min || v > max) throw BadNum(msg);
  return v;
}

uint32_t toUInt(const char* text, int base, const char* message, uint32_t min, uint32_t max) {
  const char* msg = message ? message : kIntMsg;
  uint32_t v = whole<uint32_t>(parseUInt, text, base, msg);
  if (v < min || v > max) throw BadNum(msg);
  return v;
}

int64_t toS64(const char* text, int base) { return whole<int64_t>(parseS64, text, base, kS64Msg); }

uint64_t toU64(const char* text, int base) {
  return whole<uint64_t>(parseU64, text, base, kU64Msg);
}

}  // namespace plat
