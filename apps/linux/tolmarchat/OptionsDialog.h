#pragma once

#include <memory>

#include "mui/MuFileDialog.h"
#include "muimisc/ConfigSection.h"
#include "plat/Configuration.h"

namespace mui {
class MuButton;
class MuButtonBar;
class MuChoice;
class MuDialog;
class MuEdit;
class MuFrame;
}  // namespace mui
namespace muimisc {
class SyncCheck;
class SyncEdit;
}  // namespace muimisc

namespace tolmarchat {

// The chat history settings of qtmserverui: whether to keep the history,
// its file and how much of it. Edits go into a copy of the received
// configuration at priority 10; OK hands the edited copy and the one from
// before to the callback, Cancel puts the copy back. Controls whose setting
// a higher priority holds are disabled.
class OptionsDialog : public muimisc::ConfigSection, public mui::MuFileDialog::Callback {
 public:
  static constexpr uint32_t kPriority = 10;

  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void optionsAccepted(const plat::Configuration& edited,
                                 const plat::Configuration& before) = 0;
  };

  OptionsDialog(Callback* callback, void* nativeParent);
  ~OptionsDialog() override;

  // Takes the received configuration afresh and shows the dialog.
  void show(const plat::Configuration& received);
  mui::MuDialog* dialog() const { return dialog_.get(); }
  const plat::Configuration& edited() const { return edited_; }
  mui::MuButtonBar* buttonBar() const { return buttons_.get(); }
  mui::MuElement* keepCheck() const;
  mui::MuEdit* countEdit() const { return kEdit_; }
  mui::MuChoice* unitChoice() const { return kUnit_; }
  mui::MuButton* browseButton() const { return fBrowse_; }

  void refresh(mui::MuElement* except) override;
  void onChanged(mui::MuElement* element) override;
  void fileChosen(const char* path) override;
  void fileDialogError(const char* message) override;

 protected:
  void onActivate(mui::MuElement* source) override;
  void onChange(mui::MuElement* source) override;

 private:
  bool lockedByPolicy(const char* name) const;

  Callback* callback_;
  plat::Configuration edited_{"chatoptions"};
  plat::Configuration before_{"chatoptions"};
  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuFrame* history_ = nullptr;
  mui::MuEdit* fEdit_ = nullptr;
  mui::MuButton* fBrowse_ = nullptr;
  mui::MuEdit* kEdit_ = nullptr;
  mui::MuChoice* kUnit_ = nullptr;
  std::unique_ptr<muimisc::SyncCheck> keep_;
  std::unique_ptr<muimisc::SyncEdit> file_;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  std::unique_ptr<mui::MuFileDialog> files_;
  bool refreshing_ = false;
};

}  // namespace tolmarchat
