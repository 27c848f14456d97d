#pragma once

#include <memory>

#include "cmisc/UserPasswdDlg.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "qvauth/CAuthUserPasswd.h"
#include "vwr/CModule.h"

namespace cmisc {

// A session's user-name-and-password prompt: the one its security types and
// authentication method 1 (registered here) ask. The record's stored
// password is offered once per connection when only a password is wanted;
// otherwise the installed UserPasswdDlgFactory makes a prompt. The password
// answered, stored or typed, becomes the session's password. A pending
// question is dropped when its connection goes.
//
// A reconnection answers with the password the session holds (what its
// connection used), once, without asking.
//
// An answer the server refuses ("AuthFailure") before the desktop shows has
// the session connect again, and the prompt asks anew with the server's
// reason, the typed user name kept; the stored password and the session's
// are not offered again, and one just remembered from the refused answer is
// taken back.
class CModuleUserPasswd : public vwr::CModule,
                          public qvauth::UserPasswdPrompt,
                          private UserPasswdDlgCallback {
 public:
  explicit CModuleUserPasswd(vwr::CSession* session);
  ~CModuleUserPasswd() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  bool retryAfter(const rfb::ConnClose& reason) override;

  // Throws plat::Exception "No UserPasswdDlgFactory" when a prompt is
  // needed and none is installed.
  void ask(qvauth::UserPasswdPromptCallback* callback, bool wantUser, bool wantPasswd) override;
  void abandon(qvauth::UserPasswdPromptCallback* callback) override;

  // Set once a user name the user typed was written into the session's
  // "UserName" at the settings priority; cleared when a connection comes up.
  bool userNameRecorded() const { return userNameRecorded_; }
  void setUserNameRecorded(bool recorded) { userNameRecorded_ = recorded; }

 private:
  void userPasswdEntered(const char* user, const plat::SecureString& password, bool save) override;
  void userPasswdCancelled() override;
  void drop();
  // The session's "UserName", "" when it has none.
  plat::String knownUserName();

  qvauth::CAuthUserPasswdFactory method1_;
  std::unique_ptr<UserPasswdDlg> dlg_;
  qvauth::UserPasswdPromptCallback* pending_ = nullptr;
  bool wantUser_ = false;
  bool storedTried_ = false;
  // The session's own password was offered on this connection.
  bool keptTried_ = false;
  bool userNameRecorded_ = false;
  // This connection's prompt was answered: with the stored password, or
  // typed, and then perhaps remembered over the record's earlier one.
  bool answered_ = false;
  bool remembered_ = false;
  plat::MBuf earlierStored_;
  // After a refusal: the stored password is not offered, and the prompt
  // says why it asks again.
  bool refused_ = false;
  plat::String failure_;
};

}  // namespace cmisc
