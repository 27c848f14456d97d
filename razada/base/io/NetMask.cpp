#include "io/NetMask.h"

#include <arpa/inet.h>

#include <cstring>

#include "io/IpInfo.h"
#include "plat/DString.h"
#include "plat/NumParse.h"

namespace io {

NetMask::Exception::Exception(const char* text) : plat::Exception(text) {}
NetMask::Exception::~Exception() = default;

namespace {

// A decimal number at the cursor: leading spaces and '+' accepted, '-'
// refused, what follows left to the caller.
bool readNumber(const char*& cursor, uint32_t& out) {
  const char* p = cursor;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '-') return false;
  return plat::parseUInt(out, cursor = p);
}

}  // namespace

void NetMask::parseAddress(const char* text, uint8_t* out, int expected) {
  if (std::strchr(text, ':')) {
    if (expected != 0 && expected != 16) throw Exception("Mismatched IP mask");
    int32_t n = 0;
    try {
      IpInfo ip(text, 0);
      const uint8_t* bytes = ip.addressBytes(&n);
      if (n == 16) std::memcpy(out, bytes, 16);
    } catch (plat::Exception&) {
      throw Exception("Bad IP address/mask");
    }
    if (n != 16) throw Exception("Bad IP address/mask");
    length_ = 16;
    return;
  }
  if (expected != 0 && expected != 4) throw Exception("Mismatched IP mask");
  if (!*text) throw Exception("Bad IP address/mask");
  uint8_t bytes[4] = {};
  const char* p = text;
  for (int i = 0; i < 4; i++) {
    uint32_t v;
    if (!readNumber(p, v) || v > 255) throw Exception("Bad IP address/mask");
    bytes[i] = static_cast<uint8_t>(v);
    if (*p != '.') break;
    if (i == 3) throw Exception("Bad IP address/mask");
    p++;
  }
  std::memcpy(out, bytes, 4);
  length_ = 4;
}

NetMask::NetMask(const char* text) {
  if (!text || !*text) return;
  const char* slash = std::strchr(text, '/');
  plat::String addressPart(text, slash ? static_cast<int>(slash - text) : -1);
  parseAddress(addressPart.get(), address_, 0);
  const int len = length_;
  if (!slash) {
    std::memset(mask_, 255, static_cast<size_t>(len));
  } else {
    const char* rest = slash + 1;
    if (!std::strchr(rest, '.') && !std::strchr(rest, ':')) {
      uint32_t prefix;
      const char* p = rest;
      if (!readNumber(p, prefix) || prefix > static_cast<uint32_t>(len * 8)) throw Exception("Bad IP mask");
      for (int i = 0; i < len; i++) {
        const uint32_t lo = 8u * static_cast<uint32_t>(i), hi = lo + 8;
        if (hi <= prefix)
          mask_[i] = 255;
        else if (prefix <= lo)
          mask_[i] = 0;
        else
          mask_[i] = static_cast<uint8_t>(0xff << (hi - prefix));
      }
    } else {
      parseAddress(rest, mask_, len);
    }
  }
  for (int i = 0; i < len; i++) address_[i] &= mask_[i];
}

bool NetMask::match(const IpInfo& address) const {
  if (length_ == 0) return true;
  int32_t n;
  const uint8_t* bytes = address.addressBytes(&n);
  if (n != length_) return false;
  for (int i = 0; i < n; i++)
    if (address_[i] != (mask_[i] & bytes[i])) return false;
  return true;
}

bool NetMask::match(const char* numericAddress) const { return match(IpInfo(numericAddress, 0)); }

bool NetMask::isAny() const {
  for (int i = 0; i < length_; i++)
    if (mask_[i]) return false;
  return true;
}

bool NetMask::isHost() const {
  if (length_ < 1) return false;
  for (int i = 0; i < length_; i++)
    if (mask_[i] != 255) return false;
  return true;
}

plat::String NetMask::toString() const {
  if (length_ == 0) return plat::String("");
  char buf[INET6_ADDRSTRLEN];
  const int af = length_ == 4 ? AF_INET : AF_INET6;
  inet_ntop(af, address_, buf, sizeof buf);
  plat::DString out("%s", buf);
  if (isHost()) return out.take();
  // Contiguous: whole 255 bytes, at most one partial byte, then zeros.
  int prefix = 0, i = 0;
  while (i < length_ && mask_[i] == 255) {
    prefix += 8;
    i++;
  }
  bool contiguous = true;
  if (i < length_) {
    const uint8_t m = mask_[i];
    const uint8_t inverted = static_cast<uint8_t>(~m);
    if ((inverted & (inverted + 1)) != 0) contiguous = false;
    for (int b = 7; b >= 0 && (m >> b) & 1; b--) prefix++;
    for (int j = i + 1; j < length_; j++)
      if (mask_[j]) contiguous = false;
  }
  if (contiguous) {
    out.appendf("/%d", prefix);
  } else {
    inet_ntop(af, mask_, buf, sizeof buf);
    out.appendf("/%s", buf);
  }
  return out.take();
}

}  // namespace io
