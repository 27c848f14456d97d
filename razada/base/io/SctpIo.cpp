#include "io/SctpIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "crypto/RandomStream.h"
#include "io/UdpDgram.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io {

namespace {

plat::LogSrc vlog("SctpIo");

constexpr int32_t kCookieKeyLen = 64;

// Every live association of this thread (each runs on the thread that made
// it), for abandoning them at exit. The list outlives the thread's other
// objects while associations remain, and goes with the thread once empty.
struct AssociationList {
  std::vector<SctpIo*>* list = new std::vector<SctpIo*>;
  ~AssociationList() {
    if (list->empty()) delete list;
  }
};

std::vector<SctpIo*>& associations() {
  thread_local AssociationList owner;
  return *owner.list;
}

const char* yesNo(bool b) { return b ? "true" : "false"; }

// A copy of the error that keeps its kind where the streams need it.
plat::Exception* copyError(const plat::Exception& e) {
  if (auto* s = dynamic_cast<const plat::SystemException*>(&e))
    return new plat::SystemException(*s);
  if (auto* a = dynamic_cast<const DgramAbortException*>(&e)) return new DgramAbortException(*a);
  return new plat::Exception(e);
}

// An error with the kind and type of another and a new text.
class RetextedException : public plat::SystemException {
 public:
  RetextedException(const plat::Exception& e, const char* text) {
    if (auto* s = dynamic_cast<const plat::SystemException*>(&e)) err_ = s->err();
    clear();
    append(text);
    setType(e.type());
  }
};

// A time-out with the platform's text, or the given one.
plat::SystemException timedOut(const char* text) {
  plat::SystemException e("", ETIMEDOUT);
  if (text) {
    RetextedException r(e, text);
    return r;
  }
  return e;
}

}  // namespace

DgramAbortException::DgramAbortException(const char* text) : plat::Exception(text) {
  setType("DgramAbort");
}
DgramAbortException::~DgramAbortException() = default;

SctpIo::ProgressCallback::~ProgressCallback() = default;

const char* SctpIo::stateName(uint32_t state) {
  static const char* const kNames[] = {"COOKIE-WAIT",       "COOKIE-ECHOED", "ESTABLISHED",
                                       "SHUTDOWN-PENDING",  "SHUTDOWN-SENT", "SHUTDOWN-RECEIVED",
                                       "SHUTDOWN-ACK-SENT", "CLOSED"};
  return state <= kClosed ? kNames[state] : "?";
}

SctpIo::SctpIo(uint16_t localPort, uint16_t peerPort)
    : localPort_(localPort),
      peerPort_(peerPort),
      initTimer_(this),
      cookieTimer_(this),
      shutdownTimer_(this),
      guardTimer_(this),
      heartbeatTimer_(this),
      closeTimer_(this),
      readableTimer_(this),
      writableTimer_(this),
      trace_(this, static_cast<uint32_t>(static_cast<int>(sctpLoggingParam()))),
      inStream_(*this),
      outStream_(*this) {
  in_ = &inStream_;
  out_ = &outStream_;
  cookieKey_.setSecure(true);
  associations().push_back(this);
}

SctpIo::~SctpIo() {
  if (deleted_) *deleted_ = true;
  if (switch_) switch_->setAcceptor(this, localPort_, peerPort_, false);
  auto& list = associations();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == this) {
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  switch_.reset();
  inStream_.stopSack();
  outStream_.stop();
  cookieKey_.clear();
}

int32_t SctpIo::liveCount() { return static_cast<int32_t>(associations().size()); }

void SctpIo::abandonAll() {
  auto& list = associations();
  while (!list.empty()) list.back()->abandon();
}

void SctpIo::save(rdr::OutStream& out) {
  writeProperties(out);
  out.writeU32(state_);
  out.writeU32(heartbeatPhase_);
  out.writeU32(errorCount_);
  out.writeU8(announced_ ? 1 : 0);
  out.writeU16(localPort_);
  out.writeU16(peerPort_);
  out.writeU32(myTag_);
  out.writeU32(peerTag_);
  out.writeU32(myInitialTsn_);
  out.writeU32(initRetransmits_);
  out.writeU8(wantRead_ ? 1 : 0);
  inStream_.serialize(out);
  outStream_.save(out);
}

void SctpIo::restore(rdr::InStream& in) {
  readProperties(in);
  const uint32_t state = in.readU32();
  const uint32_t phase = in.readU32();
  if (state > kClosed || phase > 4) throw plat::ProtocolError("SctpIo state out of bounds");
  state_ = state;
  heartbeatPhase_ = phase;
  errorCount_ = in.readU32();
  announced_ = in.readU8() != 0;
  localPort_ = in.readU16();
  peerPort_ = in.readU16();
  myTag_ = in.readU32();
  peerTag_ = in.readU32();
  myInitialTsn_ = in.readU32();
  initRetransmits_ = in.readU32();
  wantRead_ = in.readU8() != 0;
  inStream_.deserialize(in);
  outStream_.restore(in);
  outStream_.setRestoredState(state_ >= kEstablished && state_ != kClosed);
}

void SctpIo::abandon() {
  if (state_ != kClosed && peerTag_ != 0) sendAbort("Abandoning shutdown attempt");
  delete this;
}

int64_t SctpIo::now() const {
  plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return m ? m->monotonicNow() : plat::monotonicNow();
}

void SctpIo::registerWith(const plat::SharedPtr<DgramSwitch>& sw) {
  switch_ = sw;
  switch_->setAcceptor(this, localPort_, peerPort_, true);
}

void SctpIo::initMtu() { mtu_.init(switch_->dgram()->safeDgramSize(), probeCapable_); }

void SctpIo::connect(const plat::SharedPtr<DgramSwitch>& sw, ProgressCallback* progress) {
  PLAT_ASSERT(state_ == kClosed);
  progress_ = progress;
  {
    crypto::RandomStream random;
    myTag_ = 1 + random.readUniformU32(4294967294u);
  }
  registerWith(sw);
  initMtu();
  SCTP_TRACE(trace_, 1, "=> Received ULP connect():");
  SCTP_TRACE(trace_, 1, "    My Verification Tag <- %u", myTag_);
  SCTP_TRACE(trace_, 1, "    My MTU <- %d", mtu_.minMtu);
  SCTP_TRACE(trace_, 2, "Changing state to %s", stateName(kCookieWait));
  state_ = kCookieWait;
  myInitialTsn_ = 0;
  try {
    sendInit(false);
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send INIT: %s", e.msg());
    transportError(e);
  }
  SCTP_TRACE(trace_, 1, "<= (end of connect)");
}

void SctpIo::sendInit(bool retransmit) {
  initSentTime_ = now();
  uint8_t buf[sctp::kMaxPacket];
  SctpPacketWriter w(buf, sctp::kMaxPacket);
  w.writeCommonHeader(localPort_, peerPort_, 0);
  // Padded to the MTU, so that its answer shows the path carries that much.
  w.writeInitChunk(myTag_, inStream_.window(), 1, 1, myInitialTsn_, mtu_.minMtu);
  SCTP_TRACE(trace_, 2, "Sending INIT packet -> %u:", 0u);
  if (retransmit)
    SCTP_TRACE(trace_, 2, "    Initiate Tag=%u, a_rwnd=%d, OS=%d, MIS=%d", myTag_,
               static_cast<int>(inStream_.window()), 1, 1);
  else
    SCTP_TRACE(trace_, 2, "    Initiate Tag=%u, Peer Rwnd=%u, OS=%d, MOS=%d", myTag_,
               inStream_.window(), 1, 1);
  probeSize_ = mtu_.minMtu;
  if (!retransmit) {
    // The timer runs even when this first send fails and ends the association.
    SCTP_TRACE(trace_, 3, "Resending INIT in %dms", kInitTimeoutMs);
    initTimer_.start(kInitTimeoutMs);
  }
  sendPacket(w);
}

void SctpIo::sendCookieEcho() {
  uint8_t buf[sctp::kMaxPacket];
  SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(mtu_.minMtu));
  w.writeCommonHeader(localPort_, peerPort_, peerTag_);
  w.writeCookieEchoChunk(peerCookie_.data(), static_cast<uint32_t>(peerCookie_.size()));
  SCTP_TRACE(trace_, 2, "Sending COOKIE ECHO packet -> %u: %d-byte State Cookie", peerTag_,
             peerCookie_.size());
  sendPacket(w);
}

void SctpIo::sendPacket(const SctpPacketWriter& packet) {
  // A restored association has no switch until it is given one.
  if (!switch_) return;
  switch_->dgram()->sendBytes(packet.data(), static_cast<uint32_t>(packet.length()));
}

bool SctpIo::bundleHeartbeat(SctpPacketWriter& packet, int32_t room) {
  if (heartbeatPhase_ != 3 || room < 16 || !heartbeatTimer_.isRunning()) return false;
  const int64_t t = now();
  uint8_t info[8];
  for (int i = 0; i < 8; ++i) info[i] = static_cast<uint8_t>(uint64_t(t) >> (56 - 8 * i));
  SCTP_TRACE(trace_, 3, "Sending HEARTBEAT chunk");
  packet.writeHeartbeatChunk(info, sizeof(info));
  heartbeatPhase_ = 4;
  heartbeatTimer_.start(static_cast<int32_t>(outStream_.rto().rto() * 1.5));
  return true;
}

void SctpIo::handleRetransmitTimer(bool init) {
  const char* what = init ? "INIT" : "COOKIE ECHO";
  plat::Timer& timer = init ? initTimer_ : cookieTimer_;
  SCTP_TRACE(trace_, 2, "=> Handling %s timer, state=%s", what, stateName(state_));
  if (initRetransmits_++ >= kMaxInitRetransmits) {
    SCTP_TRACE(trace_, 1, "Reached Max.Init.Retransmits");
    failTimedOut(nullptr);
    SCTP_TRACE(trace_, 2, "<= (end of %s timer)", what);
    return;
  }
  const int32_t next = timer.intervalMs() * 2;
  try {
    SCTP_TRACE(trace_, 3, "Resending %s in %dms", what, next);
    timer.start(next);
    if (init)
      sendInit(true);
    else
      sendCookieEcho();
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send %s: %s", what, e.msg());
    transportError(e);
  }
  SCTP_TRACE(trace_, 2, "<= (end of %s timer)", what);
}

void SctpIo::acceptPeer(const plat::SharedPtr<DgramSwitch>& sw, uint32_t myTag, uint32_t peerTag,
                        uint32_t peerRwnd, uint32_t myInitialTsn, uint32_t peerInitialTsn,
                        int64_t cookieTime) {
  PLAT_ASSERT(state_ == kClosed);
  registerWith(sw);
  initMtu();
  SCTP_TRACE(trace_, 1, "Received peer connection from port %d", peerPort_);
  SCTP_TRACE(trace_, 2, "Changing state to %s:", stateName(kEstablished));
  SCTP_TRACE(trace_, 2, "    My Verification Tag <- %u", myTag);
  SCTP_TRACE(trace_, 2, "    Peer Verification Tag <- %u, Next TSN <- %u, Peer Rwnd <- %u", peerTag,
             peerInitialTsn, peerRwnd);
  SCTP_TRACE(trace_, 2, "    My MTU <- %d", mtu_.minMtu);
  myTag_ = myTag;
  peerTag_ = peerTag;
  myInitialTsn_ = myInitialTsn;
  inStream_.setNextTsn(peerInitialTsn);
  outStream_.setInitialParameters(peerRwnd, myInitialTsn, cookieTime);
  state_ = kEstablished;
  announced_ = true;
  markWritable();
  keepAliveStart();
}

void SctpIo::keepAliveStart() {
  // Without path MTU detection the fallback size is taken as given: a
  // passive side probing it could only end a working association.
  if (!probeCapable_ || (mtu_.verified && mtu_.maxMtu - mtu_.minMtu < MtuModel::kMinStep)) {
    heartbeatPhase_ = 2;
    heartbeatTimer_.start(kHeartbeatIdleMs);
  } else {
    sendMtuProbe();
  }
}

void SctpIo::sendMtuProbe() {
  const int32_t p = mtu_.nextProbe_ & ~3;
  SCTP_TRACE(trace_, 2, "Sending HEARTBEAT chunk to probe MTU of %d", p);
  const int64_t t = now();
  uint8_t info[10];
  for (int i = 0; i < 8; ++i) info[i] = static_cast<uint8_t>(uint64_t(t) >> (56 - 8 * i));
  info[8] = static_cast<uint8_t>(p >> 8);
  info[9] = static_cast<uint8_t>(p);
  heartbeatTimer_.start(static_cast<int32_t>(outStream_.rto().rto() * 1.5));
  heartbeatPhase_ = 1;
  probeSize_ = p;
  try {
    uint8_t buf[1500];
    SctpPacketWriter w(buf, 1500);
    w.writeCommonHeader(localPort_, peerPort_, peerTag_);
    w.writeHeartbeatChunk(info, sizeof(info));
    w.writePadChunk(p);
    sendPacket(w);
  } catch (DgramDropException&) {
    SCTP_TRACE(trace_, 2, "HEARTBEAT dropped");
    heartbeatPhase_ = 0;
  } catch (DgramFragException& e) {
    SCTP_TRACE(trace_, 2, "Failed to send HEARTBEAT: %s", e.msg());
    mtuProbeFailed(p, true);
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send HEARTBEAT: %s", e.msg());
    transportError(e);
  }
}

void SctpIo::mtuProbeFailed(int32_t size, bool definite) {
  if (mtu_.probeFailed(size, definite) && mtu_.minMtu >= size && !mtu_.verified) {
    sendAbort("MTU verification failed");
    failTimedOut("MTU verification failed");
    return;
  }
  mtuNextStep();
}

void SctpIo::mtuNextStep() {
  if (mtu_.nextProbeSize() > 0) {
    heartbeatPhase_ = 0;
    heartbeatTimer_.start(kProbeGapMs);
  } else {
    SCTP_TRACE(trace_, 2, "MTU search done: %d", mtu_.minMtu);
    heartbeatPhase_ = 2;
    heartbeatTimer_.start(kHeartbeatIdleMs);
  }
}

void SctpIo::heartbeatExpired() {
  switch (heartbeatPhase_) {
    case 0:
      if (outStream_.inRtoRecovery()) {
        SCTP_TRACE(trace_, 2, "MTU probe deferred due to congestion");
        heartbeatTimer_.start(kProbeGapMs);
      } else {
        sendMtuProbe();
      }
      return;
    case 1:
      SCTP_TRACE(trace_, 2, "MTU probe HEARTBEAT timed out");
      mtuProbeFailed(probeSize_, false);
      return;
    case 2:
      SCTP_TRACE(trace_, 3, "Queuing HEARTBEAT for %dms", kHeartbeatQueueMs);
      heartbeatPhase_ = 3;
      heartbeatTimer_.start(kHeartbeatQueueMs);
      return;
    case 3: {
      const int64_t t = now();
      uint8_t info[8];
      for (int i = 0; i < 8; ++i) info[i] = static_cast<uint8_t>(uint64_t(t) >> (56 - 8 * i));
      try {
        uint8_t buf[sctp::kMaxPacket];
        SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(mtu_.minMtu));
        w.writeCommonHeader(localPort_, peerPort_, peerTag_);
        w.writeHeartbeatChunk(info, sizeof(info));
        SCTP_TRACE(trace_, 3, "Sending queued HEARTBEAT packet -> %u", peerTag_);
        sendPacket(w);
        heartbeatPhase_ = 4;
        heartbeatTimer_.start(static_cast<int32_t>(outStream_.rto().rto() * 1.5));
      } catch (DgramDropException&) {
        SCTP_TRACE(trace_, 3, "HEARTBEAT dropped, resending in %dms", kHeartbeatQueueMs);
        heartbeatPhase_ = 3;
        heartbeatTimer_.start(kHeartbeatQueueMs);
      } catch (plat::Exception& e) {
        SCTP_TRACE(trace_, 1, "Failed to send HEARTBEAT: %s", e.msg());
        transportError(e);
      }
      return;
    }
    case 4:
      if (raiseErrorCount() >= 10) {
        SCTP_TRACE(trace_, 1, "Timing out the connection");
        timeOut();
        return;
      }
      outStream_.rto().backoff();
      SCTP_TRACE(trace_, 2, "HEARTBEAT timed out: rto <- %d, error count <- %u",
                 outStream_.rto().rto(), errorCount_);
      heartbeatPhase_ = 3;
      heartbeatTimer_.start(kHeartbeatQueueMs);
      return;
    default:
      return;
  }
}

void SctpIo::handleHeartbeatAck(const SctpChunkView& chunk) {
  if (heartbeatPhase_ != 4 && heartbeatPhase_ != 1) {
    SCTP_TRACE(trace_, 1, "Ignoring unexpected HEARTBEAT ACK");
    return;
  }
  const bool probe = heartbeatPhase_ == 1;
  const uint8_t* info = nullptr;
  uint16_t infoLen = 0;
  if (!parseHeartbeatChunk(chunk, info, infoLen) || infoLen != (probe ? 10 : 8)) {
    SCTP_TRACE(trace_, 1, "Ignoring invalid HEARTBEAT ACK");
    return;
  }
  SCTP_TRACE(trace_, 3, "-> Received HEARTBEAT ACK");
  uint64_t sent = 0;
  for (int i = 0; i < 8; ++i) sent = (sent << 8) | info[i];
  const int64_t t = now();
  outStream_.addRttSample(std::clamp(static_cast<int64_t>(sent), t - 600000000, t));
  // The peer answers: its silence so far is forgiven, so that an idle
  // association does not add up lost HEARTBEATs over hours.
  errorCount_ = 0;
  if (probe) {
    const int32_t size = (int32_t(info[8]) << 8) | info[9];
    if (size == probeSize_) {
      mtu_.probeSucceeded(size);
      vlog.debug("Raising max payload estimate to %d", static_cast<int>(mtu_.minMtu));
      switch_->dgram()->raiseMaxDgramSize(mtu_.minMtu, 0);
    }
    mtuNextStep();
  } else {
    heartbeatPhase_ = 2;
    if (heartbeatTimer_.isRunning()) {
      heartbeatTimer_.start(kHeartbeatIdleMs);
      SCTP_TRACE(trace_, 3, "Scheduled next HEARTBEAT in %dms", kHeartbeatIdleMs);
    }
  }
  SCTP_TRACE(trace_, 3, "<- (end of HEARTBEAT ACK)");
}

// Handler side.

void SctpIo::setHandler(IoHandler* handler, bool wantReadable) {
  handler_ = handler;
  wantRead_ = wantReadable;
  if (!handler || shutdownRequested_) {
    readableTimer_.cancel();
    writableTimer_.cancel();
    return;
  }
  if (wantReadable && inStream_.hasData())
    markReadable();
  else
    readableTimer_.cancel();
  markWritable();
}

bool SctpIo::timerExpired(plat::Timer* timer) {
  if (timer == &readableTimer_) {
    notifyReadable();
  } else if (timer == &writableTimer_) {
    notifyWritable();
  } else if (timer == &closeTimer_) {
    notifyClosed();
  } else if (timer == &initTimer_) {
    handleRetransmitTimer(true);
  } else if (timer == &cookieTimer_) {
    handleRetransmitTimer(false);
  } else if (timer == &heartbeatTimer_) {
    heartbeatExpired();
  } else if (timer == &shutdownTimer_) {
    shutdownRetransmit();
  } else if (timer == &guardTimer_) {
    shutdownGuardExpired();
  }
  return false;
}

// An explicit request: the owner may have stopped watching while it paused
// its reading, and its resume must still bring the turn, as no new DATA
// need arrive to wake it. An association that failed meanwhile gives the
// turn too, so that the read meets the error.
void SctpIo::markReadable() {
  const bool open = state_ == kEstablished || (state_ == kShutdownReceived && !shutdownRequested_);
  const bool failedUnseen = state_ == kClosed && error_ && !shutdownRequested_;
  if (handler_ && (open || failedUnseen) && announced_ && !readableTimer_.isRunning()) {
    SCTP_TRACE(trace_, 3, "markReadable");
    readableTimer_.start(0);
  }
}

void SctpIo::inputArrived() {
  if (wantRead_) markReadable();
}

void SctpIo::markWritable() {
  const bool open = state_ == kEstablished || (state_ == kShutdownReceived && !shutdownRequested_);
  if (handler_ && open && !writableTimer_.isRunning()) {
    SCTP_TRACE(trace_, 3, "markWritable");
    writableTimer_.start(0);
  }
}

void SctpIo::notifyReadable() {
  if (!handler_) return;
  try {
    handler_->ioReadable(this);
  } catch (rdr::BlockException&) {
  } catch (plat::Exception& e) {
    vlog.error("Read error: %s", e.msg());
    shutdown(false, true);
  }
}

void SctpIo::notifyWritable() {
  if (state_ == kEstablished) announced_ = true;
  if (!handler_) return;
  try {
    handler_->ioWritable(this);
  } catch (plat::Exception& e) {
    vlog.error("Write error: %s", e.msg());
    shutdown(false, true);
  }
}

void SctpIo::notifyClosed() {
  vlog.debug("shutdown complete %p", static_cast<void*>(this));
  IoHandler* h = handler_;
  handler_ = nullptr;
  if (h) {
    try {
      h->ioShutdown(this);
    } catch (plat::Exception& e) {
      vlog.error("Shutdown error: %s", e.msg());
    }
  }
  delete this;
}

void SctpIo::shutdown(bool flush, bool tellHandler) {
  PLAT_ASSERTF(!tellHandler || handler_, "!tellHandler || handler");
  if (shutdownRequested_) {
    if (!tellHandler) handler_ = nullptr;
    return;
  }
  vlog.debug("shutdown %p, flush %s (tellHandler %s)", static_cast<void*>(this), yesNo(flush),
             yesNo(tellHandler));
  SCTP_TRACE(trace_, 1, "=> Received ULP shutdown(), state=%s", stateName(state_));
  shutdownRequested_ = true;
  if (!tellHandler) handler_ = nullptr;
  readableTimer_.cancel();
  writableTimer_.cancel();
  if (state_ != kClosed && announced_ && state_ == kEstablished) {
    if (flush) {
      // Bytes still in the write window go into the queue first.
      try {
        outStream_.flush();
      } catch (plat::Exception& e) {
        SCTP_TRACE(trace_, 2, "Flush before shutdown failed: %s", e.msg());
      }
      // The flush may have asked to tell the handler: it asked to stop.
      readableTimer_.cancel();
      writableTimer_.cancel();
    }
    SCTP_TRACE(trace_, 2, "Changing state to %s", stateName(kShutdownPending));
    state_ = kShutdownPending;
    inStream_.closeOutput();
    if (!flush) outStream_.discardUntransmitted();
    guardTimer_.start(outStream_.shutdownGuardMs());
    if (outStream_.queueEmpty()) sendShutdownIfDrained();
    SCTP_TRACE(trace_, 1, "<= (end of shutdown)");
    return;
  }
  if (state_ != kClosed && announced_ && state_ == kShutdownReceived) {
    guardTimer_.start(outStream_.shutdownGuardMs());
    if (outStream_.queueEmpty()) sendShutdownIfDrained();
    SCTP_TRACE(trace_, 1, "<= (end of shutdown)");
    return;
  }
  if (state_ != kClosed && announced_ && state_ >= kShutdownPending) {
    SCTP_TRACE(trace_, 1, "<= (end of shutdown)");
    return;
  }
  if (state_ != kClosed) {
    SCTP_TRACE(trace_, 2, "Changing state to %s: giving up on connection establishment",
               stateName(kClosed));
    if (peerTag_) sendAbort("Abandoning connection attempt");
  }
  becomeClosed();
  closeTimer_.start(0);
  SCTP_TRACE(trace_, 1, "<= (end of shutdown)");
}

void SctpIo::sendShutdownIfDrained() {
  bool ack;
  if (state_ == kShutdownPending) {
    guardTimer_.start(outStream_.shutdownGuardMs());
    ack = false;
  } else if (state_ == kShutdownReceived && shutdownRequested_) {
    ack = true;
  } else {
    return;
  }
  const uint32_t next = ack ? kShutdownAckSent : kShutdownSent;
  SCTP_TRACE(trace_, 2, "Changing state to %s (no more outstanding data)", stateName(next));
  state_ = next;
  heartbeatTimer_.cancel();
  shutdownTimerMs_ = outStream_.rto().rto();
  SCTP_TRACE(trace_, 2, "Resending %s in %dms", ack ? "SHUTDOWN ACK" : "SHUTDOWN",
             shutdownTimerMs_);
  shutdownTimer_.start(shutdownTimerMs_);
  sendShutdownPacket(ack);
}

bool SctpIo::sendShutdownPacket(bool ack) {
  const char* what = ack ? "SHUTDOWN ACK" : "SHUTDOWN";
  try {
    uint8_t buf[sctp::kMaxPacket];
    SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(mtu_.minMtu));
    w.writeCommonHeader(localPort_, peerPort_, peerTag_);
    SCTP_TRACE(trace_, 2, "-> Sending %s packet -> %u", what, peerTag_);
    if (ack) {
      w.writeShutdownAckChunk();
    } else {
      inStream_.writeShutdown(w);
      // The SHUTDOWN carries the acknowledgement.
      inStream_.stopSack();
    }
    SCTP_TRACE(trace_, 2, "<- (end of %s packet)", what);
    sendPacket(w);
  } catch (DgramDropException&) {
    SCTP_TRACE(trace_, 2, "%s dropped", what);
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send %s: %s", what, e.msg());
    transportError(e);
    return false;
  }
  return true;
}

void SctpIo::shutdownRetransmit() {
  if (raiseErrorCount() >= 10) {
    SCTP_TRACE(trace_, 1, "Handling shutdown retransmission timer: timing out the connection");
    timeOut();
    return;
  }
  SCTP_TRACE(trace_, 2, "=> Handling shutdown retransmission timer: error count <- %u",
             errorCount_);
  if (state_ == kShutdownSent || state_ == kShutdownAckSent) {
    const bool ack = state_ == kShutdownAckSent;
    shutdownTimerMs_ = std::min(60000, std::max(1, shutdownTimerMs_) * 2);
    SCTP_TRACE(trace_, 2, "Resending %s in %dms", ack ? "SHUTDOWN ACK" : "SHUTDOWN",
               shutdownTimerMs_);
    shutdownTimer_.start(shutdownTimerMs_);
    sendShutdownPacket(ack);
  }
  SCTP_TRACE(trace_, 2, "<= (end of shutdown retransmission timer)");
}

void SctpIo::shutdownGuardExpired() {
  SCTP_TRACE(trace_, 2, "=> Handling shutdown guard timer");
  if (state_ == kShutdownPending && outStream_.unflushedBytes() > 0) {
    SCTP_TRACE(trace_, 2, "Giving up on unflushed data and proceeding with shutdown");
    outStream_.discardUntransmitted();
    guardTimer_.start(outStream_.shutdownGuardMs());
    if (outStream_.queueEmpty()) sendShutdownIfDrained();
  } else {
    if (peerTag_) sendAbort("Shutdown timed out");
    failTimedOut("Shutdown timed out");
  }
  SCTP_TRACE(trace_, 2, "<= (end of shutdown guard timer)");
}

void SctpIo::handleShutdown(const SctpChunkView& chunk) {
  uint32_t cum = 0;
  if (!parseShutdownChunk(chunk, cum)) {
    SCTP_TRACE(trace_, 1, "Ignoring invalid SHUTDOWN");
    return;
  }
  SCTP_TRACE(trace_, 2, "-> Received SHUTDOWN: Cumulative TSN Ack=%u", cum);
  inStream_.stopSack();
  switch (state_) {
    case kEstablished:
      SCTP_TRACE(trace_, 2, "Changing state to %s", stateName(kShutdownReceived));
      state_ = kShutdownReceived;
      inStream_.closeOutput();
      outStream_.discardUntransmitted();
      if (!announced_) {
        plat::SystemException e("", ECONNRESET);
        RetextedException r(e, "Received SHUTDOWN during establishment");
        fail(r);
        return;
      }
      if (wantRead_)
        markReadable();
      else
        markWritable();
      break;
    case kShutdownPending:
      SCTP_TRACE(trace_, 2, "Changing state to %s (simultaneous close, SHUTDOWN not sent)",
                 stateName(kShutdownReceived));
      state_ = kShutdownReceived;
      outStream_.discardUntransmitted();
      break;
    case kShutdownSent:
      SCTP_TRACE(trace_, 2, "Changing state to %s (simultaneous close)",
                 stateName(kShutdownAckSent));
      state_ = kShutdownAckSent;
      shutdownTimerMs_ = outStream_.rto().rto();
      SCTP_TRACE(trace_, 2, "Resending SHUTDOWN ACK in %dms", shutdownTimerMs_);
      shutdownTimer_.start(shutdownTimerMs_);
      if (!sendShutdownPacket(true)) return;
      break;
    default:
      SCTP_TRACE(trace_, 2, "Processed SHUTDOWN acknowledgement only");
      break;
  }
  outStream_.processShutdown(cum);
  if (outStream_.queueEmpty()) sendShutdownIfDrained();
  SCTP_TRACE(trace_, 2, "<- (end of SHUTDOWN)");
}

void SctpIo::handleShutdownAck() {
  SCTP_TRACE(trace_, 2, "-> Received SHUTDOWN ACK");
  const bool simultaneous = state_ == kShutdownAckSent;
  if (state_ == kShutdownSent) inStream_.stopSack();
  SCTP_TRACE(trace_, 2, "Changing state to %s%s", stateName(kClosed),
             simultaneous ? " (simultaneous close)" : "");
  try {
    uint8_t buf[sctp::kMaxPacket];
    SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(mtu_.minMtu));
    w.writeCommonHeader(localPort_, peerPort_, peerTag_);
    w.writeShutdownCompleteChunk();
    SCTP_TRACE(trace_, 2, "Sending SHUTDOWN COMPLETE packet -> %u", peerTag_);
    sendPacket(w);
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send SHUTDOWN COMPLETE: %s", e.msg());
  }
  becomeClosed();
  closeTimer_.start(0);
}

bool SctpIo::handleShutdownComplete(const SctpChunkView& chunk, uint32_t tag) {
  const bool t = chunk.flags() & sctp::kFlagT;
  if (tag != (t ? peerTag_ : myTag_)) {
    SCTP_TRACE(trace_, 1, "Ignoring invalid SHUTDOWN COMPLETE");
    return true;
  }
  SCTP_TRACE(trace_, 2, "-> Received SHUTDOWN COMPLETE");
  SCTP_TRACE(trace_, 2, "Changing state to %s", stateName(kClosed));
  becomeClosed();
  closeTimer_.start(0);
  return false;
}

void SctpIo::becomeClosed() {
  state_ = kClosed;
  initTimer_.cancel();
  cookieTimer_.cancel();
  shutdownTimer_.cancel();
  guardTimer_.cancel();
  heartbeatTimer_.cancel();
  outStream_.stop();
  inStream_.stopSack();
}

void SctpIo::sendAbort(const char* text) {
  SCTP_TRACE(trace_, 1, "Aborting connection: %s", text);
  try {
    uint8_t buf[sctp::kMaxPacket];
    SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(mtu_.minMtu));
    w.writeCommonHeader(localPort_, peerPort_, peerTag_);
    w.writeAbortChunk(text);
    SCTP_TRACE(trace_, 2, "Sending ABORT packet -> %u", peerTag_);
    sendPacket(w);
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send ABORT: %s", e.msg());
  }
}

// Failure.

void SctpIo::fail(const plat::Exception& e) {
  // The first error is the one the user sees; the association is closed by then.
  if (error_) return;
  if (e.type()[0])
    SCTP_TRACE(trace_, 1, "Changing state to %s: error <- [%s] %s", stateName(kClosed), e.type(),
               e.msg());
  else
    SCTP_TRACE(trace_, 1, "Changing state to %s: error <- %s", stateName(kClosed), e.msg());
  error_ = plat::SharedPtr<plat::Exception>(copyError(e));
  inStream_.setError(*error_);
  const bool open = state_ != kClosed && state_ >= kEstablished;
  if (!shutdownRequested_ && open && announced_) {
    // The handler reads or writes next and meets the error.
    if (wantRead_) {
      writableTimer_.cancel();
      if (handler_ && !readableTimer_.isRunning()) readableTimer_.start(0);
    } else if (handler_ && !writableTimer_.isRunning()) {
      writableTimer_.start(0);
    }
  } else {
    readableTimer_.cancel();
    writableTimer_.cancel();
    closeTimer_.start(0);
  }
  becomeClosed();
}

void SctpIo::failTimedOut(const char* text) { fail(timedOut(text)); }

void SctpIo::timeOut() { failTimedOut(nullptr); }

void SctpIo::transportError(const plat::Exception& e) {
  if (dynamic_cast<const DgramAbortException*>(&e) && state_ != kClosed && peerTag_)
    sendAbort(e.msg());
  // Room for the prefix too; the exception cuts the text to its own size.
  char text[plat::Exception::kMsgSize + 32];
  std::snprintf(text, sizeof(text), "Transport error: %s", e.msg());
  if (dynamic_cast<const DgramAbortException*>(&e)) {
    DgramAbortException a(text);
    fail(a);
  } else {
    RetextedException r(e, text);
    if (dynamic_cast<const plat::SystemException*>(&e))
      fail(r);
    else
      fail(plat::Exception(static_cast<const plat::Exception&>(r)));
  }
}

void SctpIo::throwIfFailed() const {
  if (!error_) return;
  if (auto* s = dynamic_cast<const plat::SystemException*>(error_.get())) throw *s;
  if (auto* a = dynamic_cast<const DgramAbortException*>(error_.get())) throw *a;
  throw *error_;
}

void SctpIo::packetError(const plat::Exception& e) {
  SCTP_TRACE(trace_, 1, "Reading packet failed, error: %s", e.msg());
  if (dynamic_cast<const DgramFragException*>(&e)) return;
  transportError(e);
}

// Receiving.

void SctpIo::acceptPacket(int32_t length, const uint8_t* data) {
  if (length < sctp::kHeaderLen) {
    SCTP_TRACE(trace_, 1, "Received a non-SCTP packet");
    return;
  }
  const uint32_t tag =
      (uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | data[7];
  SCTP_TRACE(trace_, 2, "=> Received packet[%d->%d,%u]", (data[0] << 8) | data[1],
             (data[2] << 8) | data[3], tag);
  bool deleted = false;
  bool* outer = deleted_;
  deleted_ = &deleted;
  try {
    SCTP_TRACE(trace_, 2, "Processing packet for association, state=%s", stateName(state_));
    int32_t nData = 0;
    bool anyTaken = false, immediate = false, aborted = false;
    const bool whole = walkSctpChunks(length, data, [&](const SctpChunkView& chunk) {
      if (!handleChunk(chunk, tag, nData, anyTaken, immediate)) {
        aborted = state_ == kClosed && error_;
        return false;
      }
      return !deleted;
    });
    if (!whole) SCTP_TRACE(trace_, 1, "Skipping invalid chunk");
    if (!deleted && !aborted) inStream_.packetProcessed(nData, anyTaken, immediate);
    if (!deleted) SCTP_TRACE(trace_, 2, "<= (end of packet)");
  } catch (plat::Exception& e) {
    if (!deleted) SCTP_TRACE(trace_, 2, "<= (end of packet, processing error: %s)", e.msg());
  }
  if (!deleted) deleted_ = outer;
}

bool SctpIo::handleChunk(const SctpChunkView& chunk, uint32_t tag, int32_t& nData, bool& anyTaken,
                         bool& immediate) {
  const uint8_t type = chunk.type();
  const bool own = tag == myTag_;
  auto unexpected = [&]() {
    SCTP_TRACE(trace_, 1, "Received chunk at unexpected state: type %d", type);
    return true;
  };
  switch (type) {
    case sctp::kData:
      if (!own ||
          !(state_ == kEstablished || state_ == kShutdownPending || state_ == kShutdownSent))
        return unexpected();
      ++nData;
      if (inStream_.handleDataChunk(chunk, immediate)) anyTaken = true;
      return true;
    case sctp::kInit:
      if (tag != 0 || !(state_ == kCookieWait || state_ == kCookieEchoed)) return unexpected();
      handleInit(chunk, tag);
      return true;
    case sctp::kInitAck:
      if (!own || state_ != kCookieWait) return unexpected();
      handleInitAck(chunk);
      return true;
    case sctp::kSack:
      if (!own ||
          !(state_ == kEstablished || state_ == kShutdownPending || state_ == kShutdownReceived))
        return unexpected();
      outStream_.processSack(chunk);
      if (outStream_.queueEmpty()) sendShutdownIfDrained();
      return state_ != kClosed;
    case sctp::kHeartbeat:
      if (!own || state_ == kCookieWait || state_ == kClosed) return unexpected();
      handleHeartbeat(chunk);
      return true;
    case sctp::kHeartbeatAck:
      if (!own || state_ < kEstablished || state_ > kShutdownAckSent) return unexpected();
      handleHeartbeatAck(chunk);
      return true;
    case sctp::kAbort:
      if (state_ == kClosed) return unexpected();
      return handleAbort(chunk, tag);
    case sctp::kShutdown:
      if (!own || state_ < kEstablished || state_ > kShutdownReceived) return unexpected();
      handleShutdown(chunk);
      return state_ != kClosed;
    case sctp::kShutdownAck:
      if (!own || !(state_ == kShutdownSent || state_ == kShutdownAckSent)) return unexpected();
      handleShutdownAck();
      return false;
    case sctp::kError:
      if (state_ == kClosed) return unexpected();
      SCTP_TRACE(trace_, 1, "Received ERROR: %s", describeErrorCauses(chunk).c_str());
      return true;
    case sctp::kCookieEcho:
      if (state_ == kCookieWait || state_ == kCookieEchoed || (state_ == kEstablished && own)) {
        handleCookieEcho(chunk, tag);
        return true;
      }
      unexpected();
      if (state_ == kShutdownAckSent) {
        try {
          uint8_t buf[sctp::kMaxPacket];
          SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(mtu_.minMtu));
          w.writeCommonHeader(localPort_, peerPort_, peerTag_);
          w.writeCookieShuttingDownError();
          SCTP_TRACE(trace_, 2, "Sending ERROR packet -> %u: Cookie Received While Shutting Down",
                     peerTag_);
          sendPacket(w);
        } catch (plat::Exception& e) {
          SCTP_TRACE(trace_, 1, "Failed to send ERROR: %s", e.msg());
        }
      }
      return true;
    case sctp::kCookieAck:
      if (!own) return unexpected();
      handleCookieAck();
      return true;
    case sctp::kShutdownComplete:
      if (state_ != kShutdownAckSent) return unexpected();
      return handleShutdownComplete(chunk, tag);
    case sctp::kPad:
      SCTP_TRACE(trace_, 3, "Received PAD: %d bytes", static_cast<int>(chunk.length));
      return true;
    default:
      return handleUnknown(chunk);
  }
}

bool SctpIo::handleUnknown(const SctpChunkView& chunk) {
  const uint8_t type = chunk.type();
  SCTP_TRACE(trace_, 1, "Received unknown chunk: type 0x%x", type);
  if (type & 0x40) {
    try {
      uint8_t buf[sctp::kMaxPacket];
      SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(mtu_.minMtu));
      w.writeCommonHeader(localPort_, peerPort_, peerTag_);
      w.writeUnrecognizedChunkError(chunk);
      SCTP_TRACE(trace_, 2, "Sending ERROR packet -> %u: Unrecognized Chunk Type", peerTag_);
      sendPacket(w);
    } catch (plat::Exception& e) {
      SCTP_TRACE(trace_, 1, "Failed to send ERROR: %s", e.msg());
      transportError(e);
      return false;
    }
  }
  return (type & 0x80) != 0;
}

void SctpIo::handleInit(const SctpChunkView& chunk, uint32_t) {
  SctpInitInfo init;
  if (!parseInitChunk(chunk, init)) {
    SCTP_TRACE(trace_, 1, "Ignoring invalid INIT");
    return;
  }
  SCTP_TRACE(trace_, 2, "-> Received INIT (simultaneous open)");
  try {
    if (cookieKey_.empty()) {
      crypto::RandomStream random;
      cookieKey_.assign(0, nullptr, kCookieKeyLen);
      random.copyBytes(cookieKey_.data(), kCookieKeyLen);
    }
    uint8_t cookie[sctp::kStateCookieLen];
    makeStateCookie(cookie, cookieKey_, myTag_, chunk, myInitialTsn_, now());
    uint8_t buf[sctp::kMaxPacket];
    SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(mtu_.minMtu));
    w.writeCommonHeader(localPort_, peerPort_, init.initiateTag);
    w.writeInitAckChunk(myTag_, inStream_.window(), 1, 1, myInitialTsn_, cookie, sizeof(cookie));
    SCTP_TRACE(trace_, 2, "Sending INIT ACK packet -> %u:", init.initiateTag);
    SCTP_TRACE(trace_, 2, "    Initiate Tag=%u, a_rwnd=%d, OS=%d, MIS=%d, %d-byte State Cookie",
               myTag_, static_cast<int>(inStream_.window()), 1, 1, sctp::kStateCookieLen);
    sendPacket(w);
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send INIT ACK: %s", e.msg());
  }
  SCTP_TRACE(trace_, 2, "<- (end of INIT)");
}

void SctpIo::handleInitAck(const SctpChunkView& chunk) {
  SctpInitInfo ack;
  plat::MBuf cookie;
  if (!parseInitAckChunk(chunk, ack, cookie)) {
    SCTP_TRACE(trace_, 1, "Ignoring invalid INIT ACK");
    return;
  }
  SCTP_TRACE(trace_, 2, "-> Received INIT ACK");
  peerCookie_ = std::move(cookie);
  if (progress_) progress_->initAckReceived(this);
  // The padded INIT got through: the path carries probeSize_ bytes.
  if (probeSize_ > 0) {
    mtu_.probeSucceeded(probeSize_);
    vlog.debug("Initialising max payload estimate to %d", static_cast<int>(probeSize_));
    switch_->dgram()->raiseMaxDgramSize(probeSize_, 0);
  }
  try {
    peerTag_ = ack.initiateTag;
    sendCookieEcho();
    SCTP_TRACE(trace_, 2, "Changing state to %s:", stateName(kCookieEchoed));
    SCTP_TRACE(trace_, 2, "    Peer Verification Tag <- %u, Next TSN <- %u, Peer Rwnd <- %u",
               ack.initiateTag, ack.initialTsn, ack.rwnd);
    state_ = kCookieEchoed;
    inStream_.setNextTsn(ack.initialTsn);
    outStream_.setInitialParameters(ack.rwnd, myInitialTsn_, initSentTime_);
    initRetransmits_ = 0;
    initTimer_.cancel();
    SCTP_TRACE(trace_, 3, "Resending COOKIE ECHO in %dms", kInitTimeoutMs);
    cookieTimer_.start(kInitTimeoutMs);
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send COOKIE ECHO: %s", e.msg());
    transportError(e);
  }
  SCTP_TRACE(trace_, 2, "<- (end of INIT ACK)");
}

void SctpIo::handleCookieEcho(const SctpChunkView& chunk, uint32_t tag) {
  SctpCookieInfo c;
  if (!checkStateCookie(chunk.data + 4, chunk.length - 4, cookieKey_, myTag_, now(), c) ||
      tag != c.myTag) {
    SCTP_TRACE(trace_, 1, "Ignoring invalid COOKIE ECHO");
    return;
  }
  SCTP_TRACE(trace_, 2, "-> Received COOKIE ECHO");
  try {
    uint8_t buf[sctp::kMaxPacket];
    SctpPacketWriter w(buf, SctpPacketWriter::capacityFor(mtu_.minMtu));
    w.writeCommonHeader(localPort_, peerPort_, c.peerTag);
    w.writeCookieAckChunk();
    SCTP_TRACE(trace_, 2, "Sending COOKIE ACK packet -> %u", c.peerTag);
    sendPacket(w);
    if (state_ != kEstablished) {
      SCTP_TRACE(trace_, 2, "Changing state to %s:", stateName(kEstablished));
      SCTP_TRACE(trace_, 2, "    Peer Verification Tag <- %u, Next TSN <- %u, Peer Rwnd <- %u",
                 c.peerTag, c.peerInitialTsn, c.peerRwnd);
      myTag_ = c.myTag;
      myInitialTsn_ = c.myInitialTsn;
      peerTag_ = c.peerTag;
      inStream_.setNextTsn(c.peerInitialTsn);
      outStream_.setInitialParameters(c.peerRwnd, myInitialTsn_, c.created);
      SCTP_TRACE(trace_, 2, "Stopping initialization timers (simultaneous open)");
      initTimer_.cancel();
      cookieTimer_.cancel();
      established("COOKIE ECHO");
    }
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send COOKIE ACK: %s", e.msg());
    transportError(e);
  }
  SCTP_TRACE(trace_, 2, "<- (end of COOKIE ECHO)");
}

void SctpIo::handleCookieAck() {
  if (state_ != kCookieEchoed) {
    SCTP_TRACE(trace_, 2, "Ignoring COOKIE ACK (duplicate)");
    return;
  }
  SCTP_TRACE(trace_, 2, "Changing state to %s", stateName(kEstablished));
  cookieTimer_.cancel();
  established("COOKIE ACK");
}

void SctpIo::established(const char*) {
  state_ = kEstablished;
  markWritable();
  keepAliveStart();
  // Bytes written while the handshake ran go out now.
  outStream_.flush();
}

void SctpIo::handleHeartbeat(const SctpChunkView& chunk) {
  const uint8_t* info = nullptr;
  uint16_t infoLen = 0;
  if (!parseHeartbeatChunk(chunk, info, infoLen)) {
    SCTP_TRACE(trace_, 1, "Ignoring invalid HEARTBEAT");
    return;
  }
  SCTP_TRACE(trace_, 3, "-> Received HEARTBEAT");
  if (state_ == kShutdownAckSent)
    SCTP_TRACE(trace_, 1, "Peer should not have sent HEARTBEAT in state %s", stateName(state_));
  try {
    uint8_t buf[sctp::kMaxPacket];
    // An MTU probe's answer must come back whatever the size was.
    SctpPacketWriter w(buf, sctp::kMaxPacket);
    w.writeCommonHeader(localPort_, peerPort_, peerTag_);
    w.writeHeartbeatAckChunk(info, infoLen);
    SCTP_TRACE(trace_, 3, "Sending HEARTBEAT ACK packet -> %u: %d bytes", peerTag_, w.length());
    sendPacket(w);
  } catch (plat::Exception& e) {
    SCTP_TRACE(trace_, 1, "Failed to send HEARTBEAT ACK: %s", e.msg());
  }
  SCTP_TRACE(trace_, 3, "<- (end of HEARTBEAT)");
}

bool SctpIo::handleAbort(const SctpChunkView& chunk, uint32_t tag) {
  const plat::String causes = describeErrorCauses(chunk);
  const bool t = chunk.flags() & sctp::kFlagT;
  if (tag != (t ? peerTag_ : myTag_)) {
    SCTP_TRACE(trace_, 1, "Ignoring invalid ABORT (message: %s)", causes.c_str());
    return true;
  }
  SCTP_TRACE(trace_, 2, "-> Received ABORT");
  char text[plat::Exception::kMsgSize];
  std::snprintf(text, sizeof(text), "Connection aborted by peer (%s)", causes.c_str());
  plat::SystemException e("", ECONNRESET);
  RetextedException r(e, text);
  fail(r);
  SCTP_TRACE(trace_, 2, "<- (end of ABORT)");
  return false;
}

const char* SctpIo::displayName() { return switch_ ? switch_->dgram()->displayName() : ""; }
const char* SctpIo::peerEndpoint() { return switch_ ? switch_->dgram()->peerEndpoint() : nullptr; }
const char* SctpIo::resolvedPeerEndpoint() {
  return switch_ ? switch_->dgram()->resolvedPeerEndpoint() : nullptr;
}
const char* SctpIo::peerAddress() { return switch_ ? switch_->dgram()->peerAddress() : nullptr; }
const char* SctpIo::myEndpoint() { return switch_ ? switch_->dgram()->myEndpoint() : nullptr; }

// The connector.

SctpConnector::SctpConnector(const plat::SharedPtr<DgramSwitch>& sw, uint16_t localPort,
                             uint16_t peerPort)
    : association_(new SctpIo(localPort, peerPort)), switch_(sw) {}

SctpConnector::~SctpConnector() {
  switch_.reset();
  giveUp();
}

void SctpConnector::giveUp() {
  SctpIo* a = association_;
  association_ = nullptr;
  if (a) a->shutdown(abandonFlush_, abandonTellHandler_);
}

void SctpConnector::start() {
  if (!association_) return;  // cancelled before the start
  plat::SharedPtr<DgramSwitch> sw = switch_;
  switch_.reset();
  association_->connect(sw, this);
  association_->setHandler(this, false);
}

void SctpConnector::cancel() { giveUp(); }

void SctpConnector::ioWritable(Io*) {
  SctpIo* a = association_;
  if (!a) return;
  a->setHandler(nullptr, true);
  association_ = nullptr;
  notifyConnected(a);
}

void SctpConnector::ioShutdown(Io*) {
  SctpIo* a = association_;
  association_ = nullptr;
  if (!a) return;
  if (a->error()) {
    notifyFailed(*a->error());
  } else {
    plat::SystemException e("", ECONNABORTED);
    notifyFailed(e);
  }
}

void SctpConnector::initAckReceived(SctpIo*) {
  if (callback_) callback_->ioConnectProgress(this);
}

}  // namespace io
