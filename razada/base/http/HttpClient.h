#pragma once

#include <cstdint>
#include <string>

#include "http/HttpHeaderParser.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "ssl/SslConnectorFactory.h"

namespace plat {
class Exception;
}

namespace http {

class HttpRequest;

// What a request tells its user, always from the event loop.
class HttpCallback {
 public:
  virtual ~HttpCallback();
  // The response head has arrived: true reads the body, false fails the
  // request with HttpError for the status.
  virtual bool headersReceived(HttpRequest* request, int32_t status) = 0;
  // The whole response has been read. The request may be deleted here.
  virtual void requestComplete(HttpRequest* request) = 0;
  // The request failed; the exception is valid during the call only. The
  // request may be deleted here.
  virtual void requestFailed(HttpRequest* request, const plat::Exception& error) = 0;
};

// One HTTP/1.1 exchange. No redirects are followed, nothing is
// decompressed, nothing is retried.
class HttpRequest {
 public:
  enum State {
    kCreated = 0,
    kFailed = 1,
    kStatusRefused = 2,
    kConnecting = 3,
    kSending = 4,
    kReceiving = 6,
    kComplete = 7,
  };

  virtual ~HttpRequest();
  // Milliseconds; negative means none.
  virtual void setTimeout(int32_t ms) = 0;
  // Basic authorization; a null user name removes it.
  virtual void setCredentials(const char* userName, const char* password) = 0;
  // Largest accepted response body.
  virtual void setMaxSize(int32_t bytes) = 0;
  virtual void setHeader(const char* name, const char* value) = 0;
  virtual void setBody(const char* contentType, const plat::MBuf& body) = 0;
  // A newly opened connection is asked to close after this request.
  virtual void setCloseNewConnection() = 0;
  virtual void start(HttpCallback* callback) = 0;
  virtual int32_t getState() = 0;
  virtual const char* getUrl() = 0;
  virtual const char* getMethod() = 0;
  virtual const plat::MBuf& getBody() = 0;
  virtual const HeaderMap& getHeaders() = 0;
  // Monotonic clock ticks; -1 until set. The connect time stays -1 when a
  // pooled connection was reused.
  virtual int64_t getStartTime() = 0;
  virtual int64_t getConnectTime() = 0;
  virtual int64_t getSentTime() = 0;
  virtual int64_t getEndTime() = 0;
  virtual int32_t getStatus() = 0;
  virtual const HeaderMap& getResponseHeaders() = 0;
  virtual plat::SharedPtr<plat::MBuf> getResponseBody() = 0;
  // Body bytes received so far; the announced length (-1 when none) in total.
  virtual int32_t getProgress(int32_t* total) = 0;

  // A response header by name (letter case ignored), or null.
  static const char* getResponseHeader(HttpRequest* request, const char* name);

  // The URL's last path segment is a secret (a session code in the path):
  // logs and the HTTP archive show "..." in its place.
  void setSecretLastSegment() { secretLastSegment_ = true; }
  bool secretLastSegment() const { return secretLastSegment_; }
  // The URL (or target) with its last path segment replaced by "...".
  static std::string hideLastSegment(const char* url);

 private:
  bool secretLastSegment_ = false;
};

// Makes requests for absolute "http" or "https" URLs; owns the keep-alive
// pool their connections come from. Every request goes before the client.
class HttpClient {
 public:
  virtual ~HttpClient();
  // Owned by the caller.
  virtual HttpRequest* createRequest(const char* method, const char* url) = 0;
  virtual SslConnectorFactory* getSslFactory() = 0;
  virtual void closeIdleConnections() = 0;
};

}  // namespace http
