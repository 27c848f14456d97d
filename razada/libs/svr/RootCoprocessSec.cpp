#include "svr/RootCoprocessSec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/Io.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"
#include "product/Init.h"
#include "qvauth/SSessionWithPerms.h"
#include "qvutil/SecNums.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/MemIoStream.h"
#include "rdr/OutStream.h"
#include "rfb/SProtoV3.h"
#include "rfb/SProtoV4.h"
#include "rfb/SProtoV5.h"
#include "rfbsec/SCipherRA4.h"
#include "rfbsec/SSecTypeRA2.h"
#include "sso/GaiIpc.h"
#include "sso/SAuthSSO.h"
#include "sso/SSecTypeSSO.h"
#include "svr/AuthEvent.h"
#include "svr/RootSecUpv.h"
#include "svr/SvrStrings.h"

namespace svr {

namespace {

plat::LogSrc vlog("SecIpc");

constexpr const char* kGetPublicKey = "GetPublicKey";
constexpr const char* kGeneratePrivateKey = "GeneratePrivateKey";
constexpr const char* kSecIpc = "SecIpc";

void writeShort(rdr::OutStream& out, const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  const uint8_t len = static_cast<uint8_t>(n > 255 ? 255 : n);
  out.writeU8(len);
  out.writeBytes(text, len);
}

// Outcome 3: the reason's full text, its type name and its code.
void writeClosed(rdr::OutStream& out, const rfb::ConnClose& reason) {
  out.writeU8(3);
  writeShort(out, reason.detail() ? reason.detail() : reason.msg());
  writeShort(out, reason.type());
  out.writeU8(static_cast<uint8_t>(reason.reason()));
}

// The close reason of an error that is not one already.
rfb::ConnClose closeReasonFor(const plat::Exception& e) {
  if (const auto* reason = dynamic_cast<const rfb::ConnClose*>(&e)) return *reason;
  return rfb::ConnClose(e.msg(), e.type(), rfb::ConnClose::kError, nullptr);
}

// A request that opened no phase: its end and outcome 3 under its name.
void endUnopened(io::MsgIpc& channel, const char* name, const rfb::ConnClose& reason) {
  channel.writeMsg(name).writeU8(1);
  channel.endMsg(true);
  writeClosed(channel.writeMsg(name), reason);
  channel.endMsg(true);
}

rfb::ConnClose tooManyPhases() {
  return rfb::ConnClose(LOC_TEXT("svr_rootcoprocesssec_too_many_phases"), "ConnFailed",
                        rfb::ConnClose::kError);
}

rfb::ConnClose phaseTimedOut() {
  return rfb::ConnClose(LOC_TEXT("svr_rootcoprocesssec_phase_timed_out"), "ConnFailed",
                        rfb::ConnClose::kError);
}

rfb::ConnClose nameInUse(const char* name) {
  const plat::String text = plat::strFormat("Connection name '%s' is already in use", name);
  vlog.error("%s", text.get());
  return rfb::ConnClose(text.get(), "ProtocolError", rfb::ConnClose::kError);
}

std::vector<plat::String> readShortList(rdr::InStream& in) {
  const uint16_t n = in.readU16();
  std::vector<plat::String> names;
  names.reserve(n);
  for (uint16_t i = 0; i < n; i++) names.push_back(in.readString8());
  return names;
}

std::vector<uint32_t> readNums(rdr::InStream& in) {
  qvutil::SecNums nums;
  nums.read(in);
  return std::vector<uint32_t>(nums.begin(), nums.end());
}

void readFlows(rdr::InStream& in, qvauth::SAuthFlows& flows) {
  flows.clear();
  const uint16_t nFlows = in.readU16();
  for (uint16_t f = 0; f < nFlows; f++) {
    qvauth::SAuthFlows::Flow flow;
    const uint16_t nSteps = in.readU16();
    for (uint16_t s = 0; s < nSteps; s++) {
      qvauth::SAuthFlows::Step step;
      step.method = in.readU16();
      step.name = in.readString8();
      flow.push_back(std::move(step));
    }
    flows.append(std::move(flow));
  }
}

// The relayed connections never send keep-alive messages.
void switchOffKeepAlive() {
  plat::Configuration& global = *plat::Configuration::global();
  if (!global.find("KeepAliveInterval")) {
    static plat::IntParameter param("KeepAliveInterval",
                                    plat::LocDesc("cmisc_param_keepaliveinterval"), 60, true);
  }
  global.set("KeepAliveInterval", "0", 30);
}

// The computer's key belongs to the server root runs; a server that another
// user starts gets one of its own, so that no user's server can pass itself
// off to viewers as the computer's or as another user's.
plat::String defaultKeyFile(uid_t launchingUser) {
  plat::String base(product::userBaseDir());
  if (!base.get() || !base.get()[0]) {
    const char* home = std::getenv("HOME");
    base = plat::joinPath(home ? home : "", ".tolmar");
  }
  if (launchingUser == 0)
    return plat::strFormat("%s/rsaKeys/%s.privatekey", base.get(), os::getAppName(true));
  return plat::strFormat("%s/rsaKeys/%s-%u.privatekey", base.get(), os::getAppName(true),
                         static_cast<unsigned>(launchingUser));
}

}  // namespace

namespace {

// Registered before main: the co-process reads its configuration files at
// its start, and a value for a name not yet registered would be dropped.
plat::StringParameter gRsaPrivateKeyFile("RsaPrivateKeyFile",
                                         plat::LocDesc("crypto_param_rsaprivatekeyfile"), "");
plat::IntParameter gMaxSecurityPhases("MaxSecurityPhases",
                                      plat::LocDesc("svr_param_maxsecurityphases"), 64, true,
                                      nullptr, 1, 65535);
plat::IntParameter gSecurityPhaseTimeout("SecurityPhaseTimeout",
                                         plat::LocDesc("svr_param_securityphasetimeout"), 120, true,
                                         nullptr, 1, 86400);

}  // namespace

plat::StringParameter& rsaPrivateKeyFileParam() { return gRsaPrivateKeyFile; }
plat::IntParameter& maxSecurityPhasesParam() { return gMaxSecurityPhases; }
plat::IntParameter& securityPhaseTimeoutParam() { return gSecurityPhaseTimeout; }

// RootCoprocessSec

RootCoprocessSec::RootCoprocessSec(io::MsgIpc& channel, uid_t launchingUser)
    : channel_(channel), store_("", this, false, true), phaseTimer_(this) {
  // The refusals' texts; a program may hold no other user of them.
  ensureCatalogue();
  setChannel(&channel_);
  channel_.addReader(kGetPublicKey, this);
  channel_.addReader(kSecIpc, this);
  channel_.addReader(kGeneratePrivateKey, this);
  rsaPrivateKeyFileParam().setParam(defaultKeyFile(launchingUser).get(), plat::kPriorityDefault);
  switchOffKeepAlive();
  systemVerifier_ = std::make_unique<RootSecUpv>(static_cast<uint32_t>(launchingUser));
  verifiers_.registerVerifier(systemVerifier_.get(), true);
  userPasswd_ = std::make_unique<qvauth::SAuthUserPasswdFactory>(&methods_, verifiers_);
  itVerifiers_.registerVerifier(
      intText::RootSecItv::kName,
      std::make_unique<intText::RootSecItv>(static_cast<uint32_t>(launchingUser), logAuthResult));
  interactive_ = std::make_unique<intText::SAuthInteractiveTextFactory>(&methods_, itVerifiers_);
  secTypes_.allow256 = true;
  secTypes_.protectedOnly = true;
  ciphers_.allow256 = true;
  ciphers_.rejectUnprotected = true;
  ra4Psk_ = std::make_unique<rfbsec::SCipherRA4PskFactory>(&ciphers_, &key_);
  ra4ne_ = std::make_unique<rfbsec::SCipherRA4neFactory>(&ciphers_, &key_);
  ra4_ = std::make_unique<rfbsec::SCipherRA4Factory>(&ciphers_, &key_);
  ra2_ = std::make_unique<rfbsec::SSecTypeRA2Factory>(&secTypes_, *systemVerifier_, &key_);
  acceptors_ = std::make_unique<sso::RootSecAcceptorFactory>();
  ssoTypes_ =
      std::make_unique<sso::SSecTypeSSOFactory>(&secTypes_, *systemVerifier_, &key_, *acceptors_);
  sso_ = std::make_unique<sso::SAuthSSOFactory>(&methods_, *acceptors_);
}

RootCoprocessSec::~RootCoprocessSec() {
  // Phases the server left open go with the service whose factories they use.
  while (!phases_.empty()) delete phases_.back();
  sso_.reset();
  ssoTypes_.reset();
  acceptors_.reset();
  ra2_.reset();
  ra4_.reset();
  ra4ne_.reset();
  ra4Psk_.reset();
  interactive_.reset();
  userPasswd_.reset();
  verifiers_.registerVerifier(systemVerifier_.get(), false);
}

void RootCoprocessSec::refreshKey() {
  if (!key_.empty()) return;
  try {
    store_.loadKey(key_);
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

bool RootCoprocessSec::readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) {
  if (!store_.path() || !store_.path()[0]) {
    // Escapes on a reference to a variable the empty environment lacks.
    plat::String path = plat::expandEnv(rsaPrivateKeyFileParam().get(), nullptr, true, true);
    store_.setPath(path.get());
  }
  if (!std::strcmp(name, kGeneratePrivateKey)) {
    replySent_ = false;
    try {
      store_.ensureKey(true, true);
    } catch (const plat::Exception& e) {
      vlog.error("%s", e.msg());
    }
    if (!replySent_) {
      channel_.writeMsg("GeneratePrivateKeyReply").writeU8(0);
      channel_.endMsg(true);
    }
    return true;
  }
  if (!std::strcmp(name, kGetPublicKey)) {
    crypto::RsaKey pub;
    try {
      store_.readPublicKey(pub);
    } catch (const plat::Exception& e) {
      vlog.info("%s", e.msg());
    }
    pub.writePublic(channel_.writeMsg("GetPublicKeyReply"), false);
    channel_.endMsg(true);
    return true;
  }
  refreshKey();
  plat::String connName;
  bool named = false;
  try {
    // Names on the channel are texts: a NUL byte would cut this one into
    // another (perhaps a live connection's), and the server's side takes
    // "badMsg" for a report. Neither can be answered under its name.
    std::string raw(in.readU8(), '\0');
    in.copyBytes(raw.data(), static_cast<int32_t>(raw.size()));
    if (raw.find('\0') != std::string::npos || raw == io::MsgIpc::kBadMsg) {
      vlog.error("SecIpc request under a name no message can carry: dropped");
      return true;
    }
    connName = plat::String(raw.c_str());
    named = true;
    if (io::MsgIpc::Reader* owner = channel_.readerFor(connName.c_str())) {
      if (auto* conn = dynamic_cast<SecIpcSConn*>(owner)) {
        conn->endWith(nameInUse(connName.c_str()));
      } else {
        // A service's name would take its requests over: refused under
        // that name, and the service goes on.
        endUnopened(channel_, connName.c_str(), nameInUse(connName.c_str()));
      }
      return true;
    }
    // Each open phase holds up to two buffers of root's memory: past the
    // limit a new one is refused, not queued.
    if (phases_.size() >= static_cast<size_t>(maxSecurityPhasesParam().getInt())) {
      vlog.info("SecIpc request %s: %zu phases open already", connName.c_str(), phases_.size());
      endUnopened(channel_, connName.c_str(), tooManyPhases());
      return true;
    }
    new SecIpcSConn(channel_, connName.c_str(), in, secTypes_, ciphers_, methods_, &phases_);
    if (!phaseTimer_.isRunning()) armPhaseTimer();
  } catch (const rdr::EndOfStream&) {
    throw;
  } catch (const plat::Exception& e) {
    // A request that cannot open its phase ends alone, not the co-process
    // with every other viewer's phase.
    vlog.error("SecIpc request %s: %s", named ? connName.c_str() : "without a name", e.msg());
    if (named) endUnopened(channel_, connName.c_str(), closeReasonFor(e));
  }
  return true;
}

void RootCoprocessSec::armPhaseTimer() {
  if (phases_.empty()) return;
  const int64_t left = phases_.front()->openedAt() + phaseTimeoutTicks() - plat::monotonicNow();
  const int64_t ms =
      std::clamp<int64_t>((left + plat::kTicksPerMs - 1) / plat::kTicksPerMs, 0, INT32_MAX);
  phaseTimer_.start(static_cast<int32_t>(ms));
}

int64_t RootCoprocessSec::phaseTimeoutTicks() {
  return int64_t{securityPhaseTimeoutParam().getInt()} * plat::kTicksPerSecond;
}

bool RootCoprocessSec::timerExpired(plat::Timer*) {
  // Oldest first: the phases past their time are at the front.
  const int64_t now = plat::monotonicNow();
  while (!phases_.empty() && phases_.front()->openedAt() + phaseTimeoutTicks() <= now) {
    vlog.info("%s: security phase timed out", phases_.front()->relayName());
    phases_.front()->endWith(phaseTimedOut());
  }
  armPhaseTimer();
  return false;
}

void RootCoprocessSec::generating(bool started) {
  if (!started) {
    // The new key serves the connections from now on.
    try {
      store_.loadKey(key_);
    } catch (const plat::Exception& e) {
      vlog.error("%s", e.msg());
    }
    return;
  }
  channel_.writeMsg("GeneratePrivateKeyReply").writeU8(1);
  channel_.endMsg(true);
  replySent_ = true;
}

// SecIpcSConn

// The connection's end of the relay: the buffers as its streams, and the
// properties the server program sent.
class SecIpcRelayIo : public io::Io {
 public:
  SecIpcRelayIo()
      : inBuf_(nullptr, SecIpcSConn::kMaxBuffered), outBuf_(nullptr, SecIpcSConn::kMaxBuffered) {
    inBuf_.setSecure(true);
    outBuf_.setSecure(true);
    in_ = &inBuf_.in();
    out_ = &outBuf_.out();
  }
  void setHandler(io::IoHandler*, bool) override {}
  void shutdown(bool, bool) override {}
  void markReadable() override {}
  const char* displayName() override { return "SecIpc"; }
  const char* peerEndpoint() override { return "SecIpc"; }
  const char* peerAddress() override { return "SecIpc"; }
  const char* myEndpoint() override { return "SecIpc"; }
  void setTimeout(int32_t) override {}

  rdr::MemIoStream& input() { return inBuf_; }
  rdr::MemIoStream& output() { return outBuf_; }

 private:
  rdr::MemIoStream inBuf_;
  rdr::MemIoStream outBuf_;
};

SecIpcRelayIoOwner::SecIpcRelayIoOwner() : relayIo(std::make_unique<SecIpcRelayIo>()) {}
SecIpcRelayIoOwner::~SecIpcRelayIoOwner() = default;

SecIpcSConn::SecIpcSConn(io::MsgIpc& channel, const char* name, rdr::InStream& payload,
                         const rfbsec::SSecTypeFactoryMgr& secTypes,
                         const rfbsec::SCipherFactoryMgr& ciphers,
                         const qvauth::SAuthFactoryMgr& methods,
                         std::vector<SecIpcSConn*>* openPhases)
    : rfb::SConnection(static_cast<rfb::SConnCallback*>(this)),
      channel_(channel),
      secTypes_(secTypes),
      ciphers_(ciphers),
      methods_(methods),
      authProto_(methods_) {
  static rfb::SProtoV3Factory v3;
  static rfb::SProtoV4Factory v4;
  static rfb::SProtoV5Factory v5;
  static rfb::SProtoV6NoRtpFactory v6;
  registerProtoFactory(3, &v3);
  registerProtoFactory(4, &v4);
  registerProtoFactory(5, &v5);
  registerProtoFactory(6, &v6);

  name_ = plat::String(name);
  channel_.addReader(name_.c_str(), this);
  setChannel(&channel_);

  readState(payload);
  relayIo->readProperties(payload);
  secTypes_.offered = readNums(payload);
  secTypes_.verifierNames = readShortList(payload);
  secTypes_.skipAuthOffered = readNums(payload);
  secTypes_.skipAuthVerifierNames = readShortList(payload);
  ciphers_.configured.clear();
  for (uint32_t suite : readNums(payload)) ciphers_.configured.push_back(suite);
  readFlows(payload, methods_.flows);
  readFlows(payload, methods_.skipAuthFlows);

  setState(kSecurity);
  // The buffers become the connection's streams.
  accept(relayIo.get());
  setKeepAliveInterval(0);
  createProto();
  try {
    proto()->start();
  } catch (const plat::Exception& e) {
    // Refused before anything was read (no type or suite for this
    // connection): the first answer carries the failure.
    closeFor(e);
  }
  openedAt_ = plat::monotonicNow();
  openPhases_ = openPhases;
  if (openPhases_) openPhases_->push_back(this);
}

SecIpcSConn* SecIpcSConn::running_ = nullptr;

SecIpcSConn::~SecIpcSConn() {
  if (openPhases_) std::erase(*openPhases_, this);
  // A check still running ends unheard; it has counted itself.
  if (check_) check_->phase = nullptr;
}

void SecIpcSConn::awaitCheck(std::shared_ptr<RootSecUpv::Check> check) {
  check_ = std::move(check);
}

std::shared_ptr<RootSecUpv::Check> SecIpcSConn::takeEndedCheck() {
  if (!check_ || !check_->ended.load()) return nullptr;
  check_->phase = nullptr;
  return std::move(check_);
}

void SecIpcSConn::checkEnded() {
  runSecurity();
  if (check_ && check_->ended.load()) {
    // Nothing asked for its answer: the phase cannot go on.
    check_->phase = nullptr;
    check_.reset();
    close(rfb::ConnClose("password check ended unasked", "ProtocolError", rfb::ConnClose::kError));
  }
  if (check_ && state() == kSecurity) return;
  // The first answers carry the output, the last one the phase's state.
  for (; owed_ > 1; owed_--)
    if (state() == kSecurity) answer();
  owed_ = 0;
  reply();
}

void SecIpcSConn::suspendMsgs(bool suspend) {
  PLAT_ASSERTF(!suspend, "suspendMsgs(true) not implemented");
}

rfb::ConnClose SecIpcSConn::translateError(const plat::Exception& e) { return closeReasonFor(e); }

void SecIpcSConn::closeFor(const plat::Exception& e) {
  if (!dynamic_cast<const rfb::ConnClose*>(&e))
    vlog.error("Exception during authentication: %s", e.msg());
  close(closeReasonFor(e));
}

SecIpcSConn::Relayed SecIpcSConn::append(rdr::InStream& in) {
  rdr::MemIoStream& buf = relayIo->input();
  try {
    if (in.readU8() != 0) return Relayed::kAbort;
    while (!in.atEnd()) {
      int32_t n = in.nUnread();
      if (n == 0) {
        in.check(true, 1);
        continue;
      }
      const uint8_t* p = in.consume(n);
      buf.out().writeBytes(p, n);
    }
    buf.out().flush();
    return Relayed::kBytes;
  } catch (const rdr::EndOfStream&) {
    // The server program has gone: that ends the co-process, not this phase.
    throw;
  } catch (const plat::Exception& e) {
    // Past the buffer's limit, or a message that could not be read (not
    // even its flag): this connection ends, the others go on.
    closeFor(e);
    return Relayed::kClosed;
  }
}

void SecIpcSConn::runSecurity() {
  running_ = this;
  // An ended check is taken by the verifier it answers.
  while (state() == kSecurity && (!check_ || check_->ended.load())) {
    try {
      if (!processMsg()) break;
    } catch (const plat::Exception& e) {
      closeFor(e);
      break;
    }
  }
  running_ = nullptr;
}

bool SecIpcSConn::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  const Relayed relayed = append(in);
  if (relayed == Relayed::kAbort) {
    vlog.info("Aborting");
    delete this;
    return true;
  }
  if (check_ && relayed == Relayed::kBytes) {
    // Read once the check has ended; answered then.
    owed_++;
    return true;
  }
  if (relayed == Relayed::kBytes) runSecurity();
  if (check_ && state() == kSecurity) {
    owed_ = 1;
    return true;
  }
  reply();
  return true;
}

void SecIpcSConn::reply() {
  const uint32_t s = state();
  PLAT_ASSERTF(s == kSecurity || s == kQuerying || s == kClosing,
               "state() == RFBSTATE_SECURITY || state() == RFBSTATE_QUERYING || state() == "
               "RFBSTATE_CLOSING");
  answer();
  if (s == kSecurity) return;
  sendOutcome();
  delete this;
}

void SecIpcSConn::endWith(const rfb::ConnClose& reason) {
  close(reason);
  answer();
  sendOutcome();
  delete this;
}

void SecIpcSConn::answer() {
  rdr::FramedOutStream& out = channel_.writeMsg(name_.c_str());
  out.writeU8(state() == kSecurity ? 0 : 1);
  rdr::MemIoStream& buf = relayIo->output();
  while (buf.nUnread() > 0 || buf.check(false, 1)) {
    const int32_t n = buf.nUnread();
    const uint8_t* p = buf.consume(n);
    out.writeBytes(p, n);
    buf.setCheckpoint();
  }
  channel_.endMsg(true);
}

void SecIpcSConn::sendOutcome() {
  rdr::FramedOutStream& out = channel_.writeMsg(name_.c_str());
  if (state() == kQuerying) {
    out.writeU8(2);
    const auto* s = dynamic_cast<const qvauth::SSession*>(session());
    writeShort(out, s ? s->userName() : nullptr);
    proto()->serialise(out);
  } else {
    writeClosed(out, closeReason());
  }
  channel_.endMsg(true);
}

}  // namespace svr
