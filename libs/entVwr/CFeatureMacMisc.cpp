#include "entVwr/CFeatureMacMisc.h"

#include <cstring>
#include <utility>

#include "cmisc/CModuleAboutDlg.h"
#include "plat/LogSrc.h"
#include "vwr/CSession.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("CFeatureMacMisc");

CFeatureMacMisc::BadgeSetter& badgeSetter() {
  static CFeatureMacMisc::BadgeSetter setter;
  return setter;
}

}  // namespace

CFeatureMacMisc::CFeatureMacMisc(vwr::CFeatureMgr* manager, std::function<bool()> isAb,
                                 std::function<bool()> isConnectionProcess)
    : vwr::CFeature("MacMisc", manager),
      isAb_(std::move(isAb)),
      isConnectionProcess_(std::move(isConnectionProcess)) {}

CFeatureMacMisc::~CFeatureMacMisc() = default;

void CFeatureMacMisc::setBadgeSetter(BadgeSetter setter) { badgeSetter() = std::move(setter); }

int CFeatureMacMisc::handleCommandLineArg(const char* const* cursor) {
  // The process serial number that macOS may add.
  if (!std::strncmp(*cursor, "-psn_", 5)) return 1;
  launchedWithArgs_ = true;
  return 0;
}

void CFeatureMacMisc::sessionChanged(vwr::CSession* session, bool added) {
  vwr::CFeature::sessionChanged(session, added);
  if (!added) {
    if (session == session_) session_ = nullptr;
    return;
  }
  if (!session) return;
  session_ = session;
  // One menu bar at a time: the old one goes before the new one is made.
  menuBar_.reset();
  menuBar_ = ui::AppMenuBar::create(this, true, false, true);
  if (!session->serverRec()) return;
  if (badgeSetter()) badgeSetter()(session->serverRec()->displayName().c_str());
}

void CFeatureMacMisc::menuItemChosen(ui::Menu::Item* item) {
  // Only About is ours: the session's About dialog, when "AboutDlg" runs.
  if (!menuBar_ || item != menuBar_->aboutItem(1)) return;
  if (cmisc::CModuleAboutDlg* about = cmisc::CFeatureAboutDlg::moduleFor(vwrManager(), session_))
    about->show();
  else
    vlog.debug("About chosen, with no About dialog for the session");
}

bool CFeatureMacMisc::openFile(const char* path) {
  if (launchFinished()) {
    startProgram({plat::String("-config"), plat::String(path)});
    return true;
  }
  // The file came with the launch: a launch with arguments of its own, or
  // a connection process, has its work already.
  if (launchedWithArgs_ || (isConnectionProcess_ && isConnectionProcess_())) {
    vlog.info("Ignoring %s opened with the launch", path);
    return true;
  }
  startProgram({plat::String("-config"), plat::String(path)});
  endProcess(0);
  return true;
}

bool CFeatureMacMisc::shouldHandleReopen(bool hasVisibleWindows, const char* sender) {
  const bool ab = isAb_ && isAb_();
  vlog.debug("appShouldHandleReopen, isAb %d hasVisWindows %d sender '%s'", ab ? 1 : 0,
             hasVisibleWindows ? 1 : 0, sender ? sender : "(null)");
  if (sender && !std::strcmp(sender, "Dock") && !ab) return true;
  startProgram({});
  return true;
}

}  // namespace entVwr
