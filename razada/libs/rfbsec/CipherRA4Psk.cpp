/*
 * Adds pre-shared keys to the key exchange in two ways. CipherRA4Psk wraps a CipherRA4, compares
 * the hash of the peer's RSA key with the expected one and extends the finished secret.
 * CipherPskOnly uses no RSA and needs just two messages, each with an ephemeral curve value. Both
 * leave their results in PskExchange, to be taken before forgetSecrets. A pre-shared key that
 * differs between the ends raises no error here; it only makes their secrets differ.
 */
#include "rfbsec/CipherRA4Psk.h"

#include <cstring>

#include "crypto/Sha.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "rfb/BadIdException.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"

namespace rfbsec {

namespace {

constexpr int kMsgType = CipherRA4::kMsgType;
constexpr uint32_t kPskBit = 0x400;

void append(plat::MBuf& b, const uint8_t* data, size_t n) {
  int32_t old = b.size();
  b.resize(old + static_cast<int32_t>(n));
  if (n) std::memcpy(b.data() + old, data, n);
}
void append(plat::MBuf& b, const plat::MBuf& more) {
  append(b, more.data(), static_cast<size_t>(more.size()));
}

void send(rfb::MsgWriter& writer, const plat::MBuf& body) {
  rdr::OutStream& out = writer.startMsg(kMsgType);
  out.writeBytes(body.data(), body.size());
  writer.endMsg(true);
}

// The peer's public value: a length byte and the value, read whole.
void readPeerEc(rdr::InStream& in, uint32_t curve, plat::MBuf& record, crypto::EcKey& peer) {
  uint8_t len = in.readU8();
  record.resize(1 + len);
  record[0] = len;
  in.copyBytes(record.data() + 1, len);
  rdr::MemInStream mem(record.data(), record.size());
  crypto::EcKey::create(curve, peer);
  // The record holds the length byte and exactly len bytes, so anything left over means the value
  // was longer than the curve's. The length byte is kept because the transcript includes it.
  if (!peer.readPublicKey(mem) || !mem.atEnd()) throw plat::ProtocolError("Invalid public key");
}

}  // namespace

// Clears one bit and leaves the rest: 0x0602 becomes 0x0202. A suite without the bit comes back
// unchanged.
uint32_t ra4SuiteOfPskSuite(uint32_t suite) { return suite & ~kPskBit; }

bool isRA4PskSuite(uint32_t suite) {
  return suite == rfb::cipherSuite::kRA4Psk_128 || suite == rfb::cipherSuite::kRA4Psk_256 ||
         suite == rfb::cipherSuite::kRA4bPsk_256;
}

bool isPskOnlySuite(uint32_t suite) {
  return suite == rfb::cipherSuite::kRA4PskOnly_128 || suite == rfb::cipherSuite::kRA4PskOnly_256 ||
         suite == rfb::cipherSuite::kRA4bPskOnly_256;
}

// PskExchange

PskExchange::PskExchange(PskKeys keys) : keys_(std::move(keys)) {
  // Checks the member, since the parameter has already been moved from.
  checkPskLength(keys_);
  secret_.setSecure(true);
  transcript_.setSecure(true);
}

PskExchange::~PskExchange() = default;

// Viewer key first on both ends, whatever the role; the order of the two decides the secret.
void PskExchange::appendKeys(plat::MBuf& secret) const {
  append(secret, keys_.viewerKey);
  append(secret, keys_.serverKey);
}

void PskExchange::forgetSecrets() {
  secret_.clear();
  transcript_.clear();
}

// CipherRA4Psk

CipherRA4Psk::CipherRA4Psk(uint32_t suite, Role role, const crypto::RsaPrivateKey* ownKey,
                           PskKeys keys)
    : PskExchange(std::move(keys)) {
  if (!isRA4PskSuite(suite))
    throw plat::ExceptionFmt("Cipher suite %d is not an RA4-PSK suite", static_cast<int>(suite));
  // verifyPeerIdentity compares kPskHintLength bytes without looking at the size again, so a
  // missing or short hash has to stop here.
  if (size_t(keys_.peerRsaHash.size()) != kPskHintLength)
    throw plat::Exception("PSK not available for connection");
  ra4_ = std::make_unique<CipherRA4>(ra4SuiteOfPskSuite(suite), role, ownKey);
}

CipherRA4Psk::~CipherRA4Psk() = default;

void CipherRA4Psk::start(rfb::MsgWriter& writer) { ra4_->start(writer); }

bool CipherRA4Psk::processMsg(rdr::InStream& in, rfb::MsgWriter& writer) {
  if (!ra4_->processMsg(in, writer)) return false;
  // The key bytes are there once the client has handled S1 or the server C1. The flag spares the
  // client a second check at S2. The check precedes the filling of secret_, so a peer with another
  // key never gets that far.
  if (!identityChecked_ && !ra4_->peerKeyBytes().empty()) {
    verifyPeerIdentity();
    identityChecked_ = true;
  }
  if (ra4_->complete() && secret_.empty()) {
    // The result is Z || Rc || Rs || viewer key || server key. The inner exchange wipes its own
    // copies only after both have been taken over.
    append(secret_, ra4_->sharedSecret());
    appendKeys(secret_);
    append(transcript_, ra4_->transcript());
    ra4_->forgetSecrets();
  }
  return true;
}

void CipherRA4Psk::verifyPeerIdentity() const {
  const plat::MBuf& key = ra4_->peerKeyBytes();
  uint8_t digest[kPskHintLength];
  crypto::Sha sha(256);
  // Hashes the key as received, with its 4-byte length field, so the expected hash must be made
  // over that same form.
  sha.update(size_t(key.size()), key.data());
  sha.final(digest, sizeof digest);
  if (!plat::secureEqual(digest, keys_.peerRsaHash.data(), sizeof digest))
    throw rfb::BadIdException();
}

void CipherRA4Psk::forgetSecrets() {
  PskExchange::forgetSecrets();
  // An exchange that stopped between messages still holds its nonces and curve key in the inner
  // object.
  ra4_->forgetSecrets();
}

// CipherPskOnly

CipherPskOnly::CipherPskOnly(uint32_t suite, Role role, PskKeys keys)
    : PskExchange(std::move(keys)),
      role_(role),
      curve_(rfb::cipherSuiteUsesCurve448(suite) ? crypto::kCurve448 : crypto::kCurve25519),
      state_(role == CipherRA4::kServer ? State::kStart : State::kReadS1) {
  if (!isPskOnlySuite(suite))
    throw plat::ExceptionFmt("Cipher suite %d is not a PSK-only suite", static_cast<int>(suite));
  s1_.setSecure(true);
}

CipherPskOnly::~CipherPskOnly() = default;

void CipherPskOnly::start(rfb::MsgWriter& writer) {
  if (role_ != CipherRA4::kServer || state_ != State::kStart) return;
  crypto::EcKey::create(curve_, ownEc_);
  ownEc_.generate();
  rdr::MemOutStream mem;
  ownEc_.writePublicKey(mem);
  // Kept until C1 arrives in a later call, because the transcript needs both messages.
  s1_.assign(mem.length(), static_cast<const uint8_t*>(mem.data()));
  send(writer, s1_);
  state_ = State::kReadC1;
}

// Needs ownEc_ generated. There are no nonces here: the ephemeral keys alone make the secret
// differ from run to run. Both messages enter the transcript with their length bytes, S1 first on
// either end.
void CipherPskOnly::makeSecret(const crypto::EcKey& peer, const plat::MBuf& s1,
                               const plat::MBuf& c1) {
  plat::MBuf z;
  z.setSecure(true);
  ownEc_.agree(peer, z);
  // A low-order peer value gives an all-zero output: refuse it.
  uint8_t any = 0;
  for (int32_t i = 0; i < z.size(); i++) any |= z[i];
  if (z.empty() || any == 0) throw plat::ProtocolError("Invalid public key");
  secret_.clear();
  append(secret_, z);
  appendKeys(secret_);
  transcript_.clear();
  append(transcript_, s1);
  append(transcript_, c1);
}

bool CipherPskOnly::processMsg(rdr::InStream& in, rfb::MsgWriter& writer) {
  switch (state_) {
    case State::kReadS1: {
      plat::MBuf s1;
      crypto::EcKey peer;
      readPeerEc(in, curve_, s1, peer);
      crypto::EcKey::create(curve_, ownEc_);
      ownEc_.generate();
      rdr::MemOutStream mem;
      ownEc_.writePublicKey(mem);
      plat::MBuf c1;
      c1.assign(mem.length(), static_cast<const uint8_t*>(mem.data()));
      // Comes before the send, so a refused peer value throws without C1 going out.
      makeSecret(peer, s1, c1);
      send(writer, c1);
      state_ = State::kDone;
      return true;
    }
    case State::kReadC1: {
      plat::MBuf c1;
      crypto::EcKey peer;
      readPeerEc(in, curve_, c1, peer);
      // The server is done once it has read C1 and sends nothing back.
      makeSecret(peer, s1_, c1);
      state_ = State::kDone;
      return true;
    }
    case State::kStart:
    case State::kDone:
      break;
  }
  throw plat::ProtocolError("Unexpected SecExchange message");
}

void CipherPskOnly::forgetSecrets() {
  PskExchange::forgetSecrets();
  // state_ is left as it is, so a message that comes later is still refused after completion.
  ownEc_.destroy();
  s1_.clear();
}

}  // namespace rfbsec
