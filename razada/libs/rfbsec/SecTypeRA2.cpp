/*
 * Carries out the RA2 handshake for either role: the sides swap public keys, each sends a nonce
 * encrypted to the other's key, and both derive one session key per direction. step takes a server
 * from kStart through kReadC1 and a client from kReadS1 through kReadS2, then both check the
 * peer's confirmation in kReadConfirm. After that the session streams can be used, rekeyed with
 * sendFresh and receiveFresh, or saved. Nonces, keys and key records are filed as client's and
 * server's, not as own and peer's, so both roles compute alike.
 */
#include "rfbsec/SecTypeRA2.h"

#include <cstring>

#include "crypto/Kdf.h"
#include "crypto/RandomStream.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/Sha.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "rfb/SecTypes.h"

namespace rfbsec {

namespace {

constexpr int kOaepDigestBits = 256;
constexpr size_t kConfirmLen = 32;

crypto::Bytes bytes(const plat::MBuf& b) {
  return crypto::Bytes(b.data(), static_cast<size_t>(b.size()));
}

crypto::Bytes text(const char* s) {
  return crypto::Bytes(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
}

// The derivation and the confirmation both take in this encoding, so a key must give the same
// bytes whether it is our own or was parsed from the peer.
void publicForm(const crypto::RsaKey& key, plat::MBuf& out) {
  rdr::MemOutStream mem;
  key.writePublic(mem, false);
  out.assign(mem.length(), mem.data());
}

// Marked secure before any secret goes in; the callers overwrite all n bytes before using them.
void secureBuf(plat::MBuf& b, size_t n) {
  b.setSecure(true);
  b.assign(0, nullptr, static_cast<int32_t>(n));
  b.resize(static_cast<int32_t>(n));
}

}  // namespace

SecTypeRA2::SecTypeRA2(uint32_t number, Role role, rdr::InStream* in, rdr::OutStream* out,
                       const crypto::RsaPrivateKey* ownKey)
    : number_(number),
      role_(role),
      in_(in),
      out_(out),
      keyLen_(static_cast<size_t>(rfb::secTypeBits(number)) / 8) {
  // 128 bits give 16 bytes and 256 give 32; nonces and fresh bytes have this length too.
  if (keyLen_ != 16 && keyLen_ != 32)
    throw plat::ExceptionFmt("Security type %d is not an RA2 type", static_cast<int>(number));
  // A state read back runs no exchange: the key is needed only by one that runs.
  if (ownKey && !ownKey->empty()) {
    ownKey_ = std::make_unique<crypto::RsaPrivateKey>();
    ownKey_->assign(*ownKey);
  }
  clientNonce_.setSecure(true);
  serverNonce_.setSecure(true);
  keyC2S_.setSecure(true);
  keyS2C_.setSecure(true);
  ownFresh_.setSecure(true);
  state_ = role_ == kServer ? State::kStart : State::kReadS1;
}

SecTypeRA2::~SecTypeRA2() = default;

crypto::RsaPrivateKey& SecTypeRA2::key() {
  if (!ownKey_) throw plat::Exception("RA2 needs an RSA key");
  return *ownKey_;
}

void SecTypeRA2::randomBytes(uint8_t* buf, size_t n) {
  crypto::RandomStream random;
  random.copyBytes(buf, static_cast<int32_t>(n));
}

void SecTypeRA2::writeOwnKey(plat::MBuf& record) {
  publicForm(key(), record);
  out_->writeBytes(record.data(), record.size());
}

// True means a state was completed, not that the exchange is over, so the caller repeats the call.
// False means more input is needed, and the same state runs again.
bool SecTypeRA2::step() {
  switch (state_) {
    case State::kStart:  // server: S1 is our public key
      writeOwnKey(serverKeyBytes_);
      out_->flush();
      state_ = State::kReadC1;
      return true;

    case State::kReadS1: {  // client: S1, then C1
      if (!peerKey_.readPublic(*in_, false)) return false;
      if (peerKey_.empty()) throw plat::ProtocolError("RA2 server sent no key");
      publicForm(peerKey_, peerKeyBytes_);
      serverKeyBytes_.assign(peerKeyBytes_);
      in_->setCheckpoint();
      writeOwnKey(clientKeyBytes_);
      secureBuf(clientNonce_, keyLen_);
      randomBytes(clientNonce_.data(), keyLen_);
      peerKey_.encryptOaep(*out_, keyLen_, clientNonce_.data(), kOaepDigestBits);
      out_->flush();
      state_ = State::kReadS2;
      return true;
    }

    case State::kReadC1: {  // server: C1, then S2 and our confirmation
      // The key's bytes arrive over several steps: its record is made once
      // the whole key is in.
      if (peerKeyBytes_.size() == 0) {
        if (!peerKey_.readPublic(*in_, false)) return false;
        if (peerKey_.empty()) throw plat::ProtocolError("RA2 client sent no key");
        publicForm(peerKey_, peerKeyBytes_);
        clientKeyBytes_.assign(peerKeyBytes_);
        // The key is kept: a nonce still on its way must not rewind to it.
        in_->setCheckpoint();
      }
      plat::MBuf nonce;
      nonce.setSecure(true);
      if (!key().decryptOaep(*in_, nonce, kOaepDigestBits)) return false;
      // Nothing marks where one nonce ends and the other begins in the derivation, so each must be
      // exactly keyLen_ bytes.
      if (static_cast<size_t>(nonce.size()) != keyLen_)
        throw plat::ProtocolError("RA2 nonce has the wrong length");
      clientNonce_ = std::move(nonce);
      in_->setCheckpoint();
      secureBuf(serverNonce_, keyLen_);
      randomBytes(serverNonce_.data(), keyLen_);
      peerKey_.encryptOaep(*out_, keyLen_, serverNonce_.data(), kOaepDigestBits);
      out_->flush();
      // S2 has to leave on the plain stream first, because the client cannot build its session
      // streams without this nonce. The confirmation below is the first data sent through ours.
      deriveSessionKeys();
      uint8_t confirm[kConfirmLen];
      confirmation(false, confirm);
      sessionOut_->writeBytes(confirm, sizeof confirm);
      sessionOut_->flush();
      state_ = State::kReadConfirm;
      return true;
    }

    case State::kReadS2: {  // client: S2, then our confirmation
      plat::MBuf nonce;
      nonce.setSecure(true);
      if (!key().decryptOaep(*in_, nonce, kOaepDigestBits)) return false;
      if (static_cast<size_t>(nonce.size()) != keyLen_)
        throw plat::ProtocolError("RA2 nonce has the wrong length");
      serverNonce_ = std::move(nonce);
      in_->setCheckpoint();
      deriveSessionKeys();
      uint8_t confirm[kConfirmLen];
      confirmation(true, confirm);
      sessionOut_->writeBytes(confirm, sizeof confirm);
      sessionOut_->flush();
      state_ = State::kReadConfirm;
      return true;
    }

    case State::kReadConfirm: {
      uint8_t got[kConfirmLen], want[kConfirmLen];
      sessionIn_->copyBytes(got, sizeof got);
      // The server expects the client's label and the client the server's, so our own confirmation
      // sent back would not match. A difference in nonces or key records also shows up here.
      confirmation(role_ == kServer, want);
      if (!plat::secureEqual(got, want, sizeof got))
        throw plat::ProtocolError("Session key mismatch");
      sessionIn_->setCheckpoint();
      state_ = State::kDone;
      return true;
    }

    case State::kDone:
      return true;
  }
  return true;
}

// The key material is the client's nonce, then the server's, 16 + 16 = 32 bytes for a 128-bit
// type; the info is the server's key record, then the client's. Both ends must keep this order.
// Only the label differs between the two hkdfSha calls, and it alone makes the two directions'
// keys differ.
void SecTypeRA2::deriveSessionKeys() {
  plat::MBuf ikm;
  ikm.setSecure(true);
  ikm.assign(clientNonce_.size(), clientNonce_.data(), clientNonce_.size() + serverNonce_.size());
  ikm.resize(clientNonce_.size() + serverNonce_.size());
  std::memcpy(ikm.data() + clientNonce_.size(), serverNonce_.data(), serverNonce_.size());
  plat::MBuf info;
  info.assign(serverKeyBytes_.size(), serverKeyBytes_.data(),
              serverKeyBytes_.size() + clientKeyBytes_.size());
  info.resize(serverKeyBytes_.size() + clientKeyBytes_.size());
  std::memcpy(info.data() + serverKeyBytes_.size(), clientKeyBytes_.data(), clientKeyBytes_.size());
  crypto::hkdfSha(keyC2S_, 256, keyLen_, text("RA2 client to server"), bytes(ikm), bytes(info));
  crypto::hkdfSha(keyS2C_, 256, keyLen_, text("RA2 server to client"), bytes(ikm), bytes(info));
  bool client = role_ == kClient;
  sessionIn_ = std::make_unique<crypto::AesEaxInStream>(in_, bytes(client ? keyS2C_ : keyC2S_));
  sessionOut_ = std::make_unique<crypto::AesEaxOutStream>(out_, bytes(client ? keyC2S_ : keyS2C_));
}

void SecTypeRA2::confirmation(bool client, uint8_t out[32]) const {
  crypto::Sha sha(256);
  sha.update(text(client ? "RA2 confirm client" : "RA2 confirm server"));
  sha.update(bytes(clientNonce_));
  sha.update(bytes(serverNonce_));
  sha.update(bytes(serverKeyBytes_));
  sha.update(bytes(clientKeyBytes_));
  sha.final(out, kConfirmLen);
}

// The bytes travel under the current session keys and stay in ownFresh_, where receiveFresh needs
// them for the derivation.
void SecTypeRA2::sendFresh() {
  if (!complete()) throw plat::Exception("RA2 fresh key before the key exchange");
  secureBuf(ownFresh_, keyLen_);
  randomBytes(ownFresh_.data(), keyLen_);
  sessionOut_->writeBytes(ownFresh_.data(), static_cast<int32_t>(keyLen_));
  sessionOut_->flush();
  freshSent_ = true;
}

bool SecTypeRA2::receiveFresh() {
  if (!complete()) throw plat::Exception("RA2 fresh key before the key exchange");
  // The derivation takes in ownFresh_, which a server must have filled by now; a client fills it
  // further down.
  if (role_ == kServer && !freshSent_) throw plat::Exception("RA2 fresh key out of order");
  plat::MBuf peerFresh;
  secureBuf(peerFresh, keyLen_);
  // Read before the client sends anything, so a wait here can be repeated from the top without
  // sending a second set of fresh bytes.
  sessionIn_->copyBytes(peerFresh.data(), static_cast<int32_t>(keyLen_));
  sessionIn_->setCheckpoint();
  if (role_ == kClient) {
    // Has to go out before setKey, since the server still reads with the old key at this point.
    sendFresh();
    // Server fresh bytes first in the derivation, whoever derives.
    std::swap(peerFresh, ownFresh_);
  }
  // ownFresh_ now holds the server's bytes, peerFresh the client's.
  const plat::MBuf& fs = ownFresh_;
  const plat::MBuf& fc = peerFresh;
  // Chains each new key to the old one: with 16-byte keys the input is 16 old + 16 server + 16
  // client = 48 bytes. Both directions share the fresh bytes, so the old key and the salt keep
  // them apart.
  auto derive = [&](plat::MBuf& key, const char* salt) {
    plat::MBuf ikm;
    ikm.setSecure(true);
    int32_t n = key.size() + fs.size() + fc.size();
    ikm.assign(key.size(), key.data(), n);
    ikm.resize(n);
    std::memcpy(ikm.data() + key.size(), fs.data(), fs.size());
    std::memcpy(ikm.data() + key.size() + fs.size(), fc.data(), fc.size());
    plat::MBuf fresh;
    crypto::hkdfSha(fresh, 256, keyLen_, text(salt), bytes(ikm), crypto::Bytes());
    key = std::move(fresh);
  };
  derive(keyC2S_, "RA2 rekey client to server");
  derive(keyS2C_, "RA2 rekey server to client");
  // Bytes already waiting here came in under the old key, so they are refused before the switch.
  if (sessionIn_->hasPendingData()) throw plat::ProtocolError("RA2 data before the new keys");
  bool client = role_ == kClient;
  sessionOut_->setKey(bytes(client ? keyC2S_ : keyS2C_));
  sessionIn_->setKey(bytes(client ? keyS2C_ : keyC2S_));
  ownFresh_.clear();
  return true;
}

void SecTypeRA2::serialiseSession(rdr::OutStream& out) {
  if (!complete()) throw plat::Exception("RA2 session before the key exchange");
  // unserialiseSession reads in this same order: the length byte, 16 or 32, then the incoming and
  // the outgoing stream.
  out.writeU8(static_cast<uint8_t>(keyLen_));
  sessionIn_->serialize(out);
  sessionOut_->serialize(out);
}

void SecTypeRA2::unserialiseSession(rdr::InStream& in) {
  if (in.readU8() != keyLen_) throw plat::Exception("RA2 session of another key length");
  // Restored into locals first, so a failure while reading leaves the present streams and state as
  // they were.
  auto sessionIn = std::make_unique<crypto::AesEaxInStream>(in_);
  auto sessionOut = std::make_unique<crypto::AesEaxOutStream>(out_);
  sessionIn->deserialize(in);
  sessionOut->deserialize(in);
  sessionIn_ = std::move(sessionIn);
  sessionOut_ = std::move(sessionOut);
  state_ = State::kDone;
}

}  // namespace rfbsec
