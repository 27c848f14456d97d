#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/ProxyConnector.h"
#include "plat/MBuf.h"

namespace http {

class HttpResponseHeaderParser;

// Checks of the proxy's answer to CONNECT, shared with the fuzz target.
namespace connectreply {
// The body length to discard: an unsigned decimal number, white space
// trimmed, at most 1000000; else plat::Exception "Bad Content-Length header (%s)".
int32_t contentLength(const char* value);
// The reason word of a refusing status.
const char* statusReason(int32_t status);
// Whether a Proxy-Authenticate value offers Basic.
bool offersBasic(const char* value);
}  // namespace connectreply

// Lets io::ProxyFetcherConnector make HTTP CONNECT tunnels for "http" proxies.
void installHttpConnectFactory();

// A TCP tunnel through an HTTP proxy with CONNECT, with Basic proxy
// authentication.
class HttpConnectConnector : public io::ProxyTcpConnector, private io::ProxyPasswdPrompt::Callback {
 public:
  static constexpr int32_t kMaxSkip = 1000000;

  HttpConnectConnector(const char* destHost, int destPort, const char* proxyEndpoint, io::Io* proxyIo,
                       io::ProxyPasswdPrompt* prompt);
  ~HttpConnectConnector() override;

 protected:
  void startNegotiation() override;
  bool processInput() override;
  void credentialsEntered(const char* userName, const char* password) override;

 private:
  using Step = bool (HttpConnectConnector::*)();
  bool makeParser();
  bool readHead();
  bool authenticate();
  bool finish();
  void sendConnect();

  int32_t skipRemaining_ = 0;
  bool skipping_ = false;
  // The credential line of the next request, in a secure buffer.
  plat::MBuf authHeader_;
  std::unique_ptr<HttpResponseHeaderParser> parser_;
  Step step_ = nullptr;
  bool authTried_ = false;
  bool paused_ = false;
};

}  // namespace http
