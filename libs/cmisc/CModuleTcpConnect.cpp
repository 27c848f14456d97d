#include "cmisc/CModuleTcpConnect.h"

#include "io/Endpoint.h"
#include "io/TcpConnector.h"
#include "vwr/CSession.h"

namespace cmisc {

std::unique_ptr<io::IoConnector> CModuleTcpConnect::makeConnector() {
  const auto& rec = session_->serverRec();
  const char* host = rec ? rec->host() : nullptr;
  if (!host || !host[0]) return nullptr;
  // Throws for a malformed endpoint, which fails the attempt with its text.
  plat::String name;
  int port = kDefaultPort;
  io::parseEndpointName(host, &name, &port, kDefaultPort, kDisplayRange);
  // A plain connector, not the pooled one: its failures keep their type,
  // which the session's error translation needs.
  return std::make_unique<io::TcpConnector>(io::stripBrackets(name.c_str()).c_str(), port);
}

}  // namespace cmisc
