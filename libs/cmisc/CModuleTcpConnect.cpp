#include "cmisc/CModuleTcpConnect.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cmisc/CmiscStrings.h"
#include "http/HttpConnectConnector.h"
#include "http/ProxyConfig.h"
#include "http/SecretCredentialStore.h"
#include "io/Endpoint.h"
#include "io/Ipv6Api.h"
#include "io/ProxyFetcher.h"
#include "io/TcpConnector.h"
#include "io/TcpIo.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "rfb/ConnClose.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace cmisc {

namespace {

RegisterMessages registerMessages_;

plat::LogSrc vlog("TcpConnect");

plat::BoolParameter proxyTcpRfb("ProxyTcpRfb", plat::LocDesc("cmisc_proxytcprfb_param"), true);

}  // namespace

// What the proxy connectors hold: it forgets the module when the module goes
// before them.
class CModuleTcpConnect::PromptLink : public io::ProxyPasswdPrompt {
 public:
  explicit PromptLink(CModuleTcpConnect* module) : module_(module) {}
  void askCredentials(bool wantUser, bool wantPassword, const char* proxyName,
                      Callback* callback) override {
    if (!module_) throw plat::Exception("The session has ended");
    module_->askCredentials(wantUser, wantPassword, proxyName, callback);
  }
  void cancelPrompt(Callback* callback) override {
    if (module_) module_->cancelPrompt(callback);
  }
  void forget() { module_ = nullptr; }

 private:
  CModuleTcpConnect* module_;
};

namespace {

struct LinkHolder {
  std::shared_ptr<CModuleTcpConnect::PromptLink> link;
};

// The link is a base before the connector, so it outlives the proxy
// connectors that ask it, even in their destructors.
class SessionProxyConnector : private LinkHolder, public io::ProxyFetcherConnector {
 public:
  SessionProxyConnector(std::shared_ptr<CModuleTcpConnect::PromptLink> l, const char* host,
                        int port)
      : LinkHolder{std::move(l)},
        ProxyFetcherConnector(
            host, port, http::getProxyFetcher(http::ProxyConfig::global, host, port, link.get())) {
    http::installHttpConnectFactory();
  }
};

}  // namespace

CModuleTcpConnect::CModuleTcpConnect(vwr::CSession* session, CFeatureProxy* proxy)
    : CModule(session), proxy_(proxy) {}

CModuleTcpConnect::~CModuleTcpConnect() {
  for (auto& weak : links_)
    if (auto link = weak.lock()) link->forget();
}

namespace {

bool proxySettingsApply(CFeatureProxy* proxy) {
  // An application setting, not one of the session's own.
  return proxy && proxy->isEnabled() && http::ProxyConfig::global && static_cast<bool>(proxyTcpRfb);
}

struct FixedAnswer : io::ProxyFetcherCallback {
  void proxyFetched(io::ProxyFetcher*, const char* proxyUrl, const io::ProxyCredentials&) override {
    url = proxyUrl ? proxyUrl : "";
  }
  void fetchFailed(io::ProxyFetcher*, const plat::Exception&) override { url.clear(); }
  std::string url;
};

}  // namespace

bool proxyInForce(CFeatureProxy* proxy, const char* host, int port) {
  if (!proxySettingsApply(proxy)) return false;
  std::unique_ptr<io::ProxyFetcher> fetcher;
  try {
    fetcher.reset(http::getProxyFetcher(http::ProxyConfig::global, host, port, nullptr));
  } catch (const plat::Exception&) {
    return false;
  }
  auto* fixed = dynamic_cast<io::ProxyFetcherSync*>(fetcher.get());
  if (!fixed) return true;
  FixedAnswer answer;
  fixed->fetch(&answer);
  return !answer.url.empty() && answer.url.rfind("direct://", 0) != 0;
}

bool CModuleTcpConnect::proxyOn() const { return proxySettingsApply(proxy_); }

plat::String directEndpoint(vwr::CSession* session, const char* address, int& port) {
  if (vwr::isCloudAddress(address)) {
    session->setAutoReconnectAllowed(false);
    throw rfb::ConnClose(LOC_TEXT("cmisc_cloud_unavailable"), "CloudUnavailable",
                         rfb::ConnClose::kConfig);
  }
  plat::String name;
  port = CModuleTcpConnect::kDefaultPort;
  io::parseEndpointName(address, &name, &port, CModuleTcpConnect::kDefaultPort,
                        CModuleTcpConnect::kDisplayRange);
  plat::String bare = io::stripBrackets(name.c_str());
  if (vwr::isCloudHostName(bare.c_str())) {
    plat::wipeAndFreeStr(name);
    plat::wipeAndFreeStr(bare);
    session->setAutoReconnectAllowed(false);
    throw io::EndpointInvalid("io_error_endpoint_general");
  }
  return bare;
}

std::unique_ptr<io::IoConnector> CModuleTcpConnect::makeConnector() { return connector(true); }

std::unique_ptr<io::IoConnector> CModuleTcpConnect::makeProbeConnector() {
  return connector(false);
}

std::unique_ptr<io::IoConnector> CModuleTcpConnect::connector(bool mayAsk) {
  const auto& rec = session_->serverRec();
  const char* host = rec ? rec->host() : nullptr;
  if (!host || !host[0]) return nullptr;
  // Throws for a malformed endpoint, which fails the attempt with its text.
  int port = kDefaultPort;
  const plat::String bare = directEndpoint(session_, host, port);
  if (proxyOn()) {
    try {
      // Nobody is asked on reconnection.
      if (!mayAsk || session_->reconnecting())
        return std::unique_ptr<io::IoConnector>(io::ProxyFetcherConnector::create(
            http::ProxyConfig::global, bare.c_str(), port, nullptr));
      std::erase_if(links_, [](const std::weak_ptr<PromptLink>& l) { return l.expired(); });
      auto link = std::make_shared<PromptLink>(this);
      links_.push_back(link);
      return std::make_unique<SessionProxyConnector>(std::move(link), bare.c_str(), port);
    } catch (const plat::Exception& e) {
      vlog.error("Proxy lookup failed, connecting directly: %s", e.msg());
    }
  }
  // A plain connector, not the pooled one: its failures keep their type,
  // which the session's error translation needs.
  return std::make_unique<io::TcpConnector>(bare.c_str(), port);
}

bool CModuleTcpConnect::connectFailed(const plat::Exception& error, rfb::ConnClose& reason) {
  if (const auto* proxyError = dynamic_cast<const io::ProxyError*>(&error)) {
    const std::string key = std::string("cmisc_proxy_") + proxyError->reason();
    const char* detail = loc::findTranslation(key.c_str(), false);
    const plat::String text = io::ProxyError::describe(*proxyError, detail);
    reason = rfb::ConnClose(text.c_str(), error.type(), rfb::ConnClose::kError);
    return true;
  }
  // The catalogue's words for a failure of the network; the system's own
  // text stays in the log (the session logs what it translated from).
  if (const char* text = networkErrorText(error)) {
    reason.setMessage(text);
    reason.setDetail(text);
  }
  return false;
}

const char* CModuleTcpConnect::networkErrorText(const plat::Exception& error) {
  if (const auto* lookup = dynamic_cast<const io::GetAddrInfoException*>(&error)) {
    const char* text = lookup->userText();
    return text != lookup->msg() ? text : nullptr;
  }
  if (const auto* sys = dynamic_cast<const plat::SystemException*>(&error)) {
    // Failures of the connect first, then of the connected socket.
    const char* text = io::TcpAddrConnector::errorText(*sys);
    return text ? text : io::TcpIo::errorText(*sys);
  }
  // The stream ended without a word from the server.
  if (dynamic_cast<const rdr::EndOfStream*>(&error)) return io::TcpIo::errorText(ECONNRESET);
  return nullptr;
}

void CModuleTcpConnect::connectionChanged(vwr::CConn*, bool up) {
  if (!up) drop();
}

void CModuleTcpConnect::drop() {
  pending_ = nullptr;
  dlg_.reset();
}

void CModuleTcpConnect::askCredentials(bool, bool, const char* proxyName, Callback* callback) {
  drop();
  if (http::ProxyConfig* config = http::ProxyConfig::global) {
    plat::String user = config->getUserName();
    plat::SecureString password(config->getPassword());
    if (!user.isNull() && user.length() && !password.isNull() && password.length()) {
      callback->credentialsEntered(user.c_str(), password.c_str());
      return;
    }
  }
  UserPasswdDlgFactory& factory = UserPasswdDlgFactory::get();
  pending_ = callback;
  const std::string subtitle = std::string(LOC_TEXT("cmisc_tcpConnect_proxyauth_server")) + " " +
                               (proxyName ? proxyName : "");
  dlg_ = factory.create(session_, this, LOC_TEXT("cmisc_tcpConnect_proxyauth_title"), false, false,
                        subtitle.c_str(), nullptr);
  if (dlg_ && pending_ == callback) dlg_->show();
}

void CModuleTcpConnect::cancelPrompt(Callback* callback) {
  if (pending_ == callback) drop();
}

void CModuleTcpConnect::userPasswdEntered(const char* user, const plat::SecureString& password,
                                          bool) {
  Callback* callback = pending_;
  // The prompt goes first; the answer may end the attempt.
  drop();
  if (!callback) return;
  try {
    // Kept for the next connection, in the settings' stored form.
    http::ProxyConfigParam settings(0, plat::Configuration::global(), true);
    settings.setUserName(user);
    settings.setPassword(password.c_str());
  } catch (const plat::Exception& e) {
    vlog.error("Unable to keep the proxy credentials: %s", e.msg());
  }
  callback->credentialsEntered(user ? user : "", password.c_str() ? password.c_str() : "");
}

void CModuleTcpConnect::userPasswdCancelled() {
  Callback* callback = pending_;
  drop();
  if (callback) session_->abandonAttempt(qvauth::AuthCancelled());
}

CFeatureProxy::CFeatureProxy(vwr::CFeatureMgr* manager)
    : CFeature("Proxy", manager),
      config_(std::make_unique<http::ProxyConfigParam>(0, plat::Configuration::global(), true)),
      secrets_(std::make_unique<http::SecretCredentialStore>()) {
  http::ProxyConfig::global = config_.get();
  http::ProxyCredentialStore::installed = secrets_.get();
}

CFeatureProxy::~CFeatureProxy() {
  if (http::ProxyConfig::global == config_.get()) http::ProxyConfig::global = nullptr;
  if (http::ProxyCredentialStore::installed == secrets_.get())
    http::ProxyCredentialStore::installed = nullptr;
}

}  // namespace cmisc
