#pragma once

#include <cstdint>

#include "ssl/SslPrivateKey.h"
#include "ssl/SslTrustManager.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace ssl {

// The client's own certificate and key.
struct SslCredentials {
  SslCertificatePtr certificate;
  SslPrivateKeyPtr privateKey;
};

// The TLS record and handshake layer: handed the ciphertext streams of the
// underlying connection on every call, it moves bytes between them and the
// plaintext side.
class SslEngine {
 public:
  virtual ~SslEngine();
  // Advances the handshake with the bytes available; true once complete.
  virtual bool handshake(rdr::InStream& in, rdr::OutStream& out) = 0;
  // Encrypts all the bytes into records; the caller flushes.
  virtual void write(const uint8_t* data, int32_t length, rdr::OutStream& out) = 0;
  // Decrypts what can be decrypted now into the plaintext output.
  virtual void read(rdr::InStream& in, rdr::OutStream& plain) = 0;
  virtual void closeNotify(rdr::OutStream& out) = 0;
  // Leaf first; valid once the handshake is complete.
  virtual const SslCertChain& peerCertificates() = 0;
  // The server asked for a client certificate and one was presented.
  virtual bool clientCertificateUsed() = 0;
};

}  // namespace ssl
