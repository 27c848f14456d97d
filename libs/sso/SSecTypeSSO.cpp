#include "sso/SSecTypeSSO.h"

#include <algorithm>
#include <cstring>

#include "loc/Localize.h"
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

SSecTypeSSO::SSecTypeSSO(uint32_t number, rfb::SProtoV4Down& proto, AcceptorFactory& acceptors,
                         qvauth::UserPasswdVerifier* verifier, const crypto::RsaPrivateKey* key)
    : SSecTypeRA2Base(number, proto, key), acceptors_(acceptors), verifier_(verifier) {}

SSecTypeSSO::~SSecTypeSSO() {
  acceptor_.reset();
  token_.reset();
}

rdr::InStream& SSecTypeSSO::in() { return *conn().inStream(); }
rdr::OutStream& SSecTypeSSO::out() { return *conn().outStream(); }

void SSecTypeSSO::unserialise(rdr::InStream& in) {
  acceptor_.reset();
  token_.reset();
  common_.clear();
  SSecTypeRA2Base::unserialise(in);
}

bool SSecTypeSSO::afterKeyExchange() {
  vlog.debug("RA2 setup complete");
  out().writeU8(kVersion);
  out().flush();
  setStateFn(static_cast<StateFn>(&SSecTypeSSO::readVersion));
  return true;
}

bool SSecTypeSSO::readVersion() {
  const int v = in().readU8();
  in().setCheckpoint();
  vlog.debug("SSO client chose version %d, my version %d", v, kVersion);
  if (v != kVersion) throw plat::ExceptionFmt("Unsupported SSO version %d", v);
  setStateFn(static_cast<StateFn>(&SSecTypeSSO::readCount));
  return true;
}

bool SSecTypeSSO::readCount() {
  const uint32_t n = in().readU32();
  in().setCheckpoint();
  // The count is checked before any name is held.
  if (n < 1 || n > kMaxPackages)
    throw plat::ProtocolError("Bad number of SSO packages").appendf(" %u", n);
  ours_ = acceptors_.packages();
  vlog.debug("SSO client supports %d packages, server supports %d", static_cast<int>(n),
             static_cast<int>(ours_.size()));
  namesLeft_ = n;
  setStateFn(static_cast<StateFn>(&SSecTypeSSO::readName));
  return true;
}

bool SSecTypeSSO::readName() {
  while (namesLeft_ > 0) {
    plat::String name = conn().readString(in());
    in().setCheckpoint();
    namesLeft_--;
    vlog.debug("SSO client package \"%s\"", name.c_str());
    appendCommon(ours_, std::move(name), common_);
  }
  nextPackage();
  return true;
}

void SSecTypeSSO::nextPackage() {
  while (!common_.empty()) {
    plat::String name = common_.front();
    common_.pop_front();
    vlog.debug("SSO trying: %s", name.c_str());
    acceptor_.reset();
    std::optional<plat::String> principal;
    try {
      acceptor_ = acceptors_.createAcceptor(&authConn(), name.c_str());
      principal = acceptor_->servicePrincipalName();
    } catch (const plat::Exception& e) {
      vlog.info("SSO retrying: %s", e.msg());
      acceptor_.reset();
      continue;
    }
    conn().writeString(out(), name.c_str());
    out().writeU8(principal ? 0 : 1);
    if (principal) conn().writeString(out(), principal->c_str());
    vlog.debug("SSO principal: %s", principal ? principal->c_str() : "<null>");
    out().flush();
    setStateFn(static_cast<StateFn>(&SSecTypeSSO::readToken));
    return;
  }
  requestPassword();
}

bool SSecTypeSSO::readToken() {
  if (token_.idle()) {
    vlog.debug("SSO process token");
    const uint16_t length = in().readU16();
    in().setCheckpoint();
    if (length == kAbandon) {
      vlog.debug("SSO authentication failed");
      nextPackage();
      return true;
    }
    // A u16 length: at most 65534 bytes are held.
    token_.init(&in(), length);
  }
  const rdr::ByteReader::Data data = token_.getData(false);
  if (!data.ptr) return false;
  vlog.debug("SSO %d-byte token complete", static_cast<int>(data.length));
  plat::MBuf reply;
  reply.setSecure(true);
  try {
    std::unique_ptr<qvauth::SSession> session =
        acceptToken(*acceptor_, static_cast<size_t>(data.length), data.ptr, reply, vlog);
    token_.abort();
    if (!reply.empty()) sendToken(reply);
    if (session) {
      setSession(std::move(session));
      out().writeU16(0);
      out().flush();
      acceptor_.reset();
      setStateFn(&SSecTypeSSO::finalStep);
    }
  } catch (const plat::Exception& e) {
    token_.abort();
    const bool final = isFinalFailure(e);
    vlog.info("SSO %s: %s", final ? "failed" : "retrying", e.msg());
    out().writeU16(kAbandon);
    acceptor_.reset();
    if (final) {
      common_.clear();
      requestPassword();
    } else {
      nextPackage();
    }
  }
  return true;
}

void SSecTypeSSO::sendToken(const plat::MBuf& token) {
  vlog.debug("SSO send %d-byte reply", static_cast<int>(token.size()));
  out().writeU16(static_cast<uint16_t>(token.size()));
  out().writeBytes(token.data(), token.size());
  out().flush();
}

void SSecTypeSSO::requestPassword() {
  vlog.info("Requesting username & password");
  conn().writeString(out(), "");
  out().flush();
  setStateFn(static_cast<StateFn>(&SSecTypeSSO::readCredentials));
}

bool SSecTypeSSO::readCredentials() {
  plat::SecureString user(conn().readString(in()));
  plat::SecureString password(conn().readString(in()));
  in().setCheckpoint();
  user_ = std::move(user);
  password_ = std::move(password);
  setStateFn(static_cast<StateFn>(&SSecTypeSSO::verify));
  return true;
}

bool SSecTypeSSO::verify() {
  try {
    if (!verifier_) throw qvauth::AuthFailure("Single sign-on failed");
    setSession(verifier_->verify(authConn(), user_.c_str(), password_.c_str()));
    if (!session()) {
      vlog.info("Failed authentication attempt for user \"%s\"", user_.c_str());
      throw qvauth::AuthFailure(LOC_TEXT("qvauth_bad_userpasswd"));
    }
  } catch (const qvauth::VerifyPending&) {
    // Asked again with the same pair when the connection next runs.
    return false;
  } catch (const rfb::ConnClose& e) {
    deferClose(e);
  } catch (const plat::Exception& e) {
    vlog.error("Auth error: %s", e.msg());
    deferClose(qvauth::AuthError(LOC_TEXT("qvauth_error_auth_error")));
  }
  user_.reset();
  password_.reset();
  setStateFn(&SSecTypeSSO::finalStep);
  return true;
}

SSecTypeSSOFactory::SSecTypeSSOFactory(rfbsec::SSecTypeFactoryMgr* mgr,
                                       qvauth::UserPasswdVerifier& verifier,
                                       const crypto::RsaPrivateKey* key, AcceptorFactory& acceptors)
    : SSecTypeFactoryRA2Base(mgr, verifier, key), acceptors_(acceptors) {
  registerTypes();
}

void SSecTypeSSOFactory::registerTypes() {
  if (!mgr_) return;
  for (const char* family : {"SSO", "SSOne"})
    for (const uint32_t* m = rfb::secTypeFamilyMembers(family); m && *m; m++)
      mgr_->registerFactory(*m, this);
}

std::unique_ptr<rfb::SSecType> SSecTypeSSOFactory::create(uint32_t number,
                                                          rfb::SProtoV4Down& proto) {
  return std::make_unique<SSecTypeSSO>(number, proto, acceptors_, &verifier_, key_);
}

}  // namespace sso
