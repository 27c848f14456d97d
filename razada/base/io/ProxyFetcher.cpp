#include "io/ProxyFetcher.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "io/Endpoint.h"
#include "io/IoMessages.h"
#include "io/Socks5Connector.h"
#include "io/TcpConnector.h"
#include "plat/LogSrc.h"

namespace io {

namespace {

plat::LogSrc fetchLog("ProxyFetcherConnector");
ProxyFetcherConnector::HttpConnectFactory gHttpConnectFactory = nullptr;

// "host", "host:port" or "[v6]:port" of a URL to the proxy's endpoint text
// "host::port"; false when the port is not a number in range.
bool proxyEndpoint(const char* hostPort, int defaultPort, std::string& endpoint) {
  std::string text(hostPort ? hostPort : "");
  std::string host = text;
  int port = defaultPort;
  size_t colon = std::string::npos;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      colon = close + 1;
    }
  } else if (text.find(':') != std::string::npos && text.find(':') == text.rfind(':')) {
    colon = text.find(':');
    host = text.substr(0, colon);
  }
  if (colon != std::string::npos) {
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    port = std::atoi(digits.c_str());
  }
  if (host.empty() || port <= 0 || port > 65535) return false;
  const bool v6 = host.find(':') != std::string::npos;
  endpoint = (v6 ? "[" + host + "]" : host) + "::" + std::to_string(port);
  return true;
}

std::string urlHostPort(const char* hostPort, int defaultPort) {
  std::string endpoint;
  if (!proxyEndpoint(hostPort, defaultPort, endpoint)) return hostPort ? hostPort : "";
  // Back from "host::port" to the URL form "host:port".
  const size_t sep = endpoint.rfind("::");
  return endpoint.substr(0, sep) + ":" + endpoint.substr(sep + 2);
}

}  // namespace

ProxyCredentials ProxyCredentials::copy() const {
  ProxyCredentials c;
  c.prompt = prompt;
  c.userName = userName;
  if (!password.isNull()) c.password = plat::SecureString(plat::String(password.c_str()));
  return c;
}

ProxyFetcherCallback::~ProxyFetcherCallback() = default;
ProxyFetcher::~ProxyFetcher() = default;

ProxyFetcherSync::ProxyFetcherSync(const char* proxyUrl, ProxyCredentials credentials)
    : proxyUrl_(proxyUrl), credentials_(std::move(credentials)) {}

void ProxyFetcherSync::fetch(ProxyFetcherCallback* callback) {
  ProxyCredentials c = credentials_.copy();
  plat::String url(proxyUrl_);
  callback->proxyFetched(this, url.c_str(), c);
}

ProxyFetcherSync* ProxyFetcherSync::makeFromUrl(const char* proxyUrl, ProxyCredentials credentials) {
  EndpointUri uri(proxyUrl);
  if (uri.scheme.isNull() || !uri.scheme.c_str()[0]) return makeDirect();
  return new ProxyFetcherSync(proxyUrl, std::move(credentials));
}

ProxyFetcherSync* ProxyFetcherSync::makeDirect() { return new ProxyFetcherSync("direct://", ProxyCredentials()); }

ProxyFetcherSync* ProxyFetcherSync::makeHttp(const char* hostPort, ProxyCredentials credentials) {
  return new ProxyFetcherSync(("http://" + urlHostPort(hostPort, 80)).c_str(), std::move(credentials));
}

ProxyFetcherSync* ProxyFetcherSync::makeSocks(const char* hostPort, ProxyCredentials credentials) {
  return new ProxyFetcherSync(("socks://" + urlHostPort(hostPort, 1080)).c_str(), std::move(credentials));
}

void ProxyFetcherConnector::setHttpConnectFactory(HttpConnectFactory factory) { gHttpConnectFactory = factory; }

ProxyFetcherConnector::ProxyFetcherConnector(const char* host, int port, ProxyFetcher* fetcher)
    : host_(host), port_(port), fetcher_(fetcher) {}

ProxyFetcherConnector::~ProxyFetcherConnector() { cancel(); }

plat::String ProxyFetcherConnector::displayName(bool localised) {
  if (connected_ && chosen_) return chosen_->displayName(localised);
  return plat::String(localised ? ioText("io_proxy_connection_desc") : "Direct TCP via proxy settings");
}

void ProxyFetcherConnector::start() {
  if (fetcher_) fetcher_->fetch(this);
}

void ProxyFetcherConnector::cancel() {
  fetcher_.reset();
  chosen_.reset();
  startTimer_.cancel();
}

void ProxyFetcherConnector::proxyFetched(ProxyFetcher* fetcher, const char* proxyUrl,
                                         const ProxyCredentials& credentials) {
  // A fixed fetcher answers inside fetch: it goes once the answer is taken.
  std::unique_ptr<ProxyFetcher> done;
  if (fetcher == fetcher_.get()) done = std::move(fetcher_);
  try {
    EndpointUri uri(proxyUrl);
    const char* scheme = uri.scheme.isNull() ? "" : uri.scheme.c_str();
    std::unique_ptr<IoConnector> next;
    if (!*scheme || std::strcmp(scheme, "direct") == 0) {
      fetchLog.debug("Using direct connection");
      next = std::make_unique<TcpConnector>(host_.c_str(), port_);
    } else {
      plat::String user = credentials.userName;
      plat::SecureString password;
      if (!credentials.password.isNull()) password = plat::SecureString(plat::String(credentials.password.c_str()));
      if (!uri.password.isNull()) password = plat::SecureString(plat::String(uri.password.c_str()));
      if (!uri.user.isNull() && (user.isNull() || std::strcmp(user.c_str(), uri.user.c_str()) != 0))
        user = uri.user;
      const bool http = std::strcmp(scheme, "http") == 0;
      const bool socks = std::strcmp(scheme, "socks") == 0 || std::strcmp(scheme, "socks5") == 0;
      std::string endpoint;
      ProxyTcpConnector* proxy = nullptr;
      if ((http || socks) && !proxyEndpoint(uri.host.c_str(), http ? 80 : 1080, endpoint))
        throw plat::Exception(1, "Invalid proxy server '%s'", uri.host.isNull() ? "" : uri.host.c_str());
      if (http && gHttpConnectFactory) {
        fetchLog.debug("Using HTTP CONNECT proxy %s", uri.host.c_str());
        proxy = gHttpConnectFactory(host_.c_str(), port_, endpoint.c_str(), credentials.prompt);
      } else if (socks) {
        fetchLog.debug("Using SOCKS 5 proxy %s", uri.host.c_str());
        proxy = new Socks5Connector(host_.c_str(), port_, endpoint.c_str(), nullptr, credentials.prompt);
      }
      if (proxy) {
        if (!user.isNull() || !password.isNull()) proxy->setCredentials(user.c_str(), password.c_str());
        next.reset(proxy);
      } else {
        fetchLog.error("Unknown proxy type '%s', using direct", scheme);
        next = std::make_unique<TcpConnector>(host_.c_str(), port_);
      }
      wipeAndFreeStr(user);
    }
    chosen_ = std::move(next);
    chosen_->connect(static_cast<IoConnected*>(this));
  } catch (const plat::Exception& e) {
    fetchLog.error("Error connecting to proxy: %s", e.msg());
    notifyFailed(e);
  }
}

void ProxyFetcherConnector::fetchFailed(ProxyFetcher*, const plat::Exception& e) {
  cancel();
  notifyFailed(e);
}

void ProxyFetcherConnector::ioConnected(IoConnector*, Io* io) {
  connected_ = true;
  notifyConnected(io);
}

void ProxyFetcherConnector::ioConnectFailed(IoConnector*, const plat::Exception& e) {
  cancel();
  notifyFailed(e);
}

}  // namespace io
