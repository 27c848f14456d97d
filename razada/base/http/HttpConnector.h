#pragma once

namespace io {
class IoConnector;
}

namespace http {

// The plain TCP connector the HTTP client dials through, owned by the
// caller. Today a direct connection; the proxy lookup takes this place.
io::IoConnector* makeTcpConnector(const char* host, int port);

}  // namespace http
