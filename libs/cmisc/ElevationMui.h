#pragma once

#include <memory>

#include "cmisc/Elevation.h"
#include "mui/MuButtonBar.h"
#include "mui/MuObserver.h"

namespace mui {
class MuCheck;
class MuDialog;
class MuEdit;
class MuLayout;
class MuText;
}  // namespace mui

namespace vwr {
class CSession;
}

namespace cmisc {

// Asks the technician whether the remote end user gives the administrator's
// credentials or the ones typed here do. Answering only hides it; its owner
// deletes it later.
class ElevateDlgMui : private mui::MuObserver {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    // accepted false: cancelled. A null user lets the server ask its end
    // user. The texts are wiped once the call returns.
    virtual void elevateAnswer(bool accepted, const char* user, const char* password) = 0;
  };

  ElevateDlgMui(vwr::CSession* session, Callback* callback);
  ~ElevateDlgMui() override;
  ElevateDlgMui(const ElevateDlgMui&) = delete;
  ElevateDlgMui& operator=(const ElevateDlgMui&) = delete;

  // The reboot variant asks with its own title, text and button.
  void show(bool forReboot);

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuCheck* promptUser() const { return prompt_; }
  mui::MuCheck* useThese() const { return useThese_; }
  mui::MuEdit* user() const { return user_; }
  mui::MuEdit* password() const { return password_; }
  mui::MuText* blurb() const { return blurb_; }
  mui::MuButtonBar* buttonBar() const { return buttons_.get(); }

 private:
  void onActivate(mui::MuElement* element) override;
  void onChange(mui::MuElement* element) override;
  // The window's close box is a Cancel.
  void onDialogClosed(mui::MuElement* dialog) override;
  void answer(bool accepted, const char* user, const char* password);
  void updateControls(bool enableEdits);
  void clearEdits();

  vwr::CSession* session_;
  Callback* callback_;
  bool answered_ = false;
  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuLayout* column_;
  mui::MuText* blurb_;
  mui::MuCheck* prompt_;
  mui::MuCheck* useThese_;
  mui::MuEdit* user_;
  mui::MuEdit* password_;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  std::unique_ptr<mui::ScopedObserver> observing_;
};

// The session's elevation asking through ElevateDlgMui. A new prompt
// replaces the dialog of the one before (which ended "Aborted"); dialogs go
// on the next turn of the loop, never inside their own handlers.
class ElevationMui : public Elevation, private ElevateDlgMui::Callback {
 public:
  explicit ElevationMui(vwr::CSession* session);
  ~ElevationMui() override;

  // Null while no prompt is open.
  ElevateDlgMui* dialog() const { return dialog_.get(); }

 protected:
  void showPrompt(ElevationRequest* request, bool show) override;

 private:
  void elevateAnswer(bool accepted, const char* user, const char* password) override;

  std::unique_ptr<ElevateDlgMui> dialog_;
};

}  // namespace cmisc
