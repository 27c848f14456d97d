#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "intText/SAuthInteractiveText.h"
#include "io/MsgIpc.h"
#include "plat/Timer.h"
#include "qvauth/SAuth.h"
#include "qvauth/SAuthProtoImpl.h"
#include "qvauth/SAuthUserPasswd.h"
#include "rfb/SConnection.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SSecTypeFactoryMgr.h"
#include "svr/RootSecUpv.h"

namespace plat {
class IntParameter;
class StringParameter;
}  // namespace plat
namespace rfbsec {
class SCipherRA4Factory;
class SCipherRA4neFactory;
class SCipherRA4PskFactory;
class SSecTypeRA2Factory;
}  // namespace rfbsec
namespace sso {
class RootSecAcceptorFactory;
class SAuthSSOFactory;
class SSecTypeSSOFactory;
}  // namespace sso

// The root co-process's security service: the server program hands each
// viewer connection's security phase here ("SecIpc"), relays the viewer's
// bytes under the connection's own name and gets back the connection's
// output, then the outcome: the user and the protocol object's state to
// carry on from, or the close reason. The server's private key is read
// here and never leaves this process.
namespace svr {

// `RsaPrivateKeyFile`: where the co-process keeps the server's key. By
// default under root's home, the computer's key for uid 0 and one of its
// own for each other launching user ("<app>-<uid>.privatekey").
plat::StringParameter& rsaPrivateKeyFileParam();
// `MaxSecurityPhases`: the most viewer connections one co-process keeps in
// their security phase at once (64); a "SecIpc" beyond them is refused.
plat::IntParameter& maxSecurityPhasesParam();
// `SecurityPhaseTimeout`: the seconds a phase may take (120); then the
// co-process ends it with outcome 3, unasked.
plat::IntParameter& securityPhaseTimeoutParam();

class SecIpcSConn;

class RootCoprocessSec : private io::MsgIpc::Reader,
                         private crypto::RsaPrivateKeyStore::Callback,
                         private plat::Timer::Callback {
 public:
  // Registers "GetPublicKey", "GeneratePrivateKey" and "SecIpc" on the
  // channel, and the system verifier for the launching user.
  RootCoprocessSec(io::MsgIpc& channel, uid_t launchingUser);
  ~RootCoprocessSec() override;
  RootCoprocessSec(const RootCoprocessSec&) = delete;
  RootCoprocessSec& operator=(const RootCoprocessSec&) = delete;

  // The factories and options every connection's own managers start from;
  // each connection adds the offer of its own "SecIpc".
  rfbsec::SSecTypeFactoryMgr& secTypes() { return secTypes_; }
  rfbsec::SCipherFactoryMgr& ciphers() { return ciphers_; }
  qvauth::SAuthFactoryMgr& methods() { return methods_; }
  qvauth::UserPasswdVerifierMgr& verifiers() { return verifiers_; }
  intText::InteractiveTextVerifierMgr& interactiveVerifiers() { return itVerifiers_; }
  crypto::RsaPrivateKeyStoreFile& keyStore() { return store_; }
  // The key the security factories use: the stored one once it exists.
  const crypto::RsaPrivateKey& key() const { return key_; }
  // The password checks running off the loop: the loop watches the
  // descriptor and calls checksEnded when it is readable.
  int checkWakeFd() const { return systemVerifier_->wakeFd(); }
  void checksEnded() { systemVerifier_->checksEnded(); }

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void generating(bool started) override;
  // Loads the stored key for the factories when they have none yet.
  void refreshKey();
  // Ends the phases past their time, then waits for the oldest's.
  bool timerExpired(plat::Timer* timer) override;
  void armPhaseTimer();
  static int64_t phaseTimeoutTicks();

  io::MsgIpc& channel_;
  rfbsec::SSecTypeFactoryMgr secTypes_;
  rfbsec::SCipherFactoryMgr ciphers_;
  qvauth::SAuthFactoryMgr methods_;
  qvauth::UserPasswdVerifierMgr verifiers_;
  std::unique_ptr<RootSecUpv> systemVerifier_;
  std::unique_ptr<qvauth::SAuthUserPasswdFactory> userPasswd_;
  intText::InteractiveTextVerifierMgr itVerifiers_;
  std::unique_ptr<intText::SAuthInteractiveTextFactory> interactive_;
  crypto::RsaPrivateKeyStoreFile store_;
  bool replySent_ = false;
  crypto::RsaPrivateKey key_;
  std::unique_ptr<rfbsec::SCipherRA4PskFactory> ra4Psk_;
  std::unique_ptr<rfbsec::SCipherRA4neFactory> ra4ne_;
  std::unique_ptr<rfbsec::SCipherRA4Factory> ra4_;
  std::unique_ptr<rfbsec::SSecTypeRA2Factory> ra2_;
  std::unique_ptr<sso::RootSecAcceptorFactory> acceptors_;
  std::unique_ptr<sso::SSecTypeSSOFactory> ssoTypes_;
  std::unique_ptr<sso::SAuthSSOFactory> sso_;
  // The open phases, oldest first; each takes itself off when it goes.
  std::vector<SecIpcSConn*> phases_;
  plat::Timer phaseTimer_;
};

class SecIpcRelayIo;

// Holds the connection's io; a base of its own so that the io outlives the
// connection's protocol object, which may still use its streams when it goes.
struct SecIpcRelayIoOwner {
  SecIpcRelayIoOwner();
  ~SecIpcRelayIoOwner();
  std::unique_ptr<SecIpcRelayIo> relayIo;
};

// One viewer connection's security phase, fed from the relayed bytes. It
// owns itself: it is destroyed when the phase ends or is aborted. Its
// reader base is public so that the service can tell it from the channel's
// other readers.
class SecIpcSConn : private SecIpcRelayIoOwner,
                    private rfb::SConnCallback,
                    public rfb::SConnection,
                    public io::MsgIpc::Reader {
 public:
  // Both buffers' limit.
  static constexpr int32_t kMaxBuffered = 1048576;

  // Reads the "SecIpc" payload after the connection's name, which its
  // reader checked is free, into managers of its own made from the
  // service's, and starts the phase. A malformed payload or a version
  // without a protocol throws, and the service ends that request alone.
  // Once started it joins `openPhases` (when given) until destroyed.
  SecIpcSConn(io::MsgIpc& channel, const char* name, rdr::InStream& payload,
              const rfbsec::SSecTypeFactoryMgr& secTypes, const rfbsec::SCipherFactoryMgr& ciphers,
              const qvauth::SAuthFactoryMgr& methods,
              std::vector<SecIpcSConn*>* openPhases = nullptr);
  ~SecIpcSConn() override;

  void suspendMsgs(bool suspend) override;
  // The phase whose messages are being processed now, if any: a verifier
  // asked from there may answer later (RootSecUpv).
  static SecIpcSConn* running() { return running_; }
  // This phase waits for the check: no message is processed and the
  // relayed ones are not answered until it ends.
  void awaitCheck(std::shared_ptr<RootSecUpv::Check> check);
  // The check once it has ended, taken from the phase; null before.
  std::shared_ptr<RootSecUpv::Check> takeEndedCheck();
  // The check has ended: the phase runs on and answers what it owes.
  void checkEnded() { resume(); }
  const char* relayName() const { return name_.c_str(); }
  int64_t openedAt() const { return openedAt_; }
  // Ends the phase unasked, for the service: its end and outcome 3 with the
  // reason under the name, and this object is destroyed. Another "SecIpc"
  // under this name does so (the server's side takes that refusal as this
  // phase's end), and so does the phase's time-out.
  void endWith(const rfb::ConnClose& reason);

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  enum class Relayed { kBytes, kAbort, kClosed };
  // Reads a relayed message's abort flag and takes the viewer's bytes after
  // it; a message that could not be read or did not fit closes the
  // connection.
  Relayed append(rdr::InStream& in);
  void runSecurity();
  // After a check or a held answer: runs on and answers what it owes.
  void resume();
  void closeFor(const plat::Exception& e);
  // The answer to a relayed message, then the outcome and the end when the
  // phase is over.
  void reply();
  void answer();
  void sendOutcome();

  // rfb::SConnCallback.
  void versionSelected(rfb::Connection*) override {}
  rfb::ConnClose translateError(const plat::Exception& e) override;
  bool queryConnection(rfb::SConnection*) override { return false; }
  int32_t preferredEncoding(rfb::SConnection*, int32_t, const int32_t*) override { return -1; }
  rfb::SSecTypeFactory* getSecTypeFactory(rfb::SConnection*) override { return &secTypes_; }
  rfb::SCipherFactoryMgr* getCipherFactory(rfb::SConnection*) override { return &ciphers_; }
  qvauth::SAuthProtoFactory* getAuthProtoFactory(rfb::SConnection*) override { return &authProto_; }
  bool rekeyAfterAuth(rfb::SConnection*) override { return true; }

  io::MsgIpc& channel_;
  // Its own offer: another connection's "SecIpc" during this phase must not
  // change the types, suites or flows this one is held to.
  rfbsec::SSecTypeFactoryMgr secTypes_;
  rfbsec::SCipherFactoryMgr ciphers_;
  qvauth::SAuthFactoryMgr methods_;
  qvauth::SAuthProtoFactoryImpl authProto_;
  plat::String name_;
  std::vector<SecIpcSConn*>* openPhases_ = nullptr;
  int64_t openedAt_ = 0;
  std::shared_ptr<RootSecUpv::Check> check_;
  // Runs while an attempt at the server user's cap holds the answer back;
  // the phase reads nothing more until then. A callback of its own, as the
  // connection's timers have theirs.
  struct Release : plat::Timer::Callback {
    explicit Release(SecIpcSConn& phase) : phase(phase) {}
    bool timerExpired(plat::Timer*) override;
    SecIpcSConn& phase;
  } release_{*this};
  plat::Timer held_{&release_};
  // Relayed messages not yet answered while the check runs or the answer
  // is held.
  int owed_ = 0;
  static SecIpcSConn* running_;
};

}  // namespace svr
