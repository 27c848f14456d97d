#pragma once

#include <cstdint>
#include <string>

#include "plat/Exception.h"

namespace sysauth {

// Checks a system user's password. `user` is replaced, on success, by the
// name the check reports back.
class UserPasswdCheck {
 public:
  // The check cannot run in this process (PAM or a function of it missing).
  class NotAvailable : public plat::Exception {
   public:
    explicit NotAvailable(const char* text);
    ~NotAvailable() override;
  };

  virtual bool check(std::string& user, const char* password) = 0;
  virtual ~UserPasswdCheck();
};

// Counts every attempt against the uid's blocklist, for the source set last
// and the account tried, and takes back the count of an attempt that
// succeeds, so only failures accumulate.
class UpcWithBlocklist : public UserPasswdCheck {
 public:
  UpcWithBlocklist(uint32_t uid, UserPasswdCheck& inner) : uid_(uid), inner_(inner) {}
  bool check(std::string& user, const char* password) override;
  // The viewer's address for the checks that follow; empty when unknown.
  void setSource(std::string source) { source_ = std::move(source); }

 private:
  uint32_t uid_;
  UserPasswdCheck& inner_;
  std::string source_;
};

}  // namespace sysauth
