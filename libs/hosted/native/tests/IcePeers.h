#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosted/Candidate.h"
#include "hosted/OfferManager.h"
#include "io/Dgram.h"
#include "io/Io.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "native/IceDgram.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"

namespace icetest {

// A remote candidate at a UDP address; relayText marks it relayed.
class UdpRemote : public hosted::IceRemote {
 public:
  explicit UdpRemote(const io::IpInfo& address, const char* relay = nullptr);
  const char* text() override { return text_.c_str(); }
  int family() override { return address.family(); }
  const char* relayText() override { return relay_.empty() ? nullptr : relay_.c_str(); }
  const char* altText() override { return text_.c_str(); }
  int64_t rateLimit() override { return -1; }
  bool sameAs(hosted::IceRemote& other) override;

  const io::IpInfo address;

 private:
  std::string text_;
  std::string relay_;
};

// A local socket as a sender; relayServer marks it as a relay path. Every
// datagram it sends is noted; `drop` (when set) keeps one off the wire.
class UdpSender : public hosted::IceSender, private io::DgramHandler {
 public:
  explicit UdpSender(const io::IpInfo& bind, const char* relayServer = nullptr);
  ~UdpSender() override;

  void setHandler(Handler* handler) override;
  void send(int count, const io::DgramBuf* bufs, hosted::IceRemote& remote) override;
  bool activate(hosted::IceRemote&) override { return true; }
  void prepare(hosted::IceRemote& remote) override;
  int32_t maxPayload() override { return 1200; }
  int64_t sendRateLimit(hosted::IceRemote&) override { return -1; }
  const char* localText() override { return text_.c_str(); }
  int family() override { return socket->ownAddress().family(); }
  const char* relayServerText() override { return relay_.empty() ? nullptr : relay_.c_str(); }
  const char* relayedAddressText() override { return nullptr; }
  const plat::MBuf& relaySessionId() override { return sessionId_; }
  bool sameAs(hosted::IceSender& other) override { return &other == this; }
  bool noFragmentation() override { return true; }
  int32_t linkPayload() override { return link; }

  plat::SharedPtr<io::UdpDgram> socket;
  int32_t link = 0;
  std::vector<std::vector<uint8_t>> sent;
  std::function<bool(const std::vector<uint8_t>&)> drop;
  int prepared = 0;
  // Connects the socket to the first remote prepared, so that the system
  // reports that remote's refusals.
  bool connectOnPrepare = false;
  Handler* handler = nullptr;

 private:
  void dgramReadable(io::Dgram*) override;

  std::string text_;
  std::string relay_;
  plat::MBuf sessionId_;
};

// The check packets of a peer written for the tests with OpenSSL (HKDF and
// HMAC-SHA-256), apart from the channel's own code.
std::vector<uint8_t> checkPacket(const std::string& key, uint8_t type, const uint8_t* id,
                                 uint8_t active, const uint8_t* echoedId = nullptr,
                                 uint8_t activated = 0);
// Whether the packet's tag verifies under the key.
bool tagValid(const std::string& key, const std::vector<uint8_t>& packet);

plat::MBuf keyBuf(const std::string& key);

// What an owner heard.
struct Owner : hosted::IceHandler {
  void iceSucceeded() override { succeeded++; }
  void iceFailed(const plat::Exception& e) override { failures.push_back(e.msg()); }
  int succeeded = 0;
  std::vector<std::string> failures;
};

// What an offer's owner heard.
struct OfferOwner : hosted::OfferManager::Owner {
  void localCandidates(std::vector<hosted::Candidate>& c) override {
    calls++;
    candidates = c;
  }
  int calls = 0;
  std::vector<hosted::Candidate> candidates;
};

// Writes what the stream has room for now, 8 KiB at a time, from written
// on, and flushes; written moves on.
void writeAsRoomAllows(io::Io& io, const std::string& bytes, size_t& written);

}  // namespace icetest
