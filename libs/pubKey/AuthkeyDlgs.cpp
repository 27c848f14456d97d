/*
 * Creates the key stores' dialogs through two registered factories and delays the destruction of a
 * finished PIN dialog. The factories sit in plain pointers that own nothing, so registration has
 * to come before the first create call, which otherwise throws. PIN pad notices come from the PIN
 * factory too.
 */
#include "pubKey/AuthkeyDlgs.h"

#include "plat/Exception.h"

namespace pubKey {

namespace {

AuthkeyChoiceDlgFactory* gChoice = nullptr;
AuthkeyPinDlgFactory* gPin = nullptr;

}  // namespace

AuthkeyChoiceDlgCallback::~AuthkeyChoiceDlgCallback() = default;
AuthkeyPinDlgCallback::~AuthkeyPinDlgCallback() = default;
AuthkeyChoiceDlg::~AuthkeyChoiceDlg() = default;
AuthkeyPinDlg::~AuthkeyPinDlg() = default;
AuthkeyChoiceDlgFactory::~AuthkeyChoiceDlgFactory() = default;
AuthkeyPinDlgFactory::~AuthkeyPinDlgFactory() = default;

// Cancelled first, so that no expiry can reach an object whose members are going.
RetiredPinDlg::~RetiredPinDlg() { timer_.cancel(); }

// Destroys the dialog held before at once; the new one waits for a zero-delay timer, because its
// own callback may still be running.
RetiredPinDlg& RetiredPinDlg::operator=(std::unique_ptr<AuthkeyPinDlg>&& dlg) {
  dlg_ = std::move(dlg);
  // Without a loop on this thread it stays until the next operation.
  if (dlg_ && plat::TimerManager::currentOrNull())
    timer_.start(0);
  else
    timer_.cancel();
  return *this;
}

// Assigns an empty pointer, which destroys the held dialog immediately and cancels the timer.
void RetiredPinDlg::reset() { *this = nullptr; }

bool RetiredPinDlg::timerExpired(plat::Timer*) {
  dlg_.reset();
  return false;
}

void setAuthkeyChoiceDlgFactory(AuthkeyChoiceDlgFactory* factory) { gChoice = factory; }
AuthkeyChoiceDlgFactory* authkeyChoiceDlgFactory() { return gChoice; }

std::unique_ptr<AuthkeyChoiceDlg> createAuthkeyChoiceDlg(vwr::CSession* session,
                                                         AuthkeyChoiceDlgCallback* callback) {
  if (!gChoice) throw plat::Exception("No AuthkeyChoiceDlgFactory");
  return gChoice->create(session, callback);
}

void setAuthkeyPinDlgFactory(AuthkeyPinDlgFactory* factory) { gPin = factory; }
AuthkeyPinDlgFactory* authkeyPinDlgFactory() { return gPin; }

std::unique_ptr<AuthkeyPinDlg> createAuthkeyPinDlg(vwr::CSession* session,
                                                   AuthkeyPinDlgCallback* callback, int flag) {
  if (!gPin) throw plat::Exception("No AuthkeyPinDlgFactory");
  return gPin->create(session, callback, static_cast<uint8_t>(flag));
}

AuthkeyPadDlgCallback::~AuthkeyPadDlgCallback() = default;
AuthkeyPadDlg::~AuthkeyPadDlg() = default;

// A factory that does not override this has no notice, which createAuthkeyPadDlg turns into an
// exception, so its callers never receive null.
std::unique_ptr<AuthkeyPadDlg> AuthkeyPinDlgFactory::createPad(vwr::CSession*,
                                                               AuthkeyPadDlgCallback*) {
  return nullptr;
}

std::unique_ptr<AuthkeyPadDlg> createAuthkeyPadDlg(vwr::CSession* session,
                                                   AuthkeyPadDlgCallback* callback) {
  if (!gPin) throw plat::Exception("No AuthkeyPinDlgFactory");
  std::unique_ptr<AuthkeyPadDlg> dlg = gPin->createPad(session, callback);
  if (!dlg) throw plat::Exception("Token readers with a PIN pad are not supported");
  return dlg;
}

}  // namespace pubKey
