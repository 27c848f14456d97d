#include "cmisc/CModuleUserPasswd.h"

#include <cstring>

#include "cmisc/CmiscStrings.h"
#include "loc/Catalogue.h"
#include "loc/Localize.h"
#include "plat/ObfPasswd.h"
#include "rfb/ConnClose.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"

namespace cmisc {

namespace {
RegisterMessages registerMessages_;
}

CModuleUserPasswd::CModuleUserPasswd(vwr::CSession* session)
    : CModule(session), method1_(&session->authFactories(), this) {
  earlierStored_.setSecure(true);
}

CModuleUserPasswd::~CModuleUserPasswd() = default;

void CModuleUserPasswd::connectionChanged(vwr::CConn*, bool up) {
  drop();
  // Kept down to up: what the next connection's prompt needs.
  if (!up) return;
  storedTried_ = refused_;
  keptTried_ = refused_;
  refused_ = false;
  answered_ = false;
  remembered_ = false;
  earlierStored_.clear();
  userNameRecorded_ = false;
}

bool CModuleUserPasswd::retryAfter(const rfb::ConnClose& reason) {
  if (!answered_ || !reason.type() || std::strcmp(reason.type(), "AuthFailure") != 0) return false;
  answered_ = false;
  refused_ = true;
  failure_ = plat::String(reason.msg() ? reason.msg() : "");
  const auto& rec = session_->serverRec();
  if (remembered_ && rec) {
    // A password the server refused is not the one to remember.
    rec->setPassword(earlierStored_.data(), earlierStored_.size());
    remembered_ = false;
  }
  return true;
}

void CModuleUserPasswd::drop() {
  pending_ = nullptr;
  dlg_.reset();
}

void CModuleUserPasswd::ask(qvauth::UserPasswdPromptCallback* callback, bool wantUser,
                            bool wantPasswd) {
  drop();
  const auto& rec = session_->serverRec();
  // A stored password goes with the user name the connection already has;
  // without one the user is asked for both.
  const plat::String user = wantUser ? knownUserName() : plat::String("");
  const bool haveUser = !wantUser || (user.c_str() && user.c_str()[0]);
  // A reconnection answers with what the session's connection used (typed
  // or stored): the session keeps it in secure memory for its life, and the
  // server accepted it. It goes before a stored one, which may be older.
  if (haveUser && wantPasswd && !keptTried_ && session_->wasConnected() &&
      session_->password().size() > 0) {
    keptTried_ = true;
    const plat::MBuf& held = session_->password();
    plat::MBuf text;
    text.setSecure(true);
    text.assign(held.size(), held.data(), held.size() + 1);
    text.resize(held.size() + 1);
    text[held.size()] = 0;
    answered_ = true;
    callback->userPasswd(user.c_str() ? user.c_str() : "",
                         reinterpret_cast<const char*>(text.data()));
    return;
  }
  if (haveUser && wantPasswd && !storedTried_ && rec && rec->password().size() > 0) {
    // Tried once: a wrong stored password must not loop.
    storedTried_ = true;
    plat::SecureString stored = plat::ObfPasswd::unobfuscate(rec->password());
    const char* password = stored.c_str() ? stored.c_str() : "";
    // The session keeps what its connection used, to type it later.
    session_->setPassword(password);
    answered_ = true;
    callback->userPasswd(user.c_str() ? user.c_str() : "", password);
    return;
  }
  UserPasswdDlgFactory& factory = UserPasswdDlgFactory::get();
  pending_ = callback;
  wantUser_ = wantUser;
  dlg_ = factory.create(session_, this, LOC_TEXT("cmisc_passwddlg_title"), true, !wantUser,
                        LOC_TEXT("cmisc_passwddlg_subtitle"), nullptr);
  if (dlg_ && pending_ == callback) {
    if (failure_.c_str() && failure_.c_str()[0]) dlg_->setFailure(failure_.c_str());
    failure_ = plat::String("");
    session_->userAsked();
    dlg_->show();
  }
}

plat::String CModuleUserPasswd::knownUserName() {
  try {
    return vwr::UserNameParam(session_->config()).get();
  } catch (const plat::Exception&) {
    // A configuration without "UserName" knows none.
    return plat::String("");
  }
}

void CModuleUserPasswd::abandon(qvauth::UserPasswdPromptCallback* callback) {
  if (pending_ == callback) drop();
}

void CModuleUserPasswd::userPasswdEntered(const char* user, const plat::SecureString& password,
                                          bool save) {
  qvauth::UserPasswdPromptCallback* callback = pending_;
  // The prompt goes first; it may be the caller.
  drop();
  if (!callback) return;
  if (wantUser_ && user && user[0]) {
    try {
      vwr::UserNameParam name(session_->config());
      name.set(user, vwr::CSession::kSettingsPriority);
      userNameRecorded_ = true;
    } catch (const plat::Exception&) {
      // A configuration without "UserName" keeps nothing.
    }
  }
  const auto& rec = session_->serverRec();
  if (save && rec) {
    if (!remembered_) earlierStored_.assign(rec->password());
    remembered_ = true;
    plat::MBuf stored;
    stored.setSecure(true);
    plat::ObfPasswd::obfuscate(stored, password.c_str());
    rec->setPassword(stored.data(), static_cast<int32_t>(stored.size()));
  }
  const char* text = password.c_str() ? password.c_str() : "";
  session_->setPassword(text);
  answered_ = true;
  callback->userPasswd(user ? user : "", text);
}

void CModuleUserPasswd::userPasswdCancelled() {
  qvauth::UserPasswdPromptCallback* callback = pending_;
  drop();
  if (callback) callback->cancelled();
}

}  // namespace cmisc
