/*
 * Links a Beckon session's engine to the page in its window, and creates that link only for
 * sessions whose host names a Beckon team. Calls go out to the page on one channel, and the page's
 * "disconnect" comes back on another of the same name. A first connection shows the page, the
 * engine's callbacks fill in the code and download address, and the session's start hides it
 * again.
 */
#include "bkVwr/CModuleZitherBeckon.h"

#include "cmisc/CFeatureSecVerify.h"
#include "hostedremoteaccess/CFeatureHosted.h"
#include "rfb/ConnClose.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace bkVwr {

namespace {
using V = ztw::DataTypesVariant;

// A null session or one without a record counts as no Beckon session; a host such as
// "[beckon:team-1]" passes.
bool isBeckonSession(vwr::CSession* session) {
  return session && session->serverRec().get() &&
         beckonTeamId(session->serverRec()->host()).has_value();
}
}  // namespace

// The engine receives this object while channel_ is still null, so it must not call displayCode or
// setDownloadUrl from its own constructor.
CModuleZitherBeckon::CModuleZitherBeckon(vwr::CSession* session, rfb::SecVerifier* verifier,
                                         hostedremoteaccess::CModuleHosted* hosted)
    : CModule(session), engine_(this, session, verifier, hosted) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  channel_ = wrapper.makeMultiWindowCallableChannel(plat::String(kChannel));
  callbacks_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kChannel));
  callbacks_->addHandler("disconnect", [this](const V&) {
    // The technician gives up waiting: the attempt ends as cancelled.
    if (vwr::CConn* conn = session_->conn())
      if (!conn->isClosed()) conn->close(rfb::ConnClose("Cancelled", "Cancelled", 0));
    return V();
  });
}

CModuleZitherBeckon::~CModuleZitherBeckon() {
  // Moving the callback out first means it runs at most once, and it runs while the engine and
  // both channels still exist.
  if (std::function<void()> gone = std::move(gone_)) gone();
  // The "disconnect" handler captures this, so its channel goes before the members the handler
  // relies on.
  callbacks_.reset();
  channel_.reset();
}

void CModuleZitherBeckon::connectionChanged(vwr::CConn*, bool up) {
  // A reconnection leaves the page hidden, so the technician stays on the desktop when the end
  // user comes back.
  if (!up || session_->reconnecting()) return;
  connecting_ = true;
  channel_->invoke("displayCode", V(""));
  channel_->invoke("show", V(true));
}

void CModuleZitherBeckon::sessionStarted() {
  connecting_ = false;
  channel_->invoke("show", V(false));
  engine_.sessionStarted();
}

bool CModuleZitherBeckon::connectFailed(const plat::Exception& error, rfb::ConnClose& reason) {
  return engine_.connectFailed(error, reason);
}

void CModuleZitherBeckon::showStatus(const char* text) {
  // Null becomes an empty text, as in displayCode and setDownloadUrl, so the page is sent a string
  // either way.
  channel_->invoke("showStatusText", V(text ? text : ""));
}

std::unique_ptr<io::IoConnector> CModuleZitherBeckon::makeConnector() {
  return engine_.makeConnector();
}

void CModuleZitherBeckon::displayCode(const char* code) {
  channel_->invoke("displayCode", V(code ? code : ""));
}

void CModuleZitherBeckon::setDownloadUrl(const char* url) {
  channel_->invoke("setDownloadUrl", V(url ? url : ""));
}

CFeatureZitherBeckon::CFeatureZitherBeckon(vwr::CFeatureMgr* manager,
                                           cmisc::CFeatureSecVerify* secVerify,
                                           hostedremoteaccess::CFeatureHosted* hosted)
    : CFeature("Beckon", manager), secVerify_(secVerify), hosted_(hosted) {}

CFeatureZitherBeckon::~CFeatureZitherBeckon() = default;

void CFeatureZitherBeckon::sessionChanged(vwr::CSession* session, bool added) {
  // Only Beckon endpoints get a module; a module that exists still goes.
  if (added && !isBeckonSession(session)) return;
  vwr::CFeature::sessionChanged(session, added);
}

void CFeatureZitherBeckon::createModule(vwr::CSession* session) {
  // Repeats the check in sessionChanged, so a call that arrives by another route makes no module
  // for other endpoints either.
  if (!isBeckonSession(session)) return;
  // The hosted module is looked up only here and the engine keeps the plain pointer, so it must
  // already exist for this session and outlive the engine's use of it.
  registerModule(std::make_unique<CModuleZitherBeckon>(
      session, secVerify_ ? secVerify_->getVerifier(session) : nullptr,
      hosted_ ? hosted_->findModule(session) : nullptr));
}

}  // namespace bkVwr
