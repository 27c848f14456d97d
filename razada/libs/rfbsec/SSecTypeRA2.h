#pragma once

#include <cstdint>
#include <memory>

#include "plat/SecureString.h"
#include "rfb/ConnClose.h"
#include "rfb/Security.h"
#include "rfbsec/SSecTypeFactoryMgr.h"
#include "rfbsec/SecTypeRA2.h"

namespace crypto {
class RsaPrivateKey;
}
namespace qvauth {
class UserPasswdVerifier;
}

namespace rfbsec {

// The user-name and password step of the server's security types, on the
// connection's current streams: the requirement byte (2 x password wanted)
// XOR (3 x user name wanted), the two short strings when anything is
// wanted, then the verifier's check, whose session goes to the connection.
class SSecTypeUserPasswd : public rfb::SSecType {
 public:
  SSecTypeUserPasswd(uint32_t number, rfb::SProtoV4Down& proto,
                     qvauth::UserPasswdVerifier& verifier);
  ~SSecTypeUserPasswd() override;

  // True once a session is set; throws the refusal otherwise.
  bool processMsg() override;
  void unserialise(rdr::InStream& in) override;
  void serialise(rdr::OutStream& out) override;

 private:
  using StateFn = bool (SSecTypeUserPasswd::*)();
  bool sendRequirements();
  bool readCredentials();
  bool verify();

  qvauth::UserPasswdVerifier& verifier_;
  StateFn state_;
  plat::SecureString user_;
  plat::SecureString password_;
};

// The server's RA2-based types: the RA2 key exchange with the server's
// private key puts everything after it under the session streams, the
// derived type's step runs there, then the "r" types run the fresh-key
// step and the "ne" types go back to the plain streams. A refusal in the
// derived step is held back until all that is done, after the security
// result may follow.
class SSecTypeRA2Base : public rfb::SSecType {
 public:
  SSecTypeRA2Base(uint32_t number, rfb::SProtoV4Down& proto, const crypto::RsaPrivateKey* key);
  ~SSecTypeRA2Base() override;

  bool processMsg() override;
  void unserialise(rdr::InStream& in) override;
  void serialise(rdr::OutStream& out) override;

 protected:
  using StateFn = bool (SSecTypeRA2Base::*)();
  void setStateFn(StateFn fn) { state_ = fn; }
  bool isDone() const { return state_ == nullptr; }
  // Runs the state once; false when it needs more input.
  bool runStep();
  // The step under the session streams; sets finalStep when it is done.
  virtual bool afterKeyExchange() = 0;
  // Keeps the refusal to raise once the handshake has finished.
  void deferClose(const rfb::ConnClose& reason);
  bool finalStep();

 private:
  bool keyExchange();
  bool freshKeySend();
  bool freshKeyReceive();
  bool finish();

  std::unique_ptr<SecTypeRA2> ra2_;
  rdr::InStream* plainIn_ = nullptr;
  rdr::OutStream* plainOut_ = nullptr;
  std::unique_ptr<rfb::ConnClose> deferred_;
  StateFn state_;
};

// Types 5, 6, 13, 129, 130 and 133: the credentials under the session
// streams.
class SSecTypeRA2 : public SSecTypeRA2Base {
 public:
  SSecTypeRA2(uint32_t number, rfb::SProtoV4Down& proto, qvauth::UserPasswdVerifier& verifier,
              const crypto::RsaPrivateKey* key);
  ~SSecTypeRA2() override;
  void unserialise(rdr::InStream& in) override;

 protected:
  bool afterKeyExchange() override;

 private:
  SSecTypeUserPasswd userPasswd_;
};

// The factories of the RA2-based types: the verifier and the server's key,
// neither owned.
class SSecTypeFactoryRA2Base : public SSecTypeFactory {
 public:
  SSecTypeFactoryRA2Base(SSecTypeFactoryMgr* mgr, qvauth::UserPasswdVerifier& verifier,
                         const crypto::RsaPrivateKey* key)
      : SSecTypeFactory(mgr), verifier_(verifier), key_(key) {}
  // Registers its numbers with the manager (again).
  virtual void registerTypes() = 0;

 protected:
  qvauth::UserPasswdVerifier& verifier_;
  const crypto::RsaPrivateKey* key_;
};

// Registers the families "RA2" and "RA2ne".
class SSecTypeRA2Factory : public SSecTypeFactoryRA2Base {
 public:
  SSecTypeRA2Factory(SSecTypeFactoryMgr* mgr, qvauth::UserPasswdVerifier& verifier,
                     const crypto::RsaPrivateKey* key);
  void registerTypes() override;
  std::unique_ptr<rfb::SSecType> create(uint32_t number, rfb::SProtoV4Down& proto) override;
};

}  // namespace rfbsec
