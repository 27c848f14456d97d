#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/SharedPtr.h"
#include "plat/Timer.h"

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

class AuthkeyPadDlgCallback {
 public:
  virtual ~AuthkeyPadDlgCallback();
  // The notice has been on screen a moment: the reader may take the PIN.
  virtual void padShown() = 0;
  // The person gave up on the reader.
  virtual void padCancelled() = 0;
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

// The notice shown while a reader's own keypad takes the PIN.
class AuthkeyPadDlg {
 public:
  virtual ~AuthkeyPadDlg();
  virtual void show(const char* keyName, const char* reader) = 0;
};

// A store's PIN dialog once it is done with. Its own callback may be what
// ended it, so it goes on the next turn of the loop rather than at once;
// kept until the store's next operation, it stayed on screen, disabled,
// over the session.
class RetiredPinDlg : private plat::Timer::Callback {
 public:
  RetiredPinDlg() : timer_(this) {}
  ~RetiredPinDlg() override;
  RetiredPinDlg(const RetiredPinDlg&) = delete;
  RetiredPinDlg& operator=(const RetiredPinDlg&) = delete;

  // An earlier one goes now.
  RetiredPinDlg& operator=(std::unique_ptr<AuthkeyPinDlg>&& dlg);
  void reset();

 private:
  bool timerExpired(plat::Timer*) override;

  std::unique_ptr<AuthkeyPinDlg> dlg_;
  plat::Timer timer_;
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
  // The PIN pad's notice; none by default.
  virtual std::unique_ptr<AuthkeyPadDlg> createPad(vwr::CSession* session,
                                                   AuthkeyPadDlgCallback* callback);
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
// "Token readers with a PIN pad are not supported" when the registered
// factory has no notice for them.
std::unique_ptr<AuthkeyPadDlg> createAuthkeyPadDlg(vwr::CSession* session,
                                                   AuthkeyPadDlgCallback* callback);

}  // namespace pubKey
