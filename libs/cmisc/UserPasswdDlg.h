#pragma once

#include <memory>

#include "plat/SecureString.h"

namespace vwr {
class CSession;
}

namespace cmisc {

// Where a user-name-and-password prompt sends its answer.
class UserPasswdDlgCallback {
 public:
  virtual ~UserPasswdDlgCallback();
  // save: the user asked to keep the password (only offered when allowed).
  virtual void userPasswdEntered(const char* user, const plat::SecureString& password,
                                 bool save) = 0;
  virtual void userPasswdCancelled() = 0;
};

// One open prompt; deleting it closes it without an answer.
class UserPasswdDlg {
 public:
  virtual ~UserPasswdDlg();
  virtual void show() = 0;
  // Before show: why the server refused the answer of the prompt before.
  virtual void setFailure(const char* text) {}
};

// The process's maker of prompts, installed by the interface side.
class UserPasswdDlgFactory {
 public:
  virtual ~UserPasswdDlgFactory();
  // The prompt is the caller's; its answer goes to callback.
  virtual std::unique_ptr<UserPasswdDlg> create(vwr::CSession* session,
                                                UserPasswdDlgCallback* callback, const char* title,
                                                bool allowSave, bool userNameFixed,
                                                const char* subtitle, const char* iconName) = 0;

  // A later installation replaces an earlier one.
  static void install(UserPasswdDlgFactory* factory);
  // Throws plat::Exception "No UserPasswdDlgFactory" when none is installed.
  static UserPasswdDlgFactory& get();
};

}  // namespace cmisc
