#include "ssl/SslIo.h"

#include <algorithm>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "ssl/MbedTlsEngine.h"
#include "ssl/SslException.h"
#include "ssl/SslVerifier.h"

namespace ssl {

namespace {

plat::LogSrc vlog("SslIo");

const char* const kProfileNames[] = {"Normal", "High", nullptr};
plat::EnumParameter gTlsProfile("TlsProfile", plat::LocDesc("ssl_param_tlsprofile"), "Normal",
                                kProfileNames);

constexpr int32_t kPipeItem = 10240;
constexpr int32_t kMaxRecord = 16384;

const std::vector<int32_t> kHigh = {0xC0AD, 0xC02C, 0xC030, 0xC02E, 0xC032, 0xC09D, 0x009D};
const std::vector<int32_t> kNormal = {
    0xC02B, 0xC02F, 0xCCA9, 0xCCA8, 0xC02C, 0xC030, 0xC02D, 0xC031, 0xC02E, 0xC032, 0x009C,
    0x009D, 0xC0AC, 0xC09C, 0xC0AD, 0xC09D, 0xC023, 0xC027, 0xC024, 0xC028, 0xC025, 0xC029,
    0xC026, 0xC02A, 0x003C, 0x003D, 0xC009, 0xC004, 0x002F, 0xC008, 0xC003, 0x000A};

// The copy kept of an error is a plain exception, whatever was caught.
std::unique_ptr<plat::Exception> copyOf(const plat::Exception& e) {
  return std::make_unique<plat::Exception>(e);
}

}  // namespace

const std::vector<int32_t>& SslIo::normalSuites() { return kNormal; }
const std::vector<int32_t>& SslIo::highSuites() { return kHigh; }
plat::EnumParameter& SslIo::tlsProfile() { return gTlsProfile; }

SslIo::SslOutStream::SslOutStream(Callback* callback, rdr::OutStream* innerOut)
    : rdr::MemIoStream(callback, -1, kPipeItem), innerOut_(innerOut) {}

int32_t SslIo::SslOutStream::space() {
  int32_t s = innerOut_->space();
  return ((std::max(s, int32_t(2048)) - 2048) / 10) * 8;
}

rdr::OutStream* SslIo::SslOutStream::bottomStream() { return innerOut_->bottomStream(); }

SslIo::SslIo(io::Io* inner, SslVerifier* verifier, SslTrustManager* trustManager,
             const char* serverEndpoint, const SslCredentials* credentials)
    : inner_(inner),
      inPipe_(this, -1, kPipeItem),
      outPipe_(this, &inner->out()),
      verifier_(verifier) {
  // Both pipes hold plaintext of the encrypted connection.
  inPipe_.setSecure(true);
  outPipe_.setSecure(true);
  registerMessages();
  engine_ = MbedTlsEngine::create(trustManager, gTlsProfile.value() == 1 ? kHigh : kNormal, {2},
                                  serverEndpoint, credentials);
  PLAT_ASSERT(verifier);
  setFlag(kSecureTransport);
}

SslIo::~SslIo() {
  pendingError_.reset();
  engine_.reset();
  if (inner_ && !innerShutdownAsked_) inner_->shutdown(true, false);
}

void SslIo::setHandler(io::IoHandler* handler, bool wantReadable) {
  handler_ = handler;
  wantReadable_ = wantReadable;
  if (closed_ || !inner_) return;
  // The handshake needs the peer's bytes whatever the user wants to read.
  // Once reading has ended the transport has nothing more to give, and its
  // end would only announce itself again and again.
  inner_->setHandler(handler ? this : nullptr, handshaking_ || (wantReadable && !readEnded_));
  if (!handler) return;
  // Plaintext (or its end) decrypted while an earlier handler held the
  // connection waits in the pipe: no new bytes on the transport will tell
  // this one about it.
  if (handshaking_ || (wantReadable && inPipe_.hasData())) inner_->markReadable();
}

const char* SslIo::displayName() { return inner_ ? inner_->displayName() : ""; }
const char* SslIo::peerEndpoint() { return inner_ ? inner_->peerEndpoint() : ""; }
const char* SslIo::peerAddress() { return inner_ ? inner_->peerAddress() : ""; }
const char* SslIo::myEndpoint() { return inner_ ? inner_->myEndpoint() : ""; }
void SslIo::setTimeout(int32_t ms) {
  if (inner_) inner_->setTimeout(ms);
}

plat::Exception SslIo::error() {
  if (!pendingError_) pendingError_ = std::make_unique<plat::Exception>("SSL handshake failed");
  return *pendingError_;
}

void SslIo::keepError(const plat::Exception& e) {
  pendingError_ = copyOf(e);
  inPipe_.setError(*pendingError_);
}

void SslIo::ioReadable(io::Io*) {
  if (handshaking_)
    handshakeStep();
  else
    readStep();
}

void SslIo::handshakeStep() {
  if (closed_ || !inner_) return;
  const char* endpoint = inner_->peerEndpoint();
  try {
    if (!engine_->handshake(inner_->in(), inner_->out())) return;
    verifier_->verify(engine_->peerCertificates(), endpoint);
    handshaking_ = false;
    in_ = &inPipe_;
    out_ = &outPipe_;
    if (!wantReadable_) inner_->setHandler(handler_ ? this : nullptr, false);
    if (handler_) handler_->ioWritable(this);
  } catch (const plat::Exception& e) {
    vlog.info("Handshaking error: %s", e.msg());
    pendingError_ = copyOf(e);
    shutdown(false, true);
    return;
  }
  // Records that came with the end of the handshake are already buffered:
  // no readiness will announce them.
  if (!closed_ && inner_ && wantReadable_ && inner_->in().nUnread() > 0) readStep();
}

void SslIo::readStep() {
  PLAT_ASSERT(!closed_);
  // After the end only what the pipe still holds is left to announce.
  if (!readEnded_) decrypt();
  if (!handler_) return;
  try {
    handler_->ioReadable(this);
  } catch (const rdr::BlockException&) {
  } catch (const plat::Exception& e) {
    vlog.error("ioReadable: %s", e.msg());
  }
}

void SslIo::decrypt() {
  bool wasReading = reading_;
  reading_ = true;
  try {
    engine_->read(inner_->in(), inPipe_);
  } catch (const SslException& e) {
    readEnded_ = true;
    if (e.code() == kConnectionClosed)
      inPipe_.closeOutput();
    else
      keepError(e);
  } catch (const rdr::EndOfStream&) {
    readEnded_ = true;
    keepError(SslException(kStreamTruncated, nullptr));
  } catch (const plat::Exception& e) {
    readEnded_ = true;
    keepError(e);
  } catch (...) {
    reading_ = wasReading;
    throw;
  }
  reading_ = wasReading;
  if (readEnded_) endReading();
}

void SslIo::endReading() {
  readEnded_ = true;
  // Nothing more can be read: the transport's end would otherwise keep
  // announcing itself until the user shuts down. Without a handler this
  // object is not the transport's handler either.
  if (inner_ && handler_) inner_->setHandler(this, false);
}

void SslIo::fillOnDemand() {
  PLAT_ASSERT(!closed_);
  if (readEnded_ || handshaking_ || !inner_) return;
  reading_ = true;
  try {
    engine_->read(inner_->in(), inPipe_);
  } catch (const rdr::EndOfStream&) {
    reading_ = false;
    endReading();
    throw SslException(kStreamTruncated, nullptr);
  } catch (const SslException& e) {
    reading_ = false;
    endReading();
    if (e.code() == kConnectionClosed) throw rdr::EndOfStream("SSL connection closed");
    throw;
  } catch (...) {
    reading_ = false;
    throw;
  }
  reading_ = false;
}

void SslIo::pump() {
  PLAT_ASSERT(!closed_);
  rdr::InStream& pending = outPipe_;
  for (;;) {
    if (pending.nUnread() == 0 && !pending.check(false, 1)) break;
    int32_t n = std::min(pending.nUnread(), kMaxRecord);
    engine_->write(pending.getPtr(), n, inner_->out());
    pending.consume(n);
    pending.setCheckpoint();
  }
  inner_->out().flush();
}

void SslIo::dataAvailable(rdr::MemIoStream* pipe) {
  if (pipe == &outPipe_) pump();
}

void SslIo::spaceAvailable(rdr::MemIoStream* pipe) {
  if (pipe == &inPipe_ && !reading_) fillOnDemand();
}

void SslIo::ioWritable(io::Io*) {
  if (handshaking_ || closed_ || !handler_) return;
  handler_->ioWritable(this);
}

void SslIo::shutdown(bool flush, bool tellHandler) {
  if (!tellHandler) handler_ = nullptr;
  if (!closed_) {
    try {
      if (inner_ && flush && !handshaking_) out_->flush();
      closed_ = true;
      if (inner_) {
        engine_->closeNotify(inner_->out());
        inner_->out().flush();
      }
    } catch (const plat::Exception& e) {
      vlog.debug("error flushing on close: %s", e.msg());
    }
    closed_ = true;
  }
  if (inner_ && !innerShutdownAsked_) {
    innerShutdownAsked_ = true;
    inner_->setHandler(this, false);
    inner_->shutdown(true, true);
  }
}

void SslIo::ioShutdown(io::Io*) {
  // The inner connection is ending and deletes itself.
  inner_ = nullptr;
  if (handler_) {
    try {
      handler_->ioShutdown(this);
    } catch (const plat::Exception& e) {
      vlog.error("Shutdown error: %s", e.msg());
    }
  }
  delete this;
}

}  // namespace ssl
