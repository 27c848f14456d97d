/*
 * Builds the server's menu items in a proxy menu, mirrors them into a host's menu and carries out
 * the chosen one. The stop item first goes through askToStop, whose box answers later through
 * onActivate or onDialogClosed; both lead to confirmClosed. pending_ is set while an answer is
 * awaited, so each question is answered once at most. A yes sends "quit" to the server or, in
 * service mode, runs the server program with "-stop".
 */
#include "suiBridge/TrayIconMenu.h"

#include "io/MsgIpc.h"
#include "loc/Localize.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuMessageBox.h"
#include "os/LaunchWithPipe.h"
#include "os/Url.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/FramedOutStream.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"
#include "score/ShortString.h"
#include "suiBridge/SuiBridgeStrings.h"

namespace suiBridge {

namespace {

plat::LogSrc vlog("TrayIconMenu");

// Warning icon, Yes and No, Yes the default.
constexpr uint32_t kConfirmKind = 0x34;

}  // namespace

TrayIconMenu::TrayIconMenu(io::MsgIpc* server) : server_(server), menu_(this) {
  // Has to come before the first LOC_TEXT below, which looks its text up in the store.
  registerCatalogue();
  support_ =
      menu_.insertItem(LOC_TEXT("suiBridge_technical_support_mi"), nullptr, nullptr, this, 0);
  menu_.insertItem(nullptr, nullptr, nullptr, nullptr, 0);
  disconnect_ =
      menu_.insertItem(LOC_TEXT("suiBridge_disconnect_viewers_mi"), nullptr, nullptr, this, 0);
  menu_.insertItem(nullptr, nullptr, nullptr, nullptr, 0);
  stop_ = menu_.insertItem(LOC_TEXT("suiBridge_quit_mi"), nullptr, nullptr, this, 0);
}

TrayIconMenu::~TrayIconMenu() {
  // The observer is taken off first, so that the box cannot call back into this object while it is
  // being destroyed.
  if (confirm_) confirm_->dialog()->setObserver(this, false);
  confirm_.reset();
}

void TrayIconMenu::attachTo(ui::Menu* menu, ui::Menu::Item* before) {
  // A separator of the host's own sets our group apart from what is above.
  menu->insertItem(nullptr, nullptr, before, nullptr, 0);
  menu_.addInstance(menu, before);
}

void TrayIconMenu::menuItemChosen(ui::Menu::Item* item) {
  // Items are told apart by the pointers insertItem returned, not by their texts, which differ
  // from language to language.
  if (item == support_) {
    if (!os::openUrl(kSupportUrl)) vlog.error("Could not open %s", kSupportUrl);
  } else if (item == disconnect_) {
    try {
      rdr::OutStream& out = server_->writeMsg("disconnClient");
      score::writeShortString(out, "");
      score::writeShortString(out, "");
      server_->endMsg(true);
    } catch (plat::Exception& e) {
      vlog.error("disconnClient not sent: %s", e.msg());
    }
  } else if (item == stop_) {
    askToStop();
  }
}

void TrayIconMenu::askToStop() {
  // Choosing the item again replaces a box from before. That box loses its observer first, so its
  // end is not taken for an answer to the new question.
  if (confirm_) confirm_->dialog()->setObserver(this, false);
  confirm_ = std::make_unique<mui::MuMessageBox>(nullptr, "", kConfirmKind, nullptr, nullptr, false,
                                                 nullptr);
  // The catalogue's text holds line breaks and no markup: shown as text.
  confirm_->setMessageText(LOC_TEXT("suiBridge_quit_confirm"));
  confirm_->dialog()->setObserver(this, true);
  // Set before the box is shown, so an answer is accepted from the first moment it can come.
  pending_ = true;
  confirm_->show(true);
}

void TrayIconMenu::onActivate(mui::MuElement* source) {
  if (!confirm_ || !pending_ || !confirm_->buttonBar()) return;
  const uint32_t id = confirm_->buttonBar()->buttonId(source);
  // Id 0 answers nothing and leaves the question open; an id other than kYes and 0 counts as no.
  if (id == mui::MuButtonBar::kYes)
    confirmClosed(true);
  else if (id != 0)
    confirmClosed(false);
}

void TrayIconMenu::onDialogClosed(mui::MuElement* dialog) {
  if (confirm_ && dialog == confirm_->dialog() && pending_) confirmClosed(false);
}

void TrayIconMenu::confirmClosed(bool yes) {
  // Cleared before acting, so the closing of the dialog after a button was pressed is not read as
  // a second answer.
  pending_ = false;
  if (!yes) return;
  if (score::currentMode != score::kModeService) {
    try {
      server_->writeMsg("quit");
      server_->endMsg(true);
    } catch (plat::Exception& e) {
      vlog.error("quit not sent: %s", e.msg());
    }
    return;
  }
  stopServer();
}

void TrayIconMenu::stopServer() {
  try {
    if (!serverName_.empty()) score::setServerProgram(serverName_.c_str());
    os::LaunchProcess::Params params = score::getServerLaunchParams({plat::String("-stop")});
    // The loop waits for the command: no password prompt on a terminal
    // nobody watches.
    params.flags[os::LaunchProcess::Params::kFlagTextAgent] = 0;
    os::LaunchWithPipe launch(params);
    launch.runWithInput(0, nullptr);
  } catch (plat::Exception& e) {
    vlog.info("Failed to quit server: %s", e.msg());
  }
}

}  // namespace suiBridge
