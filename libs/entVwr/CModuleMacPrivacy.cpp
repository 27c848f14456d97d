#include "entVwr/CModuleMacPrivacy.h"

#include <utility>

#include "os/SystemServices.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/CSessionCallback.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("CModuleMacPrivacy");

plat::BoolParameter gEnabled("_EnableAccPrivacyChecks", "Enable accessibility privacy checks",
                             true);

CFeatureMacPrivacy::SessionWindow& window() {
  static CFeatureMacPrivacy::SessionWindow w;
  return w;
}

}  // namespace

CModuleMacPrivacy::CModuleMacPrivacy(vwr::CSession* session) : CModule(session) {
  // Lists the application where the system keeps the permission, without
  // a prompt.
  os::checkAccessibilityTrusted(false);
}

CModuleMacPrivacy::~CModuleMacPrivacy() {
  dialogTimer_.cancel();
  pollTimer_.cancel();
  dialog_.reset();
}

void CModuleMacPrivacy::sessionStarted() {
  settingsChangedFlag_ = false;
  check();
}

void CModuleMacPrivacy::settingsChanged() {
  settingsChangedFlag_ = true;
  check();
}

bool CModuleMacPrivacy::sendsMediaKeys() const {
  plat::Configuration& c = session_->config();
  return c.getBool("SendKeyEvents", true) && c.getBool("SendMediaKeys", false);
}

void CModuleMacPrivacy::check() {
  if (!gEnabled.getInt() && !settingsChangedFlag_) return;
  if (!session_->conn() || !session_->conn()->initComplete()) return;
  if (!sendsMediaKeys()) return;
  if (os::isAccessibilityTrusted()) return;
  dialogTimer_.start(0);
}

bool CModuleMacPrivacy::timerExpired(plat::Timer* timer) {
  if (timer == &dialogTimer_) {
    if (!session_->conn() || os::isAccessibilityTrusted()) return false;
    const CFeatureMacPrivacy::SessionWindow& w = window();
    void* parent = w.parent ? w.parent(session_) : nullptr;
    // Another dialog is up on the window: not now.
    if (w.dialogUp && w.dialogUp(parent)) return false;
    if (!dialog_)
      dialog_ =
          std::make_unique<AccPrivacyDlg>(parent, static_cast<AccPrivacyDlg::Callback*>(this));
    dialog_->show();
    return false;
  }
  if (timer == &pollTimer_) {
    if (!session_->conn()) return false;
    if (!session_->conn()->initComplete() || !sendsMediaKeys() || !os::isAccessibilityTrusted())
      return true;
    vlog.info("Accessibility permission enabled");
    if (vwr::CSessionCallback* owner = session_->callback()) owner->serverRecChanged(session_);
  }
  return false;
}

void CModuleMacPrivacy::dialogClosed(bool accepted, bool dontAskAgain) {
  if (accepted) pollTimer_.start(kPollMs);
  if (dontAskAgain) {
    // The keyboard stops catching media keys in this session.
    session_->config().set("SendMediaKeys", "0", vwr::CSession::kSettingsPriority);
    session_->settingsChanged();
  }
}

CFeatureMacPrivacy::CFeatureMacPrivacy(vwr::CFeatureMgr* manager)
    : vwr::CFeature("MacPrivacy", manager) {}

plat::BoolParameter& CFeatureMacPrivacy::enabledParam() { return gEnabled; }

void CFeatureMacPrivacy::setSessionWindow(SessionWindow w) { window() = std::move(w); }

const CFeatureMacPrivacy::SessionWindow& CFeatureMacPrivacy::sessionWindow() { return window(); }

void CFeatureMacPrivacy::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleMacPrivacy>(session));
}

}  // namespace entVwr
