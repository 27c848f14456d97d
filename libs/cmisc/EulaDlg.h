#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mui/MuObserver.h"

namespace mui {
class MuButtonBar;
class MuCheck;
class MuChoice;
class MuDialog;
class MuDialogHeader;
class MuFrame;
class MuLayout;
class MuScroll;
class MuStatic;
}  // namespace mui

namespace cmisc {

// The end-user agreement in the user's language, from the resources
// "langs.txt" (codes separated by spaces), "langDescs.txt" (one line per
// code, as the choice shows it) and "LICENSE_<code>.txt". OK is enabled
// only while the acceptance box is ticked. A language without its text
// shows the English one; without that the constructor fails with
// plat::Exception "Failed to find EULA".
class EulaDlg : private mui::MuObserver {
 public:
  EulaDlg();
  ~EulaDlg() override;
  EulaDlg(const EulaDlg&) = delete;
  EulaDlg& operator=(const EulaDlg&) = delete;

  // Shows the dialog modally; whether the user accepted.
  bool run();

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuChoice* languages() const { return langs_; }
  mui::MuStatic* text() const { return eula_; }
  mui::MuCheck* accept() const { return accept_; }
  mui::MuButtonBar* buttonBar() const { return buttons_.get(); }
  const std::vector<std::string>& locales() const { return locales_; }

 private:
  void onActivate(mui::MuElement* element) override;
  void onChange(mui::MuElement* element) override;
  void loadText(int64_t index);

  std::unique_ptr<mui::MuDialog> dialog_;
  std::unique_ptr<mui::MuDialogHeader> header_;
  mui::MuLayout* main_;
  mui::MuStatic* explanation_;
  mui::MuLayout* langsRow_;
  mui::MuStatic* filler_;
  mui::MuChoice* langs_;
  mui::MuScroll* scroll_;
  mui::MuFrame* frame_;
  mui::MuStatic* eula_;
  mui::MuCheck* accept_;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  bool accepted_ = false;
  std::vector<std::string> locales_;
  std::unique_ptr<mui::ScopedObserver> observing_;
};

}  // namespace cmisc
