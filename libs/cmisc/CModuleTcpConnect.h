#pragma once

#include <memory>

#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace cmisc {

// The TCP connection method: a plain TCP connector to the record's host
// ("host", "host:display", "host::port", bracketed IPv6), port 5900 by default.
class CModuleTcpConnect : public vwr::CModule {
 public:
  static constexpr int kDefaultPort = 5900;
  // "host:N" below this is display N, above the default port.
  static constexpr int kDisplayRange = 100;

  explicit CModuleTcpConnect(vwr::CSession* session) : CModule(session) {}

  // None for a record without a host.
  std::unique_ptr<io::IoConnector> makeConnector() override;
};

// "TcpConnect": a CModuleTcpConnect in every session. Made before the other
// connection methods, so that sessions (which ask their newest module
// first) try it last.
class CFeatureTcpConnect : public vwr::CFeature {
 public:
  explicit CFeatureTcpConnect(vwr::CFeatureMgr* manager) : CFeature("TcpConnect", manager) {}

 protected:
  void createModule(vwr::CSession* session) override {
    registerModule(std::make_unique<CModuleTcpConnect>(session));
  }
};

}  // namespace cmisc
