#include "http/ProxyConfig.h"

#include <cstring>

#include "http/SystemProxySettings.h"
#include "io/Endpoint.h"
#include "io/ProxyFetcher.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/ObfPasswd.h"

namespace http {

namespace {

const char* const kProxyTypes[] = {"", "httpconnect", "socks", nullptr};

// The URL may carry a password, which logs show masked.
plat::StringParameter proxyServerParam(
    "ProxyServer",
    "The URL of a proxy server, or alternatively \"<system>\" to use system proxy settings.",
    "<system>", false, nullptr, plat::kUrlPasswordFlag);
plat::StringParameter proxyUserNameParam("ProxyUserName", "The user name for the proxy server.", "");
// Secret, so logs and listings of the settings show it masked.
plat::BinaryParameter proxyPasswordParam("ProxyPassword", "The password for the proxy server.", 0, nullptr,
                                         false, nullptr, plat::kSecretFlag);
plat::EnumParameter proxyTypeParam("ProxyType",
                                   "Whether the proxy server is an HTTP (httpconnect) or a SOCKS5 (socks) proxy "
                                   "server. Deprecated; specify the scheme using ProxyServer instead.",
                                   "", kProxyTypes, true);

template <typename T>
T& param(plat::Configuration* configuration, const char* name) {
  auto* p = dynamic_cast<T*>(configuration->get(name));
  if (!p) throw plat::Exception(1, "Parameter %s not found", name);
  return *p;
}

}  // namespace

ProxyConfig* ProxyConfig::global = nullptr;

ProxyConfig::~ProxyConfig() = default;

ProxyConfigParam::ProxyConfigParam(uint32_t priority, plat::Configuration* configuration, bool useKeychain)
    : priority_(priority),
      useKeychain_(useKeychain),
      server_(param<plat::StringParameter>(configuration, "ProxyServer")),
      user_(param<plat::StringParameter>(configuration, "ProxyUserName")),
      password_(param<plat::BinaryParameter>(configuration, "ProxyPassword")),
      type_(param<plat::EnumParameter>(configuration, "ProxyType")) {}

ProxyConfigParam::~ProxyConfigParam() = default;

plat::String ProxyConfigParam::getServer() {
  const char* value = server_.get() ? server_.get() : "";
  if (std::strcmp(value, "_system_") == 0) value = "<system>";
  const int type = type_.getInt();
  if (type == 1 || type == 2) {
    io::EndpointUri uri(value);
    // A bare "host:port" has no scheme: the whole text is the host.
    const char* host = uri.scheme.isNull() || !uri.scheme.c_str()[0] ? value : uri.host.c_str();
    std::string out = std::string(type == 1 ? "http://" : "socks://") + (host ? host : "");
    return plat::String(out.c_str());
  }
  return plat::String(value);
}

void ProxyConfigParam::setServer(const char* text) {
  server_.setParam(text ? text : "", static_cast<int>(priority_));
  type_.resetToDefault(true);
}

plat::String ProxyConfigParam::getUserName() {
  const char* v = user_.get();
  return v && *v ? plat::String(v) : plat::String();
}

void ProxyConfigParam::setUserName(const char* text) { user_.setParam(text ? text : "", static_cast<int>(priority_)); }

plat::String ProxyConfigParam::getPassword() {
  try {
    plat::SecureString clear = plat::ObfPasswd::unobfuscate(password_.value());
    return clear.isNull() || clear.length() == 0 ? plat::String() : plat::String(clear.c_str());
  } catch (const plat::Exception&) {
    return plat::String();
  }
}

void ProxyConfigParam::setPassword(const char* text) {
  if (!text || !*text) {
    // At the default priority a write replaces the default itself, so
    // resetting alone would keep the old password.
    if (priority_ == 0) password_.setData(0, nullptr, 0);
    password_.resetToDefault(true);
    return;
  }
  plat::MBuf stored;
  plat::ObfPasswd::obfuscate(stored, text);
  password_.setData(static_cast<int>(stored.size()), stored.data(), static_cast<int>(priority_));
}

io::ProxyFetcher* getProxyFetcher(ProxyConfig* config, const char* host, int port, io::ProxyPasswdPrompt* prompt) {
  io::ProxyCredentials credentials;
  credentials.prompt = prompt;
  if (config) {
    credentials.userName = config->getUserName();
    plat::String password = config->getPassword();
    if (!password.isNull()) credentials.password = plat::SecureString(std::move(password));
    plat::String server = config->getServer();
    if (std::strcmp(server.c_str(), "<system>") != 0)
      return io::ProxyFetcherSync::makeFromUrl(server.c_str(), std::move(credentials));
  }
  return SystemProxySettings::createFetcher(host, port, config && config->useKeychain(),
                                            credentials);
}

io::ProxyFetcher* getProxyFetcherForUrl(ProxyConfig* config, const char* url) {
  io::EndpointUri uri(url);
  const char* scheme = uri.scheme.isNull() ? "" : uri.scheme.c_str();
  int defaultPort = -1;
  if (!std::strcmp(scheme, "http"))
    defaultPort = 80;
  else if (!std::strcmp(scheme, "https"))
    defaultPort = 443;
  else if (!std::strcmp(scheme, "socks") || !std::strcmp(scheme, "socks5"))
    defaultPort = 1080;
  plat::String host;
  int port = defaultPort;
  io::parseEndpointName(uri.host.isNull() ? "" : uri.host.c_str(), &host, &port, defaultPort, 0);
  return getProxyFetcher(config, io::stripBrackets(host.c_str()).c_str(), port, nullptr);
}

}  // namespace http
