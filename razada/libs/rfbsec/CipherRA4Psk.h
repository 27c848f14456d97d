#pragma once

#include <cstdint>
#include <memory>

#include "crypto/EcKey.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/MBuf.h"
#include "rfbsec/CipherRA4.h"
#include "rfbsec/PskKeys.h"

namespace rdr {
class InStream;
}
namespace rfb {
class MsgWriter;
}

namespace rfbsec {

// The key exchange of the pre-shared-key suites, one body for both ends
// (docs/protocol/psk.md holds the bytes). Each yields a shared secret that
// only holders of both pre-shared keys can compute, and the bytes that go
// into the negotiation transcript.
class PskExchange {
 public:
  using Role = CipherRA4::Role;

  virtual ~PskExchange();
  // Server: sends its first message. Nothing for the client.
  virtual void start(rfb::MsgWriter& writer) = 0;
  // One message 23 after its type; replies through the writer. False when
  // the message has not fully arrived (nothing changed then).
  virtual bool processMsg(rdr::InStream& in, rfb::MsgWriter& writer) = 0;
  virtual bool complete() const = 0;
  // Valid once complete (secure).
  const plat::MBuf& sharedSecret() const { return secret_; }
  const plat::MBuf& transcript() const { return transcript_; }
  virtual void forgetSecrets();
  // The peer's RSA public key as received; empty for suites without RSA.
  virtual const plat::MBuf& peerKeyBytes() const { return noKey_; }

 protected:
  explicit PskExchange(PskKeys keys);
  // secret || viewer's key || server's key, the viewer's first at both ends.
  void appendKeys(plat::MBuf& secret) const;

  PskKeys keys_;
  plat::MBuf secret_;
  plat::MBuf transcript_;

 private:
  plat::MBuf noKey_;
};

// RA4 mixed with pre-shared keys (0x0602, 0x0703, 0x0F03): the messages of
// RA4, a check of the peer's RSA key against the digest the connection was
// set up with, and both keys appended to the shared secret.
class CipherRA4Psk : public PskExchange {
 public:
  // keys.peerRsaHash must hold the 32-byte digest; keys shorter than 16
  // bytes are refused ("PSK too short").
  CipherRA4Psk(uint32_t suite, Role role, const crypto::RsaPrivateKey* ownKey, PskKeys keys);
  ~CipherRA4Psk() override;

  void start(rfb::MsgWriter& writer) override;
  // Checks the peer's identity as soon as its key has arrived:
  // rfb::BadIdException "Bad peer identity" when it is not the one expected.
  bool processMsg(rdr::InStream& in, rfb::MsgWriter& writer) override;
  bool complete() const override { return ra4_->complete(); }
  void forgetSecrets() override;
  const plat::MBuf& peerKeyBytes() const override { return ra4_->peerKeyBytes(); }

 private:
  void verifyPeerIdentity() const;

  std::unique_ptr<CipherRA4> ra4_;
  bool identityChecked_ = false;
};

// Pre-shared keys with an ephemeral X25519 or X448 agreement and no RSA
// (0x0402, 0x0403, 0x0C03): S1 the server's public value, C1 the client's.
class CipherPskOnly : public PskExchange {
 public:
  CipherPskOnly(uint32_t suite, Role role, PskKeys keys);
  ~CipherPskOnly() override;

  void start(rfb::MsgWriter& writer) override;
  bool processMsg(rdr::InStream& in, rfb::MsgWriter& writer) override;
  bool complete() const override { return state_ == State::kDone; }
  void forgetSecrets() override;

 private:
  enum class State { kStart, kReadS1, kReadC1, kDone };

  void makeSecret(const crypto::EcKey& peer, const plat::MBuf& s1, const plat::MBuf& c1);

  Role role_;
  uint32_t curve_;
  State state_;
  crypto::EcKey ownEc_;
  plat::MBuf s1_;
};

// The suite without its pre-shared-key bit: the RA4 suite whose messages
// it shares.
uint32_t ra4SuiteOfPskSuite(uint32_t suite);
bool isRA4PskSuite(uint32_t suite);
bool isPskOnlySuite(uint32_t suite);

}  // namespace rfbsec
