#pragma once

#include <mbedtls/ssl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ssl/SslEngine.h"

namespace plat {
class IntParameter;
}

namespace ssl {

class MbedTlsTrustManager;

// A TLS 1.2 client on the mbedtls TLS module. The server's chain is judged
// by the trust manager as soon as its Certificate message has been read,
// before the client sends anything more; the library's own chain check runs
// in its optional mode and only its usage flags are kept (its name check
// knows no IP addresses: host names are the verifier's work).
class MbedTlsEngine : public SslEngine {
 public:
  // versions: 0 TLS 1.0, 1 TLS 1.1, 2 TLS 1.2; the highest is always 1.2.
  // serverEndpoint: its host is sent as server name unless it is numeric.
  static std::unique_ptr<SslEngine> create(SslTrustManager* trustManager,
                                           const std::vector<int32_t>& suites,
                                           const std::vector<int32_t>& versions,
                                           const char* serverEndpoint,
                                           const SslCredentials* credentials);
  ~MbedTlsEngine() override;

  bool handshake(rdr::InStream& in, rdr::OutStream& out) override;
  void write(const uint8_t* data, int32_t length, rdr::OutStream& out) override;
  void read(rdr::InStream& in, rdr::OutStream& plain) override;
  void closeNotify(rdr::OutStream& out) override;
  const SslCertChain& peerCertificates() override;
  bool clientCertificateUsed() override { return clientAuthAsked_ && credentials_.certificate; }

  // The negotiated suite's name, for logs and tests; null before.
  const char* cipherSuite() const;

  static plat::IntParameter& tlsLogging();

  // Writes one library debug line to the log unless it carries key
  // material; keeps state across the lines of one dump.
  void debugLine(int level, const char* text);

 private:
  MbedTlsEngine();
  void setup(MbedTlsTrustManager* tm, const std::vector<int32_t>& suites,
             const std::vector<int32_t>& versions, const char* serverEndpoint,
             const SslCredentials* credentials);
  void checkServerCertificate();

  static int sendCb(void* ctx, const unsigned char* buf, size_t len);
  static int recvCb(void* ctx, unsigned char* buf, size_t len);
  static void debugCb(void* ctx, int level, const char* file, int line, const char* text);

  // Sets the current streams for one call and puts the previous ones back.
  struct StreamScope {
    StreamScope(MbedTlsEngine* e, rdr::InStream* in, rdr::OutStream* out);
    ~StreamScope();
    MbedTlsEngine* engine;
    rdr::InStream* savedIn;
    rdr::OutStream* savedOut;
  };

  mbedtls_ssl_context ssl_;
  mbedtls_ssl_config conf_;
  SslCredentials credentials_;
  std::vector<int> suites_;
  std::vector<int32_t> versions_;
  MbedTlsTrustManager* trustManager_ = nullptr;
  SslCertChain peerCerts_;
  bool closed_ = false;
  bool certChecked_ = false;
  bool clientAuthAsked_ = false;
  bool hiding_ = false;
  rdr::InStream* is_ = nullptr;
  rdr::OutStream* os_ = nullptr;
};

}  // namespace ssl
