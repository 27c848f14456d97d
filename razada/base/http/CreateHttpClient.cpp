#include "http/CreateHttpClient.h"

#include "http/native/NativeHttpClient.h"
#include "plat/LogSrc.h"
#include "ssl/SslCertLookup.h"
#include "ssl/SslConnector.h"

namespace http {

namespace {
plat::LogSrc storeLog("SystemCertStore");
}

std::unique_ptr<HttpClient> createHttpClient(std::unique_ptr<ssl::SslCertLookup> certLookup) {
  if (!certLookup) {
    storeLog.debug("Using system cert store");
    certLookup =
        std::make_unique<ssl::SslCertLookupCache>(std::make_unique<ssl::SystemCertStore>());
  }
  std::unique_ptr<SslConnectorFactory> factory =
      std::make_unique<ssl::SslConnFactory>(std::move(certLookup));
  return std::make_unique<NativeHttpClient>(std::move(factory));
}

std::unique_ptr<HttpClient> createHttpClient(std::unique_ptr<SslConnectorFactory> sslFactory) {
  return std::make_unique<NativeHttpClient>(std::move(sslFactory));
}

}  // namespace http
