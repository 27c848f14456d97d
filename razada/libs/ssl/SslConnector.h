#pragma once

#include <memory>

#include "io/Io.h"
#include "plat/String.h"
#include "ssl/SslConnectorFactory.h"
#include "ssl/SslEngine.h"

namespace ssl {

class MbedTlsTrustManager;
class SslIo;
class SslCertLookup;
class SslVerifier;

// Turns any connector into a TLS connector: the connection it produces is
// wrapped in an SslIo, and handed on only once the handshake and every
// certificate check have passed.
class SslConnector : public io::IoConnectorBase,
                     private io::IoConnected,
                     private io::IoHandler {
 public:
  // Over a connector, whose ownership moves in.
  SslConnector(io::IoConnector* inner, SslVerifier* verifier, SslTrustManager* trustManager,
               const char* serverEndpoint, std::unique_ptr<SslCredentials> credentials);
  // Over an existing connection, whose ownership moves in.
  SslConnector(io::Io* connection, SslVerifier* verifier, SslTrustManager* trustManager,
               const char* serverEndpoint, std::unique_ptr<SslCredentials> credentials);
  ~SslConnector() override;

 protected:
  void start() override;
  void cancel() override;

 private:
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;
  void ioReadable(io::Io* io) override;
  void ioWritable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;
  void dropSslIo();

  SslIo* sslIo_ = nullptr;
  plat::String host_;
  SslVerifier* verifier_;
  SslTrustManager* trustManager_;
  std::unique_ptr<SslCredentials> credentials_;
  std::unique_ptr<io::IoConnector> innerConnector_;
};

// The HTTP client's TLS connectors: the trust manager over the given
// lookup, and the public-HTTPS verifier unless another is given. Must
// outlive every connector it makes.
class SslConnFactory : public http::SslConnectorFactory {
 public:
  SslConnFactory(std::unique_ptr<SslCertLookup> lookup, SslVerifier* verifier = nullptr);
  ~SslConnFactory() override;

  io::IoConnector* createConnector(io::IoConnector* plain, const char* endpoint) override;
  MbedTlsTrustManager& trustManager() { return *trustManager_; }

 private:
  std::unique_ptr<MbedTlsTrustManager> trustManager_;
  SslVerifier* verifier_;
};

}  // namespace ssl
