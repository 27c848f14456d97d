#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/Io.h"
#include "io/IpResolver.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"
#include "zeroconf/Bonjour.h"

namespace io {
class IoConnectorMulti;
}

namespace zeroconf {

// Resolves an announced service, looks its host up, connects to its
// addresses (TCP, or UDP for "_udp" types) and names the connection after
// the service.
class ZeroconfAddrConnector : public io::IoConnector,
                              private io::IoConnected,
                              private ZeroconfResolverCallback,
                              private io::IpResolver::Callback {
 public:
  ZeroconfAddrConnector(const char* name, const char* type, const char* domain,
                        uint32_t interfaceIndex, int32_t protocol);
  ~ZeroconfAddrConnector() override;

  void connect(io::IoConnected* callback) override;
  using io::IoConnector::connect;
  plat::String displayName(bool localised) override;

 private:
  friend struct ZeroconfAddrConnectorProbe;

  void resolved(ZeroconfResolver* resolver, const char* host, uint16_t port) override;
  void resolveFailed(ZeroconfResolver* resolver, const BonjourException& e) override;
  void resolved(io::IpResolver* resolver, const std::vector<io::IpInfo>& addresses) override;
  void resolveFailed(io::IpResolver* resolver, const plat::Exception& e) override;
  void resolverDestroyed(io::IpResolver* resolver) override;
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;
  void failed(const plat::Exception& e);

  io::IoConnected* callback_ = nullptr;
  std::string name_, type_, domain_;
  uint32_t interfaceIndex_;
  int32_t protocol_;
  std::unique_ptr<ZeroconfResolver> resolver_;
  io::IpResolver* lookup_ = nullptr;
  std::unique_ptr<io::IoConnectorMulti> inner_;
  std::string host_;
};

// The session's mDNS connection method: a connector for an mDNS endpoint,
// none for any other address.
class CModuleZeroconf : public vwr::CModule {
 public:
  explicit CModuleZeroconf(vwr::CSession* session) : CModule(session) {}
  std::unique_ptr<io::IoConnector> makeConnector() override;
};

// "Zeroconf": a CModuleZeroconf in every session, made after the TCP
// method so that sessions ask it first.
class CFeatureZeroconf : public vwr::CFeature {
 public:
  explicit CFeatureZeroconf(vwr::CFeatureMgr* manager) : CFeature("Zeroconf", manager) {}

 protected:
  void createModule(vwr::CSession* session) override {
    registerModule(std::make_unique<CModuleZeroconf>(session));
  }
};

}  // namespace zeroconf
