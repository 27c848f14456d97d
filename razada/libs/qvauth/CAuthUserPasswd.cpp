#include "qvauth/CAuthUserPasswd.h"

#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/AuthMethods.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace qvauth {

namespace {

plat::LogSrc vlog("CAuthUserPasswd");

}  // namespace

UserPasswdPromptCallback::~UserPasswdPromptCallback() = default;
UserPasswdPrompt::~UserPasswdPrompt() = default;

CAuthUserPasswd::CAuthUserPasswd(CConn& conn, UserPasswdPrompt* prompt)
    : CAuth(authMethodUserPasswd, conn), prompt_(prompt) {}

CAuthUserPasswd::~CAuthUserPasswd() {
  if (asking_ && prompt_) prompt_->abandon(this);
}

void CAuthUserPasswd::start(rdr::InStream& data) {
  wantUser_ = data.readU8() != 0;
  wantPasswd_ = data.readU8() != 0;
  vlog.debug("Server wants %s%s", wantUser_ ? "user name " : "", wantPasswd_ ? "password" : "");
  if (!prompt_) throw AuthError("No user name and password prompt");
  asking_ = true;
  conn_.waitForUser(true);
  prompt_->ask(this, wantUser_, wantPasswd_);
}

bool CAuthUserPasswd::processMsg() { throw PLAT_PROTOCOL_ERROR("unexpected message type"); }

void CAuthUserPasswd::fillField(uint8_t (&field)[kFieldSize], const char* text) {
  std::memset(field, 0, kFieldSize);
  if (!text) return;
  size_t len = std::strlen(text);
  if (len >= static_cast<size_t>(kFieldSize)) {
    // The cut must not split a character: step back to a lead byte.
    const char* cut = text + kFieldSize - 1;
    while (cut > text && (static_cast<uint8_t>(*cut) & 0xC0) == 0x80) cut--;
    len = static_cast<size_t>(cut - text);
  }
  std::memcpy(field, text, len);
}

void CAuthUserPasswd::userPasswd(const char* user, const char* password) {
  if (!asking_ || answered_) return;
  asking_ = false;
  answered_ = true;
  conn_.waitForUser(false);
  uint8_t fields[2][kFieldSize];
  try {
    // A field the server did not ask for goes blank: an unasked user name
    // makes it close the connection, and an unasked password is not its to see.
    fillField(fields[0], wantUser_ ? user : "");
    fillField(fields[1], wantPasswd_ ? password : "");
    rdr::OutStream& out = conn_.startMsg(msgTypeAuthExchange);
    out.writeBytes(fields[0], kFieldSize);
    out.writeBytes(fields[1], kFieldSize);
    conn_.endMsg(true);
  } catch (const plat::Exception& e) {
    plat::secureZero(fields, sizeof fields);
    conn_.error(e);
    return;
  }
  plat::secureZero(fields, sizeof fields);
  vlog.debug("Sent user name and password");
  conn_.authDone(false);
}

void CAuthUserPasswd::cancelled() {
  if (!asking_) return;
  asking_ = false;
  conn_.error(AuthCancelled());
}

CAuthUserPasswdFactory::CAuthUserPasswdFactory(CAuthFactoryMgr* mgr, UserPasswdPrompt* prompt)
    : CAuthFactory(mgr, authMethodUserPasswd), prompt_(prompt) {}

CAuthUserPasswdFactory::~CAuthUserPasswdFactory() = default;

std::unique_ptr<CAuth> CAuthUserPasswdFactory::create(uint32_t number, CConn& conn) {
  return std::make_unique<CAuthUserPasswd>(conn, prompt_);
}

}  // namespace qvauth
