#include "sysauth/UserPasswdCheck.h"

#include "sysauth/BlocklistCheck.h"

namespace sysauth {

UserPasswdCheck::NotAvailable::NotAvailable(const char* text) : plat::Exception(text) {
  setType("NotAvailable");
}
UserPasswdCheck::NotAvailable::~NotAvailable() = default;

UserPasswdCheck::~UserPasswdCheck() = default;

bool UpcWithBlocklist::check(std::string& user, const char* password) {
  BlocklistCheck attempt(uid_, source_, user);
  // A failure or an exception leaves the attempt counted.
  bool ok = inner_.check(user, password);
  if (ok) attempt.succeeded();
  return ok;
}

}  // namespace sysauth
