/*
 * Puts record streams over a connection's raw streams and rekeys them from the cipher core, one
 * direction at a time. A key change derives material, then either rekeys the current stream or,
 * for another algorithm, builds a new one, keys it and hands it to the connection. The same change
 * keys that direction of the media channel, if there is one to protect. A connection taken over
 * from another process needs unserialise first and restoreMedia after it, because the written
 * state holds no media keys.
 */
#include "rfbsec/CipherAesGcm.h"

#include "crypto/AesGcm.h"
#include "crypto/AesGcmDgram.h"
#include "crypto/HmacShaStream.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherSuites.h"
#include "rfb/Connection.h"

namespace rfbsec {

namespace {
constexpr int kHmacDigestBits = 160;
}

// Bulk kind 3 takes a 32-byte AES key, other kinds 16. The connection is not touched yet: each raw
// stream is picked up at its direction's first key change or in unserialise.
CipherAesGcm::CipherAesGcm(uint32_t suite, rfb::Connection& conn, int role)
    : suite_(suite),
      conn_(conn),
      role_(role),
      gcmKeyLen_(rfb::cipherSuiteBulk(suite) == 3 ? 32 : 16) {}

CipherAesGcm::~CipherAesGcm() = default;

// HMAC-SHA1 needs 64 + 16 = 80 bytes, AES-GCM 16 + 12 = 28 or 32 + 12 = 44. keyOut and keyIn split
// the material at these same points, so the three must change together.
size_t CipherAesGcm::materialLength(uint32_t algorithm) const {
  return algorithm == rfb::kCipherAlgorithmHmacSha1 ? kHmacKeyLen + kHmacCounterLen
                                                    : gcmKeyLen_ + kIvLen;
}

void CipherAesGcm::checkAlgorithm(uint32_t algorithm) const {
  // The core's callback refuses other incoming indices first; ours are our own.
  PLAT_ASSERT(algorithm == rfb::kCipherAlgorithmNormal ||
              (algorithm == rfb::kCipherAlgorithmHmacSha1 && allowsHmac()));
}

std::unique_ptr<crypto::TaggedOutStream> CipherAesGcm::makeOut(uint32_t algorithm,
                                                               rdr::OutStream* raw) {
  if (algorithm == rfb::kCipherAlgorithmHmacSha1)
    return std::make_unique<crypto::HmacShaOutStream>(raw, kHmacDigestBits, kWriteBufSize);
  return std::make_unique<crypto::AesGcmOutStream>(raw, kWriteBufSize);
}

std::unique_ptr<crypto::TaggedInStream> CipherAesGcm::makeIn(uint32_t algorithm,
                                                             rdr::InStream* raw) {
  if (algorithm == rfb::kCipherAlgorithmHmacSha1)
    return std::make_unique<crypto::HmacShaInStream>(raw, kHmacDigestBits, kReadBufSize);
  return std::make_unique<crypto::AesGcmInStream>(raw, kReadBufSize);
}

// The casts are unchecked, so algorithm must be the one out_ was made for. The caller ensures
// this: it rekeys in place only when the algorithm equals outAlgorithm_ and replaces out_ first
// otherwise.
void CipherAesGcm::keyOut(uint32_t algorithm, const uint8_t* m) {
  if (algorithm == rfb::kCipherAlgorithmHmacSha1)
    static_cast<crypto::HmacShaOutStream&>(*out_).setKey(
        crypto::Bytes(m, kHmacKeyLen), crypto::Bytes(m + kHmacKeyLen, kHmacCounterLen));
  else
    static_cast<crypto::AesGcmOutStream&>(*out_).setKey(crypto::Bytes(m, gcmKeyLen_),
                                                        crypto::Bytes(m + gcmKeyLen_, kIvLen));
}

void CipherAesGcm::keyIn(uint32_t algorithm, const uint8_t* m) {
  if (algorithm == rfb::kCipherAlgorithmHmacSha1)
    static_cast<crypto::HmacShaInStream&>(*in_).setKey(
        crypto::Bytes(m, kHmacKeyLen), crypto::Bytes(m + kHmacKeyLen, kHmacCounterLen));
  else
    static_cast<crypto::AesGcmInStream&>(*in_).setKey(crypto::Bytes(m, gcmKeyLen_),
                                                      crypto::Bytes(m + gcmKeyLen_, kIvLen));
}

void CipherAesGcm::outgoingKeysChanged(const rfb::CipherCore& core) {
  uint32_t algorithm = core.outAlgorithm();
  checkAlgorithm(algorithm);
  // What was written so far (the key message itself) goes under the old keys.
  if (out_) out_->flushMessage();
  // Taken once, before the connection is pointed at out_. Asking again at a later change would put
  // one record layer on top of another.
  if (!rawOut_) rawOut_ = conn_.outStream();
  plat::MBuf material;
  core.deriveKeyingMaterial(material, materialLength(algorithm), false, true);
  // outAlgorithm_ starts at 0, so the first change makes a stream. A later change from 1 to 1
  // keeps the stream object and replaces its key; from 1 to 2 it builds another over the same raw
  // stream.
  if (algorithm != outAlgorithm_) {
    // The connection still points at the old stream until setOutStream below, so it is parked, not
    // freed. The stream parked by the change before this one goes now.
    retiredOut_ = std::move(out_);
    out_ = makeOut(algorithm, rawOut_);
    keyOut(algorithm, material.data());
    outAlgorithm_ = algorithm;
    conn_.setOutStream(out_.get());
  } else {
    keyOut(algorithm, material.data());
  }
  keyMedia(core, false);
}

void CipherAesGcm::incomingKeysChanged(const rfb::CipherCore& core) {
  uint32_t algorithm = core.inAlgorithm();
  checkAlgorithm(algorithm);
  // The peer switched right after its key message: anything already
  // decoded under the old keys would be read under the wrong ones.
  if (in_ && in_->hasPendingData()) throw plat::ProtocolError("data pending during key change");
  if (!rawIn_) rawIn_ = conn_.inStream();
  plat::MBuf material;
  core.deriveKeyingMaterial(material, materialLength(algorithm), true, true);
  if (algorithm != inAlgorithm_) {
    // Same order as for the outgoing side: park the old stream, key the new one, and only then let
    // the connection read through it.
    retiredIn_ = std::move(in_);
    in_ = makeIn(algorithm, rawIn_);
    keyIn(algorithm, material.data());
    inAlgorithm_ = algorithm;
    conn_.setInStream(in_.get());
  } else {
    keyIn(algorithm, material.data());
  }
  keyMedia(core, true);
}

namespace {

// The tagged channel keeps the channel under it alive: the holder is the
// first base, so it goes after the tagged layer has let go of it.
struct InnerHolder {
  plat::SharedPtr<io::Dgram> held;
};

class OwningAesGcmDgram : private InnerHolder, public crypto::AesGcmDgram {
 public:
  // Bases are initialised in declaration order, so held is already set when AesGcmDgram takes the
  // raw pointer from it.
  explicit OwningAesGcmDgram(plat::SharedPtr<io::Dgram> channel)
      : InnerHolder{std::move(channel)}, AesGcmDgram(held.get()) {}
};

}  // namespace

void CipherAesGcm::keyMedia(const rfb::CipherCore& core, bool incoming) {
  if (!media_) {
    // Version 6 opens its media channel before the suite starts; other
    // versions have none.
    const plat::SharedPtr<io::Dgram>& raw = conn_.mediaChannel();
    // With media_ still null, a channel marked as protected was not wrapped by this object; it is
    // left as it is, so that it does not get a second layer.
    if (!raw || conn_.mediaChannelProtected()) return;
    auto* tagged = new OwningAesGcmDgram(raw);
    mediaHolder_ = plat::SharedPtr<io::Dgram>(tagged);
    media_ = tagged;
  }
  // Datagrams keep the suite's AES-GCM whatever the stream's algorithm:
  // a direction that drops to HMAC-SHA1 records still encrypts its media.
  plat::MBuf material;
  core.deriveKeyingMaterial(material, gcmKeyLen_ + kIvLen, incoming, false);
  const crypto::TaggedDgram::Direction dir =
      incoming ? crypto::TaggedDgram::DIR_IN : crypto::TaggedDgram::DIR_OUT;
  media_->setKey(crypto::Bytes(material.data(), gcmKeyLen_),
                 crypto::Bytes(material.data() + gcmKeyLen_, kIvLen), dir);
  // dir is used as an index, so DIR_IN and DIR_OUT have to be 0 and 1 in either order. The
  // comparison with media_ below makes the handover happen once; later rekeys act on the channel
  // already in use.
  mediaKeyed_[dir] = true;
  // Only a channel keyed both ways is handed out: before that it could
  // neither seal nor open.
  if (mediaKeyed_[0] && mediaKeyed_[1] && conn_.mediaChannel().get() != media_)
    conn_.setMediaChannel(mediaHolder_, true);
}

// A direction that was never keyed has no stream and writes just its 0 byte, so an unprotected
// connection gives 00 00. Incoming state goes before outgoing, and unserialise depends on that
// order.
void CipherAesGcm::serialise(rdr::OutStream& out) {
  out.writeU8(static_cast<uint8_t>(inAlgorithm_));
  out.writeU8(static_cast<uint8_t>(outAlgorithm_));
  if (in_) in_->serialize(out);
  if (out_) out_->serialize(out);
}

void CipherAesGcm::unserialise(rdr::InStream& in) {
  uint32_t inAlgorithm = in.readU8();
  uint32_t outAlgorithm = in.readU8();
  // Unlike checkAlgorithm, this accepts 0, a direction without keys. 2 passes only where
  // allowsHmac() does, and 3 or more is refused.
  for (uint32_t a : {inAlgorithm, outAlgorithm})
    if (a > rfb::kCipherAlgorithmHmacSha1 || (a == rfb::kCipherAlgorithmHmacSha1 && !allowsHmac()))
      throw plat::Exception("Invalid record protection state");
  rdr::InStream* rawIn = conn_.inStream();
  rdr::OutStream* rawOut = conn_.outStream();
  // Both streams are rebuilt in locals. A state that ends early throws before a member or the
  // connection has changed.
  std::unique_ptr<crypto::TaggedInStream> newIn;
  std::unique_ptr<crypto::TaggedOutStream> newOut;
  if (inAlgorithm) {
    newIn = makeIn(inAlgorithm, rawIn);
    newIn->deserialize(in);
  }
  if (outAlgorithm) {
    newOut = makeOut(outAlgorithm, rawOut);
    newOut->deserialize(in);
  }
  rawIn_ = rawIn;
  rawOut_ = rawOut;
  inAlgorithm_ = inAlgorithm;
  outAlgorithm_ = outAlgorithm;
  in_ = std::move(newIn);
  out_ = std::move(newOut);
  if (in_) conn_.setInStream(in_.get());
  if (out_) conn_.setOutStream(out_.get());
}

void CipherAesGcm::restoreMedia(const rfb::CipherCore& core) {
  if (!conn_.mediaChannel() || conn_.mediaChannelProtected()) return;
  // The first call wraps the channel and keys one direction; the second completes the pair, which
  // is what hands the protected channel to the connection.
  keyMedia(core, true);
  keyMedia(core, false);
}

CipherAesGcmHmacSha1::CipherAesGcmHmacSha1(rfb::Connection& conn, int role)
    : CipherAesGcm(rfb::cipherSuite::kRA4ne_128, conn, role) {}

CipherAesGcmHmacSha1::~CipherAesGcmHmacSha1() = default;

}  // namespace rfbsec
