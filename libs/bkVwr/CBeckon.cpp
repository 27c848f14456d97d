#include "bkVwr/CBeckon.h"

#include <cstring>

#include "bkVwr/BkVwrConnector.h"
#include "bkVwr/BkVwrStrings.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CModuleHosted.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CloudConnTypes.h"
#include "hostedremoteaccess/HostedRemoteAccessStrings.h"
#include "io/Endpoint.h"
#include "loc/Localize.h"
#include "native/HostedIo.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/CipherSuites.h"
#include "rfb/ConnClose.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace bkVwr {

namespace {
RegisterMessages registerMessages_;
hostedremoteaccess::RegisterMessages registerHostedMessages_;
plat::LogSrc vlog("CBeckon");

constexpr char kPrefix[] = "beckon:";
constexpr size_t kMaxCloseText = 255;

void setText(rfb::ConnClose& reason, const char* id) {
  std::string text = LOC_TEXT(id);
  if (text.size() > kMaxCloseText) text.resize(kMaxCloseText);
  reason.setMessage(text.c_str());
}

bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }
}  // namespace

std::optional<std::string> beckonTeamId(const char* host) {
  if (!host || std::strncmp(host, "[beckon:", 8) != 0) return std::nullopt;
  plat::String bare;
  try {
    bare = io::stripBrackets(host);
  } catch (const plat::Exception&) {
    return std::nullopt;
  }
  const char* rest = bare.c_str();
  if (std::strncmp(rest, kPrefix, sizeof kPrefix - 1) != 0) return std::nullopt;
  std::string team = rest + sizeof kPrefix - 1;
  if (team.empty()) return std::nullopt;
  return team;
}

CBeckon::Callback::~Callback() = default;

CBeckon::CBeckon(Callback* callback, vwr::CSession* session, rfb::SecVerifier* verifier,
                 hostedremoteaccess::CModuleHosted* hosted)
    : callback_(callback),
      viewer_(session),
      hosted_(hosted),
      pskOnly_(&session->cipherFactories(), verifier),
      offers_(nullptr) {
  cmisc::AuditEvent::setHandler(this, viewer_, true);
}

CBeckon::~CBeckon() {
  cmisc::AuditEvent::setHandler(this, viewer_, false);
  // Connectors may hold the session a little longer: it asks nothing more
  // of this engine.
  if (session_.get()) session_->detach();
}

void CBeckon::keepPskOnlySuites() {
  // The cloud feature's RA4-PSK suites and the X448 one stay off a Beckon
  // connection: the end user's application speaks 0x0402 and 0x0403.
  rfbsec::CCipherFactoryMgr& ciphers = viewer_->cipherFactories();
  for (uint32_t suite : {rfb::cipherSuite::kRA4Psk_128, rfb::cipherSuite::kRA4Psk_256,
                         rfb::cipherSuite::kRA4bPsk_256, rfb::cipherSuite::kRA4bPskOnly_256})
    if (ciphers.isRegistered(suite)) ciphers.registerFactory(suite, nullptr);
  ciphers.registerFactory(rfb::cipherSuite::kRA4PskOnly_128, &pskOnly_);
  ciphers.registerFactory(rfb::cipherSuite::kRA4PskOnly_256, &pskOnly_);
}

std::unique_ptr<io::IoConnector> CBeckon::makeConnector() {
  vwr::ServerRec* rec = viewer_->serverRec().get();
  if (!rec) return nullptr;
  std::optional<std::string> team = beckonTeamId(rec->host());
  if (!team) return nullptr;
  if (!hosted_ && !testServices_) return nullptr;
  // A Beckon session's record is never saved.
  rec->setField("NoPersist", "");
  keepPskOnlySuites();
  if (!session_.get() || team != session_->teamId()) {
    BkVwrSession::Services services;
    if (testServices_) {
      services = *testServices_;
    } else {
      hostedremoteaccess::CHostedConnMgr& mgr = hosted_->connMgr();
      services.accountConfig = mgr.accountConfig();
      services.capsClient = mgr.sharedCapsClient();
      services.credPdr = mgr.credentials().get();
      services.connTypes = hostedremoteaccess::allowedCloudConnTypes();
    }
    if (session_.get()) session_->detach();
    session_.reset(new BkVwrSession(this, team->c_str(), std::move(services)));
  }
  return std::make_unique<BkVwrConnector>(session_);
}

void CBeckon::sessionStarted() {
  if (auto* io = dynamic_cast<hosted::HostedIo*>(viewer_->currentIo())) io->startAudit();
  if (viewer_->reconnecting()) {
    cmisc::AuditEvent event =
        cmisc::AuditEvent::fromMessages("Reconnect", "bkVwr_audit_technician_reconnected",
                                        "bkVwr_audit_server_technician_reconnected", {}, nullptr);
    cmisc::AuditEvent::send(event, viewer_);
  } else {
    cmisc::AuditEvent::send(cmisc::AuditEvent("Rezuroz", "sessionlog", {}), viewer_);
  }
}

bool CBeckon::connectFailed(const plat::Exception& error, rfb::ConnClose& reason) {
  if (!session_.get()) return false;
  const char* id = nullptr;
  if (auto* close = dynamic_cast<const rfb::ConnClose*>(&error);
      close && is(close->type(), "NoMatchingCipherSuites")) {
    id = "bkVwr_error_encryption";
  } else if (auto* cloud = dynamic_cast<const hosted::HostedException*>(&error)) {
    const char* code = cloud->getErrorCode();
    if (is(code, "DIRBkTechnicianRequired")) {
      id = "bkVwr_error_not_technician";
    } else if (is(code, "DIRBkSessionNotJoined")) {
      id = "bkVwr_error_time_out_on_join";
      viewer_->setAutoReconnectAllowed(false);
    } else if (is(code, "DIRBkSessionNotReconnected")) {
      id = "bkVwr_error_time_out_on_rejoin";
    } else if (is(code, "CAPSObsolete")) {
      id = "hostedremoteaccess_viewer_obsolete";
      viewer_->setAutoReconnectAllowed(false);
    } else if (is(code, "Network") || is(code, "HTTPInternalServerError") ||
               is(code, "HTTPServiceUnavailable")) {
      id = "hostedremoteaccess_conn_err_network";
    } else {
      return false;
    }
  } else {
    if (auto* io = dynamic_cast<hosted::HostedIo*>(viewer_->currentIo()))
      if (const char* text = io->errorText(error)) reason.setMessage(text);
    return false;
  }
  setText(reason, id);
  vlog.info("Beckon session ended: %s", reason.msg());
  return true;
}

const char* beckonCloseReason(const char* closeType, const char* reasonType) {
  for (const char* type : {closeType, reasonType}) {
    if (is(type, "ViewerClosed") || is(type, "Cancelled") || is(type, "AuthCancelled"))
      return "ViewerClosed";
    if (is(type, "ServerClosed")) return "ServerClosed";
  }
  return "Unexpected";
}

const char* CBeckon::closeReason() const {
  return beckonCloseReason(viewer_->closeType(), viewer_->closeReason().type());
}

plat::SharedPtr<hosted::HostedConfig> CBeckon::hostedConfig() const {
  if (!hosted_) return plat::SharedPtr<hosted::HostedConfig>();
  return hosted_->connMgr().accountConfig();
}

plat::SharedPtr<hostedremoteaccess::CCredentials> CBeckon::credentials() const {
  if (!hosted_) return plat::SharedPtr<hostedremoteaccess::CCredentials>();
  return hosted_->connMgr().credentials();
}

void CBeckon::handleAuditEvent(const cmisc::AuditEvent& event) {
  if (event.isFor("sessionlog") && session_.get()) session_->postAuditEvent(event);
}

void CBeckon::displayCode(const char* code) {
  if (callback_) callback_->displayCode(code);
}

void CBeckon::setDownloadUrl(const char* url) {
  if (callback_) callback_->setDownloadUrl(url);
}

}  // namespace bkVwr
