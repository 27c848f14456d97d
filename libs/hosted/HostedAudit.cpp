#include "hosted/HostedAudit.h"

#include <cstring>

#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "plat/Assert.h"
#include "plat/Base64.h"
#include "plat/LogSrc.h"
#include "rdr/MemOutStream.h"

namespace hosted {

namespace {
plat::LogSrc alog("HostedAudit");
plat::LogSrc rlog("HostedAuditRequest");

bool endsWith(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}
}  // namespace

HostedAuditCallback::~HostedAuditCallback() = default;

HostedAuditRequest::HostedAuditRequest(const plat::SharedPtr<HostedConfig>& config,
                                       HostedAuditCallback* callback,
                                       const plat::SharedPtr<HostedHttp>& http,
                                       const plat::SharedPtr<HostedDiscovery>& discovery,
                                       const char* destinations)
    : config_(config),
      http_(http),
      discovery_(discovery),
      callback_(callback),
      destinations_(destinations) {}

HostedAuditRequest::~HostedAuditRequest() { cancel(); }

void HostedAuditRequest::cancel() {
  if (lookingUp_) {
    discovery_->cancel(lookingUp_.get(), this);
    lookingUp_ = plat::String();
  }
  body_.clear();
  request_.reset();
  kind_ = HostedException::NoError;
}

void HostedAuditRequest::send(const char* service, HostedException::Kind kind, const Items& items) {
  cancel();
  lookingUp_ = plat::String(service);
  kind_ = kind;
  BedMap event;
  auto* list = new BedSeq;
  BedPtr listPtr(list);
  for (const auto& [name, value] : items) {
    auto* item = new BedMap;
    BedPtr itemPtr(item);
    item->setString("any/name", name);
    item->setString("any/value", value);
    list->append(itemPtr);
  }
  event.set("any/parameters", listPtr);
  rdr::MemOutStream mem;
  BedWriter writer(mem);
  event.write(writer);
  mem.releaseInto(body_);
  discovery_->lookup(service, this);
}

void HostedAuditRequest::serviceFound(const char*, const char* uri, const BedMap&) {
  HostedUri address(uri, "audit");
  lookingUp_ = plat::String();
  request_ = std::make_unique<HostedRequest>(*http_, address.str(),
                                             static_cast<HostedRequestCallback*>(this), *config_,
                                             true, "PUT", body_, kBedContentType);
  body_.clear();
  request_->addHeader("audit-destinations", destinations_.get());
  if (kind_ == HostedException::ConnectionBroker)
    request_->addHeader("Connection", "close");
  else
    request_->closeIfReused();
  request_->send();
}

void HostedAuditRequest::serviceFailed(const char*, const HostedException& error) {
  HostedAuditException e(kind_, "Audit");
  lookingUp_ = plat::String();
  body_.clear();
  kind_ = HostedException::NoError;
  rlog.debug("Audit service discovery failed: %s", error.msg());
  callback_->auditFailed(e);
}

void HostedAuditRequest::requestComplete(HostedRequest*, plat::MBuf&&, const char*) {
  request_.reset();
  kind_ = HostedException::NoError;
  callback_->auditComplete();
}

void HostedAuditRequest::requestFailed(HostedRequest*, const plat::Exception& error) {
  HostedAuditException e1(kind_, error);
  HostedAuditException e2(kind_, "Audit");
  request_.reset();
  kind_ = HostedException::NoError;
  rlog.debug("Audit request failed: %s", e1.msg());
  // The service's 503 says it will not store events now: the event counts
  // as delivered.
  if (endsWith(e1.getErrorCode(), "AuditUnavailable"))
    callback_->auditComplete();
  else
    callback_->auditFailed(e2);
}

HostedAudit::HostedAudit(const plat::SharedPtr<HostedConfig>& config, HostedAuditCallback* callback,
                         const plat::SharedPtr<HostedHttp>& http,
                         const plat::SharedPtr<HostedDiscovery>& discovery)
    : request_(config, callback, http, discovery, kDestinations) {}

HostedAuditRequest::Items HostedAudit::connectionItems(const AuditDetails& d) {
  const char* method = nullptr;
  switch (d.connectionType) {
    case 1:
      method = "peer-to-peer";
      break;
    case 2:
      method = "turn";
      break;
    case 4:
      method = "data-relay";
      break;
    default:
      PLAT_ASSERT(false);
  }
  HostedAuditRequest::Items items;
  items.emplace_back("event", "conn-success-v1");
  items.emplace_back("conn-method", method);
  items.emplace_back("conn-secret-hash",
                     plat::base64Encode(size_t(d.secretHash.size()), d.secretHash.data()).get());
  items.emplace_back("conn-rns-principal", d.rendezvousPrincipal);
  items.emplace_back("conn-cnn-principal", d.brokerPrincipal);
  if (!d.relaySessionId.empty())
    items.emplace_back(
        "conn-rly-session-id",
        plat::base64Encode(size_t(d.relaySessionId.size()), d.relaySessionId.data()).get());
  return items;
}

void HostedAudit::auditConnection(const AuditDetails& details) {
  HostedAuditRequest::Items items = connectionItems(details);
  alog.debug("auditing a %s connection", items[1].second.c_str());
  if (details.viaRendezvous)
    request_.send("rendezvous", HostedException::Rendezvous, items);
  else
    request_.send("connection-broker", HostedException::ConnectionBroker, items);
}

}  // namespace hosted
