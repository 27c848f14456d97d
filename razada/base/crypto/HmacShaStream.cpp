/*
 * Adds an HMAC tag to each message written and checks it on each message read, leaving the body as
 * plaintext. The writer handles a finished message in one call; the reader takes it in steps,
 * beginMessage, processData, then checkTag. Both hash the counter first and raise it per message,
 * so a dropped, repeated or reordered message no longer matches its tag. Saved state is the base
 * class's part, the counter and the HMAC state, and must be read back in that order.
 */
#include "crypto/HmacShaStream.h"

#include <cstring>

#include "crypto/ByteCounter.h"
#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

namespace {

void setCounter(uint8_t (&counter)[16], Bytes from) {
  PLAT_ASSERT(from.size() == 16);
  std::memcpy(counter, from.data(), 16);
}

}  // namespace

HmacShaOutStream::HmacShaOutStream(rdr::OutStream* underlying, int digestBits, int32_t bufSize)
    : TaggedOutStream(underlying, digestBits / 8, bufSize), hmac_(digestBits, Bytes()) {}

HmacShaOutStream::~HmacShaOutStream() { plat::secureZero(counter_, sizeof counter_); }

void HmacShaOutStream::setKey(Bytes key, Bytes counter) {
  [[maybe_unused]] size_t correctKeyLen = hmac_.blockSize();
  PLAT_ASSERT(key.size() == correctKeyLen);
  PLAT_ASSERT(!plainLen());
  hmac_.setKey(key);
  setCounter(counter_, counter);
}

// The buffer needs digestLen() bytes of room behind msgLen, since the tag is written right after
// the message.
void HmacShaOutStream::sealMessage(uint8_t* msg, int32_t msgLen) {
  hmac_.update(sizeof counter_, counter_);
  // Raised after hashing, so the first message after setKey uses the counter as given and the
  // second that value plus 1.
  incrementLe(counter_, sizeof counter_);
  hmac_.update(static_cast<size_t>(msgLen), msg);
  hmac_.final(msg + msgLen, hmac_.digestLen());
  // The next call starts hashing without a reset of its own and relies on this one.
  hmac_.reset();
}

void HmacShaOutStream::serialize(rdr::OutStream& out) {
  TaggedOutStream::serialize(out);
  out.writeBytes(counter_, sizeof counter_);
  hmac_.writeState(out);
}

void HmacShaOutStream::deserialize(rdr::InStream& in) {
  TaggedOutStream::deserialize(in);
  in.copyBytes(counter_, sizeof counter_);
  hmac_.readState(in);
}

HmacShaInStream::HmacShaInStream(rdr::InStream* underlying, int digestBits, int32_t bufSize)
    : TaggedInStream(underlying, digestBits / 8, true, bufSize), hmac_(digestBits, Bytes()) {}

HmacShaInStream::~HmacShaInStream() { plat::secureZero(counter_, sizeof counter_); }

void HmacShaInStream::setKey(Bytes key, Bytes counter) {
  [[maybe_unused]] size_t correctKeyLen = hmac_.blockSize();
  PLAT_ASSERT(key.size() == correctKeyLen);
  PLAT_ASSERT(!inMsg());
  hmac_.setKey(key);
  setCounter(counter_, counter);
}

void HmacShaInStream::beginMessage(const uint8_t* lenField, int32_t len) {
  // checkTag leaves the HMAC finished, so the reader resets at the start of a message.
  hmac_.reset();
  hmac_.update(sizeof counter_, counter_);
  incrementLe(counter_, sizeof counter_);
  // Here len is the size of the length field, not of the body.
  hmac_.update(static_cast<size_t>(len), lenField);
}

void HmacShaInStream::processData(uint8_t* data, int32_t len) {
  hmac_.update(static_cast<size_t>(len), data);
}

void HmacShaInStream::checkTag(const uint8_t* tag) {
  uint8_t mac[64];
  hmac_.final(mac, sizeof mac);
  bool ok = plat::secureEqual(mac, tag, hmac_.digestLen());
  // Wiped before the throw, so the expected tag does not stay on the stack after a mismatch.
  plat::secureZero(mac, sizeof mac);
  if (!ok) throw plat::Exception("HMAC authentication failure");
}

void HmacShaInStream::serialize(rdr::OutStream& out) {
  TaggedInStream::serialize(out);
  out.writeBytes(counter_, sizeof counter_);
  hmac_.writeState(out);
}

void HmacShaInStream::deserialize(rdr::InStream& in) {
  TaggedInStream::deserialize(in);
  in.copyBytes(counter_, sizeof counter_);
  hmac_.readState(in);
}

}  // namespace crypto
