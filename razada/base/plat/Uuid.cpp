#include "plat/Uuid.h"

#include <cstring>
#include <string>
#include <string_view>

#include "crypto/RandomStream.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/HexToBin.h"

namespace plat {

namespace {

void setVersion4(Uuid& u) {
  u.bytes[6] = (u.bytes[6] & 0x0F) | 0x40;
  u.bytes[8] = (u.bytes[8] & 0x3F) | 0x80;
}

}  // namespace

bool Uuid::tryParse(Uuid& out, const char* text) {
  if (!text) return false;
  Uuid u;
  const char* p = text;
  for (uint8_t& b : u.bytes) {
    if (*p == '-') p++;
    int hi = hexValue(p[0]);
    int lo = hi < 0 ? -1 : hexValue(p[1]);
    if (lo < 0) return false;
    b = static_cast<uint8_t>(hi << 4 | lo);
    p += 2;
  }
  if (*p) return false;
  out = u;
  return true;
}

void Uuid::parse(Uuid& out, const char* text) {
  if (!tryParse(out, text)) throw ExceptionFmt("Invalid Uuid '%s'", text ? text : "");
}

String Uuid::toString(bool dashes) const {
  static const char kHex[] = "0123456789abcdef";
  char buf[37];
  char* p = buf;
  for (int i = 0; i < 16; i++) {
    if (dashes && (i == 4 || i == 6 || i == 8 || i == 10)) *p++ = '-';
    *p++ = kHex[bytes[i] >> 4];
    *p++ = kHex[bytes[i] & 15];
  }
  *p = '\0';
  return String(buf);
}

String Uuid::setToText(const UuidSet& set) {
  DString out;
  for (const Uuid& u : set) {
    if (!out.empty()) out.appendChar(',');
    out.append(u.toString(true).get());
  }
  return String(out.c_str());
}

UuidSet Uuid::textToSet(const char* text) {
  UuidSet set;
  std::string_view rest(text ? text : "");
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string token(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (token.empty()) continue;
    Uuid u;
    parse(u, token.c_str());
    set.insert(u);
  }
  return set;
}

UuidSet Uuid::stringsToSet(const StringSet& strings) {
  UuidSet set;
  for (const String& s : strings) {
    Uuid u;
    parse(u, s.get());
    set.insert(u);
  }
  return set;
}

void Uuid::generate(Uuid& out) {
  crypto::RandomStream random;
  random.copyBytes(out.bytes, sizeof out.bytes);
  setVersion4(out);
}

void Uuid::fromBytes(Uuid& out, const MBuf& buf) {
  size_t n = buf.size() < 16 ? static_cast<size_t>(buf.size()) : 16;
  if (n) std::memcpy(out.bytes, buf.data(), n);
  setVersion4(out);
}

}  // namespace plat
