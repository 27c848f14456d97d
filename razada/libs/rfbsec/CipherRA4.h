#pragma once

#include <cstdint>
#include <memory>

#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/MBuf.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr
namespace rfb {
class MsgWriter;
}

namespace rfbsec {

// The RA4 key exchange of the suites 0x0202, 0x0303, 0x0B03 and 0x0204, one
// body for both ends (docs/protocol/ra4.md holds the bytes): RSA public keys
// with RSA-OAEP nonces and an ephemeral X25519 or X448 agreement, over three
// messages 23 (S1, C1, S2). It yields the shared secret and the bytes that
// go into the negotiation transcript.
class CipherRA4 {
 public:
  enum Role { kClient = 0, kServer = 1 };
  static constexpr int kMsgType = 23;
  static constexpr size_t kNonceLen = 32;

  // Our own private key stays the caller's (a copy is kept).
  CipherRA4(uint32_t suite, Role role, const crypto::RsaPrivateKey* ownKey);
  ~CipherRA4();
  CipherRA4(const CipherRA4&) = delete;
  CipherRA4& operator=(const CipherRA4&) = delete;

  // Server: sends S1. Nothing for the client, which waits for S1.
  void start(rfb::MsgWriter& writer);
  // One message 23 after its type; replies go through the writer. False
  // when the message has not fully arrived (nothing changed then).
  bool processMsg(rdr::InStream& in, rfb::MsgWriter& writer);
  bool complete() const { return state_ == State::kDone; }
  uint32_t suite() const { return suite_; }

  // Valid once complete: Z || Rc || Rs (secure) and S1 || C1 || S2.
  const plat::MBuf& sharedSecret() const { return secret_; }
  const plat::MBuf& transcript() const { return transcript_; }
  // Wipes the shared secret and the transcript once the core has them.
  void forgetSecrets();
  // The peer's RSA public key in its fixed-width form, as received.
  const plat::MBuf& peerKeyBytes() const { return peerKeyBytes_; }

  // Server state for a connection handed to another process: u16 length
  // and the peer's key bytes; only once complete.
  void serialise(rdr::OutStream& out) const;
  void unserialise(rdr::InStream& in);

  // Limits of what a peer may send.
  static constexpr int32_t kMaxRsaKeyBytes = 4 + 2 * (crypto::RsaKey::kMaxBits / 8);

 private:
  enum class State { kStart, kReadS1, kReadC1, kReadS2, kDone };

  // The peer's public key, read whole from the stream.
  void readPeerKey(rdr::InStream& in, plat::MBuf& record);
  // An RSA block under our key, whole.
  void readOwnBlock(rdr::InStream& in, plat::MBuf& record);
  void readPeerEc(rdr::InStream& in, plat::MBuf& record, crypto::EcKey& peerEc);
  void decryptNonce(const plat::MBuf& block, plat::MBuf& nonce);
  void agree(const crypto::EcKey& peerEc, plat::MBuf& z);
  void makeSecret(const plat::MBuf& z);
  void send(rfb::MsgWriter& writer, const plat::MBuf& body);

  uint32_t suite_;
  Role role_;
  uint32_t curve_;
  // Throws when this end has none (a state read back).
  crypto::RsaPrivateKey& key();
  std::unique_ptr<crypto::RsaPrivateKey> ownKey_;
  State state_;
  crypto::EcKey ownEc_;
  crypto::RsaKey peerKey_;
  plat::MBuf peerKeyBytes_;
  plat::MBuf clientNonce_;
  plat::MBuf serverNonce_;
  plat::MBuf z_;
  plat::MBuf secret_;
  plat::MBuf transcript_;
};

}  // namespace rfbsec
