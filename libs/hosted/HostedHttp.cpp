#include "hosted/HostedHttp.h"

#include "hosted/BootstrapRequest.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedRequest.h"
#include "hosted/VendorConfig.h"
#include "http/CreateHttpClient.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslConnector.h"
#include "ssl/SslConnectorFactory.h"
#include "ssl/SslVerifier.h"

namespace hosted {

namespace {

// TLS for cloud connections: the vendor's certificates are the only anchors,
// and the configuration's client certificate goes along when it has one.
class HostedSslFactory : public http::SslConnectorFactory {
 public:
  explicit HostedSslFactory(const plat::SharedPtr<HostedConfig>& config) : config_(config) {}

  io::IoConnector* createConnector(io::IoConnector* plain, const char* endpoint) override {
    std::unique_ptr<ssl::SslCredentials> credentials = config_->clientCredentials();
    return new ssl::SslConnector(plain, &ssl::SslPublicHttpsVerifier::instance(),
                                 &config_->vendorConfig()->trustManager(), endpoint,
                                 std::move(credentials));
  }

 private:
  plat::SharedPtr<HostedConfig> config_;
};

}  // namespace

HostedHttp::HostedHttp(const plat::SharedPtr<HostedConfig>& config, HostedFormatCallback* formatter)
    : config_(config),
      formatter_(formatter),
      client_(http::createHttpClient(
          std::unique_ptr<http::SslConnectorFactory>(new HostedSslFactory(config)))),
      bootstrap_(new BootstrapClient(this, config_.get())) {}

HostedHttp::~HostedHttp() {
  bootstrap_.reset();
  plainClient_.reset();
  client_.reset();
}

http::HttpClient& HostedHttp::clientFor(const char* uri) {
  if (uriScheme(uri) != "http") return *client_;
  if (!plainClient_)
    plainClient_ = http::createHttpClient(std::unique_ptr<http::SslConnectorFactory>());
  return *plainClient_;
}

}  // namespace hosted
