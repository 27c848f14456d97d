#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/Io.h"
#include "rdr/MemIoStream.h"
#include "ssl/SslEngine.h"

namespace plat {
class EnumParameter;
}

namespace ssl {

class SslVerifier;

// Registers the module's message catalogue (once per process).
void registerMessages();

// A TLS client connection over another connection. Plaintext passes through
// in-memory pipes on each side; the records travel over the inner
// connection. The user learns that the connection is ready from
// ioWritable; until then in() and out() are unset.
class SslIo : public io::Io, private io::IoHandler, private rdr::MemIoStream::Callback {
 public:
  // Takes the inner connection. verifier and trustManager must outlive the
  // connection; serverEndpoint (host with optional port) is the name sent
  // and checked, or null.
  SslIo(io::Io* inner, SslVerifier* verifier, SslTrustManager* trustManager,
        const char* serverEndpoint, const SslCredentials* credentials);

  void setHandler(io::IoHandler* handler, bool wantReadable) override;
  void shutdown(bool flush, bool tellHandler) override;
  const char* displayName() override;
  const char* peerEndpoint() override;
  const char* peerAddress() override;
  const char* myEndpoint() override;
  void setTimeout(int32_t ms) override;

  // Why the connection ended: the handshake, verification or read failure,
  // else "SSL handshake failed".
  plat::Exception error();
  bool clientCertificateUsed() { return engine_->clientCertificateUsed(); }
  bool handshaking() const { return handshaking_; }
  SslEngine& engine() { return *engine_; }

  // The suites offered under each TlsProfile value, in preference order.
  static const std::vector<int32_t>& normalSuites();
  static const std::vector<int32_t>& highSuites();
  static plat::EnumParameter& tlsProfile();

  // Plaintext waiting to be encrypted. Its space leaves room for record
  // overhead in what the inner connection can still take.
  class SslOutStream : public rdr::MemIoStream {
   public:
    SslOutStream(Callback* callback, rdr::OutStream* innerOut);
    int32_t space() override;
    bool closeOutput() override { return false; }
    rdr::OutStream* bottomStream() override;

   private:
    rdr::OutStream* innerOut_;
  };

 protected:
  // The connection deletes itself once the inner one has ended.
  ~SslIo() override;

 private:
  void ioReadable(io::Io* io) override;
  void ioWritable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;
  void dataAvailable(rdr::MemIoStream* pipe) override;
  void spaceAvailable(rdr::MemIoStream* pipe) override;
  int32_t pendingBytes(rdr::MemIoStream*) override { return 0; }
  bool outputClosed(rdr::MemIoStream*) override { return true; }

  void handshakeStep();
  void readStep();
  // One decryption pass into inPipe; marks the end of reading.
  void decrypt();
  void endReading();
  void fillOnDemand();
  void pump();
  void keepError(const plat::Exception& e);

  io::Io* inner_;
  bool innerShutdownAsked_ = false;
  rdr::MemIoStream inPipe_;
  SslOutStream outPipe_;
  std::unique_ptr<SslEngine> engine_;
  std::unique_ptr<plat::Exception> pendingError_;
  SslVerifier* verifier_;
  bool handshaking_ = true;
  bool closed_ = false;
  bool readEnded_ = false;
  io::IoHandler* handler_ = nullptr;
  bool wantReadable_ = false;
  bool reading_ = false;
};

}  // namespace ssl
