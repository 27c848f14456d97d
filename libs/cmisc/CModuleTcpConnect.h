#pragma once

#include <memory>
#include <vector>

#include "cmisc/UserPasswdDlg.h"
#include "io/ProxyConnector.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace http {
class ProxyConfigParam;
class SecretCredentialStore;
}  // namespace http

namespace cmisc {

class CFeatureProxy;

// The TCP connection method: a connector to the record's host ("host",
// "host:display", "host::port", bracketed IPv6), port 5900 by default,
// through the application's proxy settings while the proxy feature is on
// and "ProxyTcpRfb" is set, else a plain TCP connector. It is the proxy
// connectors' credentials prompt.
class CModuleTcpConnect : public vwr::CModule,
                          public io::ProxyPasswdPrompt,
                          private UserPasswdDlgCallback {
 public:
  static constexpr int kDefaultPort = 5900;
  // "host:N" below this is display N, above the default port.
  static constexpr int kDisplayRange = 100;

  CModuleTcpConnect(vwr::CSession* session, CFeatureProxy* proxy = nullptr);
  ~CModuleTcpConnect() override;

  // None for a record without a host.
  std::unique_ptr<io::IoConnector> makeConnector() override;
  // The same, through the proxy without its prompt.
  std::unique_ptr<io::IoConnector> makeProbeConnector() override;
  // A proxy failure reads as the proxy's own account of it; a failure of
  // name lookup, of the connect or of the connection as the catalogue's
  // text for its kind.
  bool connectFailed(const plat::Exception& error, rfb::ConnClose& reason) override;
  // That text, or null when the catalogue has none for the error.
  static const char* networkErrorText(const plat::Exception& error);
  void connectionChanged(vwr::CConn* conn, bool up) override;

  // The stored proxy user name and password answer at once; otherwise the
  // installed UserPasswdDlgFactory asks the user.
  void askCredentials(bool wantUser, bool wantPassword, const char* proxyName,
                      Callback* callback) override;
  void cancelPrompt(Callback* callback) override;

  class PromptLink;

 private:
  void userPasswdEntered(const char* user, const plat::SecureString& password, bool save) override;
  void userPasswdCancelled() override;
  void drop();
  bool proxyOn() const;
  // mayAsk: the proxy's credentials prompt may ask the user.
  std::unique_ptr<io::IoConnector> connector(bool mayAsk);

  CFeatureProxy* proxy_;
  std::unique_ptr<UserPasswdDlg> dlg_;
  Callback* pending_ = nullptr;
  // Those of the connectors still alive.
  std::vector<std::weak_ptr<PromptLink>> links_;
};

// Whether a connection to host:port goes through a proxy: the "Proxy"
// feature is on, "ProxyTcpRfb" is set and the settings name a proxy for that
// destination. A proxy auto-configuration script counts as one (it answers
// later); a lookup that fails does not, since the TCP method then connects
// directly.
bool proxyInForce(CFeatureProxy* proxy, const char* host, int port);

// The host (brackets removed) and port that the direct connection methods
// reach for a record's address; throws for a malformed endpoint. A cloud
// address, or a host only a mistyped one gives, throws too and switches the
// session's reconnection off: when no cloud module took it, it may hold a
// secret that no resolver, proxy or log may see.
plat::String directEndpoint(vwr::CSession* session, const char* address, int& port);

// "TcpConnect": a CModuleTcpConnect in every session. Made before the other
// connection methods, so that sessions (which ask their newest module
// first) try it last.
class CFeatureTcpConnect : public vwr::CFeature {
 public:
  explicit CFeatureTcpConnect(vwr::CFeatureMgr* manager, CFeatureProxy* proxy = nullptr)
      : CFeature("TcpConnect", manager), proxy_(proxy) {}

 protected:
  void createModule(vwr::CSession* session) override {
    registerModule(std::make_unique<CModuleTcpConnect>(session, proxy_));
  }

 private:
  CFeatureProxy* proxy_;
};

// "Proxy": the application's proxy settings, installed as the process-wide
// http::ProxyConfig for as long as the feature lives, and the Secret Service
// as the store of proxy credentials the desktop keeps.
class CFeatureProxy : public vwr::CFeature {
 public:
  explicit CFeatureProxy(vwr::CFeatureMgr* manager);
  ~CFeatureProxy() override;

  http::ProxyConfigParam& config() { return *config_; }

 private:
  std::unique_ptr<http::ProxyConfigParam> config_;
  std::unique_ptr<http::SecretCredentialStore> secrets_;
};

}  // namespace cmisc
