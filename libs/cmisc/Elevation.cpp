#include "cmisc/Elevation.h"

#include <algorithm>
#include <map>

#include "cmisc/AuditEvent.h"
#include "cmisc/CmiscStrings.h"
#include "io/Io.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/Security.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace cmisc {

namespace {

RegisterMessages gRegister;

plat::LogSrc vlog("Elevation");

constexpr const char* kServerRefused = "Refused by the server";

std::map<const vwr::CSession*, Elevation*>& registry() {
  static std::map<const vwr::CSession*, Elevation*> r;
  return r;
}

}  // namespace

Elevation::Callback::~Callback() = default;
ElevationRequest::Callback::~Callback() = default;

Elevation::Elevation(vwr::CSession* session) : session_(session) { registry()[session] = this; }

Elevation::~Elevation() {
  auto it = registry().find(session_);
  if (it != registry().end() && it->second == this) registry().erase(it);
  // The connection must not keep extensions that go with this object.
  if (vwr::CConn* conn = session_->conn()) {
    conn->enableExtension(&elevatedExt_, false);
    conn->enableExtension(&elevateExt_, false);
  }
  if (ElevationRequest* request = pending_) {
    pending_ = nullptr;
    request->elevation_ = nullptr;
    request->callback_->requestDone(kAborted);
  }
}

Elevation* Elevation::forSession(vwr::CSession* session) {
  auto it = registry().find(session);
  return it == registry().end() ? nullptr : it->second;
}

void Elevation::addCallback(Callback* callback) { callbacks_.push_back(callback); }

void Elevation::removeCallback(Callback* callback) {
  callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), callback), callbacks_.end());
}

void Elevation::connectionChanged(bool up) {
  vwr::CConn* conn = session_->conn();
  if (!conn) return;
  conn->enableExtension(&elevateExt_, up);
  conn->enableExtension(&elevatedExt_, up);
  // Rights belong to one connection; the next one starts without them.
  elevated_ = false;
  // Sent credentials get no answer from a connection that went.
  if (!up && awaiting_) finish(kNotConnected, true);
}

void Elevation::sessionStarted() {
  vwr::CConn* conn = session_->conn();
  const bool offered = conn && conn->peerHasExtension(rfbext::CElevateExtension::kName);
  if (offered == available_) return;
  available_ = offered;
  std::vector<Callback*> callbacks = callbacks_;
  for (Callback* cb : callbacks)
    if (std::find(callbacks_.begin(), callbacks_.end(), cb) != callbacks_.end())
      cb->elevationStateChanged();
}

void Elevation::addRequest(ElevationRequest* request) {
  if (ElevationRequest* older = pending_) {
    pending_ = nullptr;
    awaiting_ = false;
    older->elevation_ = nullptr;
    older->callback_->requestDone(kAborted);
  }
  pending_ = request;
  awaiting_ = false;
  showPrompt(request, true);
}

void Elevation::removeRequest(ElevationRequest* request) {
  request->elevation_ = nullptr;
  if (request != pending_) return;
  pending_ = nullptr;
  awaiting_ = false;
  showPrompt(request, false);
}

void Elevation::cancel(const char* reason) {
  ElevationRequest* request = pending_;
  if (!request || request->answered_) return;
  request->answered_ = true;
  finish(reason, false);
}

void Elevation::sendCredentials(const char* user, const char* password) {
  ElevationRequest* request = pending_;
  if (!request || request->answered_) {
    vlog.info("Elevation answer ignored: no question is open");
    return;
  }
  request->answered_ = true;
  if (elevated_) {
    finish(nullptr, false);
    return;
  }
  if (!available_) {
    finish(kDisabled, true);
    return;
  }
  if (!connected()) {
    finish(kNotConnected, true);
    return;
  }
  if (!secureLink()) {
    finish(kUnencrypted, true);
    return;
  }
  try {
    if (!rfbext::CElevateExtension::sendRequest(*session_->conn(), user, password)) {
      finish(kNotConnected, true);
      return;
    }
  } catch (const plat::Exception& e) {
    finish(e.msg(), true);
    return;
  }
  awaiting_ = true;
  audit("ElevationAttempt", nullptr, nullptr);
  vlog.info("Attempting elevation");
}

void Elevation::finish(const char* failure, bool elevationFailed) {
  ElevationRequest* request = pending_;
  pending_ = nullptr;
  awaiting_ = false;
  if (elevationFailed) {
    vlog.error("Elevation failed: %s", failure);
    audit("ElevationResult", "false", "cmisc_elevate_audit_failed");
    showFailure(failure);
  } else if (!failure) {
    audit("ElevationResult", "true", "cmisc_elevate_audit_elevated");
  }
  if (request) {
    request->elevation_ = nullptr;
    request->callback_->requestDone(failure);
  }
}

bool Elevation::connected() const {
  vwr::CConn* conn = session_->conn();
  return conn && conn->initComplete() && !conn->isClosed();
}

bool Elevation::secureLink() const {
  vwr::CConn* conn = session_->conn();
  // A loopback connection may be a local relay's that goes on across the
  // network: credentials need encryption of their own there.
  if (conn->ioHasProperty(io::Io::kSecureTransport) &&
      !conn->ioHasProperty(io::Io::kLoopbackTransport))
    return true;
  rfb::Security* security = conn->getSecurity();
  return security && security->isEncrypted();
}

void Elevation::audit(const char* type, const char* result, const char* messageId) {
  AuditEvent::Fields fields;
  if (result) fields[plat::String("result")] = plat::String(result);
  AuditEvent event = messageId
                         ? AuditEvent::fromMessages(type, messageId, messageId, fields, nullptr)
                         : AuditEvent(type, "sessionlog", fields);
  event.addDestination("sessionlog");
  AuditEvent::send(event, session_);
}

void Elevation::showFailure(const char* reason) {
  loc::FmtArgs args(reason);
  plat::DString text(plat::DString::LocFmt{}, LOC_RAW("cmisc_elevate_failed"), args.head());
  try {
    failureBox_ =
        MsgBoxFactory::create(session_, this, text.c_str(), MsgBox::kOk | MsgBox::kIconError,
                              LOC_TEXT("cmisc_elevatedlg_title"));
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

void Elevation::elevateResult(bool ok, const char* reason) {
  if (ok) elevated_ = true;
  if (!awaiting_) {
    vlog.info("Elevation answer without a request: %s", ok ? "elevated" : reason);
    return;
  }
  if (ok)
    finish(nullptr, false);
  else
    finish(reason && *reason ? reason : kServerRefused, true);
}

void Elevation::elevatedChanged(bool elevated) {
  vlog.info("Session %s", elevated ? "elevated" : "not elevated");
  elevated_ = elevated;
}

void Elevation::questionAnswered(MsgBox* box, bool) {
  if (box == failureBox_.get()) failureBox_.reset();
}

ElevationRequest::ElevationRequest(Elevation* elevation, Callback* callback, bool forReboot)
    : elevation_(elevation), callback_(callback), forReboot_(forReboot) {
  elevation->addRequest(this);
}

ElevationRequest::~ElevationRequest() {
  if (elevation_) elevation_->removeRequest(this);
}

}  // namespace cmisc
