/*
 * Turns a prompted form into rows of native controls and hands the user's answers back through the
 * callback. show() builds the rows, sizes the sheet and runs evaluate(), which onChange() runs
 * again to update the OK button and the rows. A button or the close box only records accepted_ and
 * starts a zero timer; timerExpired() then gathers responses() and calls dlgResult(). rows_ covers
 * the latest prompt alone, while the controls of earlier prompts may stay in body_ without a row.
 */
#include "intText/session/InteractiveTextDlgMui.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cmisc/CmiscStrings.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuLayout.h"
#include "mui/MuLine.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "plat/DString.h"
#include "plat/Markup.h"
#include "vwr/DialogParent.h"

namespace intText {

namespace {

cmisc::RegisterMessages gRegister;

// A server's text as markup that shows it as typed, its line breaks kept.
plat::DString asText(const char* text) {
  plat::DString out;
  plat::Markup::escape(out, text ? text : "");
  // Escaping comes first, or the break tags put in here would be escaped too: "a<b", a newline and
  // "c" become "a&lt;b<br/>c".
  out.replace("\n", "<br/>");
  return out;
}

// A server's label for a control that takes "&" as its mnemonic mark.
std::string literal(const char* label) {
  // Doubles each "&", so "Save & exit" becomes "Save && exit" and no letter turns into a mnemonic;
  // a null label gives an empty string.
  std::string out;
  for (const char* p = label ? label : ""; *p; ++p) out += *p == '&' ? "&&" : std::string(1, *p);
  return out;
}

// Created empty, then filled through asText(), so a server's text reaches the element only in its
// escaped form.
mui::MuText* textElement(mui::MuContainer* parent, const char* name, const char* text) {
  mui::MuText* t = mui::MuText::create(parent, name, "", nullptr, false);
  t->setText(asText(text).c_str());
  return t;
}

// A column holding a message text above a horizontal row of label and edit. The column is what
// gets shown or hidden, so the message goes with its edit.
class EditRow : public InteractiveTextElement {
 public:
  EditRow(mui::MuLayout* body, const std::string& number, const UiEdit& e) {
    column_ = mui::MuLayout::create(body, number.c_str(), mui::MuLayout::kVertical);
    const std::string label = e.label() ? e.label() : "";
    // The split is at the last line break: "One\nTwo\nCode:" puts "One\nTwo" in the message and
    // "Code:" beside the edit. Without a break the whole label sits beside it and the message is
    // hidden.
    const size_t cut = label.rfind('\n');
    message_ = textElement(column_, "message",
                           cut == std::string::npos ? "" : label.substr(0, cut).c_str());
    message_->setShown(cut != std::string::npos);
    row_ = mui::MuLayout::create(column_, nullptr, mui::MuLayout::kHorizontal);
    label_ = textElement(row_, "elabel",
                         cut == std::string::npos ? label.c_str() : label.substr(cut + 1).c_str());
    edit = mui::MuEdit::create(row_, "edit", nullptr,
                               e.echo() ? mui::MuEdit::kText : mui::MuEdit::kPassword, 0);
    row_->setChildMode(edit, mui::MuLayout::kStretch, 1);
    if (e.placeholder()) edit->setPlaceholder(e.placeholder());
    edit->setText(e.initialText());
  }
  bool isShown() override { return column_->isShown(); }
  void setShown(bool shown) override { column_->setShown(shown); }
  void setFocus() override { edit->setFocus(); }
  void setEnabled(bool enabled) override { edit->setEnabled(enabled); }
  bool isEnabled() override { return edit->isEnabled(); }
  // The same fixed label width in each row makes the edits of a prompt start at the same place.
  void alignLabel(int32_t width) override {
    row_->setChildMode(label_, mui::MuLayout::kFixed | mui::MuLayout::kCentre, width);
  }
  int32_t labelWidth() { return label_->labelWidth(); }

  mui::MuEdit* edit;

 private:
  mui::MuLayout* column_;
  mui::MuText* message_;
  mui::MuLayout* row_;
  mui::MuText* label_;
};

// The rows that hold one control.
template <typename Control>
class ControlRow : public InteractiveTextElement {
 public:
  explicit ControlRow(Control* control) : control(control) {}
  bool isShown() override { return control->isShown(); }
  void setShown(bool shown) override { control->setShown(shown); }
  void setFocus() override { control->setFocus(); }
  void setEnabled(bool enabled) override { control->setEnabled(enabled); }
  bool isEnabled() override { return control->isEnabled(); }
  // Nothing to align: the lists, check boxes and messages wrapped here have no label column beside
  // them.
  void alignLabel(int32_t width) override {}
  Control* control;
};

class ChoiceRow : public ControlRow<mui::MuChoice> {
 public:
  using ControlRow::ControlRow;
  void alignLabel(int32_t width) override { control->setLabelWidths(width, -1); }
};

}  // namespace

// At most one of the four control pointers is set, and responses() picks the answer's type by
// which one it is. A message row sets none and so gives no answer. The pointers borrow from the
// dialog's tree.
struct InteractiveTextDlgMui::Row {
  UiElementPtr element;
  std::unique_ptr<InteractiveTextElement> widget;
  mui::MuEdit* edit = nullptr;
  mui::MuChoice* choice = nullptr;
  mui::MuList* list = nullptr;
  mui::MuCheck* check = nullptr;
  // Set for a "username" edit whose name the callback calls not editable; show() reads it to
  // decide on the automatic OK.
  bool fixedUser = false;
  int32_t listRow = 0;  // the list's row last chosen
};

// The two widths are starting minimums for the first prompt; show() raises them to fit the labels
// and choices it measures.
InteractiveTextDlgMui::InteractiveTextDlgMui(vwr::CSession* session,
                                             InteractiveTextDlgCallback* callback)
    : callback_(callback),
      labelWidth_(mui::unitsToPixels(150)),
      controlWidth_(mui::unitsToPixels(400)) {
  dialog_ = mui::MuDialog::create("InteractiveTextDlgMui", LOC_TEXT("cmisc_passwddlg_title"),
                                  {mui::unitsToPixels(700), mui::unitsToPixels(200)},
                                  mui::MuDialog::kFixedSize | mui::MuDialog::kNoHide |
                                      mui::MuDialog::kSheet | mui::MuDialog::kFitHeight,
                                  nullptr, vwr::getDialogParent(session));
  body_ = mui::MuLayout::create(dialog_.get(), "main", mui::MuLayout::kVertical);
  buttons_ = std::make_unique<mui::MuButtonBar>(
      body_, mui::MuButtonBar::kOk | mui::MuButtonBar::kCancel, true);
  observing_ =
      std::make_unique<mui::ScopedObserver>(dialog_.get(), static_cast<mui::MuObserver*>(this));
}

// The timer stops first so that it cannot call back into a half-destroyed dialog. The observer,
// the button bar and the rows all refer to elements of the dialog, so they go before it.
InteractiveTextDlgMui::~InteractiveTextDlgMui() {
  timer_.cancel();
  observing_.reset();
  buttons_.reset();
  rows_.clear();
  dialog_.reset();
}

void InteractiveTextDlgMui::show(const UiForm& form, bool clearPrevious) {
  form_ = form;
  // Drops only the wrappers. The earlier controls stay in body_, still disabled by onActivate(),
  // and no longer count in responses() or evaluate().
  rows_.clear();
  mui::MuElement* bar = buttons_->layout();
  if (clearPrevious) {
    // The separator is among the children removed below, so the pointer is cleared with them.
    separator_ = nullptr;
    // Removes from the front up to the button bar. This relies on the bar being the last child,
    // which the move further down restores after each prompt.
    while (body_->childCount() > 0 && body_->childAt(0) != bar)
      body_->removeChild(body_->childAt(0));
    empty_ = true;
  } else if (!empty_) {
    if (!separator_)
      separator_ = mui::MuLine::create(body_, "separator", true, false, mui::unitsToPixels(4));
    // One separator serves all prompts: it moves to the end before the new rows are added, so it
    // always divides the newest prompt from the older ones.
    body_->moveChild(separator_, mui::MuLayout::kLast, nullptr);
  }

  for (const UiElementPtr& element : form_.elements) {
    // The number runs on across prompts, also after a clearing one, so names stay unique in the
    // body: if the first prompt used 0 and 1, the next row is 2.
    const std::string number = std::to_string(rowNumber_++);
    auto row = std::make_unique<Row>();
    row->element = element;
    switch (element->kind()) {
      case kEdit: {
        const auto& e = static_cast<const UiEdit&>(*element);
        auto w = std::make_unique<EditRow>(body_, number, e);
        row->edit = w->edit;
        // This id is special: the callback's name replaces the form's initial text, and the
        // callback also says whether the user may change it.
        if (!std::strcmp(e.id(), "username")) {
          bool editable = true;
          const plat::String user = callback_->userName(&editable);
          row->edit->setText(user.c_str());
          row->fixedUser = !editable;
        }
        // Measured before the move below, which leaves w empty.
        labelWidth_ = std::max(labelWidth_, w->labelWidth());
        row->widget = std::move(w);
        break;
      }
      case kChoice: {
        const auto& e = static_cast<const UiChoice&>(*element);
        mui::MuChoice* c = mui::MuChoice::create(body_, ("choice" + number).c_str(),
                                                 e.label() ? literal(e.label()).c_str() : nullptr,
                                                 e.editable() ? mui::MuChoice::kEditable : 0);
        // Each item's value is its index, so the control's value can serve directly as the answer.
        for (size_t i = 0; i < e.choices().size(); ++i)
          c->addItem(int32_t(i), e.choices()[i].c_str());
        if (e.selected() != kNoSelection) c->setValue(int32_t(e.selected()));
        // The label's part is taken off the control's width because labelWidth_ already accounts
        // for it in the total below.
        const int32_t label = e.label() ? c->labelWidth() : 0;
        labelWidth_ = std::max(labelWidth_, label);
        controlWidth_ = std::max(controlWidth_, c->textWidth(0) - label);
        row->choice = c;
        row->widget = std::make_unique<ChoiceRow>(c);
        break;
      }
      case kList: {
        const auto& e = static_cast<const UiList&>(*element);
        const bool titled = e.label() && *e.label();
        mui::MuList* l = mui::MuList::create(
            body_, ("list" + number).c_str(),
            mui::MuList::kKeepSelection | (titled ? mui::MuList::kHeaders : 0), this);
        l->addColumn(0, mui::MuList::kText, titled ? e.label() : nullptr, -1);
        for (size_t i = 0; i < e.choices().size(); ++i)
          l->insertRow(int32_t(i), {e.choices()[i].c_str()});
        // A selection outside the choices falls back to row 0, since a list must have a row to
        // answer with.
        row->listRow = e.selected() < e.choices().size() ? int32_t(e.selected()) : 0;
        if (!e.choices().empty()) l->setValue(row->listRow);
        // Four choices with a title make 5 rows; one choice without a title is raised to 3, and 20
        // choices are cut to 10.
        const int32_t rows =
            std::clamp(int32_t(e.choices().size()) + (titled ? 1 : 0), int32_t(3), int32_t(10));
        body_->setChildMode(l, mui::MuLayout::kFixed, rows * mui::unitsToPixels(50));
        wideWidth_ = std::max(wideWidth_, l->textWidth(0));
        row->list = l;
        row->widget = std::make_unique<ControlRow<mui::MuList>>(l);
        break;
      }
      case kCheck: {
        const auto& e = static_cast<const UiCheck&>(*element);
        mui::MuCheck* c =
            mui::MuCheck::create(body_, ("check" + number).c_str(), literal(e.label()).c_str(),
                                 mui::MuCheck::kNormal, nullptr, nullptr);
        c->setValue(e.checked());
        wideWidth_ = std::max(wideWidth_, c->textWidth(0));
        row->check = c;
        row->widget = std::make_unique<ControlRow<mui::MuCheck>>(c);
        break;
      }
      // Whatever is not one of the kinds above is cast to a message, so a new kind of element
      // needs its own case before this one.
      default: {
        const auto& e = static_cast<const UiMessage&>(*element);
        row->widget = std::make_unique<ControlRow<mui::MuText>>(
            textElement(body_, ("text" + number).c_str(), e.text()));
        break;
      }
    }
    rows_.push_back(std::move(row));
  }

  const int32_t gap = mui::Mui::metricPixels(mui::kMetricLabelGap);
  // Labelled rows need label, gap and control side by side, while lists and check boxes use the
  // full width. With label 150, gap 10, control 400, wide 500 and margin 20 this gives max(560,
  // 500) + 40 = 600.
  int32_t wanted = std::max(labelWidth_ + gap + controlWidth_, wideWidth_) +
                   2 * mui::Mui::metricPixels(mui::kMetricDialogMargin);
  wanted = std::min(wanted, mui::unitsToPixels(1200));
  // The sheet only grows, so a narrower later prompt does not shrink it under the rows kept from
  // earlier ones.
  if (dialog_->size().width < wanted) dialog_->setSize({wanted, 0});
  // A very long label gets at most half the width, which leaves room for the control: with 600
  // wanted, the limit is 300.
  labelWidth_ = std::min(labelWidth_, wanted / 2);
  for (auto& row : rows_) row->widget->alignLabel(labelWidth_ + gap);

  // The new rows were added after the bar, so it moves back to the end.
  body_->moveChild(bar, mui::MuLayout::kLast, nullptr);
  // Runs before the layout so that hidden rows are settled by then, and before the OK button's
  // state is read below.
  evaluate();
  dialog_->layout();
  dialog_->setShown(true);
  empty_ = false;

  mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr);
  // allFixed starts true and messages are skipped, so without the answers flag a form of messages
  // alone would accept itself unread.
  bool answers = false, allFixed = true;
  for (auto& row : rows_) {
    if (row->element->kind() == kMessage) continue;
    answers = true;
    allFixed = allFixed && row->fixedUser;
  }
  // A fixed user name is the only question: nothing to ask the user.
  if (answers && allFixed && ok->isEnabled()) {
    // Goes the same way as a click, so the result comes from the timer and not from inside the
    // caller's show().
    onActivate(ok);
    return;
  }
  focusFirst();
}

// The first pass skips edits that already hold text, so with "ann" filled in, an empty password
// gets the focus. The second takes any usable row, and after that OK or Cancel.
void InteractiveTextDlgMui::focusFirst() {
  auto usable = [](Row& r) {
    return r.element->kind() != kMessage && r.widget->isShown() && r.widget->isEnabled();
  };
  for (auto& row : rows_)
    if (usable(*row) && !(row->edit && row->edit->text() && *row->edit->text())) {
      row->widget->setFocus();
      return;
    }
  for (auto& row : rows_)
    if (usable(*row)) {
      row->widget->setFocus();
      return;
    }
  mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr);
  mui::MuButton* cancel = buttons_->button(mui::MuButtonBar::kCancel, nullptr);
  if (ok->isEnabled())
    ok->setFocus();
  else if (cancel->isEnabled())
    cancel->setFocus();
}

qvexpr::VariableMap InteractiveTextDlgMui::responses() {
  qvexpr::VariableMap out;
  for (auto& row : rows_) {
    qvexpr::Value value;
    if (row->edit) {
      value = qvexpr::Value(new qvexpr::ExpressionStr(plat::String(row->edit->text())));
    } else if (row->choice) {
      const int32_t chosen = row->choice->value();
      // A value of 0 or more is the index of a listed item; below that the answer is the text in
      // the control, sent as a string.
      if (chosen >= 0)
        value = qvexpr::Value(new qvexpr::ExpressionNum(chosen));
      else
        value = qvexpr::Value(new qvexpr::ExpressionStr(plat::String(row->choice->text().c_str())));
    } else if (row->list) {
      value = qvexpr::Value(new qvexpr::ExpressionNum(row->listRow));
    } else if (row->check) {
      value = qvexpr::boolValue(row->check->value());
    } else {
      continue;
    }
    // If two rows share an id, the later row's answer replaces the earlier one.
    out.insert_or_assign(plat::String(row->element->id()), std::move(value));
  }
  return out;
}

void InteractiveTextDlgMui::evaluate() {
  // A list keeps a row chosen: a cleared selection takes the last one back.
  for (auto& row : rows_) {
    if (!row->list || row->list->rowCount() == 0) continue;
    const int32_t chosen = row->list->value();
    if (chosen >= 0 && chosen < row->list->rowCount())
      row->listRow = chosen;
    else
      row->list->setValue(row->listRow);
  }
  // Taken after the lists are put right, because responses() reads listRow. The button and all
  // rows are judged by this one set of answers, in which hidden rows count too.
  const qvexpr::VariableMap answers = responses();
  if (mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr))
    ok->setEnabled(callback_->isOkEnabled(answers));
  bool changed = false;
  for (auto& row : rows_) {
    row->widget->setEnabled(callback_->isElementEnabled(*row->element, answers));
    const bool shown = callback_->isElementShown(*row->element, answers);
    if (shown != row->widget->isShown()) {
      row->widget->setShown(shown);
      changed = true;
    }
  }
  if (changed) dialog_->layout();
}

void InteractiveTextDlgMui::onChange(mui::MuElement*) { evaluate(); }

void InteractiveTextDlgMui::onActivate(mui::MuElement* element) {
  const uint32_t id = buttons_->buttonId(element);
  if (id != mui::MuButtonBar::kOk && id != mui::MuButtonBar::kCancel) return;
  // Freezes the rows so that the user cannot alter the answers between the click and the timer.
  for (auto& row : rows_) row->widget->setEnabled(false);
  accepted_ = id == mui::MuButtonBar::kOk;
  // On OK the sheet stays up, since the server may prompt again; only a cancel hides it at once.
  if (!accepted_) dialog_->setShown(false);
  // The result is delivered from the timer because the callback may lead to this dialog being
  // deleted, which must not happen while a button's handler is still running.
  timer_.start(0);
  buttons_->button(mui::MuButtonBar::kOk, nullptr)->setEnabled(false);
}

// Closing counts as Cancel and overrides an OK whose timer has not fired yet, as accepted_ is read
// only when it does.
void InteractiveTextDlgMui::onDialogClosed(mui::MuElement* dialog) {
  if (dialog != dialog_.get()) return;
  accepted_ = false;
  dialog_->setShown(false);
  timer_.start(0);
}

bool InteractiveTextDlgMui::timerExpired(plat::Timer*) {
  // Gathered before the secrets are wiped below, or the answers would hold empty strings.
  const qvexpr::VariableMap answers = responses();
  // Typed secrets leave the edits once they are answers.
  for (auto& row : rows_)
    if (row->edit && row->element->kind() == kEdit &&
        !static_cast<const UiEdit&>(*row->element).echo())
      row->edit->setText("");
  // No member is touched after this call, since the callback may end in the owner dropping the
  // dialog.
  callback_->dlgResult(this, accepted_, answers);
  return false;
}

CFeatureInteractiveTextDlgMui::CFeatureInteractiveTextDlgMui(vwr::CFeatureMgr* manager)
    : vwr::CFeature("InteractiveTextDlgMui", manager) {
  setInteractiveTextDlgFactory(this);
}

CFeatureInteractiveTextDlgMui::~CFeatureInteractiveTextDlgMui() {
  // Clears the slot only if it still holds this factory, so one installed later survives the end
  // of this feature.
  if (interactiveTextDlgFactory() == this) setInteractiveTextDlgFactory(nullptr);
}

std::unique_ptr<InteractiveTextDlg> CFeatureInteractiveTextDlgMui::createDlg(
    vwr::CSession* session, InteractiveTextDlgCallback* callback) {
  return std::make_unique<InteractiveTextDlgMui>(session, callback);
}

}  // namespace intText
