#include "hosted/ConnectionBrokerRequest.h"

#include <climits>
#include <cstring>

#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"

namespace hosted {
namespace {

plat::LogSrc vlog("ConnectionBrokerRequest");

plat::IntParameter maxAttemptsParam("_HostedConnectionBrokerMaxAttempts", "", 6, true, nullptr, 1,
                                    INT_MAX);

bool isTransient(const char* code) {
  return std::strcmp(code, "Network") == 0 || std::strcmp(code, "HTTPInternalServerError") == 0 ||
         std::strcmp(code, "HTTPServiceUnavailable") == 0;
}

}  // namespace

ConnectionBrokerRequestCallback::~ConnectionBrokerRequestCallback() = default;

plat::IntParameter& hostedConnectionBrokerMaxAttemptsParam() { return maxAttemptsParam; }

ConnectionBrokerRequest::ConnectionBrokerRequest(HostedConfig* config, HostedDiscovery* discovery,
                                                 HostedHttp* http,
                                                 ConnectionBrokerRequestCallback* callback,
                                                 const char* path, const char* method,
                                                 const plat::MBuf& body)
    : config_(config),
      discovery_(discovery),
      http_(http),
      callback_(callback),
      path_(path ? path : ""),
      method_(method ? method : "GET"),
      lastError_(HostedException::NoError, "GeneralError", "") {
  body_.setSecure(body.secure());
  body_.assign(body);
}

ConnectionBrokerRequest::~ConnectionBrokerRequest() {
  if (lookingUp_) discovery_->cancel(kService, this);
  request_.reset();
  body_.clear();
}

void ConnectionBrokerRequest::start() {
  lookingUp_ = true;
  discovery_->lookup(kService, this);
}

void ConnectionBrokerRequest::serviceFound(const char*, const char* uri, const BedMap&) {
  lookingUp_ = false;
  if (!serviceUri_.get() || std::strcmp(serviceUri_.get(), uri) != 0)
    serviceUri_ = plat::String(uri);
  plat::DString address("%s%s", uri, path_.c_str());
  request_.reset();
  request_ = std::make_unique<HostedRequest>(*http_, address.c_str(),
                                             static_cast<HostedRequestCallback*>(this), *config_,
                                             true, method_.c_str(), body_, kBedContentType);
  if (longPollMs_ != kNoLongPoll) request_->setLongPollTimeout(int32_t(longPollMs_));
  request_->send();
  attempts_++;
}

void ConnectionBrokerRequest::serviceFailed(const char*, const HostedException& error) {
  lookingUp_ = false;
  if (attempts_ == 0) {
    callback_->brokerFailed(this, error);
    return;
  }
  HostedException last(lastError_);
  callback_->brokerFailed(this, last);
}

void ConnectionBrokerRequest::requestComplete(HostedRequest*, plat::MBuf&& body,
                                              const char* contentType) {
  // The request's buffers stay alive until the owner has read them.
  std::unique_ptr<HostedRequest> done = std::move(request_);
  callback_->brokerResponse(this, std::move(body), contentType);
}

void ConnectionBrokerRequest::requestFailed(HostedRequest*, const plat::Exception& error) {
  HostedConnectionBrokerException e(error);
  std::unique_ptr<HostedRequest> done = std::move(request_);
  if (isTransient(e.getErrorCode()) && attempts_ < int(maxAttemptsParam)) {
    vlog.debug("Connection-Broker request %s failed (%s), retrying", path_.c_str(), e.msg());
    discovery_->invalidate(kService);
    if (serviceUri_.get()) discovery_->blacklist(serviceUri_.get());
    lastError_ = e;
    lookingUp_ = true;
    discovery_->lookup(kService, this);
    return;
  }
  callback_->brokerFailed(this, e);
}

}  // namespace hosted
