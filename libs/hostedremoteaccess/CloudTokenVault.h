#pragma once

#include <functional>

#include "plat/SecureString.h"
#include "plat/String.h"

namespace hostedremoteaccess {

// The cloud session's tokens in the Secret Service, one item per token,
// found by the account's e-mail and the session identifier (either may be
// empty). Tokens the service refused are held in memory for the process.
class CloudTokenVault {
 public:
  // What the Secret Service made of a call.
  enum class Answer {
    kDone,       // done (a lookup may still have found nothing)
    kNoService,  // no Secret Service answers: no session bus, none on it
    kRefused,    // one answered with an error, e.g. a locked collection
  };

  // Without useService the vault never asks one (a store with no service).
  explicit CloudTokenVault(bool useService = true) : useService_(useService) {}
  virtual ~CloudTokenVault();
  CloudTokenVault(const CloudTokenVault&) = delete;
  CloudTokenVault& operator=(const CloudTokenVault&) = delete;

  // Replaces both tokens of the session; a null token removes its item.
  virtual Answer save(const char* account, const char* session, const char* sessionToken,
                      const char* refreshToken);
  // Both tokens; a token the service does not hold stays null. A locked
  // collection is never unlocked for it (that would wait for a person at
  // an unlock prompt): its items are refused instead.
  virtual Answer load(const char* account, const char* session, plat::SecureString& sessionToken,
                      plat::SecureString& refreshToken);
  virtual Answer remove(const char* account, const char* session);

  // The service's own words for the last refusal.
  const char* refusal() const { return refusal_.c_str(); }

  // The tokens of one session that the service refused, kept in this
  // process's memory only; holding replaces what was held.
  void hold(const char* account, const char* session, const char* sessionToken,
            const char* refreshToken);
  // Copies of the held tokens when they are the session's.
  bool held(const char* account, const char* session, plat::SecureString& sessionToken,
            plat::SecureString& refreshToken) const;
  // Forgets the held tokens (of any session when account is null).
  void release(const char* account = nullptr, const char* session = nullptr);
  // Called after the held tokens changed (held anew, or released).
  void setHeldChanged(std::function<void()> changed) { heldChanged_ = std::move(changed); }
  // Whether tokens are held, and copies of them with their session.
  bool heldTokens(plat::String& account, plat::String& session, plat::SecureString& sessionToken,
                  plat::SecureString& refreshToken) const;

  // The process's vault.
  static CloudTokenVault& getDefault();

  // What the log says once, not at every save.
  enum class Notice { kNoService, kSaveRefused, kLoadRefused, kCount };
  // True the first time it is asked, and again after toldAgain.
  bool firstTime(Notice n) {
    const bool first = !told_[static_cast<int>(n)];
    told_[static_cast<int>(n)] = true;
    return first;
  }
  void toldAgain(Notice n) { told_[static_cast<int>(n)] = false; }

 protected:
  void setRefusal(const char* why) { refusal_ = plat::String(why ? why : ""); }

 private:
  bool useService_;
  bool told_[static_cast<int>(Notice::kCount)] = {};
  plat::String refusal_;
  bool holding_ = false;
  plat::String heldAccount_;
  plat::String heldSession_;
  plat::SecureString heldToken_;
  plat::SecureString heldRefresh_;
  std::function<void()> heldChanged_;
};

}  // namespace hostedremoteaccess
