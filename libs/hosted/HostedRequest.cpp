#include "hosted/HostedRequest.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedException.h"
#include "hosted/HostedHttp.h"
#include "http/HttpError.h"
#include "io/Endpoint.h"
#include "plat/Assert.h"
#include "plat/Base64.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/Json.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "plat/Uuid.h"

namespace hosted {

namespace {

plat::LogSrc vlog("HostedRequest");

plat::IntParameter timeoutParam("HostedRequestTimeout",
                                "The timeout for requests to the hosted services (in seconds).", 15,
                                false, nullptr, 0, 2147483647);
plat::IntParameter dumpParam("_HostedRequestDump", "", 0, true, nullptr, 0, 2147483647);

constexpr const char* kAccept = "%s, application/json, */*;q=0.5";

plat::String maskOf(size_t n) {
  plat::DString t;
  for (size_t i = 0; i < n; i++) t.appendChar('*');
  return plat::String(t.c_str());
}

bool isSecretJsonName(const char* name) {
  plat::DString lower;
  for (const char* p = name; *p; p++)
    lower.appendChar(static_cast<char>(tolower(static_cast<unsigned char>(*p))));
  const char* l = lower.c_str();
  // A second factor carries a one-time or backup code.
  return strstr(l, "token") || strstr(l, "secret") || strstr(l, "password") ||
         strcmp(l, "authorization") == 0 || strcmp(l, "secondfactor") == 0;
}

// A copy in which every scalar under a secret member is as many '*' as its
// text had.
plat::SharedPtr<plat::JsonValue> masked(const plat::SharedPtr<plat::JsonValue>& value,
                                        bool secret) {
  switch (value->kind()) {
    case plat::JsonKind::kObject: {
      plat::SharedPtr<plat::JsonValue> out(new plat::JsonObject);
      for (const plat::JsonMember& m : value->asObject().members())
        out->asObject().set(m.name.c_str(), masked(plat::JsonValue::share(m.value),
                                                   secret || isSecretJsonName(m.name.c_str())));
      return out;
    }
    case plat::JsonKind::kArray: {
      plat::SharedPtr<plat::JsonValue> out(new plat::JsonArray);
      for (plat::JsonValue* e : value->asArray().elements())
        out->asArray().add(masked(plat::JsonValue::share(e), secret));
      return out;
    }
    default: {
      if (!secret) return value;
      size_t n = plat::JsonValue::toString(*value).length();
      if (value->kind() == plat::JsonKind::kString && n >= 2) n -= 2;
      return plat::SharedPtr<plat::JsonValue>(new plat::JsonString(maskOf(n).c_str()));
    }
  }
}

void logLines(const char* text) {
  const char* p = text;
  while (*p) {
    const char* nl = strchr(p, '\n');
    int n = nl ? static_cast<int>(nl - p) : static_cast<int>(strlen(p));
    vlog.info("%.*s", n, p);
    if (!nl) break;
    p = nl + 1;
  }
}

void logHeaders(const http::HeaderMap& headers) {
  for (const auto& [name, value] : headers)
    vlog.info("%s: %s", name.c_str(),
              isSecretHeader(name.c_str()) ? maskOf(value.length()).c_str() : value.c_str());
}

}  // namespace

plat::IntParameter& hostedRequestTimeoutParam() { return timeoutParam; }
plat::IntParameter& hostedRequestDumpParam() { return dumpParam; }

bool isSecretHeader(const char* name) {
  for (const char* h :
       {"Authorization", "Proxy-Authorization", "Tessaly-Set-Token", "Cookie", "Set-Cookie"})
    if (strcasecmp(name, h) == 0) return true;
  return false;
}

bool HostedRequestCallback::isSuccessStatus(HostedRequest*, int32_t status) {
  return status == 200;
}
HostedRequestCallback::~HostedRequestCallback() = default;
HostedFormatCallback::~HostedFormatCallback() = default;

BedFormatCallback& BedFormatCallback::instance() {
  static BedFormatCallback formatter;
  return formatter;
}

plat::String BedFormatCallback::format(const char* contentType, const plat::MBuf& body) {
  return bedToText(body.data(), static_cast<size_t>(body.size()), contentType, true);
}

JsonFormatCallback& JsonFormatCallback::instance() {
  static JsonFormatCallback formatter;
  return formatter;
}

plat::String JsonFormatCallback::format(const char* contentType, const plat::MBuf& body) {
  if (contentType && !strstr(contentType, "json"))
    return BedFormatCallback::instance().format(contentType, body);
  try {
    plat::JsonReader reader(body);
    plat::SharedPtr<plat::JsonValue> v = plat::JsonValue::parse(reader, contentType);
    return plat::JsonValue::toString(*masked(v, false));
  } catch (const plat::Exception& e) {
    return plat::strFormat("<not JSON-encoded data: %s>", e.msg());
  }
}

HostedRequest::HostedRequest(HostedHttp& http, const char* uri, HostedRequestCallback* callback,
                             const HostedConfig& config, bool authenticate, const char* method,
                             const plat::MBuf& body, const char* contentType)
    : request_(http.clientFor(uri).createRequest(method, uri)),
      formatter_(http.formatter()),
      callback_(callback),
      uri_(uri) {
  // The address comes from a cloud answer or the configuration: an insecure
  // one gets no credentials, and the caller hears of it as a failure.
  refused_ = authenticate && uriScheme(uri) != "https";
  if (refused_) {
    vlog.error("Not sending credentials to an address that is not https");
    authenticate = false;
  }
  if (!body.empty()) request_->setBody(contentType, body);

  const int seconds = timeoutParam;
  timeoutMs_ = seconds >= 2147484 ? 2147483647 : seconds * 1000;
  request_->setTimeout(timeoutMs_);

  if (authenticate) {
    const char* token = config.accessToken();
    const char* secret = config.principalSecret();
    if (token) {
      plat::DString value("Bearer %s", token);
      if (secret) value.appendf(":%s", plat::base64Encode(strlen(secret), secret).c_str());
      request_->setHeader("Authorization", value.c_str());
      // The value held a secret: wipe this copy.
      explicit_bzero(const_cast<char*>(value.c_str()), static_cast<size_t>(value.length()));
    } else if (secret) {
      request_->setCredentials(config.principalName(), secret);
    }
  }

  request_->setHeader(kBusinessOperationHeader, config.businessId());
  plat::Uuid action;
  plat::Uuid::generate(action);
  plat::String actionText = action.toString();
  request_->setHeader(kActionHeader, actionText.c_str());
  vlog.debug("%s: %s [%p]", kActionHeader, actionText.c_str(), static_cast<void*>(this));
  request_->setHeader("Accept", plat::strFormat(kAccept, kBedContentType).c_str());
}

HostedRequest::~HostedRequest() { refusalTimer_.cancel(); }

void HostedRequest::send() {
  if (refused_) {
    refusalTimer_.start(0);
    return;
  }
  const int d = dumpParam;
  const plat::MBuf& body = request_->getBody();
  if (d == 2 || (d == 1 && !body.empty())) {
    vlog.info("[%p] Request data for %s:", static_cast<void*>(request_.get()), uri_.c_str());
    if (d == 2) logHeaders(request_->getHeaders());
    auto type = request_->getHeaders().find(plat::String("Content-Type"));
    if (!body.empty() && formatter_ && type != request_->getHeaders().end())
      dumpBody(type->second.c_str(), body);
  }
  request_->start(this);
}

void HostedRequest::addHeader(const char* name, const char* value) {
  request_->setHeader(name, value);
}

void HostedRequest::setCredentials(const char* userName, const char* password) {
  request_->setCredentials(userName, password);
}

void HostedRequest::closeIfReused() { request_->setCloseNewConnection(); }

void HostedRequest::setLongPollTimeout(int32_t ms) {
  int64_t total = int64_t{ms} + std::min<int64_t>(ms / 4, 15000) + 15000;
  timeoutMs_ = total > 2147483647 ? 2147483647 : static_cast<int32_t>(total);
  request_->setTimeout(timeoutMs_);
}

int64_t HostedRequest::elapsedMs() const {
  const int64_t start = request_->getStartTime();
  if (start < 0) return 0;
  // The start time is on the loop's clock, which a test may replace.
  plat::TimerManager* timers = plat::TimerManager::currentOrNull();
  const int64_t now = timers ? timers->monotonicNow() : plat::monotonicNow();
  return (now - start) / plat::kTicksPerMs;
}

void HostedRequest::dumpBody(const char* contentType, const plat::MBuf& body) {
  plat::String text = formatter_->format(contentType, body);
  logLines(text.c_str());
}

bool HostedRequest::headersReceived(http::HttpRequest*, int32_t) { return true; }

void HostedRequest::requestComplete(http::HttpRequest* request) {
  plat::MBuf body;
  if (plat::SharedPtr<plat::MBuf> received = request->getResponseBody())
    body = std::move(*received);
  const char* type = http::HttpRequest::getResponseHeader(request, "Content-Type");
  const int32_t status = request->getStatus();
  const int d = dumpParam;
  if (d == 2 || (d == 1 && !body.empty())) {
    vlog.info("[%p] Response data for %s (%d):", static_cast<void*>(request), uri_.c_str(), status);
    if (d == 2) logHeaders(request->getResponseHeaders());
    if (!body.empty() && formatter_) dumpBody(type, body);
  }
  plat::String typeCopy = type ? plat::String(type) : plat::String();
  if (callback_->isSuccessStatus(this, status)) {
    callback_->requestComplete(this, std::move(body), type ? typeCopy.c_str() : nullptr);
    return;
  }
  http::HttpError error(status);
  callback_->requestFailed(this, error);
}

void HostedRequest::requestFailed(http::HttpRequest*, const plat::Exception& error) {
  callback_->requestFailed(this, error);
}

bool HostedRequest::timerExpired(plat::Timer*) {
  callback_->requestFailed(
      this, HostedException(HostedException::Configuration, nullptr, "Insecure service address"));
  return false;
}

std::string uriScheme(const char* uri) {
  try {
    const io::EndpointUri parsed(uri);
    return parsed.scheme.isNull() ? std::string() : std::string(parsed.scheme.c_str());
  } catch (const plat::Exception&) {
    return std::string();
  }
}

HostedUri::HostedUri(const char* base, const char* path) : base_(base) {
  if (path) path_.append(path);
}

void HostedUri::appendPath(const char* segment) {
  PLAT_ASSERTF(!built_, "!str");
  if (!path_.empty()) path_.appendChar('/');
  path_.append(segment);
}

void HostedUri::addQuery(const char* name, int64_t value) {
  PLAT_ASSERTF(!built_, "!str");
  if (!query_.empty()) query_.appendChar('&');
  query_.appendf("%s=%lld", name, static_cast<long long>(value));
}

const char* HostedUri::str() {
  if (!built_) {
    plat::DString t;
    if (base_) t.append(base_);
    t.appendf("/%s", kApiVersion);
    if (!path_.empty()) t.appendf("/%s", path_.c_str());
    if (!query_.empty()) t.appendf("?%s", query_.c_str());
    built_ = plat::String(t.c_str());
  }
  return built_.c_str();
}

plat::String encodePrincipal(const char* principal) {
  PLAT_ASSERTF(principal, "principal");
  bool plain = *principal != '\0';
  for (const char* p = principal; *p; p++)
    if (!isascii(static_cast<unsigned char>(*p)) || !isalnum(static_cast<unsigned char>(*p)))
      plain = false;
  if (plain) return plat::String(principal);
  return plat::strFormat("_%s", plat::base64Encode(strlen(principal), principal, true).c_str());
}

}  // namespace hosted
