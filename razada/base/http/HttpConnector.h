#pragma once

namespace io {
class IoConnector;
}

namespace http {

// The plain TCP connector the HTTP client dials through, owned by the
// caller: the proxy settings (http::ProxyConfig::global) choose a direct
// connection, an HTTP CONNECT tunnel or a SOCKS 5 tunnel.
io::IoConnector* makeTcpConnector(const char* host, int port);

}  // namespace http
