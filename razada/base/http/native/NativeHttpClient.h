#pragma once

#include <cstdint>
#include <memory>

#include "http/HttpClient.h"
#include "io/IoPool.h"
#include "plat/String.h"

namespace plat {
class BoolParameter;
class IntParameter;
}  // namespace plat

namespace http {

class NativeHttpRequest;

// _HttpMaxResourceSize: the default body limit of every request.
plat::IntParameter& httpMaxResourceSizeParam();
// _HttpHarDump: completed requests go to the HTTP archive.
plat::BoolParameter& httpHarDumpParam();

// The system's HTTP/1.1 client over a keep-alive pool (at most 2 idle
// connections per origin, each kept 60 s). With a TLS factory it serves
// "https" only, without one "http" only.
class NativeHttpClient : public HttpClient, private io::IoPool::Factory {
 public:
  static constexpr int32_t kMaxIdlePerOrigin = 2;
  static constexpr int32_t kIdleTimeoutMs = 60000;
  // How long a request waits for a busy connection to the same origin.
  static constexpr uint32_t kPoolWaitMs = 2000;

  explicit NativeHttpClient(std::unique_ptr<SslConnectorFactory> sslFactory);
  ~NativeHttpClient() override;

  // plat::Exception "should not send request with fragment" for a URL with a
  // fragment; a scheme the client does not serve is a caller error.
  HttpRequest* createRequest(const char* method, const char* url) override;
  SslConnectorFactory* getSslFactory() override { return sslFactory_.get(); }
  void closeIdleConnections() override;

  io::IoPool& pool() { return pool_; }
  int64_t createdTime() const { return createdTime_; }

 private:
  friend class NativeHttpRequest;

  io::IoConnector* makeConnector(const char* key) override;
  void logToHar(NativeHttpRequest* request);

  bool allowHttp_;
  std::unique_ptr<SslConnectorFactory> sslFactory_;
  io::IoPool pool_;
  int64_t createdTime_;
  plat::String harPageId_;
};

}  // namespace http
