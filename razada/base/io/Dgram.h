#pragma once

#include <cstdint>

#include "plat/SharedPtr.h"

namespace plat {
class IntParameter;
}

namespace io {

// One piece of a datagram to send, or one received datagram.
struct DgramBuf {
  uint32_t length = 0;
  const uint8_t* data = nullptr;
};

class Dgram;

// Told when datagrams are waiting on an endpoint.
class DgramHandler {
 public:
  // Call receive until it answers none, or up to DgramBatchSize datagrams
  // before yielding to the loop.
  virtual void dgramReadable(Dgram* dgram) = 0;
  virtual ~DgramHandler();
};

// A datagram endpoint: a socket, a channel multiplexed on a socket, or a
// protecting layer over another endpoint.
class Dgram {
 public:
  // Sends one datagram made of the buffers, in order.
  virtual void send(int count, const DgramBuf* bufs) = 0;
  // The next received datagram, or a null data pointer when none is
  // waiting. The bytes stay valid until the next receive.
  virtual DgramBuf receive() = 0;
  // Installs, or with null removes, the handler told about waiting datagrams.
  virtual void setHandler(DgramHandler* handler) = 0;
  // The peer's endpoint text, or null without a peer.
  virtual const char* peerEndpoint() = 0;
  virtual const char* displayName();
  virtual const char* resolvedPeerEndpoint();
  virtual const char* peerAddress();
  virtual const char* myEndpoint() = 0;
  // The payload every path is expected to carry; 0 when not known.
  virtual int32_t safeDgramSize();
  // The largest payload accepted now; 0 when not known.
  virtual int32_t maxDgramSize();
  // Asks to accept payloads of at least size bytes; the option is the
  // caller's and wrappers pass it on.
  virtual void raiseMaxDgramSize(int32_t size, int option);
  // A value kept for the transport above.
  virtual uint64_t storedValue();
  virtual void setStoredValue(uint64_t value);
  // Bytes that may be sent now; kNoBudgetLimit when unlimited.
  virtual uint64_t byteBudget();
  // The round trip recorded on the channel by the transport that measures
  // it, in 100 ns ticks; 0 when none. Here there is none to record.
  virtual int64_t roundTripTime();
  virtual void setRoundTripTime(int64_t ticks);

  // Datagrams sent between beginBatch and the matching endBatch may be held
  // and handed to the system together at endBatch (pairs nest). A held
  // datagram the system has no room for is lost as on the path; endBatch
  // raises the first other failure. By default nothing is held.
  virtual void beginBatch();
  virtual void endBatch();
  virtual ~Dgram();

  // One datagram from one buffer.
  void sendBytes(const void* data, uint32_t length);

  static constexpr uint64_t kNoBudgetLimit = UINT64_MAX;
};

// An endpoint layered over another one, which it does not delete.
class DgramWrapper : public Dgram {
 public:
  explicit DgramWrapper(Dgram* inner) : inner_(inner) {}

  const char* peerEndpoint() override { return inner_->peerEndpoint(); }
  const char* displayName() override { return inner_->displayName(); }
  const char* peerAddress() override { return inner_->peerAddress(); }
  const char* myEndpoint() override { return inner_->myEndpoint(); }
  uint64_t storedValue() override { return inner_->storedValue(); }
  void setStoredValue(uint64_t value) override { inner_->setStoredValue(value); }
  int64_t roundTripTime() override { return inner_->roundTripTime(); }
  void setRoundTripTime(int64_t ticks) override { inner_->setRoundTripTime(ticks); }

  Dgram* inner() const { return inner_; }

 protected:
  Dgram* inner_;
};

// Holds a batch of sends open on an endpoint (kept alive meanwhile) until
// end(), which raises what endBatch raises; when end() is not reached (an
// exception, the owner deleted), the destructor ends it quietly.
class DgramBatch {
 public:
  explicit DgramBatch(const plat::SharedPtr<Dgram>& dgram) : dgram_(dgram) {
    if (dgram_) dgram_->beginBatch();
  }
  ~DgramBatch();
  DgramBatch(const DgramBatch&) = delete;
  DgramBatch& operator=(const DgramBatch&) = delete;
  void end();

 private:
  plat::SharedPtr<Dgram> dgram_;
};

// The budget less the share that part bytes of overhead take of each total
// bytes sent; an unlimited budget stays unlimited. A total of 0 (size not
// known) leaves the budget as it is.
uint64_t reduceByFraction(uint64_t budget, int32_t total, int32_t part);

// DgramBatchSize: datagrams taken from one peer before yielding.
plat::IntParameter& dgramBatchSizeParam();

}  // namespace io
