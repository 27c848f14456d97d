#include "print/gtk/ProgressDlg.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuStatic.h"
#include "mui/Mui.h"
#include "mui/gtk/MuCommonGtk.h"
#include "print/PrintStrings.h"

namespace print {

namespace {

RegisterStrings gStrings;

// No close box (Cancel is the way out), no minimize button, above other
// windows so that it shows beside a full-screen session.
constexpr uint32_t kStyle = mui::MuDialog::kFixedSize | mui::MuDialog::kNoHide |
                            mui::MuDialog::kDisableClose | mui::MuDialog::kFitHeight |
                            mui::MuDialog::kFloating;
constexpr int32_t kWidth = 360;
// The bar's height without a display, in the toolkit's units.
constexpr int32_t kHeadlessBarUnits = 16;

}  // namespace

// GTK's own progress bar, themed like the rest of the window (the
// toolkit's custom-drawn muimisc::ProgressBar keeps fixed colours): a
// GtkProgressBar under a dialog on GTK, the value alone under a headless one.
class ProgressBar : public mui::MuElement {
 public:
  static ProgressBar* create(mui::MuContainer* parent, const char* name) {
    auto made = std::make_unique<ProgressBar>(parent, name);
    ProgressBar* bar = made.get();
    parent->addChild(std::move(made));
    return bar;
  }

  ProgressBar(mui::MuContainer* parent, const char* name) : MuElement(parent, name, nullptr) {
    if (parent && dynamic_cast<mui::MuCommonGtk*>(parent->peer()))
      setPeer(std::make_unique<mui::MuCommonGtk>(this, gtk_progress_bar_new()));
    else
      setPeer(std::make_unique<mui::MuCommonHeadless>(this));
  }
  ~ProgressBar() override { setPeer(nullptr); }

  const char* typeName() const override { return "progressbar"; }
  plat::DString describe() override {
    plat::DString s = MuElement::describe();
    s.appendf("element ProgressBar\nvalue %d\n", static_cast<int>(value_));
    return s;
  }
  // The layout gives the bar the dialog's width.
  int32_t textWidth(int32_t) override { return 0; }
  int32_t textHeight(int32_t) override {
    GtkWidget* w = mui::MuCommonGtk::widgetOf(this, false);
    if (!w) return mui::unitsToPixels(kHeadlessBarUnits);
    int minimum = 0;
    gtk_widget_get_preferred_height(w, &minimum, nullptr);
    return minimum;
  }

  void setValue(double percent) {
    value_ = std::clamp(percent, 0.0, 100.0);
    if (GtkWidget* w = mui::MuCommonGtk::widgetOf(this, false))
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w), value_ / 100.0);
  }
  double value() const { return value_; }

 private:
  double value_ = 0;
};

ProgressDlg::ProgressDlg() {
  dialog_ = mui::MuDialog::create("printProgressDlg", LOC_TEXT("print_progressdlg_title"),
                                  {kWidth, 1}, kStyle, nullptr, nullptr);
  mui::MuLayout* column = mui::MuLayout::create(dialog_.get(), nullptr, mui::MuLayout::kVertical);
  text_ = mui::MuStatic::create(column, "textLine", LOC_TEXT("print_progressdlg_text"),
                                mui::MuStatic::kLeftText);
  bar_ = ProgressBar::create(column, "progressIndicator");
  mui::MuSpacer::create(column, 0, mui::unitsToPixels(8));
  buttons_ = std::make_unique<mui::MuButtonBar>(column, mui::MuButtonBar::kCancel, true);
  if (mui::MuButton* cancel = cancelButton())
    cancel->setLabel(LOC_TEXT("print_progressdlg_cancel"));
  dialog_->setObserver(this, true);
  dialog_->setSize({kWidth, 1});
}

ProgressDlg::~ProgressDlg() {
  buttons_.reset();
  if (dialog_) {
    dialog_->setObserver(this, false);
    dialog_->setShown(false);
  }
  dialog_.reset();
}

mui::MuButton* ProgressDlg::cancelButton() const {
  return buttons_ ? buttons_->button(mui::MuButtonBar::kCancel, nullptr) : nullptr;
}

double ProgressDlg::barValue() const { return bar_->value(); }

bool ProgressDlg::setProgress(int percent) {
  if (cancelled_) {
    cancelled_ = false;
    return false;
  }
  bar_->setValue(percent);
  if (!dialog_->isShown()) {
    dialog_->layout();
    const mui::Size screen = dialog_->screenSize();
    const mui::Size window = dialog_->windowSize();
    if (screen.width > 0 && screen.height > 0)
      dialog_->setPosition({std::max(0, (screen.width - window.width) / 2),
                            std::max(0, (screen.height - window.height) / 2)});
    dialog_->setShown(true);
  }
  return true;
}

// The owner hides the window when the job ends: a cancel it never read was
// for that job, not the next.
void ProgressDlg::hide() {
  cancelled_ = false;
  dialog_->setShown(false);
}

bool ProgressDlg::isVisible() const { return dialog_->isShown(); }

void ProgressDlg::onActivate(mui::MuElement* source) {
  if (!buttons_ || buttons_->buttonId(source) != mui::MuButtonBar::kCancel) return;
  // The transfer stops at its next progress report.
  cancelled_ = true;
  dialog_->setShown(false);
}

}  // namespace print
