/*
 * Decides where a PAM check runs and hands it out ready to use. The service name and account flag
 * are read from the parameters at the time of the call, then the root channel, the installed
 * helper and the current process are considered in that order. createPasswordCheck,
 * newPasswordCheck and createAccountCheck each spell out this choice, so they must be changed
 * together.
 */
#include "sysauth/PasswordChecks.h"

#include <unistd.h>

#include <memory>

#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "sysauth/PamConversation.h"
#include "sysauth/PamHelperCheck.h"
#include "sysauth/PamIpc.h"
#include "sysauth/RootHelperIpc.h"
#include "sysauth/SysauthStrings.h"

namespace sysauth {

namespace {

plat::LogSrc vlog("UpcUnix");

bool helperInstalled() {
  const std::string path = pamHelperPath();
  return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

UserPasswdCheck& createPasswordCheck() {
  const char* app = pamApplicationNameParam().get();
  bool account = pamAccountCheckParam();
  if (io::MsgIpc* root = getRootHelperIpc()) {
    // Built once, as its constructor registers a reader for "UpcPamResult" on the shared channel.
    // Later callers get the same object, with its settings overwritten.
    static std::unique_ptr<UpcPamIpc> ipc;
    if (!ipc) ipc = std::make_unique<UpcPamIpc>(*root);
    ipc->appName = app;
    ipc->accountCheck = account;
    return *ipc;
  }
  if (helperInstalled()) {
    static UpcPamViaHelper helper("qtmserver", true);
    helper.appName = app;
    helper.accountCheck = account;
    return helper;
  }
  static UpcPamDirect direct("qtmserver", true);
  direct.appName = app;
  direct.accountCheck = account;
  return direct;
}

std::unique_ptr<UserPasswdCheck> newPasswordCheck() {
  const char* app = pamApplicationNameParam().get();
  const bool account = pamAccountCheckParam();
  if (getRootHelperIpc()) return nullptr;
  if (helperInstalled()) return std::make_unique<UpcPamViaHelper>(app, account);
  return std::make_unique<UpcPamDirect>(app, account);
}

UserPasswdCheck* createAccountCheck() {
  // Null means that no account rules apply; checkUserAccount then accepts the account without
  // asking PAM.
  if (!pamAccountCheckParam()) return nullptr;
  const char* app = pamApplicationNameParam().get();
  if (io::MsgIpc* root = getRootHelperIpc()) {
    static std::unique_ptr<UacPamIpc> ipc;
    if (!ipc) ipc = std::make_unique<UacPamIpc>(*root);
    ipc->appName = app;
    return ipc.get();
  }
  if (helperInstalled()) {
    static UacPamViaHelper helper("qtmserver");
    helper.appName = app;
    return &helper;
  }
  static UacPamDirect direct("qtmserver");
  direct.appName = app;
  return &direct;
}

void checkUserAccount(const char* user) {
  ensureCatalogue();
  try {
    UserPasswdCheck* check = createAccountCheck();
    if (!check) return;
    // A check may rewrite the name it is given, so it works on a copy; a rewritten form is dropped
    // here.
    std::string name = user;
    if (!check->check(name, ""))
      throw qvauth::AuthDenied(LOC_TEXT("sysauth_auth_account_error_general"));
  } catch (const UserPasswdCheck::NotAvailable&) {
    // Without PAM there are no account rules to apply.
  }
}

bool UpcUnix::check(std::string& user, const char* password) {
  vlog.debug("trying PAM authentication");
  try {
    return createPasswordCheck().check(user, password);
  } catch (const NotAvailable& e) {
    // The reason goes to the log alone; the caller sees a plain plat::Exception, no longer a
    // NotAvailable.
    vlog.error("PAM missing: %s", e.msg());
    throw plat::Exception("No SystemAuth back-end compiled");
  }
}

}  // namespace sysauth
