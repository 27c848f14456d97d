/*
 * Declares a request that is its own timer callback, connection handler and connect listener.
 * Those bases are private, so code outside the class sees only the HttpRequest interface. A caller
 * sets headers, body and limits first, then calls start() once; from there events from the
 * connection and the timer move state_ along. The client is held by plain pointer and must outlive
 * its requests.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "http/HttpClient.h"
#include "http/native/HttpResponseReader.h"
#include "io/Io.h"
#include "plat/Timer.h"

namespace http {

class NativeHttpClient;

// One exchange on a pooled connection. Failures found inside a caller's own
// call are reported from a zero-delay timer, never from inside that call.
class NativeHttpRequest : public HttpRequest,
                          private plat::Timer::Callback,
                          private io::IoHandler,
                          private io::IoConnected {
 public:
  // Applies to connecting and then again to the exchange, so a request left at the default can
  // take about 30 seconds in all.
  static constexpr int32_t kDefaultTimeoutMs = 15000;

  NativeHttpRequest(NativeHttpClient* client, const char* url, const char* hostText,
                    const char* origin, const char* path, const char* query, const char* method);
  ~NativeHttpRequest() override;

  void setTimeout(int32_t ms) override;
  void setCredentials(const char* userName, const char* password) override;
  void setMaxSize(int32_t bytes) override;
  void setHeader(const char* name, const char* value) override;
  void setBody(const char* contentType, const plat::MBuf& body) override;
  void setCloseNewConnection() override { closeNewConnection_ = true; }
  void start(HttpCallback* callback) override;
  int32_t getState() override { return state_; }
  const char* getUrl() override { return url_.c_str(); }
  const char* getMethod() override { return method_.c_str(); }
  const plat::MBuf& getBody() override { return body_; }
  const HeaderMap& getHeaders() override { return headers_; }
  int64_t getStartTime() override { return startTime_; }
  int64_t getConnectTime() override { return connectTime_; }
  int64_t getSentTime() override { return sentTime_; }
  int64_t getEndTime() override { return endTime_; }
  int32_t getStatus() override;
  const HeaderMap& getResponseHeaders() override { return reader_.parser().headers(); }
  plat::SharedPtr<plat::MBuf> getResponseBody() override { return responseBody_; }
  int32_t getProgress(int32_t* total) override;

  // The request target as written on the request line.
  plat::String target() const;

 private:
  bool timerExpired(plat::Timer* timer) override;
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;
  void ioReadable(io::Io* io) override;
  void ioWritable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;

  void sendRequest();
  void pumpBody();
  void finish(bool requestAskedClose);
  void fail(std::unique_ptr<plat::Exception> error);
  // Gives the connection up: out of the pool's books, then ended.
  void dropConnection(const char* reason);
  // Monotonic, so the request's times can be subtracted from each other but are not dates.
  int64_t now() const;

  NativeHttpClient* client_;
  plat::String url_;
  plat::String hostText_;
  plat::String origin_;
  plat::String path_;
  plat::String query_;
  plat::String method_;
  // Set from start() until the final report; clearing it marks the report as made.
  HttpCallback* callback_ = nullptr;
  plat::Timer timer_;
  int32_t timeoutMs_ = kDefaultTimeoutMs;
  int64_t startTime_ = -1;
  int64_t connectTime_ = -1;
  int64_t sentTime_ = -1;
  int64_t endTime_ = -1;
  // Goes from kCreated through kConnecting, kSending and kReceiving to kComplete, or ends in
  // kFailed or kStatusRefused.
  int32_t state_ = kCreated;
  // Not freed through this pointer: finish() and dropConnection() clear it and hand the connection
  // to the pool or shut it down.
  io::Io* connection_ = nullptr;
  std::unique_ptr<io::IoConnector> connector_;
  // Filled by fail() and held until timerExpired() reports it.
  std::unique_ptr<plat::Exception> error_;
  HeaderMap headers_;
  plat::MBuf body_;
  int32_t bodySent_ = 0;
  bool closeNewConnection_ = false;
  // True while part of the body is still unwritten; such a connection must not be reused.
  bool requestIncomplete_ = false;
  HttpResponseReader reader_;
  // Shared, so a caller can keep the body after the request is deleted.
  plat::SharedPtr<plat::MBuf> responseBody_;
};

}  // namespace http
