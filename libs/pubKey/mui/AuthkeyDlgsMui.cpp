/*
 * Puts the key questions of a viewer session to the user in three dialogs: which identity to use,
 * what PIN or password unlocks it, and a notice while a reader's own keypad takes the PIN. A
 * feature object registers itself as the factory for them, and tells the session that the user is
 * being asked before it makes each one. User events set a few flags and start a timer; the answer
 * goes to the callback from timerExpired, as the last thing done there, because the object may be
 * gone afterwards. The PIN dialog can go round this path several times, with showError opening it
 * again for the next attempt.
 */
#include "pubKey/mui/AuthkeyDlgsMui.h"

#include <algorithm>
#include <cstring>

#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "plat/DString.h"
#include "plat/DisplayParams.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/Markup.h"
#include "pubKey/AuthkeyStore.h"
#include "pubKey/PubkeyStrings.h"
#include "pubKey/mui/CertificatePanel.h"
#include "vwr/CSession.h"
#include "vwr/DialogParent.h"

namespace pubKey {

namespace {

RegisterStrings gRegister;
plat::LogSrc vlog("AuthkeyDlgsMui");

// The flags shared by all three dialogs; the choice adds kDisableClose, and the keypad notice adds
// kDisableClose and kAppModal.
constexpr uint32_t kSheetStyle = mui::MuDialog::kFixedSize | mui::MuDialog::kNoHide |
                                 mui::MuDialog::kSheet | mui::MuDialog::kFitHeight;

// Null counts as empty text. The result is appended, so a buffer used for several texts must be
// cleared between them.
void escaped(plat::DString& out, const char* text) { plat::Markup::escape(out, text ? text : ""); }

// Each key dialog puts a question to the user, who sets the pace from here
// (a listening viewer's child stops timing the server's handshake).
void userAsked(vwr::CSession* session) {
  // The factory may be asked for a dialog without a session; then there is nobody to tell.
  if (session) session->userAsked();
}

}  // namespace

AuthkeyChoiceDlgMui::AuthkeyChoiceDlgMui(vwr::CSession* session, AuthkeyChoiceDlgCallback* callback)
    : callback_(callback) {
  // The factor is a percentage for the width: 125 gives 125 * 960 / 100 = 1200 units by 375.
  // Multiplying before dividing keeps the integer arithmetic from losing the fraction early.
  const int32_t factor = plat::textSizeFactor.getInt();
  dialog_ = mui::MuDialog::create(
      "authkeyChoiceDlg", LOC_TEXT("pubKey_auth_selectidentity"),
      {mui::unitsToPixels(factor * 960 / 100), mui::unitsToPixels(3 * factor)},
      kSheetStyle | mui::MuDialog::kDisableClose, nullptr, vwr::getDialogParent(session));
  // The observer base is private, so the conversion has to be made here; inside make_unique it
  // would not be accessible.
  observing_ =
      std::make_unique<mui::ScopedObserver>(dialog_.get(), static_cast<mui::MuObserver*>(this));
  body_ = mui::MuLayout::create(dialog_.get(), nullptr, mui::MuLayout::kVertical);
  blurb_ = mui::MuText::create(body_, "blurb", "", nullptr, false);
  list_ = mui::MuList::create(body_, "list", 0, this);
  buttons_ = std::make_unique<mui::MuButtonBar>(
      body_, mui::MuButtonBar::kOk | mui::MuButtonBar::kCancel, true);
  plat::DString markup;
  plat::Markup::divStart(markup, 0, nullptr);
  plat::Markup::bold(markup, LOC_TEXT("pubKey_auth_selectidentity"), nullptr, 120);
  markup.append("</div>");
  plat::Markup::divStart(markup, 0, nullptr);
  escaped(markup, LOC_TEXT("pubKey_auth_selectidentitydesc"));
  markup.append("</div>");
  blurb_->setText(markup.c_str());
  list_->addColumn(0, mui::MuList::kText, nullptr, -1);
  body_->setChildMode(list_, mui::MuLayout::kFixed, mui::unitsToPixels(225));
  // onChange finds this button again by its kind and the name "cert", while onActivate recognises
  // it by kShowCertId; all of these must stay in step.
  buttons_->addButton(mui::MuButtonBar::Custom, "cert", LOC_TEXT("pubKey_choicedlg_showcert"));
}

AuthkeyChoiceDlgMui::~AuthkeyChoiceDlgMui() {
  // With the timer cancelled first, no result can go out from a dialog being taken down. The
  // panel's dialog has this one as its parent and the observer watches it, so both go before
  // dialog_.
  timer_.cancel();
  panel_.reset();
  observing_.reset();
  buttons_.reset();
  dialog_.reset();
}

void AuthkeyChoiceDlgMui::show(const AuthkeyIdentityList& identities) {
  // Row i of the list stands for identities_[i] from here on. The list is kept because the rows
  // hold only names, and the answer is looked up by row number later.
  if (&identities != &identities_) identities_ = identities;
  list_->deleteAllRows();
  for (size_t i = 0; i < identities_.size(); ++i)
    list_->insertRow(int32_t(i), {identities_[i]->name.c_str()});
  if (!identities_.empty()) list_->setValue(0);
  // Called directly so that the certificate button fits the first row whether or not setting the
  // value reports a change. With no identities it returns early and leaves the button as it was.
  onChange(list_);
  dialog_->layout();
  dialog_->setShown(true);
  list_->setFocus();
}

AuthkeyIdentity* AuthkeyChoiceDlgMui::selected() const {
  // The value is checked at both ends: it may be negative when no row is selected. The pointer
  // returned stays owned by identities_.
  const int32_t row = list_->value();
  return row >= 0 && size_t(row) < identities_.size() ? identities_[size_t(row)].get() : nullptr;
}

void AuthkeyChoiceDlgMui::onActivate(mui::MuElement* element) {
  // A double click or Return in the list chooses nothing: only OK does.
  if (element == list_) return;
  const uint32_t id = buttons_->buttonId(element);
  if (id == kShowCertId) {
    AuthkeyIdentity* identity = selected();
    if (!identity || !identity->certificate) return;
    // The old panel goes before the new one is built; a plain assignment would construct the
    // second while the first was still on screen.
    panel_.reset();
    panel_ = std::make_unique<CertificatePanel>(*identity->certificate, dialog_.get());
    return;
  }
  // Zero means that the element is not one of the bar's buttons. Without this test such an event
  // would fall through and count as Cancel.
  if (id == 0) return;
  finish(id == mui::MuButtonBar::kOk);
}

void AuthkeyChoiceDlgMui::onChange(mui::MuElement* element) {
  if (element != list_) return;
  const int32_t row = list_->value();
  if (row < 0 || size_t(row) >= identities_.size()) return;
  if (mui::MuButton* cert = buttons_->button(mui::MuButtonBar::Custom, "cert"))
    cert->setEnabled(bool(identities_[size_t(row)]->certificate));
}

void AuthkeyChoiceDlgMui::onDialogClosed(mui::MuElement* dialog) {
  if (dialog == dialog_.get()) finish(false);
}

void AuthkeyChoiceDlgMui::finish(bool accepted) {
  // The certificate goes with the dialog that showed it.
  panel_.reset();
  // Hiding leaves the list and its selection alone, which timerExpired still needs to find the
  // chosen row.
  dialog_->setShown(false);
  accepted_ = accepted;
  timer_.start(0);
}

bool AuthkeyChoiceDlgMui::timerExpired(plat::Timer*) {
  // A shared pointer of its own, so the identity outlives identities_ if the receiver deletes the
  // dialog during the call.
  AuthkeyIdentityPtr identity;
  // OK with no valid row selected is reported as a refusal, so an accepted answer comes with the
  // entry of a real row.
  if (accepted_) {
    const int32_t row = list_->value();
    if (row >= 0 && size_t(row) < identities_.size())
      identity = identities_[size_t(row)];
    else
      accepted_ = false;
  }
  // The receiver may delete this dialog here.
  callback_->identityChosen(accepted_, identity);
  return false;
}

AuthkeyPinDlgMui::AuthkeyPinDlgMui(vwr::CSession* session, AuthkeyPinDlgCallback* callback,
                                   bool token)
    : callback_(callback) {
  // The token flag only picks the wording of the instructions, the key's label and the field's
  // label; the dialog behaves the same for a token and a file.
  dialog_ = mui::MuDialog::create("AuthkeyPinDlg", LOC_TEXT("pubKey_dlg_title"),
                                  {mui::unitsToPixels(700), mui::unitsToPixels(200)}, kSheetStyle,
                                  nullptr, vwr::getDialogParent(session));
  main_ = mui::MuLayout::create(dialog_.get(), "main", mui::MuLayout::kVertical);
  blurb_ = mui::MuStatic::create(
      main_, "blurb",
      LOC_TEXT(token ? "pubKey_dlg_card_instructions" : "pubKey_dlg_file_instructions"),
      mui::MuStatic::kText);
  // Made second and hidden at once: show() relies on the two instruction texts being the first
  // children of main_. showFinalAttempt() reveals it and any error hides it again.
  final_ = mui::MuStatic::create(main_, "blurb2", LOC_TEXT("pubKey_dlg_card_final"),
                                 mui::MuStatic::kText);
  final_->setShown(false);
  reader_ = std::make_unique<mui::MuLabelPair>(main_, "reader",
                                               LOC_TEXT("pubKey_dlg_card_readername"), "");
  key_ = std::make_unique<mui::MuLabelPair>(
      main_, "desc", LOC_TEXT(token ? "pubKey_dlg_card_keyname" : "pubKey_dlg_file_keyname"), "");
  user_ =
      std::make_unique<mui::MuLabelPair>(main_, "username", LOC_TEXT("pubKey_dlg_username"), "");
  edit_ = mui::MuEdit::create(main_, "edit",
                              LOC_TEXT(token ? "pubKey_dlg_card_passwd" : "pubKey_dlg_file_passwd"),
                              mui::MuEdit::kPassword, 0);
  error_ = std::make_unique<mui::MuInfoFrame>(main_, "error", nullptr);
  buttons_ = std::make_unique<mui::MuButtonBar>(
      main_, mui::MuButtonBar::kOk | mui::MuButtonBar::kCancel, true);
  // Observing starts after the field and the buttons exist, because a change event leads to
  // updateOk, which uses both.
  observing_ =
      std::make_unique<mui::ScopedObserver>(dialog_.get(), static_cast<mui::MuObserver*>(this));
  updateOk();
}

AuthkeyPinDlgMui::~AuthkeyPinDlgMui() {
  // The field is emptied below while the buttons still exist, since a change event from it would
  // reach updateOk.
  timer_.cancel();
  // The typed text goes from the field before the field goes.
  edit_->setText("");
  observing_.reset();
  buttons_.reset();
  error_.reset();
  dialog_.reset();
}

mui::MuLayout* AuthkeyPinDlgMui::readerRow() const { return reader_->row(); }
mui::MuLayout* AuthkeyPinDlgMui::userRow() const { return user_->row(); }
mui::MuLayout* AuthkeyPinDlgMui::keyRow() const { return key_->row(); }

void AuthkeyPinDlgMui::showFinalAttempt() { final_->setShown(true); }

void AuthkeyPinDlgMui::setPinLength(int32_t minimum, int32_t maximum) {
  // The limits are inclusive and take effect at once on whatever is already typed.
  minimum_ = minimum;
  maximum_ = maximum;
  updateOk();
}

void AuthkeyPinDlgMui::show(const char* keyName, const char* username, const char* reader) {
  // Names come from tokens and files: text, never markup.
  plat::DString text;
  // A null key name gives an empty value but keeps its row, whereas a null user or reader name
  // hides the row altogether.
  escaped(text, keyName);
  key_->item()->setText(text.c_str());
  if (username) {
    text.clear();
    escaped(text, username);
    user_->item()->setText(text.c_str());
  }
  user_->row()->setShown(username != nullptr);
  if (reader) {
    text.clear();
    escaped(text, reader);
    reader_->item()->setText(text.c_str());
  }
  reader_->row()->setShown(reader != nullptr);

  // The widest label plus the gap becomes the label width of all the rows and of the field, so
  // their values start in one column.
  const int32_t gap = mui::Mui::metricPixels(mui::kMetricLabelGap);
  const int32_t label = std::max({reader_->label()->labelWidth(), key_->label()->labelWidth(),
                                  user_->label()->labelWidth(), edit_->labelWidth(), 0}) +
                        gap;
  for (mui::MuLabelPair* p : {reader_.get(), key_.get(), user_.get()}) p->setWidths(label, -1);
  edit_->setLabelWidths(label, -1);

  // Counting starts at 2 to pass over the two instruction texts, which therefore never widen the
  // dialog. A new child placed before the rows in the constructor would shift this index.
  int32_t wanted = 0;
  for (int32_t i = 2; i < main_->childCount(); ++i) {
    mui::MuElement* child = main_->childAt(i);
    if (child && child->isShown()) wanted = std::max(wanted, child->textWidth(0));
  }
  wanted += mui::Mui::metricPixels(mui::kMetricSpacing) +
            2 * mui::Mui::metricPixels(mui::kMetricDialogMargin);
  // The dialog only ever grows, from its initial 700 units up to 1200: a short key name leaves it
  // at 700, and one of 300 characters ends at 1200.
  wanted = std::min(wanted, mui::unitsToPixels(1200));
  if (wanted > dialog_->size().width) dialog_->setSize({wanted, 0});
  dialog_->layout();
  dialog_->setShown(true);
  edit_->setFocus();
}

void AuthkeyPinDlgMui::setBusy(bool busy) {
  // The toolkit leaves a container's children as they are.
  dialog_->setEnabled(!busy);
  edit_->setEnabled(!busy);
  // Enabling the bar takes no account of the PIN's length, so showError calls updateOk after
  // setBusy(false).
  buttons_->setEnabled(!busy);
}

void AuthkeyPinDlgMui::showError(const char* message, bool terminal) {
  // This comes first because it enables the field and the buttons; the terminal case then disables
  // the field again.
  setBusy(false);
  final_->setShown(false);
  if (terminal) {
    // Never cleared again: from now on updateOk keeps OK enabled whatever the length, and
    // timerExpired reports OK as a refusal.
    terminal_ = true;
    mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr);
    ok->setEnabled(true);
    ok->setFocus();
    if (mui::MuButton* cancel = buttons_->button(mui::MuButtonBar::kCancel, nullptr))
      cancel->setShown(false);
    edit_->setEnabled(false);
  } else {
    // The tried PIN left the field when it was delivered; the next one is
    // typed afresh.
    edit_->setFocus();
    edit_->setSelection(0, -1);
  }
  error_->setMessageText(mui::MuInfoFrame::kError, message, nullptr);
  error_->setShown(true);
  // The field was emptied when the PIN was delivered, so with a minimum of 4 OK stays disabled
  // until four characters are typed, unless the error was terminal.
  updateOk();
  dialog_->layout();
}

void AuthkeyPinDlgMui::notify(mui::MuElement* source, uint32_t kind) {
  // Edits of the field (and any other change of the dialog) decide OK.
  if (kind == mui::kEventChanged) {
    onChange(source);
    return;
  }
  mui::MuObserver::notify(source, kind);
}

void AuthkeyPinDlgMui::onChange(mui::MuElement*) { updateOk(); }

void AuthkeyPinDlgMui::updateOk() {
  const char* text = edit_->text();
  // The length is counted in bytes, so a character encoded in two bytes counts as two. With limits
  // 4 and 8, "123" disables OK, and "1234" enables it.
  const int64_t length = text ? int64_t(std::strlen(text)) : 0;
  if (mui::MuButton* ok = buttons_->button(mui::MuButtonBar::kOk, nullptr))
    ok->setEnabled(terminal_ || (minimum_ <= length && length <= maximum_));
}

void AuthkeyPinDlgMui::onActivate(mui::MuElement* element) {
  const uint32_t id = buttons_->buttonId(element);
  if (id == 0) return;
  if (id == mui::MuButtonBar::kOk) {
    // It stays up, disabled, while the PIN is tried.
    setBusy(true);
    accepted_ = true;
  } else {
    dialog_->setShown(false);
    accepted_ = false;
  }
  timer_.start(0);
}

void AuthkeyPinDlgMui::onDialogClosed(mui::MuElement* dialog) {
  if (dialog != dialog_.get()) return;
  dialog_->setShown(false);
  accepted_ = false;
  timer_.start(0);
}

bool AuthkeyPinDlgMui::timerExpired(plat::Timer*) {
  // Out of the field into a wiped buffer, then the field is emptied.
  plat::MBuf pin = edit_->secureText();
  edit_->setText("");
  updateOk();
  // Everything that touches the dialog is done before the callback. After a terminal error OK
  // merely closes the dialog, so it is hidden here.
  if (terminal_) dialog_->setShown(false);
  // The receiver may delete this dialog here.
  callback_->pinEntered(accepted_ && !terminal_, reinterpret_cast<const char*>(pin.data()));
  return false;
}

HardwarePinpadDlg::HardwarePinpadDlg(vwr::CSession* session, AuthkeyPadDlgCallback* callback)
    : callback_(callback) {
  dialog_ = mui::MuDialog::create(
      "pin", LOC_TEXT("pubKey_dlg_title"), {mui::unitsToPixels(700), mui::unitsToPixels(200)},
      kSheetStyle | mui::MuDialog::kDisableClose | mui::MuDialog::kAppModal, nullptr,
      vwr::getDialogParent(session));
  mui::MuLayout* column = mui::MuLayout::create(dialog_.get(), "vert", mui::MuLayout::kVertical);
  mui::MuStatic::create(column, "text", LOC_TEXT("pubKey_dlg_use_pad"), mui::MuStatic::kText);
  reader_ = mui::MuStatic::create(column, "reader", "", mui::MuStatic::kText);
  name_ = mui::MuStatic::create(column, "name", "", mui::MuStatic::kText);
  buttons_ = std::make_unique<mui::MuButtonBar>(column, mui::MuButtonBar::kCancel, true);
  observing_ =
      std::make_unique<mui::ScopedObserver>(dialog_.get(), static_cast<mui::MuObserver*>(this));
}

HardwarePinpadDlg::~HardwarePinpadDlg() {
  loginTimer_.cancel();
  cancelTimer_.cancel();
  observing_.reset();
  buttons_.reset();
  dialog_.reset();
}

void HardwarePinpadDlg::show(const char* keyName, const char* reader) {
  // The label and the name are joined into one line, such as "Token reader: R1"; a null name
  // leaves just the label and a space.
  plat::String text =
      plat::strFormat("%s %s", LOC_TEXT("pubKey_dlg_card_readername"), reader ? reader : "");
  reader_->setText(text.c_str(), false, false);
  text = plat::strFormat("%s %s", LOC_TEXT("pubKey_dlg_card_keyname"), keyName ? keyName : "");
  name_->setText(text.c_str(), false, false);
  // Runs the modal loop; the store may delete this notice meanwhile.
  dialog_->setShown(true);
}

void HardwarePinpadDlg::notify(mui::MuElement* source, uint32_t kind) {
  if (kind == mui::kEventDialogBecameKey && source == dialog_.get() && armed_) {
    // Disarmed before the timer starts, so a second focus event goes to the base class instead of
    // starting the wait again.
    armed_ = false;
    loginTimer_.start(100);
    return;
  }
  mui::MuObserver::notify(source, kind);
}

void HardwarePinpadDlg::onActivate(mui::MuElement* element) {
  if (buttons_->buttonId(element) != mui::MuButtonBar::kCancel) return;
  dialog_->setShown(false);
  // Cancel within the 100 ms drops the pending login, and clearing armed_ keeps a later focus
  // event from starting one; only padCancelled then goes out.
  loginTimer_.cancel();
  armed_ = false;
  cancelTimer_.start(0);
}

bool HardwarePinpadDlg::timerExpired(plat::Timer* timer) {
  // The receiver may delete this notice here.
  if (timer == &cancelTimer_)
    callback_->padCancelled();
  else
    callback_->padShown();
  return false;
}

CFeatureAuthkeyDlgsMui::CFeatureAuthkeyDlgsMui(vwr::CFeatureMgr* manager)
    : vwr::CFeature("AuthkeyDlgsMui", manager) {
  setAuthkeyChoiceDlgFactory(this);
  setAuthkeyPinDlgFactory(this);
}

CFeatureAuthkeyDlgsMui::~CFeatureAuthkeyDlgsMui() {
  // Each registration is cleared only if it is still this object, so a factory set by someone else
  // in the meantime stays in place.
  if (authkeyChoiceDlgFactory() == this) setAuthkeyChoiceDlgFactory(nullptr);
  if (authkeyPinDlgFactory() == this) setAuthkeyPinDlgFactory(nullptr);
}

std::unique_ptr<AuthkeyChoiceDlg> CFeatureAuthkeyDlgsMui::create(
    vwr::CSession* session, AuthkeyChoiceDlgCallback* callback) {
  userAsked(session);
  return std::make_unique<AuthkeyChoiceDlgMui>(session, callback);
}

std::unique_ptr<AuthkeyPinDlg> CFeatureAuthkeyDlgsMui::create(vwr::CSession* session,
                                                              AuthkeyPinDlgCallback* callback,
                                                              uint8_t flag) {
  userAsked(session);
  // Any nonzero flag means a token, zero a key file.
  return std::make_unique<AuthkeyPinDlgMui>(session, callback, flag != 0);
}

std::unique_ptr<AuthkeyPadDlg> CFeatureAuthkeyDlgsMui::createPad(vwr::CSession* session,
                                                                 AuthkeyPadDlgCallback* callback) {
  userAsked(session);
  return std::make_unique<HardwarePinpadDlg>(session, callback);
}

}  // namespace pubKey
