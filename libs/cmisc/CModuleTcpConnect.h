#pragma once

#include <memory>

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

}  // namespace cmisc
