#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/Sha.h"
#include "plat/String.h"
#include "qvutil/SecNums.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherSuiteParam.h"
#include "rfb/Security.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class SConnection;
class SecVerifier;

// The server's cipher object of one suite: a cipher core in the server role
// and the base of the concrete suites, which run their key exchange over
// message 23 and re-key their record protection when the core says so.
class SCipher : public Security, private CipherCoreCallback {
 public:
  // The verifier is not owned and may be null.
  SCipher(uint32_t suite, SConnection& conn, SecVerifier* verifier);
  ~SCipher() override;

  uint32_t getNumber() const override { return suite_; }
  bool isEncrypted() const override;
  int encryptionBits() const override;
  plat::String getName() const override;
  plat::String getLevelText() const override;

  // Hands the randoms (the server's first) and the transcript to the core;
  // subclasses then start their exchange. The parameters are the client's.
  virtual void start(crypto::Bytes clientRandom, crypto::Bytes serverRandom,
                     const CipherSuiteParams& params, crypto::Bytes transcript);
  // One message 23 on the protocol object's input: false when more input
  // is needed, true when the message was handled.
  virtual bool processMsg();
  // The incoming direction uses new keys from the next message on.
  virtual void protectInput() {}
  // The viewer has authenticated.
  virtual void authenticated() {}
  // A finished cipher's state, for a connection handed to another process.
  virtual void serialise(rdr::OutStream& out) = 0;
  virtual void unserialise(rdr::InStream& in) = 0;
  // The viewer's identity bytes that its digest binds (its public key).
  std::vector<uint8_t> getPeerId() const override { return {}; }

  CipherCore& core() { return *core_; }
  const CipherCore& core() const { return *core_; }
  SecVerifier* getVerifier() const { return verifier_; }
  SConnection& conn() const { return conn_; }
  rdr::InStream* inStream() const { return in_; }

 protected:
  // After the exchange's shared secret: the core's notification and digest
  // under the new outgoing keys, then the protocol object's
  // securityExchangeDone.
  void exchangeDone();
  // The writer of key messages.
  MsgWriter* msgWriter();

  // CipherCoreCallback
  void outgoingKeysChanged() override {}
  void checkIncomingAlgorithm(uint32_t index) override;
  MsgWriter* getWriter() override { return msgWriter(); }
  void peerDigestVerified(crypto::Bytes digest) override {}

 private:
  uint32_t suite_;
  SConnection& conn_;
  std::unique_ptr<CipherCore> core_;
  SecVerifier* verifier_;
  rdr::InStream* in_;
};

// Makes the cipher objects of some suites.
class SCipherFactory {
 public:
  virtual ~SCipherFactory();
  virtual std::unique_ptr<SCipher> create(uint32_t suite, SConnection& conn) = 0;
  // Whether the suite can serve this connection given the client's
  // parameters.
  virtual bool isAvailable(uint32_t suite, const CipherSuiteParams& params, SConnection& conn) {
    return true;
  }
};

// The session's suites: lists the usable ones for a connection and makes
// their cipher objects.
class SCipherFactoryMgr {
 public:
  virtual ~SCipherFactoryMgr();
  // Appends the usable suites for the properties, in the server's order.
  virtual void usableSuites(qvutil::SecNums& out, const plat::StringSet& properties) = 0;
  // Whether the suite can serve this connection with the client's parameters.
  virtual bool isAvailable(uint32_t suite, const CipherSuiteParams& params, SConnection& conn) = 0;
  virtual std::unique_ptr<SCipher> createCipher(uint32_t suite, SConnection& conn) = 0;
};

}  // namespace rfb
