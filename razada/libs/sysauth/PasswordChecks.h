#pragma once

#include <memory>
#include <string>

#include "sysauth/UserPasswdCheck.h"

namespace sysauth {

// The password check to use now: over "root" when the co-process is there,
// else through qtmpamhelper when it is installed beside this program, else
// in process. Each kind is made once; PamApplicationName and
// PamAccountCheck are copied in at every call.
UserPasswdCheck& createPasswordCheck();
// A check of its own, made as createPasswordCheck chooses but never over
// "root" (null there): one that another thread may run while this one goes
// on.
std::unique_ptr<UserPasswdCheck> newPasswordCheck();
// The same choice for the account rules alone; null when PamAccountCheck is
// false.
UserPasswdCheck* createAccountCheck();
// Returns when the user's account may log on; throws qvauth::AuthDenied
// when it may not. Accepts the account when PAM cannot run here.
void checkUserAccount(const char* user);

// Chooses the PAM check and runs it.
class UpcUnix : public UserPasswdCheck {
 public:
  bool check(std::string& user, const char* password) override;
};

}  // namespace sysauth
