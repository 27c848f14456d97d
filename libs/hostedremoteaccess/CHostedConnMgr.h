#pragma once

#include <memory>

#include "cmisc/CModuleSecVerify.h"
#include "hosted/HostedConfig.h"
#include "hosted/RfbOfferCallback.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/ServerIdConnector.h"
#include "native/HostedIoConnector.h"
#include "plat/SharedPtr.h"

namespace crypto {
class RsaPublicKeyGetter;
}
namespace hosted {
class HostedConfig;
class HostedHttp;
}  // namespace hosted
namespace os {
class PersistentStore;
}
namespace plat {
class Clock;
class EnumParameter;
}  // namespace plat
namespace vwr {
class CSession;
}

namespace hostedremoteaccess {

class CapsClient;
class CCredentials;
class CloudTokenVault;

// The cloud side of one viewer session: its own cloud configuration, HTTP
// context, capability client and the account's credentials (shared with the
// other processes through the cache file); it turns a server's connection
// information into cloud connectors, shows their progress in the session
// and answers the identity check of cloud connections by `_CloudVerifyId`.
class CHostedConnMgr : public ServerIdConnector::Callback,
                       public cmisc::SecVerifierExtra,
                       private hosted::HostedConnectionBrokerCallback {
 public:
  struct Options {
    // The session's own copy of the process's cloud configuration, read
    // once ("CloudConfig.pkg"); required.
    plat::SharedPtr<hosted::HostedConfig> config;
    CloudTokenVault* vault = nullptr;
    const plat::Clock* clock = nullptr;
  };

  // keys (may be null) and store are not owned.
  CHostedConnMgr(vwr::CSession* session, crypto::RsaPublicKeyGetter* keys,
                 os::PersistentStore* store, Options options);
  ~CHostedConnMgr() override;
  CHostedConnMgr(const CHostedConnMgr&) = delete;
  CHostedConnMgr& operator=(const CHostedConnMgr&) = delete;

  // A connector that looks the server up in the directory first.
  std::unique_ptr<io::IoConnector> resolveServerId(const char* serverId);
  // One manager serves one server: information for another one throws
  // plat::Exception and changes nothing.
  std::unique_ptr<io::IoConnector> createConnector(const SvrConnInfo& info) override;
  // The held information up to and including its expiry time, else null.
  const SvrConnInfo* getServerConnInfo();
  const SvrConnInfo* cachedPrincipal() override { return getServerConnInfo(); }

  // cmisc::SecVerifierExtra
  bool trustPolicy(vwr::CSession* session, const std::vector<uint8_t>& peerId, int& level) override;
  void trustAlways(vwr::CSession* session, const std::vector<uint8_t>& peerId) override;
  const char* extraText(vwr::CSession* session) override;

  const plat::SharedPtr<CCredentials>& credentials() const { return credentials_; }
  CapsClient& capsClient() { return *capsClient_; }
  // Shared with what outlives a request of the session (a Beckon session).
  const plat::SharedPtr<CapsClient>& sharedCapsClient() const { return capsClient_; }
  // The session's copy of the process's cloud configuration.
  const plat::SharedPtr<hosted::HostedConfig>& accountConfig() const { return config_; }
  // Test access.
  hosted::HostedConnFactory* factory() const { return factory_.get(); }
  const plat::SharedPtr<hosted::HostedConfig>& connConfig() const { return connConfig_; }

  static plat::EnumParameter& cloudVerifyIdParam();

 private:
  void connectionProgress(hosted::HostedIoConnector* connector, Stage stage) override;

  vwr::CSession* session_;
  hosted::RfbOfferCallback offers_;
  const plat::Clock* clock_;
  plat::SharedPtr<hosted::HostedConfig> config_;
  plat::SharedPtr<hosted::HostedHttp> http_;
  plat::SharedPtr<CapsClient> capsClient_;
  BedCacheFile credFile_;
  plat::SharedPtr<CCredentials> credentials_;
  std::unique_ptr<SvrConnInfo> svrConnInfo_;
  plat::SharedPtr<hosted::HostedConfig> connConfig_;
  std::unique_ptr<hosted::HostedConnFactory> factory_;
};

}  // namespace hostedremoteaccess
