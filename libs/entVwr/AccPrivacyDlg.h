#pragma once

#include <memory>

#include "mui/MuObserver.h"

namespace mui {
class MuButtonBar;
class MuCheck;
class MuDialog;
class MuText;
}  // namespace mui

namespace entVwr {

// The accessibility prompt: why the viewer needs the permission to pass
// media keys on, "Give access" (the system's own prompt follows) or "Not
// now", and "Don't ask me again", which clears _EnableAccPrivacyChecks and
// saves it in the user's configuration.
class AccPrivacyDlg : private mui::MuObserver {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void dialogClosed(bool accepted, bool dontAskAgain) = 0;
  };

  // parentWindow: the session window's native window, or null.
  AccPrivacyDlg(void* parentWindow, Callback* callback);
  ~AccPrivacyDlg() override;
  AccPrivacyDlg(const AccPrivacyDlg&) = delete;
  AccPrivacyDlg& operator=(const AccPrivacyDlg&) = delete;

  // Shows it, or brings it to the front when it is shown already.
  void show();
  bool isShown() const;

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuCheck* check() const { return check_; }
  mui::MuButtonBar* buttonBar() const { return bar_.get(); }

 private:
  void onActivate(mui::MuElement* source) override;

  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuText* text_ = nullptr;
  mui::MuCheck* check_ = nullptr;
  std::unique_ptr<mui::MuButtonBar> bar_;
  Callback* callback_;
};

}  // namespace entVwr
