/*
 * Takes a version 5 connection from its first message to normal traffic. start() sends the cipher
 * suites; the server's choice creates cipher_, which runs the key exchange, and then come the key
 * message, the peer's digest, the check of the server's identity and the authentication. secState_
 * holds the progress, and readMsgType() uses it to decide which message may come next, while
 * keyExchangeDone(), verified() and authDone() move it on. suites_, clientOrder_ and params_ must
 * stay as sent until the server's choice arrives, since the transcript is built from them.
 */
#include "rfb/CProtoV5Up.h"

#include "crypto/RandomStream.h"
#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CCipherNull.h"
#include "rfb/CConnection.h"
#include "rfb/CipherNegotiation.h"
#include "rfb/CipherSuites.h"
#include "rfb/ConnClose.h"
#include "rfb/MsgTypes.h"
#include "rfb/RfbStrings.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("CProtoV5Up");

constexpr uint32_t kNullSuite = 0x0001;

}  // namespace

CProtoV5Up::CProtoV5Up(CConnection* conn, std::unique_ptr<CMsgWriterV4> writer)
    : CProto(conn), writer_(std::move(writer)), cipherFactory_(nullptr) {
  CConnCallback* cb = conn->ccallback();
  cipherFactory_ = cb ? cb->getCipherFactory(conn) : nullptr;
  authProto_ =
      std::make_unique<qvauth::CAuthProtoImpl>(*this, cb ? cb->getAuthFactory(conn) : nullptr);
  // A session without a cipher factory has no suite to offer: start() ends
  // the connection with NoCipherSuites rather than a server's version line
  // reaching an assertion.
  if (!cipherFactory_) vlog.error("No cipher factory: version 5 cannot be spoken");
}

CProtoV5Up::~CProtoV5Up() {
  // authProto_ was given this object, whose getSessionId() needs cipher_, so it is destroyed while
  // cipher_ still exists.
  authProto_.reset();
  cipher_.reset();
  params_.clear();
  // A plain clear could be dropped by the compiler, as the memory is about to die.
  plat::secureZero(clientRandom_, sizeof clientRandom_);
}

const char* CProtoV5Up::secStateName(SecState s) {
  switch (s) {
    case SecInit:
      return "SecInit";
    case SecExchange:
      return "SecExchange";
    case SecSetKeys:
      return "SecSetKeys";
    case SecDigest:
      return "SecDigest";
    case SecVerifying:
      return "SecVerifying";
    case AuthProto:
      return "AuthProto";
    case PostAuth:
      return "PostAuth";
  }
  return "?";
}

void CProtoV5Up::start() {
  CConnCallback* cb = cconn_->ccallback();
  suites_.clear();
  // Without a callback or a factory suites_ stays empty, and the throw below is reached before
  // cipherFactory_ is used.
  if (cb && cipherFactory_) cb->getCipherSuites(cconn_, suites_, clientOrder_);
  qvutil::SecNums methods;
  if (cb) cb->getAuthMethods(cconn_, methods);
  authProto_->setAuthMethods(methods);

  // The null suite protects nothing: it is only for transports that are
  // already secure and whose peer is already identified.
  if (suites_.contains(kNullSuite) && !CCipherNull::transportAllows(*cconn_)) {
    vlog.info("Not offering cipher suite Null: the transport is not secure and identified");
    suites_.remove(kNullSuite);
  }
  // A transport that asks for pre-shared keys (a relayed connection) must
  // not fall back to a suite the relay could sit in the middle of, and the
  // PSK suites mean nothing on any other transport.
  bool wantPsk = cconn_->ioHasProperty("requiresPsk");
  // Walks a copy because the loop removes from suites_. Only suites whose PSK use equals wantPsk
  // stay: with wantPsk true a suite without PSK goes, with false a PSK suite goes.
  for (uint32_t s : qvutil::SecNums(suites_)) {
    if (cipherSuiteUsesPsk(s) == wantPsk) continue;
    vlog.info("Not offering cipher suite %s: the transport %s pre-shared keys",
              cipherSuiteName(s).c_str(), wantPsk ? "requires" : "has no");
    suites_.remove(s);
  }
  if (suites_.empty())
    throw ConnClose(LOC_TEXT("rfb_cprotov5_no_ciphers"), "NoCipherSuites", ConnClose::kConfig);

  for (uint32_t s : suites_)
    vlog.debug("Requesting cipher suite %s [0x%04x]", cipherSuiteName(s).c_str(), s);
  params_.clear();
  cipherFactory_->addParams(*cconn_, suites_, params_);

  {
    crypto::RandomStream random;
    random.copyBytes(clientRandom_, kRandomLen);
  }
  rdr::OutStream& out = writer_->startMsg(msgTypeCipherSuites);
  out.writeBytes(clientRandom_, kRandomLen);
  suites_.write(out);
  out.writeU8(clientOrder_ ? 1 : 0);
  writeCipherSuiteParams(out, params_);
  writer_->endMsg(true);
}

void CProtoV5Up::authenticated() {
  if (cipher_) cipher_->authenticated();
}

void CProtoV5Up::outStreamChanged() { writer_->setUnderlying(cconn_->outStream()); }

void CProtoV5Up::keyExchangeDone() {
  PLAT_ASSERTF(secState_ == SecExchange, "secState == SecExchange");
  secState_ = SecSetKeys;
}

void CProtoV5Up::verified() {
  // A second or late call is ignored, so it cannot pull a session back to AuthProto.
  if (secState_ != SecVerifying) return;
  vlog.debug("Server identity accepted");
  // Set before messages resume, since readMsgType() asserts that the state is not SecVerifying.
  secState_ = AuthProto;
  cconn_->suspendMsgs(false);
}

bool CProtoV5Up::readMsgType() {
  msgType_ = in_->readU16();
  PLAT_ASSERTF(secState_ != SecVerifying, "secState != SecVerifying");
  const char* suffix = "";
  StateFn next = nullptr;
  // While a digest is due nothing else is accepted, not even Sync or CloseReason. The digest
  // shares its type with key messages, so this test is also what tells the two apart.
  if (cipher_ && cipher_->core().expectingPeerDigest()) {
    if (msgType_ == msgTypeKeyMsg)
      next = static_cast<StateFn>(&CProtoV5Up::processDigest);
    else
      suffix = "/SecDigest";
  } else if (msgType_ == msgTypeSync) {
    next = static_cast<StateFn>(&CProtoV5Up::readSyncMsg);
  } else if (msgType_ == msgTypeCloseReason) {
    next = static_cast<StateFn>(&CProtoV5Up::readCloseReasonMsg);
  } else if (msgType_ == msgTypeKeyMsg && secState_ >= SecSetKeys) {
    // Open from SecSetKeys onwards, so keys can be changed again during authentication and normal
    // traffic. The comparison depends on the order in which SecState is declared.
    next = static_cast<StateFn>(&CProtoV5Up::processKeyMsg);
  } else {
    switch (secState_) {
      case SecInit:
        if (msgType_ == msgTypeCipherSuites)
          next = static_cast<StateFn>(&CProtoV5Up::processCipherSelection);
        break;
      case SecExchange:
        if (msgType_ == msgTypeSecExchange)
          next = static_cast<StateFn>(&CProtoV5Up::processSecExchange);
        break;
      case AuthProto:
        next = static_cast<StateFn>(&CProtoV5Up::processAuthMsg);
        break;
      case PostAuth:
        // The post-authentication readers set the step themselves.
        if (processPostAuthMsg(&suffix)) return true;
        break;
      default:
        break;
    }
  }
  if (!next)
    throw PLAT_PROTOCOL_ERROR("invalid %s%s message type %d", secStateName(secState_), suffix,
                              msgType_);
  return setStateFn(next);
}

bool CProtoV5Up::processCipherSelection() {
  uint8_t serverRandom[kRandomLen];
  in_->copyBytes(serverRandom, kRandomLen);
  uint32_t suite = in_->readU16();
  // suites_ is the list after filtering in start(), so a suite dropped there is refused here too.
  if (!suites_.contains(suite))
    throw PLAT_PROTOCOL_ERROR("chosen cipher %d not offered", static_cast<int>(suite));
  // Set before the key exchange starts, because keyExchangeDone() asserts this state.
  secState_ = SecExchange;
  vlog.info("Server selected cipher suite %s [0x%04x] (algorithms: %s)",
            cipherSuiteName(suite).c_str(), suite, cipherSuiteDescription(suite).c_str());
  cipher_.reset();
  cipher_ = cipherFactory_->create(suite, *cconn_);
  if (!cipher_) throw plat::ExceptionFmt("Cipher suite %d not supported", static_cast<int>(suite));
  // Covers the offer as sent, both versions and the choice, and goes into the key exchange with
  // the two random values.
  NegotiationTranscript transcript = buildNegotiationTranscript(
      cconn_->version(), suites_, clientOrder_, params_, cconn_->peerVersion(), suite);
  cipher_->startKeyExchange(crypto::Bytes(clientRandom_, kRandomLen),
                            crypto::Bytes(serverRandom, kRandomLen), params_,
                            crypto::Bytes(transcript.data(), transcript.size()));
  return endMessage();
}

bool CProtoV5Up::processSecExchange() {
  if (!cipher_->processKeyExchangeMsg()) return false;
  return endMessage();
}

bool CProtoV5Up::processKeyMsg() {
  int subtype = cipher_->core().processKeyMsg(*in_);
  // Only the first key message of subtype 0 moves the state; one that arrives in AuthProto or
  // PostAuth leaves it alone.
  if (subtype == 0 && secState_ == SecSetKeys) secState_ = SecDigest;
  if (cipher_->core().expectingPeerDigest())
    return setStateFn(static_cast<StateFn>(&CProtoV5Up::endKeyMsg));
  return endMessage();
}

bool CProtoV5Up::endKeyMsg() {
  // The frame is closed first, as its bytes belong to the old keys.
  endOfMsg();
  // The digest that follows is read with the new incoming keys.
  cipher_->incomingKeysChanged();
  return true;
}

bool CProtoV5Up::processDigest() {
  std::vector<uint8_t> peerId = cipher_->getPeerId();
  cipher_->core().processPeerDigest(*in_, crypto::Bytes(peerId.data(), peerId.size()));
  // A digest after a later key change finds AuthProto or PostAuth here, so the server is verified
  // once and the message just ends.
  if (secState_ == SecDigest) {
    if (SecVerifier* verifier = cipher_->getVerifier()) {
      secState_ = SecVerifying;
      // Nothing more is read until the verifier has accepted the server:
      // whatever the server sends meanwhile waits in the input.
      cconn_->suspendMsgs(true);
      // The frame is closed and the checkpoint moved before verify(), so everything is settled
      // even if verified() is called from within it. Returning false then stops the reading
      // without the digest being read again.
      endOfMsg();
      in_->setCheckpoint();
      verifier->verify(*cconn_, this);
      return false;
    }
    // Only a transport that has identified the peer itself may go on
    // unchecked; otherwise credentials would go to any key.
    if (!cconn_->ioHasProperty("peerIdVerified"))
      throw ConnClose("The server's identity cannot be checked", "NoSecVerifier", ConnClose::kConfig);
    secState_ = AuthProto;
  }
  return endMessage();
}

bool CProtoV5Up::processAuthMsg() {
  if (!authProto_->processMsg(msgType_)) return false;
  return endMessage();
}

bool CProtoV5Up::processPostAuthMsg(const char** suffix) {
  if (msgType_ == msgTypeExtensionEnable)
    return setStateFn(static_cast<StateFn>(&CProtoV5Up::readExtEnable));
  if (msgType_ == msgTypeExtensionMsg)
    return setStateFn(static_cast<StateFn>(&CProtoV5Up::readExtMsg));
  // The suffix serves only the error text: a bad type 7 in kInit gives "invalid PostAuth/Init
  // message type 7".
  switch (cconn_->state()) {
    case CConnection::kExtensions:
      *suffix = "/InitExts";
      return false;
    case CConnection::kInit:
      if (msgType_ == msgTypeServerInit)
        return setStateFn(static_cast<StateFn>(&CProtoV5Up::readServerInitMsg));
      *suffix = "/Init";
      return false;
    case CConnection::kNormal:
      if (dispatchCommon(msgType_)) return true;
      return selectReader(msgType_);
    default:
      return false;
  }
}

bool CProtoV5Up::readServerInitMsg() {
  readServerInit(false);
  return endMessage();
}

const plat::MBuf& CProtoV5Up::getSessionId() {
  // cipher_ exists only after the server has chosen a suite; the reference returned must not
  // outlive it.
  PLAT_ASSERTF(cipher_, "cipher");
  return cipher_->core().sessionId();
}

void CProtoV5Up::waitForUser(bool waiting) { cconn_->setWaitingForUser(waiting); }

void CProtoV5Up::fail(const plat::Exception& e) {
  // Inside message processing the error must reach the caller, which closes
  // the connection with it; outside, the connection closes now.
  if (cconn_->inProcessMsg()) {
    // Thrown by its own type so that handlers still see a ConnClose; a plain throw of e would copy
    // only the plat::Exception part.
    if (const auto* cc = dynamic_cast<const ConnClose*>(&e)) throw ConnClose(*cc);
    throw plat::Exception(e);
  }
  cconn_->closeWithError(e);
}

void CProtoV5Up::authDone() {
  // Set first, so that whatever authenticated() triggers finds PostAuth.
  secState_ = PostAuth;
  cconn_->authenticated();
}

}  // namespace rfb
