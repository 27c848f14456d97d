#pragma once

#include <cstdint>
#include <memory>

#include "qvauth/SAuthProto.h"
#include "rdr/FramedInStream.h"
#include "rfb/ConnClose.h"
#include "rfb/SCipher.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProto.h"
#include "rfb/SecVerifier.h"

namespace rfb {

// No suite of the client's offer can serve the connection.
class NoMatchingCipherSuites : public ConnClose {
 public:
  NoMatchingCipherSuites();
  ~NoMatchingCipherSuites() override;
};

// Versions 5 and up on the server: the client offers cipher suites (message
// 21), the server picks one, the suite's exchange runs (23), both ends
// switch keys and prove the negotiation with digests (22), then the
// authentication protocol runs inside the protected stream. Every message,
// the security phase included, is one frame-format-4 message beginning
// with a u16 type.
class SProtoV5Up : public SProto, private SecVerifierCallback, private qvauth::SAuthProtoCallback {
 public:
  enum SecState : uint32_t {
    SecInit = 0,
    SecExchange = 1,
    SecSetKeys = 2,
    AuthProto = 3,
    AuthWaitingKeyExDone = 4,
    AuthSetKeys = 5,
    AuthCompleted = 6,
    PostAuth = 7,
  };
  static constexpr int kRandomLen = 32;

  ~SProtoV5Up() override;

  bool extensionsReady() const override;
  void start() override {}
  bool processSecurityMsg() override { return processNormalMsg(); }
  bool processQueryingMsg() override { return processNormalMsg(); }
  bool processClientInitMsg() override { return processNormalMsg(); }
  bool processInitExtsMsg() override { return processNormalMsg(); }
  bool processNormalMsg() override;
  void authSucceeded() override;
  void writeConnFailed(const ConnClose& reason) override;
  Security* getSecurity() override { return cipher_.get(); }
  SMsgWriter* getMsgWriter() override { return writer_.get(); }
  void serialise(rdr::OutStream& out) override;
  void unserialise(rdr::InStream& in) override;
  void inStreamChanged() override;
  void outStreamChanged() override;
  void securityExchangeDone() override;

  SecState secState() const { return secState_; }
  static const char* secStateName(SecState s);
  SCipher* cipher() const { return cipher_.get(); }

 protected:
  // Takes the writer; the connection's version must be major.0.
  SProtoV5Up(SConnection* conn, std::unique_ptr<SMsgWriterV5> writer, int major);

  // Version-specific normal messages, tried before the common table.
  virtual bool decodeExtraMsg(int type) { return false; }
  bool moreInMsg() override { return !framedIn_.atEnd(); }

  rdr::InStreamV4 framedIn_;

 private:
  // SecVerifierCallback
  void verified() override;
  // qvauth::SAuthProtoCallback
  rdr::InStream& authInStream() override { return *in_; }
  rdr::OutStream& startAuthMsg(int type) override { return writer_->startMsg(type); }
  void endAuthMsg(bool flush) override { writer_->endMsg(flush); }
  const plat::MBuf& authBinding() override;
  void authenticated(std::unique_ptr<SSession> session) override;
  const plat::StringSet& authIoProperties() override;
  void authClose(const ConnClose& reason) override;

  bool readFrameHeader();
  bool readMsgType();
  bool endOfMsg();
  bool atMessageBoundary() const { return !framedIn_.inMsg(); }
  bool readCloseReasonMsg();
  bool processCipherRequest();
  bool processSecExchange();
  bool processKeyMsg();
  bool endKeyMsg();
  bool processDigest();
  bool processAuthMsg();
  bool processPostAuthMsg(const char** suffix);
  bool neverRuns();
  void startAuthProto();
  void completeSecurity();

  std::unique_ptr<SMsgWriterV5> writer_;
  std::unique_ptr<SCipher> cipher_;
  SCipherFactoryMgr* cipherFactory_ = nullptr;
  qvauth::SAuthProtoFactory* authFactory_ = nullptr;
  std::unique_ptr<qvauth::SAuthProto> authProto_;
  SecState secState_ = SecInit;
};

}  // namespace rfb
