#include "qvauth/SAuthUserPasswd.h"

#include <algorithm>
#include <cstring>

#include "loc/Localize.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/SecureString.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/QvauthStrings.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/ConnClose.h"

namespace qvauth {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("SAuthUserPasswd");

// The field's text up to its terminator, as valid UTF-8, in wiped memory.
plat::SecureString fieldText(const uint8_t* field) {
  const char* text = reinterpret_cast<const char*>(field);
  const char* end = static_cast<const char*>(std::memchr(text, 0, SAuthUserPasswd::kFieldSize));
  if (!end) throw PLAT_PROTOCOL_ERROR("secure string not terminated");
  if (plat::isValidUtf8(text, end)) return plat::SecureString(plat::String(text));
  return plat::SecureString(plat::toValidUtf8(text, end));
}

// The field buffer, wiped however the read ends.
struct Fields {
  uint8_t bytes[2 * SAuthUserPasswd::kFieldSize];
  ~Fields() { plat::secureZero(bytes, sizeof bytes); }
};

}  // namespace

UserPasswdVerifier::~UserPasswdVerifier() = default;

void UserPasswdVerifierMgr::registerVerifier(UserPasswdVerifier* verifier, bool add) {
  auto it = std::find(verifiers_.begin(), verifiers_.end(), verifier);
  if (add && it == verifiers_.end())
    verifiers_.push_back(verifier);
  else if (!add && it != verifiers_.end())
    verifiers_.erase(it);
}

std::vector<UserPasswdVerifier*> UserPasswdVerifierMgr::select(const SConn& conn) const {
  std::vector<UserPasswdVerifier*> out;
  if (fallback_) out.push_back(fallback_);
  for (const plat::String& name : conn.verifierNames()) {
    if (!name) continue;
    for (UserPasswdVerifier* v : verifiers_) {
      if (v->name() && std::strcmp(v->name(), name.get()) == 0) {
        out.push_back(v);
        break;
      }
    }
  }
  return out;
}

bool UserPasswdVerifierMgr::needsUserName(const SConn& conn) {
  for (UserPasswdVerifier* v : select(conn))
    if (v->needsUserName(conn)) return true;
  return false;
}

bool UserPasswdVerifierMgr::needsPassword(const SConn& conn) {
  for (UserPasswdVerifier* v : select(conn))
    if (v->needsPassword(conn)) return true;
  return false;
}

std::unique_ptr<SSession> UserPasswdVerifierMgr::verify(const SConn& conn, const char* user,
                                                        const char* password) {
  std::vector<UserPasswdVerifier*> selected = select(conn);
  if (selected.empty()) {
    plat::DString names;
    for (const plat::String& name : conn.verifierNames()) {
      if (names.length()) names.append(", ");
      names.append(name.c_str());
    }
    throw plat::ExceptionFmt("Unknown verifier(s): %s", names.get() ? names.get() : "");
  }
  bool requiresAuth = conn.hasProperty("requiresAuth");
  for (UserPasswdVerifier* v : selected) {
    if (requiresAuth && !v->needsPassword(conn)) continue;
    std::unique_ptr<SSession> session = v->verify(conn, user, password);
    if (!session) continue;
    // The fallback answers for the step's name, so that its flow goes on.
    if (v == fallback_ && !conn.verifierNames().empty() && conn.verifierNames().front())
      session->addSource(conn.verifierNames().front().get());
    return session;
  }
  return nullptr;
}

VerifyPending::VerifyPending() : plat::Exception("verification pending") {
  setType("VerifyPending");
}
VerifyPending::~VerifyPending() = default;

SAuthUserPasswd::SAuthUserPasswd(SAuthConn& conn, UserPasswdVerifier& verifier)
    : SAuth(authMethodUserPasswd, conn), verifier_(verifier) {}

SAuthUserPasswd::~SAuthUserPasswd() = default;

bool SAuthUserPasswd::processMsg(int type) {
  if (!read_) {
    Fields fields;
    in().copyBytes(fields.bytes, sizeof fields.bytes);
    user_ = fieldText(fields.bytes);
    password_ = fieldText(fields.bytes + kFieldSize);
    read_ = true;
  }
  try {
    if (!verifier_.needsUserName(conn_) && user_.length() != 0)
      throw rfb::ConnClose(LOC_TEXT("qvauth_none_unexpected_user"), "UnexpectedUser",
                           rfb::ConnClose::kError);
    std::unique_ptr<SSession> session = verifier_.verify(conn_, user_.c_str(), password_.c_str());
    if (!session) {
      vlog.info("Failed authentication attempt for user \"%s\"", user_.c_str());
      throw AuthFailure(LOC_TEXT("qvauth_bad_userpasswd"));
    }
    setDone(true);
    user_.reset();
    password_.reset();
    conn_.authenticated(std::move(session));
    return true;
  } catch (const VerifyPending&) {
    // Run again once the answer is in; the message is read already.
    return false;
  } catch (const rfb::ConnClose&) {
    throw;
  } catch (const plat::Exception& e) {
    vlog.error("Auth error: %s", e.msg());
    throw AuthError(LOC_TEXT("qvauth_error_auth_error"));
  }
}

SAuthUserPasswdFactory::SAuthUserPasswdFactory(SAuthFactoryMgr* mgr, UserPasswdVerifier& verifier)
    : SAuthFactory(mgr, authMethodUserPasswd), verifier_(verifier) {}

SAuthUserPasswdFactory::~SAuthUserPasswdFactory() = default;

std::unique_ptr<SAuth> SAuthUserPasswdFactory::create(uint32_t method, SAuthConn& conn,
                                                      const std::vector<uint8_t>& offerData) {
  return std::make_unique<SAuthUserPasswd>(conn, verifier_);
}

bool SAuthUserPasswdFactory::offer(uint32_t method, const SConn& conn, rdr::OutStream& out) {
  out.writeU8(verifier_.needsUserName(conn) ? 1 : 0);
  out.writeU8(verifier_.needsPassword(conn) ? 1 : 0);
  return true;
}

}  // namespace qvauth
