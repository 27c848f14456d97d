#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/Sha.h"
#include "qvutil/SecNums.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherSuiteParam.h"
#include "rfb/Security.h"

namespace rdr {
class InStream;
}

namespace rfb {

class CConnection;
class MsgWriter;
class SecVerifier;

// The viewer's cipher object of one suite: a cipher core in the client role
// and the base of the concrete suites, which run their key exchange over
// message 23 and re-key their record protection when the core says so.
class CCipher : public CSecurity, public CipherCoreCallback {
 public:
  // The verifier is not owned and may be null.
  CCipher(uint32_t suite, CConnection& conn, SecVerifier* verifier);
  ~CCipher() override;

  uint32_t getNumber() const override { return suite_; }
  bool isEncrypted() const override;
  int encryptionBits() const override;
  plat::String getName() const override;
  plat::String getLevelText() const override;

  // Hands the randoms (ours first) and the transcript to the core;
  // subclasses then start their exchange.
  virtual void startKeyExchange(crypto::Bytes ownRandom, crypto::Bytes peerRandom,
                                const CipherSuiteParams& params, crypto::Bytes transcript);
  // The incoming direction uses new keys from the next message on.
  virtual void incomingKeysChanged() {}
  // One message 23 on the protocol object's input: false when more input
  // is needed, true when the message was handled.
  virtual bool processKeyExchangeMsg();
  virtual void authenticated() {}
  // Whether the suite protects the version-6 media channel; under such a
  // suite media flows only over the protected channel.
  virtual bool protectsMedia() const { return false; }

  // CipherCoreCallback
  void outgoingKeysChanged() override {}
  void checkIncomingAlgorithm(uint32_t index) override;
  MsgWriter* getWriter() override;
  void peerDigestVerified(crypto::Bytes digest) override {}

  // After establishSharedSecret: our notification and digest, then the
  // protocol object's keyExchangeDone.
  void keyExchangeDone();

  CipherCore& core() { return *core_; }
  const CipherCore& core() const { return *core_; }
  SecVerifier* getVerifier() const { return verifier_; }
  CConnection& conn() const { return conn_; }
  // The protocol object's input stream when the cipher was made.
  rdr::InStream* inStream() const { return in_; }

 private:
  uint32_t suite_;
  CConnection& conn_;
  std::unique_ptr<CipherCore> core_;
  SecVerifier* verifier_;
  rdr::InStream* in_;
};

// Makes the cipher objects of suites and the parameters they send with the
// offer.
class CCipherFactory {
 public:
  virtual ~CCipherFactory();
  virtual std::unique_ptr<CCipher> create(uint32_t suite, CConnection& conn) = 0;
  // Appends the parameter records that the offered suites want sent.
  virtual void addParams(CConnection& conn, const qvutil::SecNums& suites,
                         CipherSuiteParams& params) {}
};

}  // namespace rfb
