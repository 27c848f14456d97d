#pragma once

#include <memory>

#include "http/HttpClient.h"

namespace ssl {
class SslCertLookup;
}

namespace http {

// A client whose TLS connectors trust the lookup (the system's roots behind
// a cache when empty) and verify with the public-HTTPS verifier: host name,
// then usage. The lookup's ownership always passes in.
std::unique_ptr<HttpClient> createHttpClient(std::unique_ptr<ssl::SslCertLookup> certLookup);
// A client that owns the given factory; without one it serves "http" only.
std::unique_ptr<HttpClient> createHttpClient(std::unique_ptr<SslConnectorFactory> sslFactory);

}  // namespace http
