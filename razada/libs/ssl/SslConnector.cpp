/*
 * Turns a plain connection into a TLS one and reports it only after the handshake and certificate
 * checks succeed. Given a connector, start() runs it and ioConnected() wraps the result in an
 * SslIo; given a connection, the constructor wraps it and start() only attaches the handler. The
 * SslIo then answers through ioWritable() on success or ioShutdown() on failure. sslIo_ is set
 * only while this object is responsible for the connection.
 */
#include "ssl/SslConnector.h"

#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslIo.h"
#include "ssl/SslVerifier.h"

namespace ssl {

SslConnector::SslConnector(io::IoConnector* inner, SslVerifier* verifier,
                           SslTrustManager* trustManager, const char* serverEndpoint,
                           std::unique_ptr<SslCredentials> credentials)
    : host_(serverEndpoint),
      verifier_(verifier),
      trustManager_(trustManager),
      credentials_(std::move(credentials)),
      innerConnector_(inner) {}

SslConnector::SslConnector(io::Io* connection, SslVerifier* verifier,
                           SslTrustManager* trustManager, const char* serverEndpoint,
                           std::unique_ptr<SslCredentials> credentials)
    : host_(serverEndpoint),
      verifier_(verifier),
      trustManager_(trustManager),
      credentials_(std::move(credentials)) {
  std::unique_ptr<SslCredentials> creds = std::move(credentials_);
  sslIo_ = new SslIo(connection, verifier_, trustManager_, host_ ? host_.c_str() : nullptr, creds.get());
}

SslConnector::~SslConnector() {
  innerConnector_.reset();
  dropSslIo();
}

void SslConnector::dropSslIo() {
  // The member is cleared before shutdown, so a nested call finds nothing to close twice. No flush
  // and no handler call are requested.
  if (!sslIo_) return;
  SslIo* io = sslIo_;
  sslIo_ = nullptr;
  io->shutdown(false, false);
}

void SslConnector::start() {
  if (!sslIo_) {
    if (innerConnector_) innerConnector_->connect(static_cast<io::IoConnected*>(this));
    return;
  }
  // Attaching a handler during the handshake also marks the transport readable, so the handshake
  // starts without waiting for the server to send first.
  sslIo_->setHandler(this, true);
}

void SslConnector::cancel() {
  innerConnector_.reset();
  dropSslIo();
}

void SslConnector::ioConnected(io::IoConnector*, io::Io* connection) {
  innerConnector_.reset();
  std::unique_ptr<SslCredentials> creds = std::move(credentials_);
  SslIo* io = new SslIo(connection, verifier_, trustManager_, host_ ? host_.c_str() : nullptr, creds.get());
  dropSslIo();
  sslIo_ = io;
  sslIo_->setHandler(this, true);
}

void SslConnector::ioConnectFailed(io::IoConnector*, const plat::Exception& reason) {
  notifyFailed(reason);
}

// Nothing is consumed here; plaintext decrypted early waits in the SslIo's pipe for the next
// handler.
void SslConnector::ioReadable(io::Io*) {}

void SslConnector::ioWritable(io::Io*) {
  SslIo* io = sslIo_;
  if (!io) return;
  // Detach and forget the connection before handing it on, otherwise cancel() or the destructor
  // would shut down a connection that now belongs to the receiver.
  io->setHandler(nullptr, true);
  sslIo_ = nullptr;
  notifyConnected(io);
}

void SslConnector::ioShutdown(io::Io* io) {
  // Copied by value because the SslIo, which holds the error, is gone after this callback.
  plat::Exception reason = static_cast<SslIo*>(io)->error();
  // The connection deletes itself when this returns.
  sslIo_ = nullptr;
  notifyFailed(reason);
}

SslConnFactory::SslConnFactory(std::unique_ptr<SslCertLookup> lookup, SslVerifier* verifier)
    : trustManager_(MbedTlsTrustManager::create(std::move(lookup))),
      verifier_(verifier ? verifier : &SslPublicHttpsVerifier::instance()) {}

SslConnFactory::~SslConnFactory() = default;

io::IoConnector* SslConnFactory::createConnector(io::IoConnector* plain, const char* endpoint) {
  // Null credentials mean that these connections have no client certificate to present.
  return new SslConnector(plain, verifier_, trustManager_.get(), endpoint, nullptr);
}

}  // namespace ssl
