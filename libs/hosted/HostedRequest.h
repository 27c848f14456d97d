#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/HttpClient.h"
#include "plat/DString.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace plat {
class Exception;
class IntParameter;
}  // namespace plat

namespace hosted {

class HostedConfig;
class HostedHttp;
class HostedRequest;

// What a cloud client hears of one request. The callback owns the request
// and deletes it, at the latest from inside one of these calls.
class HostedRequestCallback {
 public:
  virtual void requestComplete(HostedRequest* request, plat::MBuf&& body,
                               const char* contentType) = 0;
  virtual void requestFailed(HostedRequest* request, const plat::Exception& error) = 0;
  // Which statuses are success; by default exactly 200.
  virtual bool isSuccessStatus(HostedRequest* request, int32_t status);
  virtual ~HostedRequestCallback();
};

// Turns a body into readable text for the request dumps.
class HostedFormatCallback {
 public:
  virtual ~HostedFormatCallback();
  virtual plat::String format(const char* contentType, const plat::MBuf& body) = 0;
};

// BED bodies, with the values of secret keys masked.
class BedFormatCallback : public HostedFormatCallback {
 public:
  static BedFormatCallback& instance();
  plat::String format(const char* contentType, const plat::MBuf& body) override;
};

// JSON bodies, indented, with secret members masked; anything that says it
// is not JSON goes to the BED formatter.
class JsonFormatCallback : public HostedFormatCallback {
 public:
  static JsonFormatCallback& instance();
  plat::String format(const char* contentType, const plat::MBuf& body) override;
};

// HostedRequestTimeout and _HostedRequestDump, read at each use.
plat::IntParameter& hostedRequestTimeoutParam();
plat::IntParameter& hostedRequestDumpParam();

// Header names whose values never reach a log.
bool isSecretHeader(const char* name);

// The scheme of uri in lower case, as the HTTP client reads it (schemes
// compare without case); empty when it has none or does not read.
std::string uriScheme(const char* uri);

// One HTTPS request to a cloud service with the cloud's tracing headers and,
// when asked, its authentication. Asked to authenticate to an address that
// is not https, it sends nothing and fails on a later turn of the loop.
class HostedRequest : private http::HttpCallback, private plat::Timer::Callback {
 public:
  static constexpr const char* kBusinessOperationHeader = "Tessaly-Business-Operation-ID";
  static constexpr const char* kActionHeader = "Tessaly-API-Action-ID";

  // Nothing is sent until send(). body may be empty.
  HostedRequest(HostedHttp& http, const char* uri, HostedRequestCallback* callback,
                const HostedConfig& config, bool authenticate, const char* method,
                const plat::MBuf& body, const char* contentType);
  ~HostedRequest() override;
  HostedRequest(const HostedRequest&) = delete;
  HostedRequest& operator=(const HostedRequest&) = delete;

  void send();
  void addHeader(const char* name, const char* value);
  // HTTP Basic authentication; a null user name removes it.
  void setCredentials(const char* userName, const char* password);
  // The HTTP layer's connection-close request for this exchange: it asks a
  // connection the pool opened for it to close afterwards.
  void closeIfReused();
  // For requests the service may hold for up to ms milliseconds.
  void setLongPollTimeout(int32_t ms);
  int64_t elapsedMs() const;

  const char* uri() const { return uri_.c_str(); }
  http::HttpRequest* httpRequest() const { return request_.get(); }
  // The time-out the request was given, in milliseconds.
  int32_t timeoutMs() const { return timeoutMs_; }

 private:
  bool headersReceived(http::HttpRequest* request, int32_t status) override;
  void requestComplete(http::HttpRequest* request) override;
  void requestFailed(http::HttpRequest* request, const plat::Exception& error) override;
  void dumpBody(const char* contentType, const plat::MBuf& body);
  bool timerExpired(plat::Timer* timer) override;

  std::unique_ptr<http::HttpRequest> request_;
  HostedFormatCallback* formatter_;
  HostedRequestCallback* callback_;
  plat::String uri_;
  int32_t timeoutMs_ = 0;
  bool refused_ = false;
  plat::Timer refusalTimer_{this};
};

// A cloud service address: the base, the API version "1.6", the path and
// the query.
class HostedUri {
 public:
  static constexpr const char* kApiVersion = "1.6";

  // base may be null; it is not copied.
  HostedUri(const char* base, const char* path);
  void appendPath(const char* segment);
  void addQuery(const char* name, int64_t value);
  // Built once; nothing may be added afterwards.
  const char* str();

 private:
  const char* base_;
  plat::DString path_;
  plat::DString query_;
  plat::String built_;
};

// A principal name for a URI path: letters and digits as they are, any other
// name "_" and its unpadded URL-safe Base64.
plat::String encodePrincipal(const char* principal);

}  // namespace hosted
