#pragma once

#include <cstdint>

#include "io/DgramSwitch.h"
#include "io/Io.h"
#include "io/MtuModel.h"
#include "io/SctpDebug.h"
#include "io/SctpPacket.h"
#include "io/SctpStreams.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace io {

// The datagram layer gave up on the path; the association aborts.
class DgramAbortException : public plat::Exception {
 public:
  explicit DgramAbortException(const char* text);
  ~DgramAbortException() override;
};

// One SCTP association over a shared datagram switch, seen as a byte
// connection: one ordered byte stream each way, the INIT and State Cookie
// handshake (simultaneous opens included), and failure reported through
// the streams. Handlers hear from it only from zero-delay timers.
class SctpIo : public Io, private plat::Timer::Callback, private PacketAcceptor {
 public:
  enum State : uint32_t {
    kCookieWait = 0,
    kCookieEchoed = 1,
    kEstablished = 2,
    kShutdownPending = 3,
    kShutdownSent = 4,
    kShutdownReceived = 5,
    kShutdownAckSent = 6,
    kClosed = 7,
  };
  static const char* stateName(uint32_t state);

  static constexpr int32_t kInitTimeoutMs = 500;
  static constexpr uint32_t kMaxInitRetransmits = 5;
  // The default of SctpFallbackMtu: the MTU of paths that are not probed.
  static constexpr int32_t kDefaultMtu = 1200;
  static constexpr int32_t kHeartbeatIdleMs = 30000;
  static constexpr int32_t kHeartbeatQueueMs = 1000;
  static constexpr int32_t kProbeGapMs = 500;

  class ProgressCallback {
   public:
    virtual ~ProgressCallback();
    // A valid INIT ACK arrived.
    virtual void initAckReceived(SctpIo* association) = 0;
  };

  SctpIo(uint16_t localPort, uint16_t peerPort);
  SctpIo(const SctpIo&) = delete;
  SctpIo& operator=(const SctpIo&) = delete;

  // Active open; the state must be CLOSED.
  void connect(const plat::SharedPtr<DgramSwitch>& sw, ProgressCallback* progress);
  // Passive open with the values of a verified State Cookie.
  void acceptPeer(const plat::SharedPtr<DgramSwitch>& sw, uint32_t myTag, uint32_t peerTag,
                  uint32_t peerRwnd, uint32_t myInitialTsn, uint32_t peerInitialTsn,
                  int64_t cookieTime);
  // Sends an ABORT when the peer is known, then deletes the association.
  void abandon();
  // The association's saved form, its streams' after its own fields.
  // restore starts no timer and registers with no switch; a form outside
  // the association's bounds is refused (plat::ProtocolError).
  void save(rdr::OutStream& out);
  void restore(rdr::InStream& in);
  // Abandons every association of this thread still alive (at exit).
  static void abandonAll();
  static int32_t liveCount();

  // Io.
  void setHandler(IoHandler* handler, bool wantReadable) override;
  void shutdown(bool flush, bool tellHandler) override;
  void markReadable() override;
  plat::SharedPtr<DgramSwitch> dgramSwitch() override { return switch_; }
  const char* displayName() override;
  const char* peerEndpoint() override;
  const char* resolvedPeerEndpoint() override;
  const char* peerAddress() override;
  const char* myEndpoint() override;
  void setTimeout(int32_t) override {}

  // For the streams.
  // New bytes for the reader: a turn when the handler watches for input.
  void inputArrived();
  void markWritable();
  void transportError(const plat::Exception& e);
  void timeOut();
  void throwIfFailed() const;
  // Sends one built packet through the switch's datagram endpoint.
  void sendPacket(const SctpPacketWriter& packet);
  // Adds a queued HEARTBEAT to a packet being built when room allows.
  bool bundleHeartbeat(SctpPacketWriter& packet, int32_t room);
  int64_t now() const;

  uint32_t state() const { return state_; }
  uint32_t heartbeatPhase() const { return heartbeatPhase_; }
  bool announced() const { return announced_; }
  uint16_t localPort() const { return localPort_; }
  uint16_t peerPort() const { return peerPort_; }
  uint32_t myTag() const { return myTag_; }
  uint32_t peerTag() const { return peerTag_; }
  int32_t minMtu() const { return mtu_.minMtu; }
  const MtuModel& mtu() const { return mtu_; }
  uint32_t errorCount() const { return errorCount_; }
  void setErrorCount(uint32_t n) { errorCount_ = n; }
  uint32_t raiseErrorCount() { return errorCount_++; }
  const plat::Exception* error() const { return error_.get(); }
  bool probeCapable() const { return probeCapable_; }
  void setProbeCapable(bool capable) { probeCapable_ = capable; }
  SctpTrace& trace() { return trace_; }
  SctpInStream& inStream() { return inStream_; }
  SctpOutStream& outStream() { return outStream_; }

 private:
  ~SctpIo() override;

  bool timerExpired(plat::Timer* timer) override;
  void acceptPacket(int32_t length, const uint8_t* data) override;
  void packetError(const plat::Exception& e) override;

  void registerWith(const plat::SharedPtr<DgramSwitch>& sw);
  void initMtu();
  void sendInit(bool retransmit);
  void sendCookieEcho();
  void handleRetransmitTimer(bool init);
  void keepAliveStart();
  void sendAbort(const char* text);
  void fail(const plat::Exception& e);
  void failTimedOut(const char* text);
  void becomeClosed();
  void closeNow();

  // Chunk handlers: false stops the packet.
  bool handleChunk(const SctpChunkView& chunk, uint32_t tag, int32_t& nData, bool& anyTaken,
                   bool& immediate);
  void handleInit(const SctpChunkView& chunk, uint32_t tag);
  void handleInitAck(const SctpChunkView& chunk);
  void handleCookieEcho(const SctpChunkView& chunk, uint32_t tag);
  void handleCookieAck();
  void handleHeartbeat(const SctpChunkView& chunk);
  void handleHeartbeatAck(const SctpChunkView& chunk);
  void heartbeatExpired();
  void sendMtuProbe();
  void mtuProbeFailed(int32_t size, bool definite);
  // Phase and timer after a probe result.
  void mtuNextStep();
  void handleShutdown(const SctpChunkView& chunk);
  void handleShutdownAck();
  bool handleShutdownComplete(const SctpChunkView& chunk, uint32_t tag);
  // Starts the SHUTDOWN or SHUTDOWN ACK once everything sent is acknowledged.
  void sendShutdownIfDrained();
  // Sends a SHUTDOWN (ack false) or SHUTDOWN ACK; false after a failure
  // that ended the association.
  bool sendShutdownPacket(bool ack);
  void shutdownRetransmit();
  void shutdownGuardExpired();
  bool handleAbort(const SctpChunkView& chunk, uint32_t tag);
  bool handleUnknown(const SctpChunkView& chunk);
  void established(const char* why);

  // Handler notifications.
  void notifyReadable();
  void notifyWritable();
  void notifyClosed();

  uint32_t state_ = kClosed;
  // 0 MTU probe due, 1 probe outstanding, 2 idle, 3 HEARTBEAT queued,
  // 4 HEARTBEAT outstanding.
  uint32_t heartbeatPhase_ = 0;
  uint32_t errorCount_ = 0;
  bool announced_ = false;
  plat::SharedPtr<plat::Exception> error_;
  uint16_t localPort_;
  uint16_t peerPort_;
  uint32_t myTag_ = 0;
  uint32_t peerTag_ = 0;
  uint32_t myInitialTsn_ = 0;
  uint32_t initRetransmits_ = 0;
  plat::MBuf cookieKey_;
  int64_t initSentTime_ = 0;
  plat::MBuf peerCookie_;
  plat::Timer initTimer_;
  plat::Timer cookieTimer_;
  plat::Timer shutdownTimer_;
  plat::Timer guardTimer_;
  plat::Timer heartbeatTimer_;
  plat::Timer closeTimer_;
  plat::Timer readableTimer_;
  plat::Timer writableTimer_;
  int32_t shutdownTimerMs_ = 0;
  MtuModel mtu_;
  int32_t probeSize_ = 0;
  bool probeCapable_ = false;
  IoHandler* handler_ = nullptr;
  bool wantRead_ = false;
  bool shutdownRequested_ = false;
  SctpTrace trace_;
  SctpInStream inStream_;
  SctpOutStream outStream_;
  plat::SharedPtr<DgramSwitch> switch_;
  ProgressCallback* progress_ = nullptr;
  // Set while a packet is walked, so that a handler that ends the
  // association mid-packet stops the walk.
  bool* deleted_ = nullptr;
};

// Opens one association over a shared switch and hands it, established, to
// its callback as a connection.
class SctpConnector : public IoConnectorBase, private IoHandler, private SctpIo::ProgressCallback {
 public:
  SctpConnector(const plat::SharedPtr<DgramSwitch>& sw, uint16_t localPort = sctp::kPort,
                uint16_t peerPort = sctp::kPort);
  ~SctpConnector() override;

  using IoConnectorBase::connect;
  // Reaches the association before it is handed over (null after).
  SctpIo* association() const { return association_; }

 protected:
  void start() override;
  void cancel() override;

 private:
  void ioReadable(Io*) override {}
  void ioWritable(Io* io) override;
  void ioShutdown(Io* io) override;
  void initAckReceived(SctpIo* association) override;
  void giveUp();

  SctpIo* association_ = nullptr;
  bool abandonFlush_ = false;
  bool abandonTellHandler_ = false;
  plat::SharedPtr<DgramSwitch> switch_;
};

}  // namespace io
