#pragma once

#include <cstdint>
#include <memory>

#include "qvauth/CAuth.h"

namespace qvauth {

// Receives the answer of a user-name and password prompt, possibly later.
class UserPasswdPromptCallback {
 public:
  virtual ~UserPasswdPromptCallback();
  // UTF-8 texts; the callee copies what it needs, the caller wipes its own.
  virtual void userPasswd(const char* user, const char* password) = 0;
  // The user cancelled the prompt.
  virtual void cancelled() = 0;
};

// Asks the user (or a stored entry) for a user name and password.
class UserPasswdPrompt {
 public:
  virtual ~UserPasswdPrompt();
  virtual void ask(UserPasswdPromptCallback* callback, bool wantUser, bool wantPasswd) = 0;
  // The callback is going away: an answer still pending must not reach it.
  virtual void abandon(UserPasswdPromptCallback* callback) {}
};

// Method 1 on the client: the offer data says whether a user name and a
// password are wanted; the answer is one message 24 of two 256-byte fields.
class CAuthUserPasswd : public CAuth, private UserPasswdPromptCallback {
 public:
  static constexpr int32_t kFieldSize = 256;

  CAuthUserPasswd(CConn& conn, UserPasswdPrompt* prompt);
  ~CAuthUserPasswd() override;

  void start(rdr::InStream& data) override;
  // The server never sends this method a message.
  bool processMsg() override;

  bool wantUser() const { return wantUser_; }
  bool wantPasswd() const { return wantPasswd_; }

  // Writes text into a field: NUL-terminated, zero-padded, cut at a UTF-8
  // character boundary so that the terminator fits.
  static void fillField(uint8_t (&field)[kFieldSize], const char* text);

 private:
  void userPasswd(const char* user, const char* password) override;
  void cancelled() override;

  UserPasswdPrompt* prompt_;
  bool wantUser_ = false;
  bool wantPasswd_ = false;
  bool asking_ = false;
  bool answered_ = false;
};

class CAuthUserPasswdFactory : public CAuthFactory {
 public:
  CAuthUserPasswdFactory(CAuthFactoryMgr* mgr, UserPasswdPrompt* prompt);
  ~CAuthUserPasswdFactory() override;
  std::unique_ptr<CAuth> create(uint32_t number, CConn& conn) override;

 private:
  UserPasswdPrompt* prompt_;
};

}  // namespace qvauth
