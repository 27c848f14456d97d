#pragma once

#include <cstdint>
#include <memory>

#include "mui/MuList.h"
#include "mui/MuObserver.h"
#include "plat/Timer.h"
#include "pubKey/AuthkeyDlgs.h"
#include "vwr/CFeature.h"

namespace mui {
class MuButtonBar;
class MuDialog;
class MuEdit;
class MuInfoFrame;
class MuLabelPair;
class MuLayout;
class MuStatic;
class MuText;
}  // namespace mui

namespace pubKey {

class CertificatePanel;

// The identity choice as a sheet on the session's window. OK, Cancel and
// the close box only hide it; the result goes out from a zero-delay timer,
// so that the receiver may delete the dialog in its callback.
class AuthkeyChoiceDlgMui : public AuthkeyChoiceDlg,
                            private mui::MuObserver,
                            private mui::MuList::Callback,
                            private plat::Timer::Callback {
 public:
  static constexpr uint32_t kShowCertId = 4096;

  AuthkeyChoiceDlgMui(vwr::CSession* session, AuthkeyChoiceDlgCallback* callback);
  ~AuthkeyChoiceDlgMui() override;

  void show(const AuthkeyIdentityList& identities) override;

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuList* list() const { return list_; }
  mui::MuText* blurb() const { return blurb_; }
  mui::MuButtonBar* buttonBar() const { return buttons_.get(); }
  // Null while none is open.
  CertificatePanel* certificatePanel() const { return panel_.get(); }

 private:
  void onDialogClosed(mui::MuElement* dialog) override;
  void onActivate(mui::MuElement* element) override;
  void onChange(mui::MuElement* element) override;
  bool timerExpired(plat::Timer* timer) override;
  bool allowSelect(mui::MuList&, int32_t) override { return true; }
  void finish(bool accepted);
  // The selected row's identity, or null.
  AuthkeyIdentity* selected() const;

  AuthkeyChoiceDlgCallback* callback_;
  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuLayout* body_;
  mui::MuText* blurb_;
  mui::MuList* list_;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  plat::Timer timer_{this};
  AuthkeyIdentityList identities_;
  bool accepted_ = false;
  std::unique_ptr<CertificatePanel> panel_;
  std::unique_ptr<mui::ScopedObserver> observing_;
};

// A token's PIN or a key file's password, as a sheet on the session's
// window. OK disables the dialog while the PIN is tried; the store then
// deletes it or shows an error for another attempt.
class AuthkeyPinDlgMui : public AuthkeyPinDlg,
                         private mui::MuObserver,
                         private plat::Timer::Callback {
 public:
  AuthkeyPinDlgMui(vwr::CSession* session, AuthkeyPinDlgCallback* callback, bool token);
  ~AuthkeyPinDlgMui() override;

  void showFinalAttempt() override;
  void setPinLength(int32_t minimum, int32_t maximum) override;
  void show(const char* keyName, const char* username, const char* reader) override;
  void showError(const char* message, bool terminal) override;

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuEdit* pinField() const { return edit_; }
  mui::MuStatic* finalWarning() const { return final_; }
  mui::MuInfoFrame* errorBar() const { return error_.get(); }
  mui::MuButtonBar* buttonBar() const { return buttons_.get(); }
  mui::MuLayout* readerRow() const;
  mui::MuLayout* userRow() const;
  mui::MuLayout* keyRow() const;

 private:
  void notify(mui::MuElement* source, uint32_t kind) override;
  void onDialogClosed(mui::MuElement* dialog) override;
  void onActivate(mui::MuElement* element) override;
  void onChange(mui::MuElement* element) override;
  bool timerExpired(plat::Timer* timer) override;
  void updateOk();
  void setBusy(bool busy);

  AuthkeyPinDlgCallback* callback_;
  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuLayout* main_;
  mui::MuStatic* blurb_;
  mui::MuStatic* final_;
  std::unique_ptr<mui::MuLabelPair> reader_, key_, user_;
  mui::MuEdit* edit_;
  std::unique_ptr<mui::MuInfoFrame> error_;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  plat::Timer timer_{this};
  bool accepted_ = false;
  bool terminal_ = false;
  int32_t minimum_ = 0;
  int32_t maximum_ = 2147483647;
  std::unique_ptr<mui::ScopedObserver> observing_;
};

// The notice while a token reader's own keypad takes the PIN: an
// application-modal sheet on the session's window, so show() returns once
// it is hidden. The reader is told to take the PIN 100 ms after the window
// first became key (GTK's map of it), so the notice is on screen before
// the reader takes over; Cancel hides it and tells the store, which closes
// the token session of a login that may never return.
class HardwarePinpadDlg : public AuthkeyPadDlg,
                          private mui::MuObserver,
                          private plat::Timer::Callback {
 public:
  HardwarePinpadDlg(vwr::CSession* session, AuthkeyPadDlgCallback* callback);
  ~HardwarePinpadDlg() override;

  void show(const char* keyName, const char* reader) override;

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuButtonBar* buttonBar() const { return buttons_.get(); }
  bool armed() const { return armed_; }

 private:
  void notify(mui::MuElement* source, uint32_t kind) override;
  void onActivate(mui::MuElement* element) override;
  bool timerExpired(plat::Timer* timer) override;

  AuthkeyPadDlgCallback* callback_;
  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuStatic* reader_;
  mui::MuStatic* name_;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  plat::Timer loginTimer_{this};
  plat::Timer cancelTimer_{this};
  bool armed_ = true;
  std::unique_ptr<mui::ScopedObserver> observing_;
};

// "AuthkeyDlgsMui": registers both dialogs as the key dialogs' factories
// while it lives.
class CFeatureAuthkeyDlgsMui : public vwr::CFeature,
                               private AuthkeyChoiceDlgFactory,
                               private AuthkeyPinDlgFactory {
 public:
  explicit CFeatureAuthkeyDlgsMui(vwr::CFeatureMgr* manager);
  ~CFeatureAuthkeyDlgsMui() override;

 private:
  std::unique_ptr<AuthkeyChoiceDlg> create(vwr::CSession* session,
                                           AuthkeyChoiceDlgCallback* callback) override;
  std::unique_ptr<AuthkeyPinDlg> create(vwr::CSession* session, AuthkeyPinDlgCallback* callback,
                                        uint8_t flag) override;
  std::unique_ptr<AuthkeyPadDlg> createPad(vwr::CSession* session,
                                           AuthkeyPadDlgCallback* callback) override;
};

}  // namespace pubKey
