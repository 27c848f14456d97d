#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/IpInfo.h"
#include "rdr/OutStream.h"

namespace plat {
class LogSrc;
}

namespace hosted {

namespace stun {

constexpr uint32_t kMagicCookie = 0x2112A442;
constexpr int32_t kHeaderLen = 20;
constexpr int32_t kIntegrityLen = 20;
constexpr int32_t kTransactionIdLen = 12;

// Methods.
constexpr uint32_t kBinding = 0x001;
constexpr uint32_t kAllocate = 0x003;
constexpr uint32_t kRefresh = 0x004;
constexpr uint32_t kSend = 0x006;
constexpr uint32_t kData = 0x007;
constexpr uint32_t kCreatePermission = 0x008;
constexpr uint32_t kChannelBind = 0x009;

// Attribute types.
constexpr uint32_t kUsername = 0x0006;
constexpr uint32_t kMessageIntegrity = 0x0008;
constexpr uint32_t kErrorCode = 0x0009;
constexpr uint32_t kUnknownAttributes = 0x000A;
constexpr uint32_t kChannelNumber = 0x000C;
constexpr uint32_t kLifetime = 0x000D;
constexpr uint32_t kXorPeerAddress = 0x0012;
constexpr uint32_t kDataAttr = 0x0013;
constexpr uint32_t kXorRelayedAddress = 0x0016;
constexpr uint32_t kRequestedTransport = 0x0019;
constexpr uint32_t kDontFragment = 0x001A;
constexpr uint32_t kAccessToken = 0x001B;
constexpr uint32_t kXorMappedAddress = 0x0020;
constexpr uint32_t kSoftware = 0x8022;

const char* methodName(uint32_t method);

}  // namespace stun

// One attribute. Which fields carry the value depends on the type; byte
// values point into the parsed datagram or into the sender's own bytes.
struct StunAttr {
  uint32_t type = 0;
  // USERNAME, DATA, SOFTWARE, ACCESS-TOKEN, and the ERROR-CODE reason.
  int32_t length = 0;
  const uint8_t* bytes = nullptr;
  // ERROR-CODE: class * 100 + number.
  int32_t code = 0;
  // UNKNOWN-ATTRIBUTES: after parsing, `unknownWire` points at the big-endian
  // 16-bit types in the message; for writing, `unknownTypes` holds them.
  int32_t unknownCount = 0;
  const uint8_t* unknownWire = nullptr;
  const uint16_t* unknownTypes = nullptr;
  // CHANNEL-NUMBER, LIFETIME, REQUESTED-TRANSPORT.
  uint32_t number = 0;
  // The XOR-...-ADDRESS attributes, in clear: AF_INET or AF_INET6, host-order
  // port, 4 or 16 address bytes.
  int family = 0;
  uint16_t port = 0;
  uint8_t address[16] = {};

  // The socket address of an address attribute.
  io::IpInfo toIpInfo() const;
  void setAddress(const io::IpInfo& info);
  // "The types, in decimal, joined by ", "" of UNKNOWN-ATTRIBUTES.
  plat::String unknownText() const;
};

// What a caller understands of a message: `found` starts null.
struct StunAttrSlot {
  uint32_t type = 0;
  const StunAttr* found = nullptr;
  bool optional = false;
};

// One STUN or TURN message. A parsed record points into the caller's
// datagram, which must outlive it.
class StunMessage {
 public:
  enum Class : uint32_t { Request = 0, Indication = 1, SuccessResponse = 2, ErrorResponse = 3 };

  StunMessage() = default;
  // Parses a datagram that starts on a 4-byte boundary; never throws.
  // MESSAGE-INTEGRITY is checked with the key (HMAC-SHA-1); requests and
  // success responses are valid only with a matching one.
  StunMessage(int32_t length, const uint8_t* data, int32_t keyLength, const uint8_t* key);
  StunMessage(const StunMessage&) = delete;
  StunMessage& operator=(const StunMessage&) = delete;

  uint32_t method = 0;
  Class clazz = Request;
  uint8_t transactionId[stun::kTransactionIdLen] = {};
  bool valid = false;

  // Why a message that reads to its end is not valid: "no MESSAGE-INTEGRITY"
  // or "MESSAGE-INTEGRITY does not match the key"; null for a valid or an
  // unreadable message.
  const char* integrityProblem() const;

  int32_t attrCount() const { return count_; }
  const StunAttr& attr(int32_t i) const { return attrs_[i]; }
  StunAttr& attr(int32_t i) { return attrs_[i]; }
  StunAttr& addAttr(uint32_t type);

  // True when every comprehension-required type has a slot and every slot
  // that is not optional is bound (the first occurrence of a type wins).
  bool bindAttrs(int32_t nSlots, StunAttrSlot* const* slots) const;
  // For an error response only: false when it is malformed.
  bool checkErrorResponse(plat::LogSrc& log) const;
  void log(plat::LogSrc& log, int level, const char* word) const;

 private:
  void parse(int32_t length, const uint8_t* data, int32_t keyLength, const uint8_t* key);

  enum class Integrity { kUnread, kAbsent, kMismatch, kMatch };
  Integrity integrity_ = Integrity::kUnread;

  static constexpr int32_t kInline = 8;
  StunAttr inline_[kInline];
  std::unique_ptr<StunAttr[]> heap_;
  StunAttr* attrs_ = inline_;
  int32_t count_ = 0;
  int32_t capacity_ = kInline;
};

// Says once per exchange why a server's answers are dropped for their
// integrity: dropped in silence, a key that does not fit looked like a
// server that never answers.
class StunIntegrityNotice {
 public:
  // Logs (the first time) when the message was dropped for its integrity.
  void note(const StunMessage& m, plat::LogSrc& log, const char* what, const io::IpInfo& from);

 private:
  bool told_ = false;
};

// A fixed buffer that STUN messages are written into; writing past its end
// throws rdr::OutStreamFull.
class StunWriter : public rdr::OutStream {
 public:
  StunWriter(uint8_t* buffer, int32_t capacity);
  ~StunWriter() override;

  int32_t length() const override { return static_cast<int32_t>(ptr_ - start_); }
  int32_t space() override { return static_cast<int32_t>(end_ - ptr_); }
  uint8_t* data() const { return start_; }

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  uint8_t* start_;
};

// Appends the message to a writer whose buffer begins with it.
void writeStunMessage(StunWriter& out, const StunMessage& message, int32_t keyLength,
                      const uint8_t* key);

// The retransmission schedule of a request: `start` gives the first
// interval, each `next` doubles it; after six `next` calls it has expired.
struct StunRetransmit {
  uint32_t timeoutMs = 0;
  int32_t tries = 0;

  uint32_t start();
  uint32_t next();
  bool expired() const { return tries >= 6; }
};

}  // namespace hosted
