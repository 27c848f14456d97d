#pragma once

namespace io {
class IoConnector;
}

namespace http {

// What the HTTP client asks for each HTTPS request: a TLS connector over a
// plain one (whose ownership moves in) to the server's endpoint text.
class SslConnectorFactory {
 public:
  virtual ~SslConnectorFactory() = default;
  virtual io::IoConnector* createConnector(io::IoConnector* plain, const char* endpoint) = 0;
};

}  // namespace http
