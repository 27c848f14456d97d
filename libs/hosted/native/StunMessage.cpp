#include "native/StunMessage.h"

#include <cstring>

#include "crypto/HmacSha.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"
#include "rdr/Exceptions.h"

namespace hosted {

namespace {

plat::IntParameter retransmitTimeParam("_StunRetransmitTime", "Initial STUN retransmit time (ms)",
                                       500, true, nullptr, 1, 2147483647);

uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

int32_t pad4(int32_t n) { return (n + 3) & ~3; }

const char* className(StunMessage::Class c) {
  switch (c) {
    case StunMessage::Request:
      return "request";
    case StunMessage::Indication:
      return "indication";
    case StunMessage::SuccessResponse:
      return "success response";
    case StunMessage::ErrorResponse:
      return "error response";
  }
  return "?";
}

// HMAC-SHA-1 over everything before the MESSAGE-INTEGRITY attribute at
// `miOffset`, with the header's length covering the message only through
// that attribute: a FINGERPRINT after it does not count.
void integrity(const uint8_t* msg, int32_t miOffset, int32_t keyLength, const uint8_t* key,
               uint8_t* out) {
  uint8_t header[stun::kHeaderLen];
  std::memcpy(header, msg, sizeof header);
  store16(header + 2, static_cast<uint32_t>(miOffset + 4 + stun::kIntegrityLen - stun::kHeaderLen));
  crypto::HmacSha hmac(160, crypto::Bytes(key, static_cast<size_t>(keyLength > 0 ? keyLength : 0)));
  hmac.update(sizeof header, header);
  hmac.update(static_cast<size_t>(miOffset - stun::kHeaderLen), msg + stun::kHeaderLen);
  hmac.final(out, stun::kIntegrityLen);
}

}  // namespace

const char* stun::methodName(uint32_t method) {
  switch (method) {
    case kBinding:
      return "Binding";
    case kAllocate:
      return "Allocate";
    case kRefresh:
      return "Refresh";
    case kSend:
      return "Send";
    case kData:
      return "Data";
    case kCreatePermission:
      return "CreatePermission";
    case kChannelBind:
      return "ChannelBind";
    default:
      return nullptr;
  }
}

io::IpInfo StunAttr::toIpInfo() const {
  return io::IpInfo(address, family == AF_INET ? 4 : 16, port);
}

void StunAttr::setAddress(const io::IpInfo& info) {
  int32_t len = 0;
  const uint8_t* bytes = info.addressBytes(&len);
  family = len == 4 ? AF_INET : AF_INET6;
  port = static_cast<uint16_t>(info.port());
  std::memset(address, 0, sizeof address);
  std::memcpy(address, bytes, static_cast<size_t>(len));
}

plat::String StunAttr::unknownText() const {
  plat::String text("");
  for (int32_t i = 0; i < unknownCount; i++) {
    unsigned t = unknownWire ? load16(unknownWire + 2 * i) : unknownTypes[i];
    text = plat::strFormat("%s%s%u", text.c_str(), i ? ", " : "", t);
  }
  return text;
}

StunMessage::StunMessage(int32_t length, const uint8_t* data, int32_t keyLength,
                         const uint8_t* key) {
  PLAT_ASSERT((reinterpret_cast<uintptr_t>(data) & 3) == 0);
  parse(length, data, keyLength, key);
}

StunAttr& StunMessage::addAttr(uint32_t type) {
  if (count_ == capacity_) {
    int32_t capacity = capacity_ * 2;
    auto grown = std::make_unique<StunAttr[]>(static_cast<size_t>(capacity));
    std::copy(attrs_, attrs_ + count_, grown.get());
    heap_ = std::move(grown);
    attrs_ = heap_.get();
    capacity_ = capacity;
  }
  StunAttr& a = attrs_[count_++];
  a = StunAttr();
  a.type = type;
  return a;
}

void StunMessage::parse(int32_t length, const uint8_t* data, int32_t keyLength,
                        const uint8_t* key) {
  if (length < stun::kHeaderLen) return;
  if (data[0] & 0xC0) return;
  clazz = static_cast<Class>((data[1] >> 4 & 1) | (data[0] & 1) << 1);
  method = uint32_t(data[0] & 0x3E) << 6 | (data[1] & 0x0F) | uint32_t(data[1] >> 5) << 4;
  const int32_t bodyLen = load16(data + 2);
  if ((bodyLen & 3) || bodyLen != length - stun::kHeaderLen) return;
  if (load32(data + 4) != stun::kMagicCookie) return;
  std::memcpy(transactionId, data + 8, sizeof transactionId);

  bool authenticated = false;
  bool carriesIntegrity = false;
  int32_t pos = stun::kHeaderLen;
  while (pos < length) {
    if (length - pos < 4) return;
    const uint32_t type = load16(data + pos);
    const int32_t len = load16(data + pos + 2);
    const int32_t valueAt = pos + 4;
    if (pad4(len) > length - valueAt) return;
    const uint8_t* v = data + valueAt;
    StunAttr& a = addAttr(type);
    switch (type) {
      case stun::kUsername:
      case stun::kDataAttr:
      case stun::kSoftware:
        a.length = len;
        a.bytes = v;
        break;
      case stun::kErrorCode:
        if (len < 4 || v[2] > 9 || v[3] > 99) return;
        a.code = v[2] * 100 + v[3];
        a.length = len - 4;
        a.bytes = v + 4;
        break;
      case stun::kUnknownAttributes:
        if (len & 1) return;
        a.unknownCount = len / 2;
        a.unknownWire = v;
        break;
      case stun::kChannelNumber:
      case stun::kLifetime:
      case stun::kRequestedTransport:
        if (len != 4) return;
        a.number = type == stun::kChannelNumber ? load16(v)
                   : type == stun::kLifetime    ? load32(v)
                                                : v[0];
        break;
      case stun::kDontFragment:
        if (len != 0) return;
        break;
      case stun::kXorPeerAddress:
      case stun::kXorRelayedAddress:
      case stun::kXorMappedAddress: {
        if (len < 4) return;
        int32_t n;
        if (v[1] == 1 && len == 8) {
          a.family = AF_INET;
          n = 4;
        } else if (v[1] == 2 && len == 20) {
          a.family = AF_INET6;
          n = 16;
        } else {
          return;
        }
        a.port = static_cast<uint16_t>(load16(v + 2) ^ (stun::kMagicCookie >> 16));
        for (int32_t i = 0; i < n; i++) a.address[i] = v[4 + i] ^ data[4 + i];
        break;
      }
      case stun::kMessageIntegrity: {
        if (len != stun::kIntegrityLen) return;
        carriesIntegrity = true;
        if (key) {
          uint8_t mac[stun::kIntegrityLen];
          integrity(data, pos, keyLength, key, mac);
          authenticated = plat::secureEqual(mac, v, sizeof mac);
          plat::secureZero(mac, sizeof mac);
        }
        // What follows (a FINGERPRINT) is outside the integrity and not read.
        pos = length;
        continue;
      }
      default:
        break;
    }
    pos = valueAt + pad4(len);
  }
  valid = authenticated || clazz == Indication || clazz == ErrorResponse;
  integrity_ = authenticated      ? Integrity::kMatch
               : carriesIntegrity ? Integrity::kMismatch
                                  : Integrity::kAbsent;
}

const char* StunMessage::integrityProblem() const {
  if (valid) return nullptr;
  switch (integrity_) {
    case Integrity::kAbsent:
      return "no MESSAGE-INTEGRITY";
    case Integrity::kMismatch:
      return "MESSAGE-INTEGRITY does not match the key";
    default:
      return nullptr;
  }
}

void StunIntegrityNotice::note(const StunMessage& m, plat::LogSrc& log, const char* what,
                               const io::IpInfo& from) {
  const char* problem = m.integrityProblem();
  if (!problem || told_) return;
  told_ = true;
  const char* method = stun::methodName(m.method);
  log.error("Dropping %s %s %s from %s: %s (logged once)", what, method ? method : "STUN",
            m.clazz == StunMessage::SuccessResponse ? "success response" : "request",
            from.toString(), problem);
}

bool StunMessage::bindAttrs(int32_t nSlots, StunAttrSlot* const* slots) const {
  for (int32_t i = 0; i < count_; i++) {
    const StunAttr& a = attrs_[i];
    StunAttrSlot* slot = nullptr;
    for (int32_t s = 0; s < nSlots; s++) {
      if (slots[s]->type == a.type) {
        slot = slots[s];
        break;
      }
    }
    if (slot) {
      if (!slot->found) slot->found = &a;
    } else if (a.type < 0x8000) {
      return false;
    }
  }
  for (int32_t s = 0; s < nSlots; s++) {
    if (!slots[s]->optional && !slots[s]->found) return false;
  }
  return true;
}

bool StunMessage::checkErrorResponse(plat::LogSrc& logSrc) const {
  PLAT_ASSERT(clazz == ErrorResponse);
  const StunAttr* error = nullptr;
  const StunAttr* unknown = nullptr;
  bool ok = true;
  for (int32_t i = 0; i < count_ && ok; i++) {
    const StunAttr& a = attrs_[i];
    if (a.type == stun::kErrorCode) {
      if (!error) error = &a;
    } else if (a.type == stun::kUnknownAttributes) {
      if (!unknown) unknown = &a;
    } else if (a.type != stun::kMessageIntegrity && a.type < 0x8000) {
      ok = false;
    }
  }
  const char* name = stun::methodName(method);
  plat::String unknownName =
      name ? plat::String(name) : plat::strFormat("<unknown method %x>", method);
  if (!ok || !error) {
    logSrc.write(plat::LogSrc::kDebug, "Invalid %s error response", unknownName.c_str());
    return false;
  }
  logSrc.write(plat::LogSrc::kError, "Received %s error (code=%d)", unknownName.c_str(),
               error->code);
  if (unknown)
    logSrc.write(plat::LogSrc::kError, "  UNKNOWN-ATTRIBUTES = %s", unknown->unknownText().c_str());
  return true;
}

void StunMessage::log(plat::LogSrc& logSrc, int level, const char* word) const {
  if (!logSrc.wants(level)) return;
  const char* name = stun::methodName(method);
  plat::String methodText =
      name ? plat::String(name) : plat::strFormat("<unknown method %x>", method);
  logSrc.write(level, "%s STUN/TURN %s %s", word, methodText.c_str(), className(clazz));
  for (int32_t i = 0; i < count_; i++) {
    const StunAttr& a = attrs_[i];
    auto text = [&a] {
      const char* p = reinterpret_cast<const char*>(a.bytes);
      return plat::toValidUtf8(p, p + a.length);
    };
    switch (a.type) {
      case stun::kUsername:
        logSrc.write(level, "  USERNAME = %s", text().c_str());
        break;
      case stun::kSoftware:
        logSrc.write(level, "  SOFTWARE = %s", text().c_str());
        break;
      case stun::kMessageIntegrity:
        logSrc.write(level, "  MESSAGE-INTEGRITY");
        break;
      case stun::kErrorCode:
        logSrc.write(level, "  ERROR_CODE = %d (%s)", a.code, text().c_str());
        break;
      case stun::kUnknownAttributes:
        logSrc.write(level, "  UNKNOWN-ATTRIBUTES = %s", a.unknownText().c_str());
        break;
      case stun::kChannelNumber:
        logSrc.write(level, "  CHANNEL-NUMBER = %u", a.number);
        break;
      case stun::kLifetime:
        logSrc.write(level, "  LIFETIME = %u", a.number);
        break;
      case stun::kXorPeerAddress:
      case stun::kXorRelayedAddress:
      case stun::kXorMappedAddress: {
        const char* label = a.type == stun::kXorPeerAddress      ? "XOR-PEER-ADDRESS"
                            : a.type == stun::kXorRelayedAddress ? "XOR-RELAYED-ADDRESS"
                                                                 : "XOR-MAPPED-ADDRESS";
        logSrc.write(level, "  %s = %s", label, a.toIpInfo().toString());
        break;
      }
      case stun::kDataAttr:
        logSrc.write(level, "  DATA");
        break;
      case stun::kRequestedTransport:
        logSrc.write(level, "  REQUESTED-TRANSPORT = %d", static_cast<int>(a.number));
        break;
      case stun::kDontFragment:
        logSrc.write(level, "  DONT-FRAGMENT");
        break;
      case stun::kAccessToken:
        logSrc.write(level, "  ACCESS-TOKEN");
        break;
      default:
        logSrc.write(level, "  unknown attribute %x", a.type);
        break;
    }
  }
}

StunWriter::StunWriter(uint8_t* buffer, int32_t capacity) : start_(buffer) {
  ptr_ = buffer;
  end_ = buffer + (capacity < 0 ? 0 : capacity);
}

StunWriter::~StunWriter() = default;

int32_t StunWriter::overrun(int32_t, int32_t) { throw rdr::OutStreamFull(); }

void writeStunMessage(StunWriter& out, const StunMessage& m, int32_t keyLength,
                      const uint8_t* key) {
  uint8_t* const base = out.data();
  const int32_t start = out.length();
  PLAT_ASSERT(start == 0);
  out.writeU16(static_cast<uint16_t>((m.method & 0xF80) << 2 | (m.method & 0x70) << 1 |
                                     (m.method & 0xF) | (m.clazz & 2) << 7 | (m.clazz & 1) << 4));
  out.writeU16(0);
  out.writeU32(stun::kMagicCookie);
  out.writeBytes(m.transactionId, sizeof m.transactionId);
  auto bytes = [&out](int32_t n, const uint8_t* p) {
    if (n > 0) out.writeBytes(p, n);
  };
  for (int32_t i = 0; i < m.attrCount(); i++) {
    const StunAttr& a = m.attr(i);
    const int32_t at = out.length();
    out.writeU16(static_cast<uint16_t>(a.type));
    out.writeU16(0);
    switch (a.type) {
      case stun::kUsername:
      case stun::kDataAttr:
      case stun::kSoftware:
      case stun::kAccessToken:
        bytes(a.length, a.bytes);
        break;
      case stun::kMessageIntegrity: {
        uint8_t zeros[stun::kIntegrityLen] = {};
        out.writeBytes(zeros, sizeof zeros);
        uint8_t mac[stun::kIntegrityLen];
        integrity(base, at, keyLength, key, mac);
        std::memcpy(base + at + 4, mac, sizeof mac);
        plat::secureZero(mac, sizeof mac);
        break;
      }
      case stun::kErrorCode:
        out.writeU16(0);
        out.writeU8(static_cast<uint8_t>(a.code / 100));
        out.writeU8(static_cast<uint8_t>(a.code % 100));
        bytes(a.length, a.bytes);
        break;
      case stun::kUnknownAttributes:
        for (int32_t k = 0; k < a.unknownCount; k++) out.writeU16(a.unknownTypes[k]);
        break;
      case stun::kChannelNumber:
        out.writeU16(static_cast<uint16_t>(a.number));
        out.writeU16(0);
        break;
      case stun::kLifetime:
        out.writeU32(a.number);
        break;
      case stun::kRequestedTransport:
        out.writeU8(static_cast<uint8_t>(a.number));
        out.writeU8(0);
        out.writeU16(0);
        break;
      case stun::kDontFragment:
        break;
      case stun::kXorPeerAddress:
      case stun::kXorRelayedAddress:
      case stun::kXorMappedAddress: {
        PLAT_ASSERT(a.family == AF_INET || a.family == AF_INET6);
        const int32_t n = a.family == AF_INET6 ? 16 : 4;
        out.writeU8(0);
        out.writeU8(a.family == AF_INET6 ? 2 : 1);
        out.writeU16(static_cast<uint16_t>(a.port ^ (stun::kMagicCookie >> 16)));
        uint8_t x[16];
        for (int32_t k = 0; k < n; k++) x[k] = a.address[k] ^ base[4 + k];
        out.writeBytes(x, n);
        break;
      }
      default:
        PLAT_ASSERT(!"STUN attribute type that cannot be written");
    }
    const int32_t valueLen = out.length() - at - 4;
    store16(base + at + 2, static_cast<uint32_t>(valueLen));
    for (int32_t k = valueLen; k & 3; k++) out.writeU8(0);
  }
  store16(base + 2, static_cast<uint32_t>(out.length() - stun::kHeaderLen));
}

uint32_t StunRetransmit::start() {
  timeoutMs = static_cast<uint32_t>(int(retransmitTimeParam));
  return timeoutMs;
}

uint32_t StunRetransmit::next() {
  tries++;
  timeoutMs *= 2;
  return timeoutMs;
}

}  // namespace hosted
