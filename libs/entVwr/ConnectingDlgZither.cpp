/*
 * Passes a session's connection progress to the interface over a Zither callable channel. The
 * feature creates one module for the session it is given, and that module opens the channel in its
 * constructor and uses it for each later call. Status texts go out as "showStatusText", and the
 * start of the session as "connectionSuccessful".
 */
#include "entVwr/ConnectingDlgZither.h"

#include "entVwr/EntVwrStrings.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/DString.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {
using V = ztw::DataTypesVariant;
RegisterStrings gRegister;
}  // namespace

CModuleZitherConnectingDlg::CModuleZitherConnectingDlg(vwr::CSession* session)
    : CModule(session) {
  channel_ = ztw::ZitherWrapper::inst().makeCallableChannel(plat::String(kChannel), 0);
}

CModuleZitherConnectingDlg::~CModuleZitherConnectingDlg() = default;

void CModuleZitherConnectingDlg::connectionChanged(vwr::CConn*, bool up) {
  // A reconnection keeps whatever the window shows.
  if (up && !session_->wasConnected()) showStatus(nullptr);
}

void CModuleZitherConnectingDlg::sessionStarted() {
  channel_->invoke("connectionSuccessful", V(true));
}

void CModuleZitherConnectingDlg::showStatus(const char* text) {
  plat::String shown;
  if (text) {
    shown = plat::String(text);
  } else {
    const auto& rec = session_->serverRec();
    // Without a record the line is formatted with an empty name. The name stays in a local
    // variable because args is built from a pointer into it.
    plat::String name(rec ? rec->displayName().c_str() : "");
    loc::FmtArgs args(name.c_str());
    plat::DString line(plat::DString::LocFmt{}, LOC_RAW("entVwr_connectingdlg_connecting_to"),
                       args.head());
    shown = plat::String(line.c_str());
  }
  // The text travels as a list of one element, while "connectionSuccessful" sends a bare value;
  // the receiving side has to expect each shape.
  channel_->invoke("showStatusText", V(V::List{V(shown)}));
}

CFeatureZitherConnectingDlg::CFeatureZitherConnectingDlg(vwr::CFeatureMgr* manager)
    : CFeature("ConnectingDlg", manager) {}

CFeatureZitherConnectingDlg::~CFeatureZitherConnectingDlg() = default;

CModuleZitherConnectingDlg* CFeatureZitherConnectingDlg::moduleFor(vwr::CSession* session) const {
  // The cast is unchecked and relies on createModule registering this module type. A null from
  // findModule stays null.
  return static_cast<CModuleZitherConnectingDlg*>(findModule(session));
}

void CFeatureZitherConnectingDlg::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleZitherConnectingDlg>(session));
}

}  // namespace entVwr
