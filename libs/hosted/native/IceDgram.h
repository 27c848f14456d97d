#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "io/Dgram.h"
#include "io/DgramSwitch.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace io {
class DgramFragException;
}

namespace plat {
class Exception;
class IntParameter;
class LogSrc;
}  // namespace plat

namespace hosted {

// A remote candidate: an address of the peer, direct or through a relay.
class IceRemote {
 public:
  virtual ~IceRemote();
  virtual const char* text() = 0;
  virtual int family() = 0;
  // Null when the candidate is not relayed.
  virtual const char* relayText() = 0;
  virtual const char* altText() = 0;
  // Bytes per second; -1 for none.
  virtual int64_t rateLimit() = 0;
  virtual bool sameAs(IceRemote& other) = 0;
};

// A local end of candidate pairs: a socket, or a path through a relay.
class IceSender {
 public:
  class Handler {
   public:
    // A datagram arrived from the remote (which may be one not offered).
    virtual void dgramReadable(IceSender* sender, int32_t length, const uint8_t* data,
                               const plat::SharedPtr<IceRemote>& from) = 0;
    // A datagram was too long for the path.
    virtual void senderFailed(IceSender* sender, const io::DgramFragException& e) = 0;
    virtual void senderError(IceSender* sender, const plat::Exception& e) = 0;
    virtual ~Handler();
  };

  virtual ~IceSender();
  virtual void setHandler(Handler* handler) = 0;
  virtual void send(int count, const io::DgramBuf* bufs, IceRemote& remote) = 0;
  // Fixes the sender on the chosen remote.
  virtual bool activate(IceRemote& remote) = 0;
  // Called once when a pair is made, before its first packet.
  virtual void prepare(IceRemote& remote) = 0;
  virtual int32_t maxPayload() = 0;
  // Bytes per second; -1 for none.
  virtual int64_t sendRateLimit(IceRemote& remote) = 0;
  virtual const char* localText() = 0;
  virtual int family() = 0;
  // Null for a direct sender.
  virtual const char* relayServerText() = 0;
  virtual const char* relayedAddressText() = 0;
  // Empty for a direct sender.
  virtual const plat::MBuf& relaySessionId() = 0;
  virtual bool sameAs(IceSender& other) = 0;
  virtual bool noFragmentation() = 0;
  // Sends between these may be held and go out together (a sender with
  // nothing to gain from it ignores them); the end may throw a held send's
  // error.
  virtual void beginBatch() {}
  virtual void endBatch() {}
  // The largest payload the local link lets out towards the activated
  // remote, or 0 when unknown: no packet beyond it can pass.
  virtual int32_t linkPayload() { return 0; }
};

// The owner of an IceDgram: exactly one of these, once, for a started
// channel (unless the owner destroys it first).
class IceHandler {
 public:
  virtual void iceSucceeded() = 0;
  virtual void iceFailed(const plat::Exception& reason) = 0;
  virtual ~IceHandler();
};

plat::IntParameter& hostedIceHandshakesParam();
plat::IntParameter& hostedIceIntervalParam();

// One datagram channel out of a connection's candidates: the pairs of local
// senders and remote candidates are checked with authenticated check
// packets, the controlling side activates one pair, and from then on every
// datagram goes through that pair, arriving ones to the acceptor of their
// port pair (the first four bytes, as in the SCTP common header).
class IceDgram : public io::Dgram,
                 public io::DgramSwitch,
                 private plat::Timer::Callback,
                 private IceSender::Handler {
 public:
  enum Mode : uint32_t { ICE_CONTROLLER = 0, ICE_CONTROLLED = 1 };
  static constexpr uint8_t kMagic = 0x32;
  static constexpr int32_t kIdLen = 16;
  static constexpr int32_t kTagLen = 16;
  static constexpr int32_t kCheckLen = 35;
  static constexpr int32_t kCombinedLen = 52;
  static constexpr size_t kMaxRemotes = 20;
  // The salt of the tag keys' derivation (docs/protocol/ice.md).
  static const uint8_t kSalt[6];

  IceDgram(Mode mode, const char* localName, bool learnPeers, IceHandler* handler);
  ~IceDgram() override;
  IceDgram(const IceDgram&) = delete;
  IceDgram& operator=(const IceDgram&) = delete;

  void setPeerTexts(const char* peerName, const char* peerHost);
  // Senders and remotes in preference order.
  void start(const std::vector<plat::SharedPtr<IceSender>>& senders,
             const std::vector<plat::SharedPtr<IceRemote>>& remotes, const plat::MBuf& localKey,
             const plat::MBuf& peerKey);
  // Ends checking without a notice; again does nothing.
  void stop();

  // io::Dgram
  void send(int count, const io::DgramBuf* bufs) override;
  io::DgramBuf receive() override;
  void setHandler(io::DgramHandler* handler) override;
  const char* peerEndpoint() override { return peerName_.get(); }
  const char* peerAddress() override { return peerHost_.get(); }
  const char* myEndpoint() override { return localName_.c_str(); }
  int32_t maxDgramSize() override;
  // The largest payload known to pass; before any, the active sender's
  // link bound, so that a path search starts below what can leave at all.
  int32_t safeDgramSize() override;
  void raiseMaxDgramSize(int32_t size, int option) override;
  int64_t roundTripTime() override { return rtt_; }
  void setRoundTripTime(int64_t ticks) override { rtt_ = ticks; }
  uint64_t byteBudget() override;
  uint64_t storedValue() override { return stored_; }
  void setStoredValue(uint64_t value) override { stored_ = value; }
  // On the active pair's sender, which keeps the batch even if another
  // pair becomes active before it ends.
  void beginBatch() override;
  void endBatch() override;

  // io::DgramSwitch
  void setAcceptor(io::PacketAcceptor* acceptor, uint32_t localPort, uint32_t remotePort,
                   bool add) override;
  const plat::SharedPtr<io::Dgram>& dgram() override { return face_; }

  // The active path, for the owner's log; null (or empty) before activation.
  const char* peerText();
  const char* viaText();
  const char* toText();
  const plat::MBuf* relaySessionId();
  bool noFragmentation();

  // For tests and the owner's logs.
  bool active() const { return active_.get() != nullptr; }
  bool stopped() const { return stopped_; }
  size_t pairCount() const { return pairs_.size(); }
  size_t exchangedCount() const { return exchanged_.size(); }
  size_t remoteCount() const { return remotes_.size(); }
  IceSender* activeSender() const;
  IceRemote* activeRemote() const;

  static plat::LogSrc& logSrc();
  // The tag of a check packet's first length bytes under the key material.
  static void tag(const plat::MBuf& key, const uint8_t* data, size_t length, uint8_t* out);

  struct Pair;

 private:
  class Face;

  void dgramReadable(IceSender* sender, int32_t length, const uint8_t* data,
                     const plat::SharedPtr<IceRemote>& from) override;
  void senderFailed(IceSender* sender, const io::DgramFragException& e) override;
  void senderError(IceSender* sender, const plat::Exception& e) override;
  bool timerExpired(plat::Timer* timer) override;

  plat::SharedPtr<Pair> makePair(const plat::SharedPtr<IceSender>& sender, int32_t senderIndex,
                                 const plat::SharedPtr<IceRemote>& remote, int32_t remoteIndex);
  void sortPairs();
  void blast(Pair& pair);
  void sendRequest(Pair& pair);
  void sendPacket(Pair& pair, uint8_t type, const uint8_t* echoedId, uint8_t activated);
  void checkPacket(IceSender* sender, int32_t length, const uint8_t* data,
                   const plat::SharedPtr<IceRemote>& from);
  void learn(const plat::SharedPtr<IceRemote>& remote);
  void request(const plat::SharedPtr<Pair>& pair, const uint8_t* id, uint8_t activeByte);
  void reply(const plat::SharedPtr<Pair>& pair, const uint8_t* echoedId, uint8_t activated);
  void pace();
  void endChecking();
  void establish(const plat::SharedPtr<Pair>& pair);
  void activate();
  bool followActivation(const plat::SharedPtr<Pair>& pair);
  void activationReply(const plat::SharedPtr<Pair>& pair);
  void senderErrorOn(IceSender* sender, IceRemote* remote, const plat::Exception& e);
  void afterActivationError(const plat::Exception& e);
  void fail(const char* text);
  void succeed();
  io::PacketAcceptor* acceptorFor(const uint8_t* data) const;
  bool isDirect(const Pair& pair) const;

  Mode mode_;
  plat::String localName_;
  plat::String peerName_;
  plat::String peerHost_;
  bool learnPeers_;
  IceHandler* handler_;
  plat::MBuf localKey_;
  plat::MBuf peerKey_;
  std::vector<plat::SharedPtr<Pair>> pairs_;
  std::vector<plat::SharedPtr<Pair>> exchanged_;
  plat::SharedPtr<Pair> active_;
  std::vector<plat::SharedPtr<IceRemote>> remotes_;
  std::vector<plat::SharedPtr<IceSender>> senders_;
  plat::Timer checkTimer_;
  plat::Timer nominateTimer_;
  plat::Timer activationTimer_;
  plat::Timer graceTimer_;
  uint32_t passes_ = 0;
  uint32_t activationTries_ = 0;
  bool stopped_ = false;
  std::map<uint32_t, io::PacketAcceptor*> pas_;
  int32_t maxPayloadSeen_ = 0;
  int64_t rtt_ = 0;
  uint64_t stored_ = 0;
  plat::SharedPtr<IceSender> batchSender_;
  int32_t batchDepth_ = 0;
  plat::SharedPtr<io::Dgram> face_;
  // Raised when the owner destroys this from inside a notice.
  bool* destroyed_ = nullptr;
};

}  // namespace hosted
