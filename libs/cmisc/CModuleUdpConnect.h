#pragma once

#include <memory>

#include "io/UdpConnector.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace cmisc {

// The direct UDP connection method: an SCTP association over UDP to the
// record's host and port (as the TCP method reads them), raced by the TCP
// connector unless EnableUdpRfb is "Force". With "False" it offers nothing.
class CModuleUdpConnect : public vwr::CModule, private io::UdpConnectorCallback {
 public:
  enum Mode { kOff = 0, kWithFallback = 1, kForce = 2 };
  // The fallback waits this long before it starts; UDP progress pushes it
  // back by the extension.
  static constexpr uint32_t kFallbackDelayMs = 750;
  static constexpr uint32_t kProgressExtensionMs = 1000;

  explicit CModuleUdpConnect(vwr::CSession* session) : CModule(session) {}

  std::unique_ptr<io::IoConnector> makeConnector() override;
  Mode mode() const;

 private:
  void fallbackUsed() override;
  void udpAvailable() override;
};

// "UdpConnect": a CModuleUdpConnect in every session, made after the TCP
// method so that sessions ask it first.
class CFeatureUdpConnect : public vwr::CFeature {
 public:
  explicit CFeatureUdpConnect(vwr::CFeatureMgr* manager) : CFeature("UdpConnect", manager) {}

 protected:
  void createModule(vwr::CSession* session) override {
    registerModule(std::make_unique<CModuleUdpConnect>(session));
  }
};

}  // namespace cmisc
