#include "http/HttpConnector.h"

#include "http/HttpConnectConnector.h"
#include "http/ProxyConfig.h"
#include "io/ProxyFetcher.h"
#include "io/TcpConnector.h"
#include "plat/LogSrc.h"

namespace http {

namespace {
plat::LogSrc settingsLog("ProxySettings");
}

io::IoConnector* makeTcpConnector(const char* host, int port) {
  try {
    return io::ProxyFetcherConnector::create(ProxyConfig::global, host, port, nullptr);
  } catch (const plat::Exception& e) {
    // Settings that cannot be read do not stop the request.
    settingsLog.error("Proxy lookup failed, connecting directly: %s", e.msg());
    return new io::TcpConnector(host, port);
  }
}

}  // namespace http

io::ProxyFetcherConnector* io::ProxyFetcherConnector::create(http::ProxyConfig* config,
                                                             const char* host, int port,
                                                             ProxyPasswdPrompt* prompt) {
  http::installHttpConnectFactory();
  return new ProxyFetcherConnector(host, port, http::getProxyFetcher(config, host, port, prompt));
}
