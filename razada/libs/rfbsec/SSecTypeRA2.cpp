/*
 * Runs the server side of RA2 logins as state machines whose state is a pointer to the next step,
 * null once finished. SSecTypeRA2Base drives SecTypeRA2 until its session streams exist, puts them
 * into the connection, then runs the derived class's step, an optional fresh-key round and finish.
 * SSecTypeRA2 fills the middle step with an embedded SSecTypeUserPasswd, which uses whatever
 * streams the connection has at that moment and so finds the encrypted ones. A step that must wait
 * makes processMsg return false, and the next call resumes at the stored state.
 */
#include "rfbsec/SSecTypeRA2.h"

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/QvauthStrings.h"
#include "qvauth/SAuthUserPasswd.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/SConnection.h"
#include "rfb/SecTypes.h"

namespace rfbsec {

namespace {

qvauth::RegisterStrings gRegister;

plat::LogSrc vlog("SSecTypeRA2");

bool inFamily(const char* family, uint32_t number) {
  for (const uint32_t* m = rfb::secTypeFamilyMembers(family); m && *m; m++)
    if (*m == number) return true;
  return false;
}

}  // namespace

// User name and password.

SSecTypeUserPasswd::SSecTypeUserPasswd(uint32_t number, rfb::SProtoV4Down& proto,
                                       qvauth::UserPasswdVerifier& verifier)
    : SSecType(number, proto), verifier_(verifier), state_(&SSecTypeUserPasswd::sendRequirements) {}

SSecTypeUserPasswd::~SSecTypeUserPasswd() = default;

bool SSecTypeUserPasswd::processMsg() {
  while (state_)
    if (!(this->*state_)()) return false;
  return true;
}

bool SSecTypeUserPasswd::sendRequirements() {
  bool wantUser = verifier_.needsUserName(authConn());
  bool wantPassword = verifier_.needsPassword(authConn());
  rdr::OutStream& out = *conn().outStream();
  // Neither wanted gives 0, password only 2, user name only 3, and both 2 XOR 3 = 1.
  out.writeU8(static_cast<uint8_t>((2 * wantPassword) ^ (3 * wantUser)));
  out.flush();
  state_ =
      wantUser || wantPassword ? &SSecTypeUserPasswd::readCredentials : &SSecTypeUserPasswd::verify;
  return true;
}

bool SSecTypeUserPasswd::readCredentials() {
  rdr::InStream& in = *conn().inStream();
  plat::SecureString user(conn().readString(in));
  plat::SecureString password(conn().readString(in));
  // Set only after both strings are in: if the second runs short, the retry has to start again at
  // the first, and nothing has been stored in the members yet.
  in.setCheckpoint();
  user_ = std::move(user);
  password_ = std::move(password);
  state_ = &SSecTypeUserPasswd::verify;
  return true;
}

bool SSecTypeUserPasswd::verify() {
  // Cleared first so that a refusal thrown below leaves the step finished; only a pending verifier
  // puts the state back.
  state_ = nullptr;
  try {
    // Both strings are read whenever anything was asked for, so a name sent unasked is refused
    // here instead of reaching the verifier.
    if (!verifier_.needsUserName(authConn()) && user_.length() != 0)
      throw rfb::ConnClose(LOC_TEXT("qvauth_none_unexpected_user"), "UnexpectedUser",
                           rfb::ConnClose::kError);
    setSession(verifier_.verify(authConn(), user_.c_str(), password_.c_str()));
    if (session()) {
      user_.reset();
      password_.reset();
      return true;
    }
    vlog.info("Failed authentication attempt for user \"%s\"", user_.c_str());
    throw qvauth::AuthFailure(LOC_TEXT("qvauth_bad_userpasswd"));
  } catch (const qvauth::VerifyPending&) {
    // Asked again with the same pair when the connection next runs.
    state_ = &SSecTypeUserPasswd::verify;
    return false;
  } catch (const rfb::ConnClose&) {
    throw;
  } catch (const plat::Exception& e) {
    vlog.error("Auth error: %s", e.msg());
    throw qvauth::AuthError(LOC_TEXT("qvauth_error_auth_error"));
  }
}

void SSecTypeUserPasswd::unserialise(rdr::InStream& in) { state_ = nullptr; }

void SSecTypeUserPasswd::serialise(rdr::OutStream& out) { PLAT_ASSERTF(!state_, "!sm.getState()"); }

// RA2 base.

SSecTypeRA2Base::SSecTypeRA2Base(uint32_t number, rfb::SProtoV4Down& proto,
                                 const crypto::RsaPrivateKey* key)
    : SSecType(number, proto),
      ra2_(std::make_unique<SecTypeRA2>(number, SecTypeRA2::kServer, conn().inStream(),
                                        conn().outStream(), key)),
      state_(&SSecTypeRA2Base::keyExchange) {}

SSecTypeRA2Base::~SSecTypeRA2Base() = default;

bool SSecTypeRA2Base::processMsg() {
  while (!isDone() && runStep()) {
  }
  return isDone();
}

// Missing input shows either as a false return or as a BlockException; both end as false here, and
// the stored step runs again on the next call.
bool SSecTypeRA2Base::runStep() {
  try {
    return (this->*state_)();
  } catch (const rdr::BlockException&) {
    return false;
  }
}

void SSecTypeRA2Base::deferClose(const rfb::ConnClose& reason) {
  deferred_ = std::make_unique<rfb::ConnClose>(reason);
}

bool SSecTypeRA2Base::keyExchange() {
  if (!ra2_->step()) return false;
  // A true from step means progress, not completion, so this state repeats until the exchange is
  // complete.
  if (!ra2_->complete()) return true;
  plainIn_ = conn().inStream();
  plainOut_ = conn().outStream();
  conn().setInStream(ra2_->sessionIn());
  conn().setOutStream(ra2_->sessionOut());
  // This names a pure virtual method, so the call in runStep lands in the derived class.
  state_ = &SSecTypeRA2Base::afterKeyExchange;
  return true;
}

// A held-back refusal does not shorten the path: a refused login takes the same fresh-key round as
// an accepted one and fails only in finish.
bool SSecTypeRA2Base::finalStep() {
  uint32_t n = getNumber();
  state_ = inFamily("RA2r", n) || inFamily("SSOr", n) ? &SSecTypeRA2Base::freshKeySend
                                                      : &SSecTypeRA2Base::finish;
  return true;
}

// Sending has a state of its own so that a wait in freshKeyReceive does not send the bytes again.
bool SSecTypeRA2Base::freshKeySend() {
  ra2_->sendFresh();
  state_ = &SSecTypeRA2Base::freshKeyReceive;
  return true;
}

bool SSecTypeRA2Base::freshKeyReceive() {
  if (!ra2_->receiveFresh()) return false;
  state_ = &SSecTypeRA2Base::finish;
  return true;
}

bool SSecTypeRA2Base::finish() {
  if (!isEncrypted()) {
    // The "ne" types protect the credentials only.
    conn().setInStream(plainIn_);
    conn().setOutStream(plainOut_);
  }
  state_ = nullptr;
  securityExchangeDone();
  if (deferred_) {
    // Copied to a local because the refusal is thrown after deferred_ has let go of it.
    rfb::ConnClose reason = *deferred_;
    deferred_.reset();
    throw reason;
  }
  return true;
}

void SSecTypeRA2Base::unserialise(rdr::InStream& in) {
  state_ = nullptr;
  plainIn_ = conn().inStream();
  plainOut_ = conn().outStream();
  // Types without session encryption stay on the plain streams and have nothing in the saved
  // state, matching serialise.
  if (!isEncrypted()) return;
  ra2_->unserialiseSession(in);
  conn().setInStream(ra2_->sessionIn());
  conn().setOutStream(ra2_->sessionOut());
}

void SSecTypeRA2Base::serialise(rdr::OutStream& out) {
  PLAT_ASSERTF(isDone(), "inDoneState()");
  if (isEncrypted()) ra2_->serialiseSession(out);
}

// RA2 with user name and password.

SSecTypeRA2::SSecTypeRA2(uint32_t number, rfb::SProtoV4Down& proto,
                         qvauth::UserPasswdVerifier& verifier, const crypto::RsaPrivateKey* key)
    : SSecTypeRA2Base(number, proto, key), userPasswd_(number, proto, verifier) {}

SSecTypeRA2::~SSecTypeRA2() = default;

bool SSecTypeRA2::afterKeyExchange() {
  try {
    if (!userPasswd_.processMsg()) return false;
  } catch (const rfb::ConnClose& e) {
    deferClose(e);
  }
  // Reached after a refusal too. It is spelled through SSecTypeRA2 because C++ lets a derived
  // class form a pointer to a protected base member only through its own name.
  setStateFn(&SSecTypeRA2::finalStep);
  return true;
}

void SSecTypeRA2::unserialise(rdr::InStream& in) {
  SSecTypeRA2Base::unserialise(in);
  userPasswd_.unserialise(in);
}

// Factories.

SSecTypeRA2Factory::SSecTypeRA2Factory(SSecTypeFactoryMgr* mgr,
                                       qvauth::UserPasswdVerifier& verifier,
                                       const crypto::RsaPrivateKey* key)
    : SSecTypeFactoryRA2Base(mgr, verifier, key) {
  // A virtual call in a constructor stops at the class being built, so a class derived from this
  // one has to register its own numbers itself.
  registerTypes();
}

void SSecTypeRA2Factory::registerTypes() {
  if (!mgr_) return;
  for (const char* family : {"RA2", "RA2ne"})
    for (const uint32_t* m = rfb::secTypeFamilyMembers(family); m && *m; m++)
      mgr_->registerFactory(*m, this);
}

std::unique_ptr<rfb::SSecType> SSecTypeRA2Factory::create(uint32_t number,
                                                          rfb::SProtoV4Down& proto) {
  return std::make_unique<SSecTypeRA2>(number, proto, verifier_, key_);
}

}  // namespace rfbsec
