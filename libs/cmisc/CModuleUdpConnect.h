#pragma once

#include <memory>

#include "io/UdpConnector.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace cmisc {

class CFeatureProxy;

// The direct UDP connection method: an SCTP association over UDP to the
// record's host and port (as the TCP method reads them), raced by the TCP
// connector unless EnableUdpRfb is "Force". With "False", or while a proxy is
// in force for the destination (proxyInForce), it offers nothing and the TCP
// method's proxy path is the only one.
class CModuleUdpConnect : public vwr::CModule, private io::UdpConnectorCallback {
 public:
  enum Mode { kOff = 0, kWithFallback = 1, kForce = 2 };
  // The fallback waits this long before it starts; UDP progress pushes it
  // back by the extension.
  static constexpr uint32_t kFallbackDelayMs = 750;
  static constexpr uint32_t kProgressExtensionMs = 1000;

  // proxy: the application's proxy settings (none: never in force).
  explicit CModuleUdpConnect(vwr::CSession* session, CFeatureProxy* proxy = nullptr)
      : CModule(session), proxy_(proxy) {}

  std::unique_ptr<io::IoConnector> makeConnector() override;
  Mode mode() const;

 private:
  void fallbackUsed() override;
  void udpAvailable() override;

  CFeatureProxy* proxy_;
};

// "UdpConnect": a CModuleUdpConnect in every session, made after the TCP
// method so that sessions ask it first.
class CFeatureUdpConnect : public vwr::CFeature {
 public:
  explicit CFeatureUdpConnect(vwr::CFeatureMgr* manager, CFeatureProxy* proxy = nullptr)
      : CFeature("UdpConnect", manager), proxy_(proxy) {}

 protected:
  void createModule(vwr::CSession* session) override {
    registerModule(std::make_unique<CModuleUdpConnect>(session, proxy_));
  }

 private:
  CFeatureProxy* proxy_;
};

}  // namespace cmisc
