#pragma once

#include <cstdint>
#include <memory>

#include "crypto/AesEaxStream.h"
#include "crypto/RsaKey.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/MBuf.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfbsec {

// The RA2 key exchange, one body for both ends (docs/protocol/ra2.md holds
// the bytes): RSA public keys and nonces, EAX session streams, key
// confirmation and the fresh-key re-derivation of the "r" types.
class SecTypeRA2 {
 public:
  enum Role { kClient = 0, kServer = 1 };

  // The plain streams and our own private key stay the caller's.
  SecTypeRA2(uint32_t number, Role role, rdr::InStream* in, rdr::OutStream* out,
             const crypto::RsaPrivateKey* ownKey);
  ~SecTypeRA2();
  SecTypeRA2(const SecTypeRA2&) = delete;
  SecTypeRA2& operator=(const SecTypeRA2&) = delete;

  // One step of the exchange; false when it needs more input. Reads of a
  // step come from one stream only, whose checkpoint is set after it.
  bool step();
  bool complete() const { return state_ == State::kDone; }
  // The session key length: 16 or 32.
  size_t keyLength() const { return keyLen_; }

  // Valid once complete.
  crypto::AesEaxInStream* sessionIn() { return sessionIn_.get(); }
  crypto::AesEaxOutStream* sessionOut() { return sessionOut_.get(); }
  // The peer's RSA public key in the fixed-width form, as on the wire.
  const plat::MBuf& peerKeyBytes() const { return peerKeyBytes_; }
  const crypto::RsaKey& peerKey() const { return peerKey_; }

  // Fresh-key step, on the session streams. The server sends first; the
  // client answers and switches at once; the server switches on the answer.
  void sendFresh();
  // False while the peer's bytes are still missing.
  bool receiveFresh();

  // A finished exchange's session streams, for a connection handed to
  // another process: u8 key length, then the input's and the output's state.
  void serialiseSession(rdr::OutStream& out);
  // Reads them back over the plain streams; the exchange is then complete.
  void unserialiseSession(rdr::InStream& in);

 private:
  enum class State { kStart, kReadS1, kReadC1, kReadS2, kReadConfirm, kDone };

  void writeOwnKey(plat::MBuf& record);
  void deriveSessionKeys();
  void confirmation(bool client, uint8_t out[32]) const;
  void rekey();
  void randomBytes(uint8_t* buf, size_t n);

  uint32_t number_;
  Role role_;
  rdr::InStream* in_;
  rdr::OutStream* out_;
  // Our own copy: the key's block reader resumes across steps, so a key
  // shared between connections must not carry one exchange's half-read.
  // Throws when this end has none (a state read back).
  crypto::RsaPrivateKey& key();
  std::unique_ptr<crypto::RsaPrivateKey> ownKey_;
  size_t keyLen_;
  State state_ = State::kStart;
  crypto::RsaKey peerKey_;
  plat::MBuf peerKeyBytes_;
  plat::MBuf serverKeyBytes_;
  plat::MBuf clientKeyBytes_;
  plat::MBuf clientNonce_;
  plat::MBuf serverNonce_;
  plat::MBuf keyC2S_;
  plat::MBuf keyS2C_;
  plat::MBuf ownFresh_;
  bool freshSent_ = false;
  std::unique_ptr<crypto::AesEaxInStream> sessionIn_;
  std::unique_ptr<crypto::AesEaxOutStream> sessionOut_;
};

}  // namespace rfbsec
