#pragma once

#include <cstdint>
#include <memory>

#include "io/Io.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/Timer.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace hosted {

// The relay's refusal of a session ("Session rejected: " and the reason).
class DataRelayException : public plat::Exception {
 public:
  explicit DataRelayException(const char* text);
  ~DataRelayException() override;
};

// The framing of the data relay's handshake: a 16-byte greeting from the
// client, then frames of type, version 0, a u8 length and the payload.
namespace datarelay {

constexpr char kGreeting[] = "TESSALY DATA-RLY";
constexpr int kGreetingSize = 16;

enum FrameType : uint8_t {
  kIdentify = 0,
  kChallengeResponse = 1,
  kKeepAlive = 2,
  kStartTransferAck = 3,
  kFailed = 128,
  kChallenge = 129,
  kKeepAliveAck = 130,
  kStartTransfer = 131,
};

constexpr int kMinChallenge = 10;
constexpr int kResponseSize = 20;

struct Frame {
  uint8_t type = 0;
  uint8_t version = 0;
  uint8_t length = 0;
  uint8_t payload[255];
};

// Reads one whole frame, or throws rdr::BlockException when it has not all
// arrived (the caller rewinds to its checkpoint).
void readFrame(rdr::InStream& in, Frame& frame);
// Writes one frame (payload at most 255 bytes) without flushing.
void writeFrame(rdr::OutStream& out, uint8_t type, const uint8_t* payload, int32_t length);
// SHA-1 over the secret, the session id and the challenge.
void challengeResponse(const plat::MBuf& secret, const plat::MBuf& sessionId,
                       const uint8_t* challenge, int32_t challengeLength,
                       uint8_t (&out)[kResponseSize]);
// The text of a FAILED frame's reason.
plat::String reasonText(int reason);

}  // namespace datarelay

// The client side of the data relay's join: reaches the relay through the
// given connector, greets, identifies the session, proves knowledge of the
// relay secret and keeps the connection alive until the relay says the peer
// has joined. Then the raw connection goes to the owner, with whatever
// followed the relay's last frame still unread in its stream.
class DataRelayConnector : public io::IoConnectorBase,
                           private io::IoConnected,
                           private io::IoHandler {
 public:
  static constexpr int32_t kKeepAliveMs = 5000;
  static constexpr int32_t kMaxSessionId = 255;

  DataRelayConnector(std::unique_ptr<io::IoConnector> underlying, const plat::MBuf& sessionId,
                     const plat::MBuf& relaySecret);
  ~DataRelayConnector() override;

  // -1 (the default): wait for the peer as long as the relay does.
  void setJoinTimeoutMs(int32_t ms) { joinTimeoutMs_ = ms; }
  int32_t joinTimeoutMs() const { return joinTimeoutMs_; }

 protected:
  void start() override;
  void cancel() override;
  bool timerExpired(plat::Timer* timer) override;

 private:
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;
  void ioReadable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;

  void sendFrame(uint8_t type, const uint8_t* payload, int32_t length);
  // True when the frame handed the connection over.
  bool handleFrame(const datarelay::Frame& frame);
  void handOver();
  // Reports the failure once; the owner may delete this object meanwhile.
  void fail(const plat::Exception& reason);
  void release();

  std::unique_ptr<io::IoConnector> underlying_;
  io::Io* relayIo_ = nullptr;
  plat::MBuf sessionId_;
  plat::MBuf relaySecret_;
  bool challenged_ = false;
  bool done_ = false;
  int32_t joinTimeoutMs_ = -1;

  struct TimerHook : plat::Timer::Callback {
    explicit TimerHook(DataRelayConnector* o) : owner(o) {}
    bool timerExpired(plat::Timer* timer) override { return owner->timerExpired(timer); }
    DataRelayConnector* owner;
  } timerHook_{this};
  plat::Timer keepAliveTimer_;
  plat::Timer joinTimer_;
};

}  // namespace hosted
