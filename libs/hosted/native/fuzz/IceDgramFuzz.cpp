// Datagrams reaching an ICE channel from its sender: check packets tagged
// under the peer's key of the seeds, and data with a port header. Byte 0
// picks the channel's role (bit 0) and whether peers are learnt (bit 1);
// then records of a source byte (the remote it comes from, of four), a
// 16-bit length and the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/DgramSwitch.h"
#include "io/FdManager.h"
#include "native/IceDgram.h"
#include "plat/Exception.h"

namespace {

// The keys of the seeds (the two channels of IceDgramTest).
const std::string kLocal = "A";
const std::string kPeer = "B";

struct Remote : hosted::IceRemote {
  explicit Remote(int n) : name("remote-" + std::to_string(n)) {}
  const char* text() override { return name.c_str(); }
  int family() override { return 2; }
  const char* relayText() override { return nullptr; }
  const char* altText() override { return name.c_str(); }
  int64_t rateLimit() override { return -1; }
  bool sameAs(hosted::IceRemote& other) override { return other.text() == name; }
  std::string name;
};

struct Sender : hosted::IceSender {
  void setHandler(Handler* h) override { handler = h; }
  void send(int count, const io::DgramBuf* bufs, hosted::IceRemote&) override {
    for (int i = 0; i < count; i++) sent += bufs[i].length;
  }
  bool activate(hosted::IceRemote&) override { return true; }
  void prepare(hosted::IceRemote&) override {}
  int32_t maxPayload() override { return 1200; }
  int64_t sendRateLimit(hosted::IceRemote&) override { return -1; }
  const char* localText() override { return "sender"; }
  int family() override { return 2; }
  const char* relayServerText() override { return nullptr; }
  const char* relayedAddressText() override { return nullptr; }
  const plat::MBuf& relaySessionId() override { return none; }
  bool sameAs(hosted::IceSender& other) override { return &other == this; }
  bool noFragmentation() override { return true; }
  Handler* handler = nullptr;
  size_t sent = 0;
  plat::MBuf none;
};

struct Owner : hosted::IceHandler {
  void iceSucceeded() override {}
  void iceFailed(const plat::Exception&) override {}
};

struct Sink : io::PacketAcceptor {
  void acceptPacket(int32_t length, const uint8_t* data) override {
    for (int32_t i = 0; i < length; i++) sum += data[i];
  }
  void packetError(const plat::Exception&) override {}
  unsigned sum = 0;
};

plat::MBuf key(const std::string& k) {
  plat::MBuf b;
  b.assign(static_cast<int32_t>(k.size()), reinterpret_cast<const uint8_t*>(k.data()));
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  static io::FdSelectManager loop;
  Owner owner;
  hosted::IceDgram channel(
      data[0] & 1 ? hosted::IceDgram::ICE_CONTROLLED : hosted::IceDgram::ICE_CONTROLLER, "fuzz",
      data[0] & 2, &owner);
  plat::SharedPtr<Sender> sender(new Sender);
  std::vector<plat::SharedPtr<hosted::IceRemote>> remotes;
  for (int i = 0; i < 4; i++) remotes.emplace_back(new Remote(i));
  channel.start({sender}, {remotes[0], remotes[1]}, key(kLocal), key(kPeer));
  Sink sink;
  channel.setAcceptor(&sink, 9899, 0, true);
  const uint8_t* p = data + 1;
  const uint8_t* const end = data + size;
  while (end - p >= 3 && sender->handler) {
    const plat::SharedPtr<hosted::IceRemote>& from = remotes[*p++ & 3];
    size_t length = static_cast<size_t>(p[0] << 8 | p[1]);
    p += 2;
    if (static_cast<size_t>(end - p) < length) length = static_cast<size_t>(end - p);
    // A copy of exactly the datagram, so that a read past it is seen.
    std::vector<uint8_t> datagram(p, p + length);
    p += length;
    sender->handler->dgramReadable(sender.get(), static_cast<int32_t>(length), datagram.data(),
                                   from);
  }
  channel.setAcceptor(&sink, 9899, 0, false);
  return 0;
}
