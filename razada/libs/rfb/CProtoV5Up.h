#pragma once

#include <cstdint>
#include <memory>

#include "qvauth/CAuthProto.h"
#include "qvutil/SecNums.h"
#include "rfb/CCipher.h"
#include "rfb/CMsgWriter.h"
#include "rfb/CProto.h"
#include "rfb/CipherSuiteParam.h"
#include "rfb/SecVerifier.h"

namespace rfb {

// Versions 5 and up: the client offers cipher suites (message 21), the
// server picks one, the suite's cipher object runs its key exchange (23),
// both ends switch keys and prove the negotiation with digests (22), the
// session's verifier may check the server, and the authentication-method
// exchange (6, 7, 24) runs inside the protected stream. Key messages are
// taken from then on for the rest of the connection.
class CProtoV5Up : public CProto, public SecVerifierCallback, public qvauth::CAuthProtoCallback {
 public:
  enum SecState : uint32_t {
    SecInit = 0,
    SecExchange = 1,
    SecSetKeys = 2,
    SecDigest = 3,
    SecVerifying = 4,
    AuthProto = 5,
    PostAuth = 6,
  };
  static constexpr int kRandomLen = 32;

  // Takes the writer.
  CProtoV5Up(CConnection* conn, std::unique_ptr<CMsgWriterV4> writer);
  ~CProtoV5Up() override;

  bool isNormal() const override { return true; }
  void start() override;
  void authenticated() override;
  Security* getSecurity() override { return cipher_.get(); }
  CMsgWriter* getWriter() override { return writer_.get(); }
  CMsgWriterV4* writerV4() const { return writer_.get(); }
  void outStreamChanged() override;
  void keyExchangeDone() override;

  // SecVerifierCallback
  void verified() override;

  SecState secState() const { return secState_; }
  static const char* secStateName(SecState s);
  const qvutil::SecNums& suites() const { return suites_; }
  const CipherSuiteParams& params() const { return params_; }
  CCipher* cipher() const { return cipher_.get(); }
  qvauth::CAuthProtoImpl& authProto() { return *authProto_; }

 protected:
  // The message dispatcher, run once a message frame has begun.
  bool readMsgType();
  virtual bool setStateFn(StateFn fn) = 0;
  virtual bool endOfMsg() = 0;
  // Normal-state messages of the version; false for a type it lacks.
  virtual bool selectReader(int type) = 0;
  virtual bool readCloseReasonMsg() = 0;
  virtual bool readServerInitMsg();

 private:
  // qvauth::CAuthProtoCallback
  rdr::InStream& getInStream() override { return *in_; }
  rdr::OutStream& startMsg(int type) override { return writer_->startMsg(type); }
  void endMsg(bool flush) override { writer_->endMsg(flush); }
  const plat::MBuf& getSessionId() override;
  void flush() override { writer_->flush(); }
  void fail(const plat::Exception& e) override;
  void authDone() override;
  void waitForUser(bool waiting) override;

  bool processCipherSelection();
  bool processSecExchange();
  bool processKeyMsg();
  bool endKeyMsg();
  bool processDigest();
  bool processAuthMsg();
  // Chooses the reader of a message after authentication; false when the
  // type is not allowed, with the suffix of the refusal.
  bool processPostAuthMsg(const char** suffix);

  std::unique_ptr<CMsgWriterV4> writer_;
  std::unique_ptr<CCipher> cipher_;
  CCipherFactory* cipherFactory_;
  std::unique_ptr<qvauth::CAuthProtoImpl> authProto_;
  uint8_t clientRandom_[kRandomLen] = {};
  CipherSuiteParams params_;
  qvutil::SecNums suites_;
  SecState secState_ = SecInit;
};

}  // namespace rfb
