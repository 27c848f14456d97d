#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "intText/InteractiveTextDlg.h"
#include "mui/MuList.h"
#include "mui/MuObserver.h"
#include "plat/Timer.h"
#include "vwr/CFeature.h"

namespace mui {
class MuButtonBar;
class MuDialog;
class MuLayout;
class MuLine;
}  // namespace mui

namespace intText {

// One row of a form in the native dialog; its toolkit elements belong to
// the dialog.
class InteractiveTextElement {
 public:
  virtual ~InteractiveTextElement() = default;
  virtual bool isShown() = 0;
  virtual void setShown(bool shown) = 0;
  virtual void setFocus() = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() = 0;
  virtual void alignLabel(int32_t width) = 0;
};

// Interactive-text forms in a native sheet on the session's window: a row
// per element, the form's expressions enabling and showing them, OK and
// Cancel. A later prompt replaces the earlier ones or joins them below a
// separator. The server's labels and messages are shown as text.
class InteractiveTextDlgMui : public InteractiveTextDlg,
                              private mui::MuObserver,
                              private mui::MuList::Callback,
                              private plat::Timer::Callback {
 public:
  InteractiveTextDlgMui(vwr::CSession* session, InteractiveTextDlgCallback* callback);
  ~InteractiveTextDlgMui() override;

  void show(const UiForm& form, bool clearPrevious) override;

  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuLayout* body() const { return body_; }
  mui::MuButtonBar* buttonBar() const { return buttons_.get(); }
  mui::MuLine* separator() const { return separator_; }
  // The answers as they stand.
  qvexpr::VariableMap responses();

 private:
  struct Row;

  void onActivate(mui::MuElement* element) override;
  void onChange(mui::MuElement* element) override;
  void onDialogClosed(mui::MuElement* dialog) override;
  bool timerExpired(plat::Timer* timer) override;
  // A list always keeps a row: none chosen would answer an index outside it.
  bool allowSelect(mui::MuList& list, int32_t row) override { return row >= 0; }
  void evaluate();
  void focusFirst();

  InteractiveTextDlgCallback* callback_;
  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuLayout* body_;
  UiForm form_;
  std::vector<std::unique_ptr<Row>> rows_;
  uint32_t rowNumber_ = 0;
  std::unique_ptr<mui::MuButtonBar> buttons_;
  mui::MuLine* separator_ = nullptr;
  plat::Timer timer_{this};
  bool accepted_ = false;
  bool empty_ = true;
  int32_t labelWidth_;
  int32_t controlWidth_;
  int32_t wideWidth_ = 0;
  std::unique_ptr<mui::ScopedObserver> observing_;
};

// "InteractiveTextDlgMui": installs the native dialog's factory. The
// interface's dialog, installed later, stays the one in force.
class CFeatureInteractiveTextDlgMui : public vwr::CFeature, private InteractiveTextDlgFactory {
 public:
  explicit CFeatureInteractiveTextDlgMui(vwr::CFeatureMgr* manager);
  ~CFeatureInteractiveTextDlgMui() override;

 private:
  std::unique_ptr<InteractiveTextDlg> createDlg(vwr::CSession* session,
                                                InteractiveTextDlgCallback* callback) override;
};

}  // namespace intText
