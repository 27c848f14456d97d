#pragma once

#include <vector>

#include "ssl/SslTrustManager.h"

namespace ssl {

// The host of an endpoint text, with or without a port.
plat::String endpointHost(const char* endpoint);

// Judges a chain that the trust manager has accepted against the purpose of
// the connection. Raises SslException on failure.
class SslVerifier {
 public:
  // chain: leaf first, never empty; endpoint: host with an optional port.
  virtual void verify(const SslCertChain& chain, const char* endpoint) = 0;
  virtual ~SslVerifier();
};

// The leaf must name the host that was dialled (code 9 when not).
class SslHostnameVerifier : public SslVerifier {
 public:
  void verify(const SslCertChain& chain, const char* endpoint) override;
  static SslHostnameVerifier& instance();

  // A numeric host matches only an IP alternative name; a name matches the
  // DNS alternative names, or the common name when there are none.
  static bool matchHost(const char* host, const std::vector<SslAltName>& altNames,
                        const char* commonName);
  // One DNS pattern; letter case does not matter, "*" stands for the whole
  // first label of a name of three labels or more.
  static bool matchName(const char* host, const char* pattern);
};

// The chain may serve a TLS server (code 6 when not).
class SslPublicUsageVerifier : public SslVerifier {
 public:
  void verify(const SslCertChain& chain, const char* endpoint) override;
  static SslPublicUsageVerifier& instance();
};

// Host name, then usage: what a browser checks for public HTTPS.
class SslPublicHttpsVerifier : public SslVerifier {
 public:
  void verify(const SslCertChain& chain, const char* endpoint) override;
  static SslPublicHttpsVerifier& instance();
};

}  // namespace ssl
