#pragma once

#include <memory>

#include "mui/MuObserver.h"

namespace mui {
class MuButton;
class MuButtonBar;
class MuDialog;
class MuStatic;
}  // namespace mui

namespace print {

class ProgressBar;

// The window that shows how far a print job's transfer has come, with
// Cancel. It is hidden until a progress report arrives; a cancel hides it
// and makes the next report answer false, which drops that job.
class ProgressDlg : private mui::MuObserver {
 public:
  ProgressDlg();
  ~ProgressDlg() override;
  ProgressDlg(const ProgressDlg&) = delete;
  ProgressDlg& operator=(const ProgressDlg&) = delete;

  // False (once) after a cancel, changing nothing on screen; otherwise
  // moves the bar and shows the window, centred, when it is hidden.
  bool setProgress(int percent);
  // The job ended: hidden, and a cancel not yet answered is dropped.
  void hide();
  bool isVisible() const;

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuStatic* textLine() const { return text_; }
  mui::MuButton* cancelButton() const;
  // The bar's value, 0 to 100.
  double barValue() const;

 private:
  void onActivate(mui::MuElement* source) override;

  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuStatic* text_ = nullptr;
  ProgressBar* bar_ = nullptr;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  bool cancelled_ = false;
};

}  // namespace print
