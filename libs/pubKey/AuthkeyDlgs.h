#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/SharedPtr.h"

namespace vwr {
class CSession;
}

// The two dialogs the key stores need, behind process-wide factories that
// the application registers at start-up.
namespace pubKey {

class AuthkeyIdentity;
using AuthkeyIdentityPtr = plat::SharedPtr<AuthkeyIdentity>;
using AuthkeyIdentityList = std::vector<AuthkeyIdentityPtr>;

class AuthkeyChoiceDlgCallback {
 public:
  virtual ~AuthkeyChoiceDlgCallback();
  // The chosen identity; empty when not ok.
  virtual void identityChosen(bool ok, AuthkeyIdentityPtr identity) = 0;
};

class AuthkeyPinDlgCallback {
 public:
  virtual ~AuthkeyPinDlgCallback();
  // The PIN is valid during the call only.
  virtual void pinEntered(bool ok, const char* pin) = 0;
};

class AuthkeyChoiceDlg {
 public:
  virtual ~AuthkeyChoiceDlg();
  virtual void show(const AuthkeyIdentityList& identities) = 0;
};

class AuthkeyPinDlg {
 public:
  virtual ~AuthkeyPinDlg();
  virtual void showFinalAttempt() = 0;
  virtual void setPinLength(int32_t minimum, int32_t maximum) = 0;
  virtual void show(const char* keyName, const char* username, const char* reader) = 0;
  virtual void showError(const char* message, bool terminal) = 0;
};

class AuthkeyChoiceDlgFactory {
 public:
  virtual ~AuthkeyChoiceDlgFactory();
  virtual std::unique_ptr<AuthkeyChoiceDlg> create(vwr::CSession* session,
                                                   AuthkeyChoiceDlgCallback* callback) = 0;
};

class AuthkeyPinDlgFactory {
 public:
  virtual ~AuthkeyPinDlgFactory();
  // `flag` 1: a token PIN; 0: a key file's password.
  virtual std::unique_ptr<AuthkeyPinDlg> create(vwr::CSession* session,
                                                AuthkeyPinDlgCallback* callback, uint8_t flag) = 0;
};

// The registry never owns a factory; a registered one outlives its use.
void setAuthkeyChoiceDlgFactory(AuthkeyChoiceDlgFactory* factory);
AuthkeyChoiceDlgFactory* authkeyChoiceDlgFactory();
// "No AuthkeyChoiceDlgFactory" when none is registered.
std::unique_ptr<AuthkeyChoiceDlg> createAuthkeyChoiceDlg(vwr::CSession* session,
                                                         AuthkeyChoiceDlgCallback* callback);

void setAuthkeyPinDlgFactory(AuthkeyPinDlgFactory* factory);
AuthkeyPinDlgFactory* authkeyPinDlgFactory();
// "No AuthkeyPinDlgFactory" when none is registered.
std::unique_ptr<AuthkeyPinDlg> createAuthkeyPinDlg(vwr::CSession* session,
                                                   AuthkeyPinDlgCallback* callback, int flag);

}  // namespace pubKey
