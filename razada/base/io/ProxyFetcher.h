#pragma once

#include <memory>

#include "io/Io.h"
#include "io/ProxyConnector.h"
#include "plat/SecureString.h"
#include "plat/String.h"

namespace http {
class ProxyConfig;
}

namespace io {

// The credentials that travel with a proxy URL.
struct ProxyCredentials {
  ProxyPasswdPrompt* prompt = nullptr;
  plat::String userName;
  plat::SecureString password;

  ProxyCredentials copy() const;
};

class ProxyFetcher;

class ProxyFetcherCallback {
 public:
  virtual ~ProxyFetcherCallback();
  // proxyUrl: "direct://", "http://host:port" or "socks://host:port".
  virtual void proxyFetched(ProxyFetcher* fetcher, const char* proxyUrl, const ProxyCredentials& credentials) = 0;
  virtual void fetchFailed(ProxyFetcher* fetcher, const plat::Exception& e) = 0;
};

// Tells which proxy, or none, serves one destination; may answer inside fetch.
class ProxyFetcher {
 public:
  virtual ~ProxyFetcher();
  virtual void fetch(ProxyFetcherCallback* callback) = 0;
};

// A fixed answer, given inside fetch.
class ProxyFetcherSync : public ProxyFetcher {
 public:
  ProxyFetcherSync(const char* proxyUrl, ProxyCredentials credentials);
  void fetch(ProxyFetcherCallback* callback) override;

  // A URL without a scheme means no proxy.
  static ProxyFetcherSync* makeFromUrl(const char* proxyUrl, ProxyCredentials credentials);
  static ProxyFetcherSync* makeDirect();
  static ProxyFetcherSync* makeHttp(const char* hostPort, ProxyCredentials credentials);
  static ProxyFetcherSync* makeSocks(const char* hostPort, ProxyCredentials credentials);

 private:
  plat::String proxyUrl_;
  ProxyCredentials credentials_;
};

// Looks the proxy for a destination up, then connects directly, through an
// HTTP CONNECT tunnel or through a SOCKS 5 tunnel.
class ProxyFetcherConnector : public IoConnectorBase, private ProxyFetcherCallback, private IoConnected {
 public:
  // Makes the HTTP CONNECT connector, which lives above this module.
  using HttpConnectFactory = ProxyTcpConnector* (*)(const char* destHost, int destPort,
                                                    const char* proxyEndpoint, ProxyPasswdPrompt* prompt);
  static void setHttpConnectFactory(HttpConnectFactory factory);

  // Owns the fetcher.
  ProxyFetcherConnector(const char* host, int port, ProxyFetcher* fetcher);
  // The connector for a destination under the proxy settings, owned by the
  // caller; the lookup's errors pass to the caller. Defined with the
  // settings in the http module.
  static ProxyFetcherConnector* create(http::ProxyConfig* config, const char* host, int port,
                                       ProxyPasswdPrompt* prompt);
  ~ProxyFetcherConnector() override;

  plat::String displayName(bool localised) override;

 protected:
  void start() override;
  void cancel() override;

 private:
  void proxyFetched(ProxyFetcher* fetcher, const char* proxyUrl, const ProxyCredentials& credentials) override;
  void fetchFailed(ProxyFetcher* fetcher, const plat::Exception& e) override;
  void ioConnected(IoConnector* connector, Io* io) override;
  void ioConnectFailed(IoConnector* connector, const plat::Exception& e) override;

  plat::String host_;
  int port_;
  std::unique_ptr<ProxyFetcher> fetcher_;
  std::unique_ptr<IoConnector> chosen_;
  bool connected_ = false;
};

}  // namespace io
