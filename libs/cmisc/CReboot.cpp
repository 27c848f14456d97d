#include "cmisc/CReboot.h"

#include "cmisc/AuditEvent.h"
#include "cmisc/CmiscStrings.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace cmisc {

namespace {

RegisterMessages gRegister;

plat::LogSrc vlog("CReboot");

}  // namespace

CReboot::Callback::~Callback() = default;

CReboot::CReboot(vwr::CSession* session, Callback* callback)
    : session_(session), callback_(callback) {
  if (Elevation* e = elevation()) e->addCallback(this);
}

CReboot::~CReboot() {
  if (vwr::CConn* conn = session_->conn()) conn->enableExtension(&ext_, false);
  if (Elevation* e = elevation()) e->removeCallback(this);
  request_.reset();
  box_.reset();
}

void CReboot::connectionChanged(bool up) {
  vwr::CConn* conn = session_->conn();
  if (!conn) return;
  conn->enableExtension(&ext_, up);
  // Each connection's server says again whether it needs elevation.
  if (up) needsElevation_ = true;
}

bool CReboot::isEnabled() const {
  vwr::CConn* conn = session_->conn();
  if (!conn || !conn->peerHasExtension(rfbext::CRebootExtension::kName)) return false;
  if (!needsElevation_) return true;
  Elevation* e = elevation();
  return e && e->isAvailable();
}

void CReboot::reboot() {
  if (needsElevation_) {
    Elevation* e = elevation();
    if (!e) {
      vlog.error("Reboot needs elevation, which this session does not offer");
      return;
    }
    // An older request of ours ends "Aborted" as the new one is handed over.
    ElevationRequest::Callback* self = this;
    request_ = std::make_unique<ElevationRequest>(e, self, true);
    return;
  }
  boxAsks_ = true;
  showBox(LOC_TEXT("cmisc_reboot_prompt"),
          MsgBox::kYesNo | MsgBox::kIconQuestion | MsgBox::kDefaultSecond);
}

void CReboot::doReboot() {
  vwr::CConn* conn = session_->conn();
  bool sent = false;
  try {
    sent = conn && rfbext::CRebootExtension::sendReboot(*conn);
  } catch (const plat::Exception& e) {
    vlog.error("Reboot request failed: %s", e.msg());
    return;
  }
  if (!sent) {
    vlog.error("Reboot not sent: not connected");
    return;
  }
  vlog.info("Reboot requested");
  AuditEvent event = AuditEvent::fromMessages("RequestReboot", "cmisc_reboot_audit_rebooting",
                                              "cmisc_reboot_audit_rebooting", {}, nullptr);
  event.addDestination("sessionlog");
  AuditEvent::send(event, session_);
}

void CReboot::showBox(const char* text, uint32_t style) {
  try {
    box_ = MsgBoxFactory::create(session_, this, text, style, LOC_TEXT("cmisc_reboot_toolbar"));
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

void CReboot::rebootNeedsElevation(bool needs) {
  needsElevation_ = needs;
  if (callback_) callback_->rebootStateChanged();
}

void CReboot::rebootFailed(const char* reason) {
  vlog.error("Reboot failed: %s", reason);
  loc::FmtArgs args(reason);
  plat::DString text(plat::DString::LocFmt{}, LOC_RAW("cmisc_reboot_failed"), args.head());
  boxAsks_ = false;
  showBox(text.c_str(), MsgBox::kOk | MsgBox::kIconError);
}

void CReboot::rebootOfferChanged() {
  if (callback_) callback_->rebootStateChanged();
}

void CReboot::elevationStateChanged() {
  if (callback_) callback_->rebootStateChanged();
}

void CReboot::requestDone(const char* failure) {
  request_.reset();
  if (!failure) doReboot();
}

void CReboot::questionAnswered(MsgBox* box, bool yes) {
  if (box != box_.get()) return;
  const bool asks = boxAsks_;
  boxAsks_ = false;
  box_.reset();
  if (asks && yes) doReboot();
}

}  // namespace cmisc
