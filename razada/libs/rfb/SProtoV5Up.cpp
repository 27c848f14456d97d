/*
 * Runs the server's protocol from version 5 up as a chain of steps: state_ holds the next step and
 * secState_ how far security has come. A frame passes through readFrameHeader() and readMsgType(),
 * which picks a handler by security state, and is closed by endOfMsg(). The usual path is cipher
 * request, suite exchange, key message, digest, authentication messages, then normal messages. The
 * cipher, the verifier and the authentication protocol call back in and move secState_ on, and
 * completeSecurity() follows once the message in hand is finished.
 */
#include "rfb/SProtoV5Up.h"

#include "crypto/RandomStream.h"
#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CipherNegotiation.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgTypes.h"
#include "rfb/RfbStrings.h"
#include "rfb/SConnection.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("SProtoV5Up");

// The cast is unchecked, so the stream passed in must be a framed one.
bool framedMoreData(rdr::InStream& in) { return !static_cast<rdr::FramedInStream&>(in).atEnd(); }

}  // namespace

NoMatchingCipherSuites::NoMatchingCipherSuites()
    : ConnClose(LOC_TEXT("rfb_sprotov5_nomatchingciphersuites"), "NoMatchingCipherSuites",
                ConnClose::kAuth) {}

NoMatchingCipherSuites::~NoMatchingCipherSuites() = default;

SProtoV5Up::SProtoV5Up(SConnection* conn, std::unique_ptr<SMsgWriterV5> writer, int major)
    : SProto(conn), framedIn_(conn->inStream()), writer_(std::move(writer)) {
  const Version& v = conn->version();
  if (v.major != major || v.minor != 0) throw PLAT_PROTOCOL_ERROR("bad protocol version");
  SConnCallback* cb = conn->scallback();
  cipherFactory_ = cb ? cb->getCipherFactory(conn) : nullptr;
  // A connection without a callback object also ends here, as it has no cipher factory. A null
  // authFactory_ is let through and refused later in startAuthProto().
  PLAT_ASSERTF(cipherFactory_, "cf");
  authFactory_ = cb ? cb->getAuthProtoFactory(conn) : nullptr;
  // The steps read through the framed stream, so inStreamChanged() can swap what lies beneath
  // while in_ stays valid.
  in_ = &framedIn_;
  afterMessage_ = static_cast<StateFn>(&SProtoV5Up::endOfMsg);
}

SProtoV5Up::~SProtoV5Up() {
  // The authentication protocol goes first: it was created with this object as its callback, and
  // authBinding() needs cipher_.
  authProto_.reset();
  cipher_.reset();
}

const char* SProtoV5Up::secStateName(SecState s) {
  switch (s) {
    case SecInit:
      return "SecInit";
    case SecExchange:
      return "SecExchange";
    case SecSetKeys:
      return "SecSetKeys";
    case AuthProto:
      return "AuthProto";
    case AuthWaitingKeyExDone:
      return "AuthWaitingKeyExDone";
    case AuthSetKeys:
      return "AuthSetKeys";
    case AuthCompleted:
      return "AuthCompleted";
    case PostAuth:
      return "PostAuth";
  }
  return "?";
}

bool SProtoV5Up::extensionsReady() const { return secState_ == PostAuth; }

bool SProtoV5Up::processNormalMsg() {
  bool done = runSteps(static_cast<StateFn>(&SProtoV5Up::readFrameHeader));
  // AuthCompleted means the viewer was accepted while a message was still being handled.
  // Completion waits until the steps report done, so securityCompleted() does not run in the
  // middle of a frame.
  if (done && secState_ == AuthCompleted) completeSecurity();
  return done;
}

void SProtoV5Up::completeSecurity() {
  // The state changes first, so extensionsReady() is already true for whatever securityCompleted()
  // sets off.
  secState_ = PostAuth;
  sconn_->securityCompleted();
}

void SProtoV5Up::authSucceeded() {
  vlog.info("Offering empty auth list (auth completed)");
  rdr::OutStream& out = writer_->startMsg(6);
  out.writeU8(0);
  out.writeU16(0);
  writer_->endMsg(true);
  if (cipher_) cipher_->authenticated();
}

void SProtoV5Up::securityExchangeDone() {
  PLAT_ASSERTF(secState_ == SecExchange, "secState == SecExchange");
  secState_ = SecSetKeys;
}

// Resumes what processDigest() left paused. The digest message is still open at that point, so it
// is closed here before authentication starts. A call in any state but SecSetKeys is ignored,
// which makes a repeated answer harmless.
void SProtoV5Up::verified() {
  if (secState_ != SecSetKeys) return;
  vlog.debug("Client identity accepted");
  endOfMsg();
  in_->setCheckpoint();
  try {
    startAuthProto();
    if (secState_ == AuthCompleted) completeSecurity();
  } catch (const plat::Exception& e) {
    // This may run from the verifier's later answer, outside message processing, so errors are
    // turned into a close here. Messages then stay suspended.
    sconn_->closeWithError(e);
    return;
  }
  sconn_->suspendMsgs(false);
}

void SProtoV5Up::startAuthProto() {
  // Set before start(), because the protocol may call authenticated() from inside it and move the
  // state on; a later assignment would undo that.
  secState_ = AuthProto;
  // Without an authentication protocol nobody could be checked: refuse
  // rather than let the viewer in.
  if (!authFactory_)
    throw ConnClose(LOC_TEXT("qvauth_error_auth_error"), "AuthError", ConnClose::kAuth);
  authProto_ = authFactory_->create(*this);
  authProto_->start();
}

const plat::MBuf& SProtoV5Up::authBinding() {
  // The session id comes from the key exchange, so this may be called only once a cipher exists.
  PLAT_ASSERTF(cipher_, "cipher");
  return cipher_->core().sessionId();
}

// Takes over the session and picks one of three ways on: wait for new keys, complete at once, or
// leave AuthCompleted for the caller to finish. A null session counts as access denied.
void SProtoV5Up::authenticated(std::unique_ptr<SSession> session) {
  if (!session || !session->hasAccess())
    throw qvauth::AuthDenied(LOC_TEXT("qvauth_error_access_denied"));
  sconn_->setSession(std::move(session));
  SConnCallback* cb = sconn_->scallback();
  if (cb && cb->rekeyAfterAuth(sconn_)) {
    // New keys before the viewer learns that it is in: the keys that
    // carried the credentials stop here.
    // A key change already under way (the viewer's refresh, or one carried
    // in a serialised connection) gives the new keys itself.
    secState_ = AuthWaitingKeyExDone;
    if (!cipher_->core().inKeyNegotiation()) {
      cipher_->core().startRenegotiation();
      writer_->flush();
    }
    return;
  }
  // Outside a frame and outside message processing nobody would come back to act on AuthCompleted,
  // so security is completed directly.
  if (atMessageBoundary() && !sconn_->inProcessMsg())
    completeSecurity();
  else
    secState_ = AuthCompleted;
}

const plat::StringSet& SProtoV5Up::authIoProperties() { return sconn_->getIoProperties(); }

void SProtoV5Up::authClose(const ConnClose& reason) { sconn_->close(reason); }

void SProtoV5Up::writeConnFailed(const ConnClose& reason) {
  uint32_t code = reason.reason();
  if (!(code & ConnClose::kTellPeer) || !writer_) return;
  uint32_t state = sconn_->state();
  bool initialised = state >= SConnection::kClientInit && state <= SConnection::kNormal;
  // A reason not marked for the peer is replaced by the general authentication error while the
  // connection is outside the range kClientInit to kNormal. Within that range the real reason is
  // sent. Without kTellPeer nothing is sent in either case.
  if (!(code & ConnClose::kReasonToPeer) && !initialised) {
    writer_->writeCloseReason(
        ConnClose(LOC_TEXT("qvauth_error_auth_error"), "AuthError", ConnClose::kAuth));
    return;
  }
  writer_->writeCloseReason(reason);
}

void SProtoV5Up::inStreamChanged() { framedIn_.setUnderlying(sconn_->inStream()); }

void SProtoV5Up::outStreamChanged() { writer_->setUnderlying(sconn_->outStream()); }

// Message steps.

bool SProtoV5Up::readFrameHeader() {
  // False means the header has not fully arrived; state_ is untouched, so the next call tries
  // again.
  if (!framedIn_.startMsg(false)) return false;
  state_ = static_cast<StateFn>(&SProtoV5Up::readMsgType);
  return true;
}

bool SProtoV5Up::endOfMsg() {
  msgType_ = -1;
  // Bytes the handler left unread are skipped, so the next read starts on a frame header. With no
  // frame open only the type and the step are reset.
  if (framedIn_.inMsg()) {
    framedIn_.skipMsg();
    framedIn_.endMsg();
  }
  state_ = nullptr;
  return true;
}

bool SProtoV5Up::neverRuns() {
  // A connection handed over inside a message, or a verifier's pause that
  // was not kept: there is no sound way on.
  throw plat::Exception("connection cannot go on inside a message");
}

// Chooses the handler for the type just read. The order of the tests matters: a pending digest
// shuts out all other types, even sync and close reason, which are otherwise taken in every
// security state. In AuthWaitingKeyExDone, for example, only sync, close reason and key messages
// pass.
bool SProtoV5Up::readMsgType() {
  msgType_ = in_->readU16();
  const char* suffix = "";
  StateFn next = nullptr;
  if (cipher_ && cipher_->core().expectingPeerDigest()) {
    if (msgType_ == msgTypeKeyMsg)
      next = static_cast<StateFn>(&SProtoV5Up::processDigest);
    else
      suffix = "/SecDigest";
  } else if (msgType_ == msgTypeSync) {
    next = static_cast<StateFn>(&SProtoV5Up::readSyncMsg);
  } else if (msgType_ == msgTypeCloseReason) {
    next = static_cast<StateFn>(&SProtoV5Up::readCloseReasonMsg);
  } else if (msgType_ == msgTypeKeyMsg && secState_ >= SecSetKeys) {
    // Being open from SecSetKeys onwards, this also serves key changes during authentication and
    // in normal operation.
    next = static_cast<StateFn>(&SProtoV5Up::processKeyMsg);
  } else {
    switch (secState_) {
      case SecInit:
        if (msgType_ == msgTypeCipherSuites)
          next = static_cast<StateFn>(&SProtoV5Up::processCipherRequest);
        break;
      case SecExchange:
        if (msgType_ == msgTypeSecExchange)
          next = static_cast<StateFn>(&SProtoV5Up::processSecExchange);
        break;
      case AuthProto:
        // No type check here: the authentication protocol judges the type itself.
        next = static_cast<StateFn>(&SProtoV5Up::processAuthMsg);
        break;
      case PostAuth:
        // On success the callee has already set the next step, so the assignment below must be
        // bypassed.
        if (processPostAuthMsg(&suffix)) return true;
        break;
      default:
        break;
    }
  }
  if (!next)
    throw PLAT_PROTOCOL_ERROR("invalid %s%s message type %d", secStateName(secState_), suffix,
                              msgType_);
  state_ = next;
  return true;
}

bool SProtoV5Up::readCloseReasonMsg() { return readCloseReason(framedMoreData) && endMessage(); }

bool SProtoV5Up::processCipherRequest() {
  uint8_t clientRandom[kRandomLen];
  in_->copyBytes(clientRandom, kRandomLen);
  qvutil::SecNums clientSuites;
  clientSuites.read(*in_);
  bool clientOrder = in_->readU8() != 0;
  CipherSuiteParams params;
  readCipherSuiteParams(*in_, params);
  if (clientSuites.empty()) throw PLAT_PROTOCOL_ERROR("no cipher suites offered");

  qvutil::SecNums serverSuites;
  cipherFactory_->usableSuites(serverSuites, sconn_->getIoProperties());
  // Walks a copy, because remove() changes the list being filtered.
  for (uint32_t s : qvutil::SecNums(serverSuites))
    if (!cipherFactory_->isAvailable(s, params, *sconn_)) serverSuites.remove(s);
  if (vlog.wants(plat::LogSrc::kDebug))
    for (uint32_t s : clientSuites)
      vlog.debug("Client supports cipher suite %s [0x%04x]", cipherSuiteName(s).c_str(), s);

  // Zero stands for no match. The list that is walked decides the preference: if the client's runs
  // 1, 2, 3 and the server's 3, 2, client order picks 2 and server order picks 3.
  uint32_t chosen = 0;
  const qvutil::SecNums& walk = clientOrder ? clientSuites : serverSuites;
  const qvutil::SecNums& other = clientOrder ? serverSuites : clientSuites;
  for (uint32_t s : walk) {
    if (other.contains(s)) {
      chosen = s;
      break;
    }
  }
  if (!chosen) throw NoMatchingCipherSuites();
  vlog.info("Choosing cipher suite %s [0x%04x] (algorithms: %s)", cipherSuiteName(chosen).c_str(),
            chosen, cipherSuiteDescription(chosen).c_str());

  uint8_t serverRandom[kRandomLen];
  {
    crypto::RandomStream random;
    random.copyBytes(serverRandom, kRandomLen);
  }
  rdr::OutStream& out = writer_->startMsg(msgTypeCipherSuites);
  out.writeBytes(serverRandom, kRandomLen);
  out.writeU16(static_cast<uint16_t>(chosen));
  // Not flushed yet; the flush at the end also sends whatever the cipher writes in start().
  writer_->endMsg(false);

  // Set before the cipher runs, since securityExchangeDone() asserts this state.
  secState_ = SecExchange;
  cipher_.reset();
  cipher_ = cipherFactory_->createCipher(chosen, *sconn_);
  // Gives the cipher both versions, the client's offer with its order flag and parameters, and the
  // chosen suite, so the exchange can cover what was negotiated.
  NegotiationTranscript transcript = buildNegotiationTranscript(
      sconn_->version(), clientSuites, clientOrder, params, sconn_->sentVersion(), chosen);
  cipher_->start(crypto::Bytes(clientRandom, kRandomLen), crypto::Bytes(serverRandom, kRandomLen),
                 params, crypto::Bytes(transcript.data(), transcript.size()));
  writer_->flush();
  return endMessage();
}

bool SProtoV5Up::processSecExchange() {
  // False leaves the frame open and the step in place, so the same message is continued on the
  // next call.
  if (!cipher_->processMsg()) return false;
  return endMessage();
}

bool SProtoV5Up::processKeyMsg() {
  cipher_->core().processKeyMsg(*in_);
  writer_->flush();
  // When the peer's digest comes next, the input must change keys between the two messages, so
  // endKeyMsg() takes the place of the usual ending.
  if (cipher_->core().expectingPeerDigest()) {
    state_ = static_cast<StateFn>(&SProtoV5Up::endKeyMsg);
    return true;
  }
  return endMessage();
}

bool SProtoV5Up::endKeyMsg() {
  // The frame is closed first: its remaining bytes still belong to the old keys.
  endOfMsg();
  // The digest that follows is read with the new incoming keys.
  cipher_->protectInput();
  return true;
}

// Checks the peer's digest over its identity bytes, then acts by state: the first exchange leads
// to the verifier or straight to authentication, a re-key after authentication leads to
// AuthCompleted, and in other states, such as a refresh in PostAuth, nothing else changes.
bool SProtoV5Up::processDigest() {
  std::vector<uint8_t> peerId = cipher_->getPeerId();
  cipher_->core().processPeerDigest(*in_, crypto::Bytes(peerId.data(), peerId.size()));
  switch (secState_) {
    case AuthSetKeys:
    case AuthWaitingKeyExDone:
      // The re-key after authentication is complete.
      secState_ = AuthCompleted;
      break;
    case SecSetKeys:
      if (SecVerifier* verifier = cipher_->getVerifier()) {
        // Nothing more is read until the verifier has accepted the client.
        sconn_->suspendMsgs(true);
        // Set before verify(), because verified() may be called from inside it and clears the
        // step. Setting it afterwards would leave the connection stuck on neverRuns().
        state_ = static_cast<StateFn>(&SProtoV5Up::neverRuns);
        verifier->verify(*sconn_, this);
        return false;
      }
      startAuthProto();
      break;
    default:
      break;
  }
  return endMessage();
}

bool SProtoV5Up::processAuthMsg() {
  if (!authProto_ || !authProto_->processMsg(msgType_)) {
    if (!authProto_)
      throw PLAT_PROTOCOL_ERROR("invalid %s message type %d", secStateName(secState_), msgType_);
    return false;
  }
  return endMessage();
}

// Sets state_ and returns true if the type is allowed now. Extension messages are taken in every
// connection state, other types only in the state they belong to. On false the suffix, if set,
// goes into the caller's error text.
bool SProtoV5Up::processPostAuthMsg(const char** suffix) {
  if (msgType_ == msgTypeExtensionEnable) {
    state_ = static_cast<StateFn>(&SProtoV5Up::readExtEnable);
    return true;
  }
  if (msgType_ == msgTypeExtensionMsg) {
    state_ = static_cast<StateFn>(&SProtoV5Up::readExtMsg);
    return true;
  }
  switch (sconn_->state()) {
    case SConnection::kInitExts:
      *suffix = "/InitExts";
      return false;
    case SConnection::kClientInit:
      if (msgType_ == msgTypeClientInit) {
        state_ = static_cast<StateFn>(&SProtoV5Up::readClientInitMsg);
        return true;
      }
      *suffix = "/Init";
      return false;
    case SConnection::kNormal:
      // The version's own table comes first, so it can replace the common handling of a type.
      if (decodeExtraMsg(msgType_)) return true;
      return decodeNormalMsg(msgType_);
    default:
      return false;
  }
}

// State record.

void SProtoV5Up::serialise(rdr::OutStream& out) {
  // Only an established cipher can be carried: its keys exist and both
  // digests have been checked.
  if (secState_ == SecExchange || secState_ == SecSetKeys)
    throw plat::Exception("the key exchange is still running");
  // Records whether a frame is open; the receiving side cannot resume inside one and will fail on
  // its next step.
  out.writeU8(atMessageBoundary() ? 0 : 1);
  out.writeU32(secState_);
  out.writeU8(cipher_ ? 1 : 0);
  if (cipher_) {
    out.writeU32(cipher_->getNumber());
    cipher_->serialise(out);
  }
}

void SProtoV5Up::unserialise(rdr::InStream& in) {
  bool midMessage = in.readU8() != 0;
  uint32_t state = in.readU32();
  // Checked before the cast to SecState, and it refuses the same two states that serialise() never
  // writes.
  if (state > PostAuth || state == SecExchange || state == SecSetKeys)
    throw plat::ExceptionFmt("bad security state %u", state);
  bool hasCipher = in.readU8() != 0;
  // A cipher must be present exactly when the state is past SecInit.
  if (hasCipher != (state != SecInit)) throw plat::Exception("SCipher could not be unserialized");
  cipher_.reset();
  if (hasCipher) {
    uint32_t suite = in.readU32();
    try {
      cipher_ = cipherFactory_->createCipher(suite, *sconn_);
    } catch (const plat::Exception& e) {
      vlog.error("%s", e.msg());
    }
    // A factory that throws and one that returns null end in the same error; only the first is
    // logged.
    if (!cipher_) throw plat::Exception("SCipher could not be unserialized");
    cipher_->unserialise(in);
    vlog.info("Using cipher suite %s [0x%04x]", cipherSuiteName(suite).c_str(), suite);
  } else {
    vlog.info("Using cipher suite %s [0x%04x]", "<none>", 0u);
  }
  secState_ = static_cast<SecState>(state);
  // A connection handed over inside a message cannot go on reading it.
  state_ = midMessage ? static_cast<StateFn>(&SProtoV5Up::neverRuns) : nullptr;
  // The record holds nothing of the authentication protocol, so it starts again from its
  // beginning.
  if (secState_ == AuthProto && !midMessage) startAuthProto();
}

}  // namespace rfb
