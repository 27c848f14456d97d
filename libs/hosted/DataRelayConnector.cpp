#include "hosted/DataRelayConnector.h"

#include <cstring>

#include "crypto/Sha.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace hosted {

namespace {
plat::LogSrc vlog("DataRelay");
}  // namespace

DataRelayException::DataRelayException(const char* text) : plat::Exception(text) {
  setType("DataRelayException");
}

DataRelayException::~DataRelayException() = default;

namespace datarelay {

void readFrame(rdr::InStream& in, Frame& frame) {
  frame.type = in.readU8();
  frame.version = in.readU8();
  frame.length = in.readU8();
  in.copyBytes(frame.payload, frame.length);
}

void writeFrame(rdr::OutStream& out, uint8_t type, const uint8_t* payload, int32_t length) {
  PLAT_ASSERT(length >= 0 && length <= 255);
  out.writeU8(type);
  out.writeU8(0);
  out.writeU8(static_cast<uint8_t>(length));
  out.writeBytes(payload, length);
}

void challengeResponse(const plat::MBuf& secret, const plat::MBuf& sessionId,
                       const uint8_t* challenge, int32_t challengeLength,
                       uint8_t (&out)[kResponseSize]) {
  // The relay's own protocol asks for SHA-1.
  crypto::Sha sha(160, true);
  sha.update(size_t(secret.size()), secret.data());
  sha.update(size_t(sessionId.size()), sessionId.data());
  sha.update(size_t(challengeLength), challenge);
  sha.final(out, sizeof out);
}

plat::String reasonText(int reason) {
  switch (reason) {
    case 0:
      return plat::String("Invalid message");
    case 1:
      return plat::String("Unknown session Id");
    case 2:
      return plat::String("Invalid response to challenge");
    case 3:
      return plat::String("Timeout waiting for peer");
    default: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "unknown reason %d", reason);
      return plat::String(buf);
    }
  }
}

}  // namespace datarelay

using namespace datarelay;

DataRelayConnector::DataRelayConnector(std::unique_ptr<io::IoConnector> underlying,
                                       const plat::MBuf& sessionId, const plat::MBuf& relaySecret)
    : underlying_(std::move(underlying)), keepAliveTimer_(&timerHook_), joinTimer_(&timerHook_) {
  sessionId_.assign(sessionId);
  relaySecret_.setSecure(true);
  relaySecret_.assign(relaySecret);
}

DataRelayConnector::~DataRelayConnector() { release(); }

void DataRelayConnector::release() {
  keepAliveTimer_.cancel();
  joinTimer_.cancel();
  underlying_.reset();
  if (relayIo_) {
    io::Io* io = relayIo_;
    relayIo_ = nullptr;
    io->setHandler(nullptr, false);
    io->shutdown(false, false);
  }
}

void DataRelayConnector::start() {
  if (sessionId_.size() > kMaxSessionId) {
    // An IDENTIFY frame cannot carry it: refuse before reaching the relay.
    fail(plat::Exception("Data-Relay session id too long"));
    return;
  }
  underlying_->connect(static_cast<io::IoConnected*>(this));
}

void DataRelayConnector::cancel() {}

bool DataRelayConnector::timerExpired(plat::Timer* timer) {
  if (timer == &keepAliveTimer_) {
    try {
      vlog.debug("sending KEEP_ALIVE");
      sendFrame(kKeepAlive, nullptr, 0);
    } catch (const plat::Exception& e) {
      fail(e);
      return false;
    }
    return true;
  }
  if (timer == &joinTimer_) {
    fail(plat::Exception("Peer did not join Data-Relay session"));
    return false;
  }
  return io::IoConnectorBase::timerExpired(timer);
}

void DataRelayConnector::ioConnected(io::IoConnector*, io::Io* io) {
  vlog.debug("Underlying %s connection established", io->displayName());
  if (relayIo_) relayIo_->shutdown(false, false);
  relayIo_ = io;
  underlying_.reset();
  try {
    io->setHandler(this, true);
    io->out().writeBytes(kGreeting, kGreetingSize);
    sendFrame(kIdentify, sessionId_.data(), sessionId_.size());
    if (joinTimeoutMs_ >= 0) joinTimer_.start(joinTimeoutMs_);
    keepAliveTimer_.start(kKeepAliveMs);
  } catch (const plat::Exception& e) {
    fail(e);
  }
}

void DataRelayConnector::ioConnectFailed(io::IoConnector*, const plat::Exception& reason) {
  underlying_.reset();
  fail(reason);
}

void DataRelayConnector::ioReadable(io::Io* io) {
  if (io != relayIo_ || done_) return;
  rdr::InStream& in = io->in();
  try {
    // Every whole frame that has arrived, but nothing after START_TRANSFER.
    for (;;) {
      Frame frame;
      in.setCheckpoint();
      try {
        readFrame(in, frame);
      } catch (const rdr::BlockException&) {
        in.rewind();
        return;
      }
      // A later rewind, ours or the new owner's, comes back after this frame.
      in.setCheckpoint();
      if (handleFrame(frame)) return;
      if (done_) return;
    }
  } catch (const rdr::EndOfStream&) {
    fail(plat::Exception("Data-Relay ioShutdown"));
  } catch (const plat::Exception& e) {
    fail(e);
  }
}

bool DataRelayConnector::handleFrame(const Frame& frame) {
  if (frame.version != 0) {
    fail(plat::Exception("Unsupported protocol version"));
    return true;
  }
  switch (frame.type) {
    case kFailed:
      if (frame.length != 1) break;
      {
        plat::String reason = reasonText(frame.payload[0]);
        DataRelayException e("Session rejected: ");
        e.append(reason.get());
        vlog.debug("received FAILED: %s", e.msg());
        fail(e);
        return true;
      }
    case kChallenge:
      if (challenged_ || frame.length < kMinChallenge) break;
      {
        vlog.debug("received CHALLENGE");
        challenged_ = true;
        uint8_t response[kResponseSize];
        challengeResponse(relaySecret_, sessionId_, frame.payload, frame.length, response);
        sendFrame(kChallengeResponse, response, kResponseSize);
        std::memset(response, 0, sizeof response);
        return false;
      }
    case kKeepAliveAck:
      if (frame.length != 0) break;
      vlog.debug("received KEEP_ALIVE_ACK");
      return false;
    case kStartTransfer:
      if (!challenged_ || frame.length != 0) break;
      vlog.debug("received START_TRANSFER");
      sendFrame(kStartTransferAck, nullptr, 0);
      handOver();
      return true;
    default:
      break;
  }
  fail(plat::Exception("Server protocol error"));
  return true;
}

void DataRelayConnector::handOver() {
  keepAliveTimer_.cancel();
  joinTimer_.cancel();
  io::Io* io = relayIo_;
  relayIo_ = nullptr;
  done_ = true;
  io->setHandler(nullptr, false);
  notifyConnected(io);
}

void DataRelayConnector::ioShutdown(io::Io* io) {
  if (io != relayIo_) return;
  // The connection deletes itself after this call.
  relayIo_ = nullptr;
  fail(plat::Exception("Data-Relay ioShutdown"));
}

void DataRelayConnector::sendFrame(uint8_t type, const uint8_t* payload, int32_t length) {
  rdr::OutStream& out = relayIo_->out();
  writeFrame(out, type, payload, length);
  out.flush();
}

void DataRelayConnector::fail(const plat::Exception& reason) {
  if (done_) return;
  done_ = true;
  release();
  notifyFailed(reason);
}

}  // namespace hosted
