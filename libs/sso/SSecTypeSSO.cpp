/*
 * Runs single sign-on inside an RA2 session, falling back to a user name and password. SSecTypeSSO
 * waits for the key exchange, then starts an SsoServerExchange on the session's streams and steps
 * it until its state_ is null. The exchange reads version, count and names, tries the shared
 * packages in turn, and ends with either session_ or failure_ set. Reads may run out of input at
 * many points, so checkpoints and members such as namesLeft_ and token_ record how far it has got.
 */
#include "sso/SSecTypeSSO.h"

#include <algorithm>
#include <cstring>

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/SAuthUserPasswd.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/SConnection.h"
#include "rfb/SecTypes.h"

namespace sso {

namespace {

plat::LogSrc vlog("SSecTypeSSO");

constexpr uint16_t kAbandon = 0xFFFF;

}  // namespace

SsoServerExchange::SsoServerExchange(rfb::Connection& conn, const qvauth::SConn& authConn,
                                     AcceptorFactory& acceptors,
                                     qvauth::UserPasswdVerifier* verifier)
    : conn_(conn), authConn_(authConn), acceptors_(acceptors), verifier_(verifier) {}

SsoServerExchange::~SsoServerExchange() {
  acceptor_.reset();
  token_.reset();
}

// Has to come before the first step(): it supplies both streams and the first state, and step()
// asserts that a state is set.
void SsoServerExchange::begin(rdr::InStream* in, rdr::OutStream* out) {
  in_ = in;
  out_ = out;
  out_->writeU8(kVersion);
  out_->flush();
  state_ = &SsoServerExchange::readVersion;
}

bool SsoServerExchange::step() {
  PLAT_ASSERT(state_);
  return (this->*state_)();
}

bool SsoServerExchange::readVersion() {
  const int v = in_->readU8();
  // Marks the byte as consumed, so that a later read which blocks does not go back to it.
  in_->setCheckpoint();
  vlog.debug("SSO client chose version %d, my version %d", v, kVersion);
  if (v != kVersion) throw plat::ExceptionFmt("Unsupported SSO version %d", v);
  state_ = &SsoServerExchange::readCount;
  return true;
}

bool SsoServerExchange::readCount() {
  const uint32_t n = in_->readU32();
  in_->setCheckpoint();
  // The count is checked before any name is held.
  if (n < 1 || n > kMaxPackages)
    throw plat::ProtocolError("Bad number of SSO packages").appendf(" %u", n);
  // Kept in a member because the names that are matched against it may arrive over several calls.
  ours_ = acceptors_.packages();
  vlog.debug("SSO client supports %d packages, server supports %d", static_cast<int>(n),
             static_cast<int>(ours_.size()));
  namesLeft_ = n;
  state_ = &SsoServerExchange::readName;
  return true;
}

bool SsoServerExchange::readName() {
  while (namesLeft_ > 0) {
    plat::String name = conn_.readString(*in_);
    // Checkpoint and count move together after each whole name. If the third of three names
    // blocks, namesLeft_ is 1 and the next call reads just that one; the two already matched are
    // not added again.
    in_->setCheckpoint();
    namesLeft_--;
    vlog.debug("SSO client package \"%s\"", name.c_str());
    appendCommon(ours_, std::move(name), common_);
  }
  nextPackage();
  return true;
}

void SsoServerExchange::nextPackage() {
  while (!common_.empty()) {
    plat::String name = common_.front();
    // Removed before it is tried, so a failing entry cannot come up again and the loop ends.
    common_.pop_front();
    vlog.debug("SSO trying: %s", name.c_str());
    acceptor_.reset();
    std::optional<plat::String> principal;
    try {
      acceptor_ = acceptors_.createAcceptor(&authConn_, name.c_str());
      principal = acceptor_->servicePrincipalName();
    } catch (const plat::Exception& e) {
      vlog.info("SSO retrying: %s", e.msg());
      // servicePrincipalName() may have thrown with the acceptor already made; it is dropped
      // before the next name. The viewer has been sent nothing about this package.
      acceptor_.reset();
      continue;
    }
    conn_.writeString(*out_, name.c_str());
    out_->writeU8(principal ? 0 : 1);
    if (principal) conn_.writeString(*out_, principal->c_str());
    vlog.debug("SSO principal: %s", principal ? principal->c_str() : "<null>");
    out_->flush();
    // This state is entered only with acceptor_ set, which is why readToken() can dereference it
    // without a check.
    state_ = &SsoServerExchange::readToken;
    return;
  }
  requestPassword();
}

bool SsoServerExchange::readToken() {
  if (token_.idle()) {
    vlog.debug("SSO process token");
    const uint16_t length = in_->readU16();
    // token_ remembers the length from here on, so the two bytes need not be read again when the
    // body arrives in pieces.
    in_->setCheckpoint();
    if (length == kAbandon) {
      vlog.debug("SSO authentication failed");
      nextPackage();
      return true;
    }
    // A u16 length: at most 65534 bytes are held.
    token_.init(in_, length);
  }
  const rdr::ByteReader::Data data = token_.getData(false);
  if (!data.ptr) return false;
  vlog.debug("SSO %d-byte token complete", static_cast<int>(data.length));
  plat::MBuf reply;
  reply.setSecure(true);
  try {
    std::unique_ptr<qvauth::SSession> session =
        acceptToken(*acceptor_, static_cast<size_t>(data.length), data.ptr, reply, vlog);
    // Done after acceptToken() has used the data, and leaves the reader ready for the next length.
    token_.abort();
    // A zero-length token would look like the u16 0 that reports success, so an empty reply is
    // left out.
    if (!reply.empty()) sendToken(reply);
    if (session) {
      session_ = std::move(session);
      out_->writeU16(0);
      out_->flush();
      acceptor_.reset();
      state_ = nullptr;
    }
  } catch (const plat::Exception& e) {
    token_.abort();
    const bool final = isFinalFailure(e);
    vlog.info("SSO %s: %s", final ? "failed" : "retrying", e.msg());
    // Not flushed here: both paths below write a package name, empty or not, and flush the two
    // together.
    out_->writeU16(kAbandon);
    acceptor_.reset();
    if (final) {
      // A final failure skips the remaining packages and goes straight to the password, whatever
      // `StopSsoIfAuthPackageFails` says; that parameter is not read here.
      common_.clear();
      requestPassword();
    } else {
      nextPackage();
    }
  }
  return true;
}

void SsoServerExchange::sendToken(const plat::MBuf& token) {
  vlog.debug("SSO send %d-byte reply", static_cast<int>(token.size()));
  out_->writeU16(static_cast<uint16_t>(token.size()));
  out_->writeBytes(token.data(), token.size());
  out_->flush();
}

void SsoServerExchange::requestPassword() {
  vlog.info("Requesting username & password");
  // The empty string stands where a package name would, which is how the viewer tells this request
  // from another package.
  conn_.writeString(*out_, "");
  out_->flush();
  state_ = &SsoServerExchange::readCredentials;
}

bool SsoServerExchange::readCredentials() {
  // Both strings are read into locals before the checkpoint. If the password blocks, the user name
  // is dropped and the pair is read again, so user_ and password_ are set together.
  plat::SecureString user(conn_.readString(*in_));
  plat::SecureString password(conn_.readString(*in_));
  in_->setCheckpoint();
  user_ = std::move(user);
  password_ = std::move(password);
  state_ = &SsoServerExchange::verify;
  return true;
}

// Turns the verifier's answer into session_ or failure_. Refusals are stored instead of thrown, so
// the exchange still reaches its end and the caller can raise them after the final step.
bool SsoServerExchange::verify() {
  try {
    // Without a verifier the viewer has still been asked for its credentials, and is refused here.
    if (!verifier_) throw qvauth::AuthFailure("Single sign-on failed");
    session_ = verifier_->verify(authConn_, user_.c_str(), password_.c_str());
    if (!session_) {
      vlog.info("Failed authentication attempt for user \"%s\"", user_.c_str());
      throw qvauth::AuthFailure(LOC_TEXT("qvauth_bad_userpasswd"));
    }
  } catch (const qvauth::VerifyPending&) {
    // Asked again with the same pair when the connection next runs.
    return false;
  } catch (const rfb::ConnClose& e) {
    failure_ = std::make_unique<rfb::ConnClose>(e);
  } catch (const plat::Exception& e) {
    vlog.error("Auth error: %s", e.msg());
    // The exception's own text goes to the log only; the viewer gets a general message.
    failure_ =
        std::make_unique<rfb::ConnClose>(qvauth::AuthError(LOC_TEXT("qvauth_error_auth_error")));
  }
  // Reached on success and on refusal alike: the credentials are kept only while an answer is
  // pending.
  user_.reset();
  password_.reset();
  state_ = nullptr;
  return true;
}

SSecTypeSSO::SSecTypeSSO(uint32_t number, rfb::SProtoV4Down& proto, AcceptorFactory& acceptors,
                         qvauth::UserPasswdVerifier* verifier, const crypto::RsaPrivateKey* key)
    : SSecTypeRA2Base(number, proto, key), exchange_(conn(), authConn(), acceptors, verifier) {}

SSecTypeSSO::~SSecTypeSSO() = default;

void SSecTypeSSO::unserialise(rdr::InStream& in) { SSecTypeRA2Base::unserialise(in); }

bool SSecTypeSSO::afterKeyExchange() {
  vlog.debug("RA2 setup complete");
  // The streams are fetched now, not in the constructor, so that the exchange runs on those in
  // place after the key exchange.
  exchange_.begin(conn().inStream(), conn().outStream());
  // The cast turns a pointer to a member of this class into the base's state type; finalStep below
  // is inherited and needs none.
  setStateFn(static_cast<StateFn>(&SSecTypeSSO::runExchange));
  return true;
}

bool SSecTypeSSO::runExchange() {
  // Steps that finish follow one another without returning. A false leaves this state in place,
  // and the next call resumes at the same step.
  while (!exchange_.done())
    if (!exchange_.step()) return false;
  // At most one of the two is set. A refusal is deferred, so finalStep runs in either case.
  if (const rfb::ConnClose* failure = exchange_.failure()) deferClose(*failure);
  if (std::unique_ptr<qvauth::SSession> session = exchange_.takeSession())
    setSession(std::move(session));
  setStateFn(&SSecTypeSSO::finalStep);
  return true;
}

SSecTypeSSOFactory::SSecTypeSSOFactory(rfbsec::SSecTypeFactoryMgr* mgr,
                                       qvauth::UserPasswdVerifier& verifier,
                                       const crypto::RsaPrivateKey* key, AcceptorFactory& acceptors)
    : SSecTypeFactoryRA2Base(mgr, verifier, key), acceptors_(acceptors) {
  // A virtual call from a constructor reaches this class's own version, and acceptors_ is already
  // bound by now.
  registerTypes();
}

void SSecTypeSSOFactory::registerTypes() {
  // Without a manager there is nothing to register with; the factory can still be used through
  // create().
  if (!mgr_) return;
  for (const char* family : {"SSO", "SSOne"})
    for (const uint32_t* m = rfb::secTypeFamilyMembers(family); m && *m; m++)
      mgr_->registerFactory(*m, this);
}

std::unique_ptr<rfb::SSecType> SSecTypeSSOFactory::create(uint32_t number,
                                                          rfb::SProtoV4Down& proto) {
  // The verifier is a reference here, so the types made by this factory have the password
  // fallback.
  return std::make_unique<SSecTypeSSO>(number, proto, acceptors_, &verifier_, key_);
}

}  // namespace sso
