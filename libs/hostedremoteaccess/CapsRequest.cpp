#include "hostedremoteaccess/CapsRequest.h"

#include <cstring>

#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CloudResponse.h"
#include "http/HttpError.h"
#include "io/Endpoint.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Json.h"
#include "plat/LogSrc.h"
#include "plat/Timer.h"

namespace hostedremoteaccess {

using hosted::HostedException;

namespace {

plat::LogSrc vlog("CapsRequest");

plat::IntParameter maxAttemptsParam("_HostedCapsMaxAttempts", "", 6, true, nullptr, 1, 2147483647);

const hosted::HostedException::Table kCapsTable = {hosted::kCapsCodes, 3, nullptr, 0};

const plat::Clock* loopClock() {
  plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return m ? m->clock() : nullptr;
}

bool is(const HostedException& e, const char* code) { return strcmp(e.getErrorCode(), code) == 0; }

const char* text(const plat::String& s) { return s.isNull() ? "" : s.c_str(); }

}  // namespace

plat::IntParameter& hostedCapsMaxAttemptsParam() { return maxAttemptsParam; }

CapsException::CapsException(const char* code)
    : HostedException(Application, code, nullptr, kCapsTable) {
  setType("CapsException");
}

CapsException::~CapsException() = default;

bool CapsRequest::DummyCapsCredProvider::getToken(plat::SecureString& out) {
  if (token.isNull()) return false;
  out = plat::SecureString(plat::String(token.get()));
  return true;
}

bool CapsRequest::DummyCapsCredProvider::getUserPassword(plat::SecureString& outUser,
                                                         plat::SecureString& outPassword) {
  if (user.isNull() || password.isNull()) return false;
  outUser = plat::SecureString(plat::String(user.get()));
  outPassword = plat::SecureString(plat::String(password.get()));
  return true;
}

CapsRequest::CapsRequest(CapsClient& client, uint32_t service, const char* path,
                         CapsRequestCallback* callback, const char* method, const plat::MBuf& body)
    : CapsRequest(client, nullptr, service, path, callback, false, method, body) {}

CapsRequest::CapsRequest(CapsClient& client, CapsCredProvider* credPdr, uint32_t service,
                         const char* path, CapsRequestCallback* callback, bool requireCreds,
                         const char* method, const plat::MBuf& body)
    : capsClient_(client),
      service_(service),
      path_(path),
      method_(method),
      callback_(callback),
      credPdr_(credPdr),
      requireCreds_(requireCreds),
      bootstrapInfo_(client.config(), client.http(), this, CapsClient::serviceKey(service)),
      retryTimer_(this),
      noCredsTimer_(this) {
  body_.setSecure(body.secure());
  body_.assign(body);
}

CapsRequest::~CapsRequest() {
  retryTimer_.cancel();
  noCredsTimer_.cancel();
  request_.reset();
}

void CapsRequest::setToken(const char* token) {
  PLAT_ASSERTF(!credPdr_ || credPdr_ == &dummy_, "!credPdr");
  dummy_.token = plat::SecureString(plat::String(token));
  credPdr_ = &dummy_;
  requireCreds_ = true;
}

void CapsRequest::setUserPassword(const char* user, const char* password) {
  PLAT_ASSERTF(!credPdr_ || credPdr_ == &dummy_, "!credPdr");
  dummy_.user = plat::SecureString(plat::String(user));
  dummy_.password = plat::SecureString(plat::String(password));
  credPdr_ = &dummy_;
  requireCreds_ = true;
}

void CapsRequest::start() {
  PLAT_ASSERTF(!started_, "!started");
  started_ = true;
  nodeAttempts_ = 1;
  if (const char* uri = capsClient_.getUri(service_)) {
    baseUri_ = uri;
    bootstrapInfo_.markUsed(uri);
    send(baseUri_ + path_);
  } else {
    bootstrapInfo_.scheduleFetch(nullptr, 0);
  }
}

const char* CapsRequest::getResponseHeader(const char* name) const {
  auto i = responseHeaders_.find(plat::String(name));
  return i == responseHeaders_.end() ? nullptr : i->second.c_str();
}

void CapsRequest::serviceUriFound(const char* uri) {
  try {
    io::EndpointUri parsed(uri);
    if (strcmp(text(parsed.scheme), "https") != 0)
      throw plat::ExceptionFmt("Illegal service scheme '%s'", text(parsed.scheme));
    plat::String host;
    int port = 443;
    io::parseEndpointName(text(parsed.host), &host, &port, 443, 0);
    if (host.isNull() || !*host.c_str()) throw io::endpointError("io_error_endpoint_general");
    baseUri_ = uri;
    capsClient_.recordUri(service_, uri, bootstrapInfo_.maxBackoffSecs(),
                          bootstrapInfo_.parameters());
  } catch (const plat::Exception& e) {
    HostedException error(HostedException::Bootstrap, nullptr, e.msg());
    bootstrapInfo_.scheduleFetch(&error, 0);
    return;
  }
  send(baseUri_ + path_);
}

void CapsRequest::bootstrapInfoFailed(const HostedException& error) { report(false, error); }

void CapsRequest::send(const std::string& url) {
  insecure_ = false;
  if (credPdr_ && hosted::uriScheme(url.c_str()) != "https") {
    // Credentials go to https addresses alone, whatever an answer named.
    vlog.error("Not sending credentials to an address that is not https");
    request_.reset();
    authenticated_ = false;
    insecure_ = true;
    noCredsTimer_.start(0);
    return;
  }
  request_.reset(new hosted::HostedRequest(capsClient_.http(), url.c_str(), this,
                                           capsClient_.config(), false, method_.c_str(), body_,
                                           "application/json"));
  http::HttpRequest* http = request_->httpRequest();
  if (timeoutMs_ != kDefaultTimeout)
    http->setTimeout(timeoutMs_ > 2147483647u ? 2147483647 : static_cast<int32_t>(timeoutMs_));
  url_ = url;
  if (secretLastSegment_) http->setSecretLastSegment();
  if (!credPdr_ && requireCreds_) {
    // Nothing to authenticate with: never send it unauthenticated.
    request_.reset();
    noCredsTimer_.start(0);
    return;
  }
  if (credPdr_) {
    authenticated_ = true;
    plat::SecureString token, user, password;
    if (credPdr_->getToken(token)) {
      plat::DString value("Bearer %s", token.get());
      request_->addHeader("Authorization", value.c_str());
      explicit_bzero(const_cast<char*>(value.c_str()), static_cast<size_t>(value.length()));
    } else if (credPdr_->getUserPassword(user, password)) {
      request_->setCredentials(user.get(), password.get());
    } else {
      authenticated_ = false;
      if (requireCreds_) {
        request_.reset();
        noCredsTimer_.start(0);
        return;
      }
    }
  }
  if (maxResponseSize_ > 0) http->setMaxSize(maxResponseSize_);
  for (const auto& [name, value] : headers_) request_->addHeader(name.c_str(), value.c_str());
  request_->send();
}

void CapsRequest::nextNode(const HostedException& error) {
  vlog.debug("Retrying request for %s with a new node, request failed: %s", path_.c_str(),
             error.msg());
  nodeAttempts_++;
  redirectCount_ = 0;
  capsClient_.forgetUri(service_);
  bootstrapInfo_.scheduleFetch(&error, 100);
}

void CapsRequest::requestComplete(hosted::HostedRequest*, plat::MBuf&& body, const char*) {
  // Deleted once the answer has been handled (also when the owner deletes
  // this request meanwhile).
  std::unique_ptr<hosted::HostedRequest> done = std::move(request_);
  http::HttpRequest* http = done->httpRequest();
  const int32_t status = http->getStatus();
  HostedException error(HostedException::Application, http::HttpError(status));
  responseHeaders_ = http->getResponseHeaders();
  clockOffset_ = clockOffsetFromDate(getResponseHeader("Date"), loopClock());

  const bool busy = is(error, "HTTPServiceUnavailable");
  if ((busy || is(error, "HTTPTooManyRequests")) && retryCount_ < kMaxRetries) {
    const int32_t ms = retryAfterMs(getResponseHeader("Retry-After"), clockOffset_, loopClock());
    if (ms >= 0) {
      vlog.debug("Retrying request for %s in %dms", path_.c_str(), ms);
      retryCount_++;
      retryTimer_.start(ms);
      callback_->retryScheduled(ms);
      return;
    }
  }
  if ((busy || is(error, "HTTPInternalServerError")) &&
      nodeAttempts_ < static_cast<uint32_t>(static_cast<int>(maxAttemptsParam))) {
    nextNode(error);
    return;
  }
  bool success = true;
  if (is(error, "HTTPTemporaryRedirect") || is(error, "HTTPPermanentRedirect")) {
    if (followRedirect()) return;
    error = CapsException("CAPSBadRedirect");
    success = false;
  } else if (is(error, "HTTPPaymentRequired")) {
    error = CapsException("CAPSObsolete");
    success = false;
  }
  responseBody_ = std::move(body);
  status_ = status;
  report(success, error);
}

bool CapsRequest::followRedirect() {
  const char* location = getResponseHeader("Location");
  if (!location) {
    vlog.error("Redirect missing Location header");
    return false;
  }
  if (redirectCount_ >= kMaxRedirects) {
    vlog.error("Too many redirects");
    return false;
  }
  std::string target;
  try {
    io::EndpointUri parsed(location);
    if (credPdr_ && !parsed.scheme.isNull() && strcmp(parsed.scheme.c_str(), "https") != 0) {
      vlog.error("Redirect not secure");
      return false;
    }
    target = parsed.scheme.isNull() ? baseUri_ + location : std::string(location);
  } catch (const plat::Exception& e) {
    vlog.error("Redirect error: %s", e.msg());
    return false;
  }
  vlog.debug("Following redirect to %s", location);
  redirectCount_++;
  send(target);
  return true;
}

void CapsRequest::requestFailed(hosted::HostedRequest*, const plat::Exception& cause) {
  HostedException error(HostedException::Application, cause);
  std::unique_ptr<hosted::HostedRequest> done = std::move(request_);
  static const char* const kProxyRefusals[] = {"AuthenticationUnsupported", "BadProtocol",
                                               "ConnectDenied", "AuthenticationFailed",
                                               "AuthenticationRequired"};
  bool refused = false;
  for (const char* code : kProxyRefusals)
    if (strcmp(error.getProxyCode(), code) == 0) refused = true;
  if (is(error, "Network") && !refused &&
      nodeAttempts_ < static_cast<uint32_t>(static_cast<int>(maxAttemptsParam))) {
    nextNode(error);
    return;
  }
  report(false, error);
}

bool CapsRequest::timerExpired(plat::Timer* timer) {
  if (timer == &retryTimer_) {
    std::string url = url_;
    send(url);
  } else if (insecure_) {
    report(false,
           HostedException(HostedException::Application, nullptr, "Insecure service address"));
  } else {
    report(false, CapsException("CAPSNoCreds"));
  }
  return false;
}

void CapsRequest::report(bool success, const HostedException& error) {
  // Nothing of this request is touched after an owner's call: it may have
  // deleted the request.
  std::unique_ptr<HostedException> credError;
  CapsCredProviderCallback* credCallback = nullptr;
  if (authenticated_ && credPdr_) {
    credError = success ? credPdr_->checkResponse(this) : credPdr_->checkFailure(this, error);
    if (credPdr_->callback && credPdr_->callback->isInterested(this))
      credCallback = credPdr_->callback;
  }
  CapsRequestCallback* owner = callback_;
  if (success && owner->isSuccessStatus(this, status_)) {
    const char* type = getResponseHeader("Content-Type");
    owner->requestComplete(this, responseBody_, type);
    if (credCallback) credCallback->credentialsAccepted();
  } else {
    owner->requestFailed(this, error);
    if (credCallback && credError) credCallback->credentialsFailed(*credError);
  }
}

bool CapsRequest::nextPageKey(const char* link, const char* key, std::string& value) {
  if (!link) return false;
  const char* open = strchr(link, '<');
  if (!open) return false;
  const char* close = strchr(open + 1, '>');
  if (!close) return false;
  const char* rest = close + 1;
  if (!strstr(rest, "rel=\"next\"") && !strstr(rest, "rel=next")) return false;
  std::string target(open + 1, static_cast<size_t>(close - open - 1));
  try {
    io::EndpointUri parsed(target.c_str());
    if (parsed.query.isNull()) return false;
    io::QueryMap query = io::parseQuery(parsed.query.c_str(), true);
    auto i = query.find(plat::String(key));
    if (i == query.end()) return false;
    value = text(i->second);
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

bool CapsRequest::getNextPageKey(const char* key, std::string& value) const {
  return nextPageKey(getResponseHeader("Link"), key, value);
}

// CapsOp

CapsOp::CapsOp(CapsClient& client, CapsCredProvider* credPdr)
    : client_(client), credPdr_(credPdr) {}

CapsOp::~CapsOp() = default;

CapsRequest& CapsOp::newRequest(const char* path, uint32_t service, const char* method,
                                bool requireCreds, const plat::MBuf& body) {
  request_.reset();
  request_ = std::make_unique<CapsRequest>(client_, credPdr_, service, path, this, requireCreds,
                                           method, body);
  return *request_;
}

CapsRequest& CapsOp::startRequest(const char* path, uint32_t service, const char* method,
                                  bool requireCreds, const plat::MBuf& body) {
  CapsRequest& request = newRequest(path, service, method, requireCreds, body);
  request.start();
  return request;
}

bool CapsOp::isSuccessStatus(CapsCall*, int32_t status) { return status == 200; }

void CapsOp::requestComplete(CapsCall* call, const plat::MBuf& body, const char* contentType) {
  // The body and type belong to the request: keep it until they are read,
  // also when the operation ends itself meanwhile.
  std::unique_ptr<CapsRequest> done = std::move(request_);
  try {
    handleBody(call, body, contentType);
  } catch (const plat::Exception& e) {
    requestFailed(call, HostedException(HostedException::Application, "GeneralError", e.msg()));
  }
}

void CapsOp::handleBody(CapsCall* call, const plat::MBuf& body, const char* contentType) {
  plat::SharedPtr<plat::JsonObject> object;
  try {
    object = parseJsonBody(body, contentType);
  } catch (const plat::Exception& e) {
    requestFailed(call, HostedException(HostedException::Application, "JSON", e.msg()));
    return;
  }
  handleJson(call, *object);
}

void CapsOp::handleJson(CapsCall*, const plat::JsonObject&) {}

}  // namespace hostedremoteaccess
