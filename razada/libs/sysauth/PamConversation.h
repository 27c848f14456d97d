#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/SecureString.h"
#include "sysauth/UserPasswdCheck.h"

struct pam_handle;

namespace sysauth {

// One message of a PAM conversation that the callback may answer.
struct PamRequest {
  enum Kind : uint32_t { kHidden = 0, kVisible = 1, kInfo = 2 };
  uint32_t kind = kHidden;
  std::string prompt;  // trimmed
  uint32_t index = 0;  // position in PAM's message array
  plat::SecureString response;
  bool isPrompt() const { return kind != kInfo; }
};

class PamConversationCallback {
 public:
  // Fills in the responses and answers true, or false to abandon.
  virtual bool handleRequests(std::vector<PamRequest>& requests) = 0;
  virtual ~PamConversationCallback();
};

// Answers the one prompt of a plain password check with the held password.
class PamSingleConversationCallback : public PamConversationCallback {
 public:
  explicit PamSingleConversationCallback(plat::SecureString password)
      : password_(std::move(password)) {}
  bool handleRequests(std::vector<PamRequest>& requests) override;

 private:
  plat::SecureString password_;
  bool answered_ = false;
};

// One PAM transaction for one user. PAM is loaded at run time; only one
// transaction runs its rules at a time in a process.
class PamConversation {
 public:
  // Throws UserPasswdCheck::NotAvailable when PAM cannot be used here.
  PamConversation(const char* appName, const char* user);
  ~PamConversation();
  PamConversation(const PamConversation&) = delete;
  PamConversation& operator=(const PamConversation&) = delete;

  // The 'auth' rules with `callback` answering, then the 'account' rules
  // when asked. False when the user or password is not accepted.
  bool authenticate(PamConversationCallback& callback, bool accountCheck);
  // The 'account' rules alone; throws qvauth::AuthDenied when they refuse.
  void checkAccount();
  std::string getUser();

 private:
  bool classify(int result, const char* phase);

  pam_handle* handle_ = nullptr;
  int lastResult_ = 0;
  std::string user_;
  bool authenticated_ = false;
};

// PAM's 'auth' (and 'account') rules in this process.
class UpcPamDirect : public UserPasswdCheck {
 public:
  UpcPamDirect(std::string appName, bool accountCheck)
      : appName(std::move(appName)), accountCheck(accountCheck) {}
  bool check(std::string& user, const char* password) override;

  std::string appName;
  bool accountCheck;
};

// PAM's 'account' rules alone in this process; the password is ignored.
class UacPamDirect : public UserPasswdCheck {
 public:
  explicit UacPamDirect(std::string appName) : appName(std::move(appName)) {}
  bool check(std::string& user, const char* password) override;

  std::string appName;
};

}  // namespace sysauth
