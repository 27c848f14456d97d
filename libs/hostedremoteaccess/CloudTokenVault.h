#pragma once

#include "plat/SecureString.h"

namespace hostedremoteaccess {

// The cloud session's tokens in the Secret Service, one item per token,
// found by the account's e-mail and the session identifier (either may be
// empty). Every call answers false when no Secret Service answers.
class CloudTokenVault {
 public:
  // Without useService the vault never asks one (a store with no service).
  explicit CloudTokenVault(bool useService = true) : useService_(useService) {}
  virtual ~CloudTokenVault();

  // Replaces both tokens of the session; a null token removes its item.
  virtual bool save(const char* account, const char* session, const char* sessionToken,
                    const char* refreshToken);
  // Both tokens; a token the service does not hold stays null.
  virtual bool load(const char* account, const char* session, plat::SecureString& sessionToken,
                    plat::SecureString& refreshToken);
  virtual bool remove(const char* account, const char* session);

  // The process's vault.
  static CloudTokenVault& getDefault();

  // True the first time it is asked: a vault that cannot keep the tokens
  // says so once, not at every save.
  bool firstTimeWithout() {
    const bool first = !told_;
    told_ = true;
    return first;
  }

 private:
  bool useService_;
  bool told_ = false;
};

}  // namespace hostedremoteaccess
