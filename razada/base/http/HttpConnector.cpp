#include "http/HttpConnector.h"

#include "io/TcpConnector.h"

namespace http {

io::IoConnector* makeTcpConnector(const char* host, int port) {
  return new io::TcpConnector(host, port);
}

}  // namespace http
