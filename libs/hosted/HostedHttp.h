#pragma once

#include <memory>

#include "plat/SharedPtr.h"

namespace http {
class HttpClient;
}

namespace hosted {

class BootstrapClient;
class HostedConfig;
class HostedFormatCallback;

// The cloud HTTP context that the cloud clients of one configuration share:
// an HTTP client whose TLS trusts only the vendor's certificates and shows
// the configuration's client certificate, the bootstrap client, and the
// formatter of request dumps.
class HostedHttp {
 public:
  // formatter may be null (bodies are then not dumped); it is not owned.
  HostedHttp(const plat::SharedPtr<HostedConfig>& config, HostedFormatCallback* formatter);
  ~HostedHttp();
  HostedHttp(const HostedHttp&) = delete;
  HostedHttp& operator=(const HostedHttp&) = delete;

  http::HttpClient& client() { return *client_; }
  // The HTTPS client, or for an "http" URI (bootstrap documents, which must
  // then be signed) a plain one.
  http::HttpClient& clientFor(const char* uri);
  BootstrapClient& bootstrapClient() { return *bootstrap_; }
  HostedFormatCallback* formatter() const { return formatter_; }
  const plat::SharedPtr<HostedConfig>& config() const { return config_; }

 private:
  plat::SharedPtr<HostedConfig> config_;
  HostedFormatCallback* formatter_;
  std::unique_ptr<http::HttpClient> client_;
  std::unique_ptr<http::HttpClient> plainClient_;
  // Released before the client: its requests belong to it.
  std::unique_ptr<BootstrapClient> bootstrap_;
};

}  // namespace hosted
