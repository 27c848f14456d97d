/*
 * Adds AES-EAX to the tagged record streams, whose base classes call the hooks here for each
 * message. Each stream keeps a counter that is the nonce of the next message and moves on by one
 * per message. Writer and reader therefore agree only with the same key, the same starting counter
 * and messages taken in order.
 */
#include "crypto/AesEaxStream.h"

#include <cstring>

#include "crypto/ByteCounter.h"
#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

namespace {

constexpr int32_t kTagLen = 16;

void keyEax(EaxContext& eax, uint8_t (&counter)[16], Bytes key, Bytes counterIn) {
  PLAT_ASSERT((key.size() == 16) || (key.size() == 32));
  [[maybe_unused]] size_t counter_ = counterIn.size();
  PLAT_ASSERT(!counter_ || counter_ == 16);
  eaxSetKey(key.data(), key.size(), eax);
  // No counter means zero, so a call without one needs a key that has not been used from zero
  // before.
  if (counterIn.empty())
    std::memset(counter, 0, sizeof counter);
  else
    std::memcpy(counter, counterIn.data(), sizeof counter);
}

}  // namespace

AesEaxOutStream::AesEaxOutStream(rdr::OutStream* underlying, Bytes key, int32_t bufSize)
    : TaggedOutStream(underlying, kTagLen, bufSize) {
  if (!key.empty()) setKey(key);
}

AesEaxOutStream::~AesEaxOutStream() { plat::secureZero(counter_, sizeof counter_); }

void AesEaxOutStream::setKey(Bytes key, Bytes counter) {
  // Plaintext still buffered would otherwise be sealed under the new key and counter.
  PLAT_ASSERT(!plainLen());
  keyEax(eax_, counter_, key, counter);
}

// The message is a 2-byte length field, the body, then room for the tag. With msgLen 102, bytes 2
// to 101 are encrypted in place and the tag fills 102 to 117.
void AesEaxOutStream::sealMessage(uint8_t* msg, int32_t msgLen) {
  eaxStartMessage(counter_, sizeof counter_, eax_);
  // Moves on only after this message has taken the value as its nonce; the reader steps at the
  // same point.
  incrementLe(counter_, sizeof counter_);
  eaxAuthHeader(msg, 2, eax_);
  eaxEncrypt(msg + 2, static_cast<size_t>(msgLen - 2), eax_);
  eaxComputeTag(msg + msgLen, kTagLen, eax_);
}

void AesEaxOutStream::serialize(rdr::OutStream& out) {
  TaggedOutStream::serialize(out);
  out.writeBytes(counter_, sizeof counter_);
  writeEaxContext(out, eax_);
}

void AesEaxOutStream::deserialize(rdr::InStream& in) {
  // Must read in the order serialize writes: base state, counter, EAX context.
  TaggedOutStream::deserialize(in);
  in.copyBytes(counter_, sizeof counter_);
  readEaxContext(in, eax_);
}

AesEaxInStream::AesEaxInStream(rdr::InStream* underlying, Bytes key, int32_t bufSize)
    : TaggedInStream(underlying, kTagLen, true, bufSize) {
  if (!key.empty()) setKey(key);
}

AesEaxInStream::~AesEaxInStream() { plat::secureZero(counter_, sizeof counter_); }

void AesEaxInStream::setKey(Bytes key, Bytes counter) {
  PLAT_ASSERT(!inMsg());
  keyEax(eax_, counter_, key, counter);
}

void AesEaxInStream::beginMessage(const uint8_t* lenField, int32_t len) {
  eaxStartMessage(counter_, sizeof counter_, eax_);
  incrementLe(counter_, sizeof counter_);
  eaxAuthHeader(lenField, static_cast<size_t>(len), eax_);
}

// Decrypts in place and may run several times per message, so the data is unverified until
// checkTag has passed.
void AesEaxInStream::processData(uint8_t* data, int32_t len) {
  eaxDecrypt(data, static_cast<size_t>(len), eax_);
}

void AesEaxInStream::checkTag(const uint8_t* tag) {
  uint8_t computed[kTagLen];
  eaxComputeTag(computed, sizeof computed, eax_);
  bool ok = plat::secureEqual(computed, tag, kTagLen);
  // The computed tag is wiped before the throw so that it goes on both outcomes.
  plat::secureZero(computed, sizeof computed);
  if (!ok) throw plat::Exception("AES authentication failure");
}

void AesEaxInStream::serialize(rdr::OutStream& out) {
  TaggedInStream::serialize(out);
  out.writeBytes(counter_, sizeof counter_);
  writeEaxContext(out, eax_);
}

void AesEaxInStream::deserialize(rdr::InStream& in) {
  TaggedInStream::deserialize(in);
  in.copyBytes(counter_, sizeof counter_);
  readEaxContext(in, eax_);
}

}  // namespace crypto
